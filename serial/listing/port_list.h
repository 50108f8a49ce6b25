// The serial ports of this machine, for a user who does not know which name
// the board's adapter got.
#pragma once

#include <string>
#include <vector>

namespace serial {

// What a USB adapter says of itself; each part empty where the system gives none.
struct UsbFacts {
  std::string vendor_id;  // four hex digits, as the system gives them: "0403"
  std::string product_id;
  std::string manufacturer;  // "FTDI"
  std::string product;       // "FT232R USB UART"
  std::string serial;        // "A50285BI"
};

struct PortInfo {
  std::string
      name;  // what the user passes: a device path (/dev/serial/by-id/... or /dev/ttyS0), or COMn on Windows
  std::string description;  // what it is, e.g. "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI" or
                            // "on-board UART"
  UsbFacts usb = {};        // the adapter's own words, for a port on USB
  bool console = false;     // one of the system's consoles (POSIX): never loaded unless named by its path
};

// The serial ports of this machine, sorted by name. `root` prefixes every path read (sysfs, /dev);
// "/" except in tests, which pass a fake tree.
std::vector<PortInfo> ListPorts(const std::string& root = "/");

// The USB facts of the listed port that `name` stands for: the listed name,
// or another name of the same device (on POSIX, the /dev/ttyUSB0 that a
// /dev/serial/by-id link leads to; on Windows, COM5 in any case and as
// \\.\COM5). Empty facts for a port that is not listed or not on USB.
UsbFacts UsbFactsOf(const std::string& name, const std::string& root = "/");

// True when `name` (a path, a link to one, or COM1 ... COM9 on POSIX) is a
// device the kernel writes its console to (/sys/class/tty/console/active,
// /proc/consoles under `root`): a load there would go to the machine's own
// terminal, as on many servers, VMs and small boards with /dev/ttyS0. Always
// false on Windows, which has no such console.
bool IsSystemConsole(const std::string& name, const std::string& root = "/");

// Shared by the platforms' listings.
namespace port_list_detail {
// "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI"; the parts the device
// does not report are left out.
std::string DescribeUsb(const std::string& vendor_id, const std::string& product_id,
                        const std::string& manufacturer, const std::string& product,
                        const std::string& serial);
// By name, with runs of digits compared as numbers: ttyS2 before ttyS10, COM2 before COM10.
void SortByName(std::vector<PortInfo>& ports);
// What a port's names come to, so that two names of one device compare
// equal: the path every link resolves to (under `root`), or the upper-case
// COM name.
std::string PortIdentity(const std::string& name, const std::string& root);
}  // namespace port_list_detail

}  // namespace serial
