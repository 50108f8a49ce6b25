// What --list prints, and the order of port names.
#include <gtest/gtest.h>

#include "port_list.h"
#include "port_listing.h"

namespace {

using serial::PortInfo;

TEST(PortListingTest, NamesInOneColumnThenWhatTheyAre) {
  // The descriptions start two blanks past the longest name: COM12 has five characters, so COM3 is
  // padded with three. The caller's line end closes every row, the last one too.
  EXPECT_EQ(loader::PortListing({{"COM3", "USB 0403:6001"}, {"COM12", "on-board UART"}}, "\r\n"),
            "COM3   USB 0403:6001\r\n"
            "COM12  on-board UART\r\n");
}

TEST(PortListingTest, TheConsoleIsMarked) {
  // The flag adds its word after the description, so the name column keeps its width.
  EXPECT_EQ(loader::PortListing({{"/dev/ttyS0", "on-board UART (16550A)", {}, true},
                                 {"/dev/ttyUSB0", "USB 0403:6001", {}, false}},
                                "\n"),
            "/dev/ttyS0    on-board UART (16550A), console\n"
            "/dev/ttyUSB0  USB 0403:6001\n");
}

TEST(PortListingTest, NoPortsIsSaid) {
  EXPECT_EQ(loader::PortListing({}, "\n"), "no serial ports found\n");
}

TEST(PortListingTest, NamesSortWithTheirNumbersAsNumbers) {
  std::vector<PortInfo> ports = {{"COM10", ""},      {"COM2", ""},         {"/dev/ttyS10", ""}, {"COM1", ""},
                                 {"/dev/ttyS9", ""}, {"/dev/ttyACM0", ""}, {"COM02x", ""}};
  // A run of digits compares by value, so S9 comes before S10. COM2 and COM02x tie at 2, and the
  // name that ends first wins; plain character order puts / before C.
  serial::port_list_detail::SortByName(ports);
  std::vector<std::string> names;
  for (const PortInfo& p : ports) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS9", "/dev/ttyS10", "COM1", "COM2",
                                             "COM02x", "COM10"}));
}

}  // namespace
