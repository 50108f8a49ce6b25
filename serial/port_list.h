// The serial ports of this machine, for a user who does not know which name
// the board's adapter got.
#pragma once

#include <string>
#include <vector>

namespace serial {

struct PortInfo {
  std::string
      name;  // what the user passes: a device path (/dev/serial/by-id/... or /dev/ttyS0), or COMn on Windows
  std::string description;  // what it is, e.g. "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI" or
                            // "on-board UART"
};

// The serial ports of this machine, sorted by name. `root` prefixes every path read (sysfs, /dev);
// "/" except in tests, which pass a fake tree.
std::vector<PortInfo> ListPorts(const std::string& root = "/");

// Shared by the platforms' listings.
namespace port_list_detail {
// "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI"; the parts the device
// does not report are left out.
std::string DescribeUsb(const std::string& vendor_id, const std::string& product_id,
                        const std::string& manufacturer, const std::string& product,
                        const std::string& serial);
// By name, with runs of digits compared as numbers: ttyS2 before ttyS10, COM2 before COM10.
void SortByName(std::vector<PortInfo>& ports);
}  // namespace port_list_detail

}  // namespace serial
