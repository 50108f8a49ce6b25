#include <windows.h>

#include "port_list.h"
#include "port_watch.h"

namespace serial {

namespace {
std::string WithoutDevicePrefix(const std::string& name) {
  return name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
}
}  // namespace

std::vector<std::string> MatchingPorts(const std::string& pattern, const std::string&) {
  std::vector<std::string> names;
  if (pattern == kUsbPatternWord) return port_watch_detail::UsbPorts("/");
  const std::string wanted = WithoutDevicePrefix(pattern);
  // ListPorts sorts by name.
  for (const PortInfo& port : ListPorts())
    if (port_watch_detail::WildcardMatch(wanted, port.name, true)) names.push_back(port.name);
  return names;
}

bool PortPresent(const std::string& name) {
  if (port_watch_detail::IsNetworkName(name)) return true;
  // The object manager knows every COM name a driver made, listed or not.
  char target[1024];
  // The query wants the bare name and returns 0 on failure; the slower search through ListPorts
  // then decides.
  if (QueryDosDeviceA(WithoutDevicePrefix(name).c_str(), target, sizeof target)) return true;
  const std::string wanted = port_list_detail::PortIdentity(name, "/");
  for (const PortInfo& port : ListPorts())
    if (port.name == wanted) return true;
  return false;
}

}  // namespace serial
