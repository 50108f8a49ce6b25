// The rules of the Linux windows' port list, with lists of ports made up
// here instead of the machine's.
#include <gtest/gtest.h>

#include "param_names.h"
#include "port_choice.h"

namespace {

using gui::PortChoice;
using gui::PortEntry;

const PortEntry kUart0{"/dev/ttyS0", "on-board UART (16550A)"};
const PortEntry kUart1{"/dev/ttyS1", "on-board UART (16550A)"};
const PortEntry kById{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "USB 0403:6001"};
const PortEntry kAcm{"/dev/ttyACM0", "USB 2341:0043"};
// The machine's console, as the listing marks it.
const PortEntry kConsole{"/dev/ttyS0", "on-board UART (16550A)", true};
const PortEntry kUsbConsole{"/dev/ttyUSB0", "USB 0403:6001", true};

struct ChoiceCase {
  const char* name;
  std::vector<PortEntry> machine;
  std::vector<std::string> extra;  // named on the command line
  std::string selected;            // kept from before; empty: none
  std::vector<std::string> items;  // the list, in order
  int index;                       // selected
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class PortChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoiceTest, ListsAndSelects) {
  const ChoiceCase& c = GetParam();
  PortChoice choice([&] { return c.machine; });
  for (const std::string& device : c.extra) choice.AddExtra(device);
  EXPECT_EQ(choice.Fill(c.selected), c.index);
  EXPECT_EQ(choice.Selected(), c.index);
  std::vector<std::string> names;
  for (const PortEntry& item : choice.Items()) names.push_back(item.name);
  EXPECT_EQ(names, c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortChoiceTest,
    ::testing::Values(
        // A USB adapter before the on-board port, which may be wired elsewhere.
        ChoiceCase{"UsbAdapterFirst", {kUart0, kById}, {}, "", {kUart0.name, kById.name}, 1},
        ChoiceCase{"AcmIsUsbToo", {kUart0, kUart1, kAcm}, {}, "", {kUart0.name, kUart1.name, kAcm.name}, 2},
        ChoiceCase{"OnlyUarts", {kUart0, kUart1}, {}, "", {kUart0.name, kUart1.name}, 0},
        ChoiceCase{"NoPorts", {}, {}, "", {}, -1},
        ChoiceCase{"ChoiceKept", {kUart0, kById}, {}, kUart0.name, {kUart0.name, kById.name}, 0},
        // A port that has gone stays, so the choice never changes unseen.
        ChoiceCase{"ChoiceGone", {kUart0}, {}, kById.name, {kUart0.name, kById.name}, 1},
        ChoiceCase{"NamedDevice", {kUart0, kById}, {"/dev/pts/3"}, "/dev/pts/3",
                   {kUart0.name, kById.name, "/dev/pts/3"}, 2},
        // Named and listed by the machine too: once.
        ChoiceCase{"NamedAndListed", {kUart0}, {kUart0.name}, "", {kUart0.name}, 0},
        // The console is listed but never chosen for the user: the next
        // port is, or none at all.
        ChoiceCase{"ConsoleNotChosen", {kConsole, kUart1}, {}, "", {kConsole.name, kUart1.name}, 1},
        ChoiceCase{"OnlyTheConsole", {kConsole}, {}, "", {kConsole.name}, -1},
        ChoiceCase{"ConsoleOnUsb", {kUsbConsole, kUart1}, {}, "", {kUsbConsole.name, kUart1.name}, 1},
        // Picked by the user (or named on the command line), it stays.
        ChoiceCase{"ConsolePickedStays", {kConsole, kUart1}, {}, kConsole.name, {kConsole.name, kUart1.name}, 0}),
    testing_support::RowName());

TEST(PortChoiceRulesTest, ReadsThePortsAgainOnEveryFillAndSaysWhatEachExtraIs) {
  std::vector<PortEntry> machine{kUart0};
  int listings = 0;
  PortChoice choice([&] {
    ++listings;
    return machine;
  });
  choice.AddExtra("/dev/pts/3");
  choice.AddExtra("/dev/pts/3");
  EXPECT_EQ(choice.Fill(""), 0);
  machine.push_back(kById);  // plugged in meanwhile
  EXPECT_EQ(choice.Fill(kUart0.name), 0);
  EXPECT_EQ(listings, 2);
  ASSERT_EQ(choice.Items().size(), 3u);
  EXPECT_EQ(choice.Items()[1].description, "USB 0403:6001");
  EXPECT_EQ(choice.Items()[2].description, "named on the command line");
  machine.clear();
  choice.Fill(kById.name);
  EXPECT_EQ(choice.Items().back().description, "not found now");
}

TEST(PortChoiceRulesTest, WithoutAListerOnlyTheNamedDevicesAreListed) {
  PortChoice choice{gui::PortLister()};
  choice.AddExtra("/dev/pts/3");
  EXPECT_EQ(choice.Fill(""), 0);
  EXPECT_EQ(choice.Items().size(), 1u);
}

}  // namespace
