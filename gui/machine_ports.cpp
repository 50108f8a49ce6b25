#include "machine_ports.h"

#include "port_list.h"

namespace gui {

PortLister MachinePorts() {
  return [] {
    std::vector<PortEntry> ports;
    for (const serial::PortInfo& port : serial::ListPorts()) ports.push_back({port.name, port.description, port.console});
    return ports;
  };
}

}  // namespace gui
