// The POSIX port listing against a fake sysfs and /dev tree laid out as the
// Linux kernel and udev lay them out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "port_list.h"
#include "port_watch.h"
#include "serial_port.h"

namespace {

using serial::ListPorts;
using serial::PortInfo;

class FakeTree {
 public:
  FakeTree() {
    char dir[] = "/tmp/port-list-XXXXXX";
    root_ = mkdtemp(dir);
  }
  ~FakeTree() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

  void Dir(const std::string& path) { std::filesystem::create_directories(root_ + path); }
  void File(const std::string& path, const std::string& text = "") {
    Dir(path.substr(0, path.find_last_of('/')));
    std::ofstream(root_ + path) << text;
  }
  void Link(const std::string& path, const std::string& target) {
    Dir(path.substr(0, path.find_last_of('/')));
    ASSERT_EQ(symlink(target.c_str(), (root_ + path).c_str()), 0) << path;
  }

  // A tty as the kernel shows it: the class entry links to the tty's folder
  // below its device, and the folder's `device` links up to that device.
  void Tty(const std::string& name, const std::string& device, const std::string& uart_type = "") {
    const std::string tty_dir = device + "/tty/" + name;
    Dir(tty_dir);
    Link(tty_dir + "/device", "../..");
    if (!uart_type.empty()) File(tty_dir + "/type", uart_type + "\n");
    Link("/sys/class/tty/" + name, "../.." + tty_dir.substr(4));
    File("/dev/" + name);
  }
  void UsbDevice(const std::string& device, const std::string& vendor, const std::string& product_id,
                 const std::string& manufacturer, const std::string& product, const std::string& serial) {
    File(device + "/idVendor", vendor + "\n");
    File(device + "/idProduct", product_id + "\n");
    if (!manufacturer.empty()) File(device + "/manufacturer", manufacturer + "\n");
    if (!product.empty()) File(device + "/product", product + "\n");
    if (!serial.empty()) File(device + "/serial", serial + "\n");
  }

 private:
  std::string root_;
};

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<PortInfo>& ports) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const PortInfo& p : ports) pairs.emplace_back(p.name, p.description);
  return pairs;
}

TEST(PortListPosixTest, ListsTtysWithADeviceAndNamesUsbAdaptersStably) {
  FakeTree tree;
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
  // An FTDI adapter behind the usb-serial driver, with its by-id link.
  tree.UsbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
  tree.Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");
  tree.Link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
  // A CDC ACM board that reports no product string; udev made no link.
  tree.UsbDevice(usb + "/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "", "75833353035351E03171");
  tree.Tty("ttyACM0", usb + "/1-3/1-3:1.0");
  // A maker's name repeated in the product's is given once.
  tree.UsbDevice(usb + "/1-4", "10c4", "ea60", "Silicon Labs", "Silicon Labs CP2102 USB to UART", "");
  tree.Tty("ttyUSB1", usb + "/1-4/1-4:1.0/ttyUSB1");
  // The PC's own UARTs, a PCI card, and the 8250 driver's placeholder with no UART.
  tree.Tty("ttyS0", "/sys/devices/pnp0/00:05/00:05:0/00:05:0.0", "4");
  tree.Tty("ttyS2", "/sys/devices/platform/serial8250/serial8250:0/serial8250:0.2", "4");
  tree.Tty("ttyS10", "/sys/devices/platform/serial8250/serial8250:0/serial8250:0.10", "1");
  tree.Tty("ttyS4", "/sys/devices/pci0000:00/0000:00:1e.0", "4");
  tree.Tty("ttyS1", "/sys/devices/platform/serial8250/serial8250:0/serial8250:0.1", "0");
  // A virtual terminal: a class entry with no device behind it.
  tree.Dir("/sys/devices/virtual/tty/tty0");
  tree.Link("/sys/class/tty/tty0", "../../devices/virtual/tty/tty0");
  tree.File("/dev/tty0");
  // A port the kernel knows but that has no device node (yet).
  tree.Tty("ttyS3", "/sys/devices/pnp0/00:06/00:06:0/00:06:0.0", "4");
  unlink((tree.root() + "/dev/ttyS3").c_str());

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Pairs(ListPorts(tree.root())),
            (std::vector<P>{
                P{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                  "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI (/dev/ttyUSB0)"},
                P{"/dev/ttyACM0", "USB 2341:0043 Arduino (www.arduino.cc), serial 75833353035351E03171"},
                P{"/dev/ttyS0", "on-board UART (16550A)"},
                P{"/dev/ttyS2", "on-board UART (16550A)"},
                P{"/dev/ttyS4", "PCI serial port (16550A)"},
                P{"/dev/ttyS10", "on-board UART (8250)"},
                P{"/dev/ttyUSB1", "USB 10c4:ea60 Silicon Labs CP2102 USB to UART"},
            }));
  // The root may end in a slash.
  EXPECT_EQ(ListPorts(tree.root() + "/").size(), 7u);
}

TEST(PortListPosixTest, NoSerialDeviceGivesAnEmptyList) {
  FakeTree tree;
  tree.Dir("/sys/devices/virtual/tty/tty0");
  tree.Link("/sys/class/tty/tty0", "../../devices/virtual/tty/tty0");
  tree.File("/dev/tty0");
  EXPECT_TRUE(ListPorts(tree.root()).empty());
}

TEST(PortListPosixTest, WithoutSysfsTheSerialDeviceNodesAreListed) {
  // The BSDs and macOS have no sysfs; their serial drivers' nodes are known by name.
  FakeTree tree;
  for (const char* node : {"cu.usbserial-A50285BI", "cuaU0", "ttyS1", "tty", "null", "cu."})
    tree.File("/dev/" + std::string(node));
  std::vector<PortInfo> ports = ListPorts(tree.root());
  std::vector<std::string> names;
  for (const PortInfo& p : ports) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/cu.usbserial-A50285BI", "/dev/cuaU0", "/dev/ttyS1"}));
}

// The facts a board's log line gives, and the station's "usb" word: both
// from the listing, whichever name of the adapter's the user gave.
TEST(PortListPosixTest, UsbAdaptersKeepTheirFactsUnderEveryNameAndMakeTheUsbWord) {
  FakeTree tree;
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
  tree.UsbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
  tree.Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  tree.Link(by_id, "../../ttyUSB0");
  tree.UsbDevice(usb + "/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "", "75833353035351E03171");
  tree.Tty("ttyACM0", usb + "/1-3/1-3:1.0");
  tree.Tty("ttyS0", "/sys/devices/pnp0/00:05/00:05:0/00:05:0.0", "4");

  auto facts = [](const serial::UsbFacts& f) {
    return std::vector<std::string>{f.vendor_id, f.product_id, f.manufacturer, f.product, f.serial};
  };
  const std::vector<std::string> ftdi = {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
  EXPECT_EQ(facts(serial::UsbFactsOf(by_id, tree.root())), ftdi);
  EXPECT_EQ(facts(serial::UsbFactsOf("/dev/ttyUSB0", tree.root())), ftdi);
  EXPECT_EQ(facts(serial::UsbFactsOf("/dev/ttyACM0", tree.root())),
            (std::vector<std::string>{"2341", "0043", "Arduino (www.arduino.cc)", "", "75833353035351E03171"}));
  EXPECT_EQ(facts(serial::UsbFactsOf("/dev/ttyS0", tree.root())), std::vector<std::string>(5));
  EXPECT_EQ(facts(serial::UsbFactsOf("/dev/ttyUSB7", tree.root())), std::vector<std::string>(5));

  EXPECT_EQ(serial::MatchingPorts("usb", tree.root()), (std::vector<std::string>{by_id, "/dev/ttyACM0"}));
}

// The kernel's console (a server's, a VM's or a small board's /dev/ttyS0) is
// marked under each of its names and never matched by a station's pattern;
// the consoles come from console/active or, where that is silent, from
// /proc/consoles.
TEST(PortListPosixTest, TheSystemConsoleIsMarkedUnderEveryName) {
  struct Case {
    const char* active;
    const char* proc_consoles;
    std::vector<std::string> consoles;  // of ttyS0, ttyS1, ttyUSB0 in listing order
  };
  const std::vector<Case> cases = {
      {"tty0 ttyS0\n", nullptr, {"/dev/ttyS0"}},
      {nullptr, "ttyS1                -W- (EC p  )    4:65\ntty0                 -WU (E  p  )    4:1\n", {"/dev/ttyS1"}},
      {"ttyUSB0\n", "", {"/dev/serial/by-id/usb-FTDI_A50285BI"}},
      {"tty0\n", "tty0                 -WU (EC p  )    4:1\n", {}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    FakeTree tree;
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
    tree.UsbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");
    tree.Link("/dev/serial/by-id/usb-FTDI_A50285BI", "../../ttyUSB0");
    tree.Tty("ttyS0", "/sys/devices/pnp0/00:05/00:05:0/00:05:0.0", "4");
    tree.Tty("ttyS1", "/sys/devices/pnp0/00:06/00:06:0/00:06:0.0", "4");
    if (c.active) tree.File("/sys/class/tty/console/active", c.active);
    if (c.proc_consoles) tree.File("/proc/consoles", c.proc_consoles);
    std::vector<std::string> marked;
    for (const PortInfo& p : ListPorts(tree.root()))
      if (p.console) marked.push_back(p.name);
    EXPECT_EQ(marked, c.consoles) << (c.active ? c.active : "-");
    for (const char* name : {"/dev/ttyS0", "COM1", "/dev/ttyS1", "COM2", "/dev/ttyUSB0",
                             "/dev/serial/by-id/usb-FTDI_A50285BI"}) {
      const std::string device = serial::DevicePath(name);
      std::string listed = device == "/dev/ttyUSB0" ? "/dev/serial/by-id/usb-FTDI_A50285BI" : device;
      const bool expected = std::find(c.consoles.begin(), c.consoles.end(), listed) != c.consoles.end();
      EXPECT_EQ(serial::IsSystemConsole(name, tree.root()), expected) << name;
    }
    const std::vector<std::string> usb_ports = serial::MatchingPorts("usb", tree.root());
    EXPECT_EQ(usb_ports.size(), c.consoles == std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_A50285BI"} ? 0u : 1u);
  }
}

}  // namespace
