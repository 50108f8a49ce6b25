// What --list prints: one line per port, the name to pass and what it is.
#pragma once

#include <string>
#include <vector>

#include "port_list.h"

namespace loader {

// The names padded to one column; a line saying so when there are none.
std::string PortListing(const std::vector<serial::PortInfo>& ports, const std::string& line_end);

}  // namespace loader
