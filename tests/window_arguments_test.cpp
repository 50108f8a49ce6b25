// The window programs' command line and the port it names, on both systems.
#include <gtest/gtest.h>

#include "window_arguments.h"

namespace {

// The arguments come without the program's own name in front. An empty device or file means that
// none was given.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string device, file;
};

class WindowArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// Parsing passes no judgement: --verbose is skipped here without a word, and it is
// CheckWindowStart, tested below, that refuses it.
TEST_P(WindowArgumentsTest, TakesTheDeviceAndTheFirstFile) {
  const gui::WindowArguments parsed = gui::ParseWindowArguments(GetParam().arguments);
  EXPECT_EQ(parsed.device, GetParam().device);
  EXPECT_EQ(parsed.file, GetParam().file);
}

// A word with a single dash is taken as a file, one with two dashes is not, and after a bare --
// even --device=x.hex is a file. In BytesKept the lone 0xE9 is not valid UTF-8, so the path must
// pass through without conversion.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"DeviceAndFile", {"--device=/dev/ttyUSB0", "a.hex", "b.hex"}, "/dev/ttyUSB0", "a.hex"},
        ArgumentsCase{"FileLikeAnOption", {"-r.hex"}, "", "-r.hex"},
        ArgumentsCase{"UnknownLongOptionSkipped", {"--verbose", "a.hex"}, "", "a.hex"},
        ArgumentsCase{"AfterTheEndOfOptions", {"--", "--device=x.hex"}, "", "--device=x.hex"},
        ArgumentsCase{"BytesKept", {"/w/caf\xE9.hex"}, "", "/w/caf\xE9.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  bool takes_file;
  std::vector<std::string> arguments;
  gui::WindowStart::Kind kind;
  // The full line shown to the user, starting with the program's name. Empty for every kind but
  // kRefused.
  std::string message;  // of a refusal
};

class WindowStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(WindowStartTest, AnswersOrRefusesBeforeAnyWindow) {
  const StartCase& c = GetParam();
  const std::string program = c.takes_file ? "ferrolo" : "keytap";
  // The lambda stands in for the check that a file exists, so the disk is not touched; only -r.hex
  // exists. DeviceAndFile still runs although a.hex does not, so a missing file with an ordinary
  // name is no reason to refuse.
  const gui::WindowStart start =
      gui::CheckWindowStart(program, c.arguments, c.takes_file, [](const std::string& path) { return path == "-r.hex"; });
  EXPECT_EQ(start.kind, c.kind);
  EXPECT_EQ(start.message, c.message);
}

// ToolkitOptions runs as keytap, which takes no file, so offscreen and :1 must be consumed as
// values of the options before them or they would be refused as app.hex is. The same --help asks
// for help before a bare -- and names a file after it.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowStartTest,
    ::testing::Values(
        StartCase{"Nothing", true, {}, gui::WindowStart::kRun, ""},
        StartCase{"DeviceAndFile", true, {"--device=/dev/ttyUSB0", "a.hex", "b.hex"}, gui::WindowStart::kRun, ""},
        StartCase{"Help", true, {"a.hex", "--help"}, gui::WindowStart::kHelp, ""},
        StartCase{"Version", false, {"--version", "--bogus"}, gui::WindowStart::kVersion, ""},
        StartCase{"HelpAfterTheEndOfOptionsIsAFile", true, {"--", "--help"}, gui::WindowStart::kRun, ""},
        // The toolkit's own, with their values, in each spelling.
        StartCase{"ToolkitOptions", false,
                  {"-platform", "offscreen", "--display", ":1", "-style=fusion", "-reverse"}, gui::WindowStart::kRun, ""},
        StartCase{"UnknownLongOption", true, {"--verbose", "a.hex"}, gui::WindowStart::kRefused,
                  "ferrolo: --verbose: no such option (see ferrolo --help)"},
        StartCase{"UnknownShortOption", false, {"-b115200"}, gui::WindowStart::kRefused,
                  "keytap: -b115200: no such option (see keytap --help)"},
        StartCase{"DeviceWithoutItsEquals", false, {"--device", "/dev/ttyUSB0"}, gui::WindowStart::kRefused,
                  "keytap: --device: give the port as --device=PORT (see keytap --help)"},
        StartCase{"EmptyDevice", true, {"--device="}, gui::WindowStart::kRefused,
                  "ferrolo: --device=: name the port after the = (see ferrolo --help)"},
        // A word like an option that names an existing file is the file.
        StartCase{"ExistingFileLikeAnOption", true, {"-r.hex"}, gui::WindowStart::kRun, ""},
        StartCase{"KeytapTakesNoFile", false, {"app.hex"}, gui::WindowStart::kRefused,
                  "keytap: app.hex: keytap takes no file; name the port as --device=PORT (see keytap --help)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowUsageTest, NamesEachOptionOfItsProgramWithLfLineEnds) {
  const std::string ferrolo = gui::WindowUsage("ferrolo", true), keytap = gui::WindowUsage("keytap", false);
  // rfind with position 0 can match only at the very start, so this tests for a prefix without
  // searching the rest of the text.
  EXPECT_EQ(ferrolo.rfind("Usage: ferrolo [--device=PORT] [FILE]\n", 0), 0u) << ferrolo;
  EXPECT_EQ(keytap.rfind("Usage: keytap [--device=PORT]\n", 0), 0u) << keytap;
  // A program that takes no file must not mention one anywhere in its help, not just in the first
  // line.
  EXPECT_EQ(keytap.find("FILE"), std::string::npos);
  for (const std::string& usage : {ferrolo, keytap}) {
    for (const char* option : {"--device=PORT", "--help", "--version"})
      EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.find('\r'), std::string::npos);
    EXPECT_EQ(usage.back(), '\n');
  }
}

struct ComListCase {
  const char* name;
  std::string device;
  // Counted from zero, so COM3 is at 2 and com9 at 8.
  int index;         // in the list of digits; -1: an item of its own
  std::string item;  // what the list shows for it
};

class ComListTest : public ::testing::TestWithParam<ComListCase> {};

TEST_P(ComListTest, PlacesThePort) {
  EXPECT_EQ(gui::ComListIndex(GetParam().device), GetParam().index);
  EXPECT_EQ(gui::ComListItem(GetParam().device), GetParam().item);
}

// Three outcomes: a single digit has a place in the list, a larger number such as COM12 is an item
// of its own shown as 12, and anything else is shown whole. COM03 belongs to the last group: its
// leading zero keeps it from being read as port 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ComListTest,
    ::testing::Values(ComListCase{"OneOfTheDigits", "COM3", 2, "3"}, ComListCase{"AnyCase", "com9", 8, "9"},
                      ComListCase{"UsbAdapter", "COM12", -1, "12"}, ComListCase{"Highest", "COM256", -1, "256"},
                      ComListCase{"LeadingZero", "COM03", -1, "COM03"}, ComListCase{"NoNumber", "COM", -1, "COM"},
                      ComListCase{"NotAComPort", "rfc2217://lab:3333", -1, "rfc2217://lab:3333"},
                      ComListCase{"Trailing", "COM1x", -1, "COM1x"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
