// The ports of a Windows machine: the system's map of serial devices
// (HARDWARE\DEVICEMAP\SERIALCOMM), and the COMn names the object manager
// knows, which also covers ports whose driver does not enter the map.
#include <windows.h>

#include <map>

#include "port_list.h"

namespace serial {

namespace {

bool IsComName(const std::string& name) {
  if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
    return false;
  if (name[3] == '0') return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "\Device\Serial0" -> "on-board UART"; a USB adapter's driver names its
// devices after itself ("\Device\VCP0", "\Device\USBSER000").
std::string DescribeDeviceObject(const std::string& object) {
  std::string name = object.substr(object.find_last_of('\\') + 1);
  if (name.rfind("Serial", 0) == 0) return "on-board UART (" + object + ")";
  return "serial device " + object;
}

// COMn -> the device object it stands for, from the registry's map.
std::map<std::string, std::string> RegistryPorts() {
  std::map<std::string, std::string> ports;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    char value_name[256];
    BYTE data[256];
    DWORD name_size = sizeof value_name, data_size = sizeof data - 1, type = 0;
    LONG rc = RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, data, &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    data[data_size] = 0;
    std::string port(reinterpret_cast<char*>(data));
    while (!port.empty() && port.back() == '\0') port.pop_back();
    if (IsComName(port)) ports[Upper(port)] = value_name;
  }
  RegCloseKey(key);
  return ports;
}

// COMn -> its target, for every COM name the object manager holds.
std::map<std::string, std::string> DosDevicePorts() {
  std::map<std::string, std::string> ports;
  std::string names(1 << 16, '\0');
  DWORD n = 0;
  while ((n = QueryDosDeviceA(nullptr, &names[0], static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24))
    names.resize(names.size() * 2);
  for (std::size_t at = 0; at < n && names[at] != '\0';) {
    std::string name(&names[at]);
    at += name.size() + 1;
    if (!IsComName(name)) continue;
    char target[1024];
    std::string upper = Upper(name);
    ports[upper] = QueryDosDeviceA(name.c_str(), target, sizeof target) ? std::string(target) : std::string();
  }
  return ports;
}

}  // namespace

std::vector<PortInfo> ListPorts(const std::string&) {
  std::map<std::string, std::string> found = DosDevicePorts();
  for (const auto& [name, object] : RegistryPorts()) found[name] = object;
  std::vector<PortInfo> ports;
  for (const auto& [name, object] : found)
    ports.push_back({name, object.empty() ? "serial port" : DescribeDeviceObject(object)});
  port_list_detail::SortByName(ports);
  return ports;
}

}  // namespace serial
