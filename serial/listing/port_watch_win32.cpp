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
  if (QueryDosDeviceA(WithoutDevicePrefix(name).c_str(), target, sizeof target)) return true;
  const std::string wanted = port_list_detail::PortIdentity(name, "/");
  for (const PortInfo& port : ListPorts())
    if (port.name == wanted) return true;
  // A device the object manager does not list (Wine's hand-made COM links)
  // is still there when opening it finds something: a port in use is
  // there too. Reached only for a port that is missing from the lists, so
  // no port that a program may be opening is touched.
  HANDLE h = CreateFileA(("\\\\.\\" + wanted).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace serial
