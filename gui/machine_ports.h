// The machine's own serial ports, as the window programs' port lists take
// them; only the programs link this, so the windows' tests use lists of
// their own.
#pragma once

#include "port_choice.h"

namespace gui {

PortLister MachinePorts();

}  // namespace gui
