// The ports of a POSIX machine: on Linux every tty with a device behind it in
// sysfs, named by its stable /dev/serial/by-id link where udev made one.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "port_list.h"
#include "serial_port.h"

namespace serial {

namespace {

using port_list_detail::DescribeUsb;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The first line of a sysfs attribute, or "" when there is none.
std::string Attribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The USB device a tty's device sits on: the nearest folder above it that
// holds idVendor and idProduct. Empty when it is not on USB.
std::string UsbDeviceOf(std::string device, const std::string& sys_root) {
  for (; device.size() > sys_root.size(); device = Parent(device))
    if (Exists(device + "/idVendor") && Exists(device + "/idProduct")) return device;
  return std::string();
}

// The UART types of the 8250 driver that a PC's own ports report.
std::string UartTypeName(const std::string& type) {
  static const std::map<std::string, std::string> names = {{"1", "8250"},   {"2", "16450"}, {"3", "16550"},
                                                           {"4", "16550A"}, {"6", "16650"}, {"8", "16750"}};
  auto it = names.find(type);
  return it == names.end() ? std::string() : it->second;
}

std::string DescribeDevice(const std::string& tty_dir, const std::string& sys_root, UsbFacts& facts) {
  const std::string device = RealPath(tty_dir + "/device");
  const std::string usb = UsbDeviceOf(device, sys_root);
  if (!usb.empty()) {
    facts = {Attribute(usb + "/idVendor"), Attribute(usb + "/idProduct"), Attribute(usb + "/manufacturer"),
             Attribute(usb + "/product"), Attribute(usb + "/serial")};
    return DescribeUsb(facts.vendor_id, facts.product_id, facts.manufacturer, facts.product, facts.serial);
  }
  const std::string type = UartTypeName(Attribute(tty_dir + "/type"));
  std::string text;
  if (device.find("/pci") != std::string::npos && device.find("/pnp") == std::string::npos)
    text = "PCI serial port";
  else if (Exists(tty_dir + "/type"))
    text = "on-board UART";
  else
    text = "serial port";
  if (!type.empty()) text += " (" + type + ")";
  const std::string driver = BaseName(RealPath(device + "/driver"));
  if (text == "serial port" && !driver.empty()) text += " (driver " + driver + ")";
  return text;
}

// tty name -> its /dev/serial/by-id link, the name that stays the same
// whichever order the adapters were plugged in.
std::map<std::string, std::string> StableNames(const std::string& base) {
  std::map<std::string, std::string> names;
  const std::string dir = "/dev/serial/by-id";
  // Several links may lead to one tty (by-id and by-path names of one
  // adapter): the first by name, so that each run lists the same one.
  std::vector<std::string> links = Entries(base + dir);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    char target[PATH_MAX];
    ssize_t n = readlink((base + dir + "/" + link).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    names.emplace(BaseName(target), dir + "/" + link);
  }
  return names;
}

// Without sysfs (the BSDs, macOS): the device nodes that serial drivers make.
std::vector<PortInfo> ListDeviceNodes(const std::string& base) {
  static const char* const prefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "cu.", "cuaU", "cuau", "ttyU"};
  std::vector<PortInfo> ports;
  for (const std::string& entry : Entries(base + "/dev"))
    for (const char* prefix : prefixes)
      if (entry.rfind(prefix, 0) == 0 && entry.size() > std::string(prefix).size()) {
        ports.push_back({"/dev/" + entry, "serial port", {}});
        break;
      }
  return ports;
}

// The tty names the kernel's consoles are written to ("ttyS0", "tty0").
std::vector<std::string> ConsoleNames(const std::string& base) {
  std::vector<std::string> names;
  std::ifstream active(base + "/sys/class/tty/console/active");
  for (std::string name; active >> name;) names.push_back(name);
  // Every registered console, the first word of each line; active lists
  // only those enabled, and some kernels leave it out.
  std::ifstream consoles(base + "/proc/consoles");
  for (std::string line; std::getline(consoles, line);) {
    const std::string name = line.substr(0, line.find_first_of(" \t"));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

bool IsConsoleTty(const std::string& tty, const std::vector<std::string>& consoles) {
  return tty == "console" || std::find(consoles.begin(), consoles.end(), tty) != consoles.end();
}

}  // namespace

bool IsSystemConsole(const std::string& name, const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string path = DevicePath(name);
  const std::string resolved = RealPath(base + path);
  return IsConsoleTty(BaseName(resolved.empty() ? path : resolved), ConsoleNames(base));
}

namespace port_list_detail {
std::string PortIdentity(const std::string& name, const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string resolved = RealPath(base + name);
  return resolved.empty() ? base + name : resolved;
}
}  // namespace port_list_detail

std::vector<PortInfo> ListPorts(const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string class_dir = base + "/sys/class/tty";
  std::vector<PortInfo> ports;
  if (!Exists(class_dir)) {
    ports = ListDeviceNodes(base);
  } else {
    const std::string sys_root = RealPath(base + "/sys");
    const std::map<std::string, std::string> stable = StableNames(base);
    const std::vector<std::string> consoles = ConsoleNames(base);
    for (const std::string& tty : Entries(class_dir)) {
      const std::string tty_dir = class_dir + "/" + tty;
      // Virtual terminals and pseudo-terminals have no device behind them.
      if (!Exists(tty_dir + "/device")) continue;
      // The 8250 driver registers placeholder ports with no UART behind them.
      if (Attribute(tty_dir + "/type") == "0") continue;
      if (!Exists(base + "/dev/" + tty)) continue;
      PortInfo port{"/dev/" + tty, "", {}};
      port.description = DescribeDevice(tty_dir, sys_root, port.usb);
      port.console = IsConsoleTty(tty, consoles);
      auto link = stable.find(tty);
      if (link != stable.end()) {
        port.description += " (" + port.name + ")";
        port.name = link->second;
      }
      ports.push_back(port);
    }
  }
  port_list_detail::SortByName(ports);
  return ports;
}

}  // namespace serial
