/*
 * Measures the longest port name first, then builds one text with every name padded to that width.
 */
#include "port_listing.h"

#include <algorithm>

namespace loader {

std::string PortListing(const std::vector<serial::PortInfo>& ports, const std::string& line_end) {
  if (ports.empty()) return "no serial ports found" + line_end;
  std::size_t width = 0;
  for (const serial::PortInfo& port : ports) width = std::max(width, port.name.size());
  std::string text;
  // With COM3 and COM12, width is 5: 3 and 2 spaces follow.
  for (const serial::PortInfo& port : ports)
    text += port.name + std::string(width - port.name.size() + 2, ' ') + port.description +
            (port.console ? ", console" : "") + line_end;
  return text;
}

}  // namespace loader
