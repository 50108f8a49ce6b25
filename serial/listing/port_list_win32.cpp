// The ports of a Windows machine: the system's map of serial devices
// (HARDWARE\DEVICEMAP\SERIALCOMM), and the COMn names the object manager
// knows, which also covers ports whose driver does not enter the map.
#include <windows.h>
// After windows.h:
#include <devguid.h>
#include <setupapi.h>

#include <cctype>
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

// "\Device\Serial0" is the system's own UART driver; USB adapters' drivers
// name their devices after themselves ("\Device\VCP0", "\Device\USBSER000").
std::string DescribeDeviceObject(const std::string& object) {
  const std::string name = Upper(object.substr(object.find_last_of('\\') + 1));
  if (name.rfind("SERIAL", 0) == 0) return "on-board UART (" + object + ")";
  for (const char* usb : {"USBSER", "VCP", "SILABSER", "PROLIFIC", "CH341", "CH9102"})
    if (name.rfind(usb, 0) == 0) return "USB serial adapter (" + object + ")";
  return "serial device " + object;
}

// The hexadecimal digits after `key` in a hardware or instance ID.
std::string IdField(const std::string& id, const char* key) {
  std::size_t at = Upper(id).find(key);
  if (at == std::string::npos) return std::string();
  std::size_t begin = at + std::string(key).size(), end = begin;
  while (end < id.size() && std::isxdigit(static_cast<unsigned char>(id[end]))) ++end;
  std::string digits = id.substr(begin, end - begin);
  for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digits;
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  char text[1024];
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &info, property, &type, reinterpret_cast<BYTE*>(text),
                                         sizeof text - 1, nullptr))
    return std::string();
  text[sizeof text - 1] = 0;
  return text;  // the first string of a multi-string
}

// COMn -> what the device manager calls it, for the ports of the Ports
// class that are present: USB adapters with their vendor and product IDs
// and serial number, as the Linux listing gives them.
std::map<std::string, PortInfo> DeviceManagerPorts() {
  std::map<std::string, PortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[64] = {};
    DWORD size = sizeof port - 1, type = 0;
    LONG rc = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || !IsComName(port)) continue;

    std::string description = DeviceProperty(set, info, SPDRP_FRIENDLYNAME);
    UsbFacts usb;
    const std::string hardware = DeviceProperty(set, info, SPDRP_HARDWAREID);
    if (Upper(hardware).rfind("USB\\", 0) == 0 || Upper(hardware).rfind("FTDIBUS\\", 0) == 0) {
      char instance[512] = {};
      SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance - 1, nullptr);
      // USB\VID_0403&PID_6001\A50285BI: the last part is the serial number
      // when the device has one ("&" in it means the system made it up).
      std::string id = instance, serial_number = id.substr(id.find_last_of('\\') + 1);
      if (serial_number.find('&') != std::string::npos || serial_number == id) serial_number.clear();
      usb = {IdField(hardware, "VID_"), IdField(hardware, "PID_"), "", description, serial_number};
      description = port_list_detail::DescribeUsb(usb.vendor_id, usb.product_id, "", description, serial_number);
    }
    if (!description.empty()) ports[Upper(port)] = {Upper(port), description, usb};
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

// COMn -> the device object it stands for, from the registry's map.
std::map<std::string, std::string> RegistryPorts() {
  std::map<std::string, std::string> ports;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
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

namespace port_list_detail {
std::string PortIdentity(const std::string& name, const std::string&) {
  const std::string upper = Upper(name);
  return upper.rfind("\\\\.\\", 0) == 0 ? upper.substr(4) : upper;
}
}  // namespace port_list_detail

std::vector<PortInfo> ListPorts(const std::string&) {
  std::map<std::string, std::string> found = DosDevicePorts();
  for (const auto& [name, object] : RegistryPorts()) found[name] = object;
  std::map<std::string, PortInfo> described;
  for (const auto& [name, object] : found)
    described[name] = {name, object.empty() ? "serial port" : DescribeDeviceObject(object), {}};
  for (const auto& [name, port] : DeviceManagerPorts()) described[name] = port;
  std::vector<PortInfo> ports;
  for (const auto& [name, port] : described) ports.push_back(port);
  port_list_detail::SortByName(ports);
  return ports;
}

// Windows writes no console to a COM port.
bool IsSystemConsole(const std::string&, const std::string&) {
  return false;
}

}  // namespace serial
