// The window programs' command line and the port it names, on both systems.
#include <gtest/gtest.h>

#include "window_arguments.h"

namespace {

// The device and the file expected are empty where the command line names none.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string device, file;
};

class WindowArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(WindowArgumentsTest, TakesTheDeviceAndTheFirstFile) {
  const gui::WindowArguments parsed = gui::ParseWindowArguments(GetParam().arguments);
  EXPECT_EQ(parsed.device, GetParam().device);
  EXPECT_EQ(parsed.file, GetParam().file);
}

// The first argument that is no option is the file and later ones are ignored, so b.hex is
// dropped. One dash does not make an option, two do, until a bare "--" turns even "--device=x.hex"
// into a file name. In the last row the byte E9 is not valid UTF-8 and must still arrive
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"DeviceAndFile", {"--device=/dev/ttyUSB0", "a.hex", "b.hex"}, "/dev/ttyUSB0", "a.hex"},
        ArgumentsCase{"FileLikeAnOption", {"-r.hex"}, "", "-r.hex"},
        ArgumentsCase{"UnknownLongOptionSkipped", {"--verbose", "a.hex"}, "", "a.hex"},
        ArgumentsCase{"AfterTheEndOfOptions", {"--", "--device=x.hex"}, "", "--device=x.hex"},
        ArgumentsCase{"BytesKept", {"/w/caf\xE9.hex"}, "", "/w/caf\xE9.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ComListCase {
  const char* name;
  std::string device;
  // Counts from 0 while the ports count from 1, so COM3 is at 2.
  int index;         // in the list of digits; -1: an item of its own
  std::string item;  // what the list shows for it
};

class ComListTest : public ::testing::TestWithParam<ComListCase> {};

TEST_P(ComListTest, PlacesThePort) {
  EXPECT_EQ(gui::ComListIndex(GetParam().device), GetParam().index);
  EXPECT_EQ(gui::ComListItem(GetParam().device), GetParam().item);
}

// COM1 to COM9 stand in the list already and are found by index. A higher number such as COM12 has
// no index but is still shown by its digits. Anything else is shown in full: COM03 is not
// shortened to 3, which would make it look like another port.
INSTANTIATE_TEST_SUITE_P(
    Table, ComListTest,
    ::testing::Values(ComListCase{"OneOfTheDigits", "COM3", 2, "3"}, ComListCase{"AnyCase", "com9", 8, "9"},
                      ComListCase{"UsbAdapter", "COM12", -1, "12"}, ComListCase{"Highest", "COM256", -1, "256"},
                      ComListCase{"LeadingZero", "COM03", -1, "COM03"}, ComListCase{"NoNumber", "COM", -1, "COM"},
                      ComListCase{"NotAComPort", "rfc2217://lab:3333", -1, "rfc2217://lab:3333"},
                      ComListCase{"Trailing", "COM1x", -1, "COM1x"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
