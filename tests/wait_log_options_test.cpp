// --wait=, --settle= and --log= on the command line.
#include <gtest/gtest.h>

#include "options.h"

namespace {

using loader::ParseArguments;

// Both times are in every row, so an option that changed the other's value would show.
struct SecondsCase {
  const char* argument;
  int wait_ms;    // what --wait= gives; -1: none
  int settle_ms;  // what --settle= gives
};

TEST(WaitLogOptionsTest, SecondsTakeUpToThreeDecimalsAndKnowNoCase) {
  // The digits after the point are thousandses filled up on the right: 1.25 is 1250 ms, not 1025.
  // Leading zeros do not make a number octal, so 007 is 7 seconds.
  const SecondsCase cases[] = {
      {"--wait=5", 5000, 1000},         {"--WAIT=0.5", 500, 1000},   {"--wait=1.25", 1250, 1000},
      {"--wait=0", 0, 1000},            {"--wait=86400", 86400000, 1000}, {"--settle=0", -1, 0},
      {"--Settle=2.125", -1, 2125},     {"--settle=007", -1, 7000},
  };
  for (const SecondsCase& c : cases) {
    // The port option stands before the tested one and must come through unharmed.
    const loader::ParsedCommandLine parsed = ParseArguments({"-c3", c.argument});
    EXPECT_EQ(parsed.refused, "") << c.argument;
    EXPECT_EQ(parsed.options.WaitMs, c.wait_ms) << c.argument;
    EXPECT_EQ(parsed.options.SettleMs, c.settle_ms) << c.argument;
    EXPECT_EQ(parsed.options.PortName, "COM3");
  }
  // Without the options there is no waiting, which -1 tells apart from a wait of 0, and settling
  // takes one second.
  EXPECT_EQ(ParseArguments({}).options.WaitMs, -1);
  EXPECT_EQ(ParseArguments({}).options.SettleMs, 1000);
}

TEST(WaitLogOptionsTest, ANumberThatIsNoneIsRefused) {
  // A point needs digits on both sides, at most three after it, and 86400.001 is over the limit by
  // a single millisecond.
  for (const char* argument : {"--wait=", "--wait=x", "--wait=-1", "--wait=1.", "--wait=.5", "--wait=1.2345",
                               "--wait=86400.001", "--wait=100000", "--wait=1e3", "--settle=", "--settle=1,5"}) {
    const loader::ParsedCommandLine parsed = ParseArguments({argument});
    // The option up to and including its equals sign: "--wait=x" gives "--wait=".
    const std::string option = std::string(argument).substr(0, std::string(argument).find('=') + 1);
    // rfind from position 0 finds the text only at the very start, so the message must open with
    // the argument as typed.
    EXPECT_EQ(parsed.refused.rfind(std::string(argument) + ": " + option + " takes ", 0), 0u) << parsed.refused;
    EXPECT_NE(parsed.refused.find("in seconds (0 to 86400"), std::string::npos) << parsed.refused;
  }
}

// The option's name may be in any case but the file's name keeps its own. The value starts after
// the first equals sign, so later ones and spaces belong to it.
TEST(WaitLogOptionsTest, LogNamesAFileKeptAsGiven) {
  EXPECT_EQ(ParseArguments({"--LOG=Boards.jsonl"}).options.LogPath, "Boards.jsonl");
  EXPECT_EQ(ParseArguments({"--log=a=b c"}).options.LogPath, "a=b c");
  EXPECT_EQ(ParseArguments({}).options.LogPath, "");
  EXPECT_EQ(ParseArguments({"--log="}).refused, "--log= names no file: --log=boards.jsonl");
}

TEST(WaitLogOptionsTest, NearWordsAreSuggestedAndTheHelpNamesThem) {
  EXPECT_EQ(ParseArguments({"--wiat=3"}).refused, "unknown option --wiat=3 (did you mean --wait=?)");
  EXPECT_EQ(ParseArguments({"--setle=1"}).refused, "unknown option --setle=1 (did you mean --settle=?)");
  EXPECT_EQ(ParseArguments({"--logs=x"}).refused, "unknown option --logs=x (did you mean --log=?)");
  // Right word, but without the equals sign it is no known option.
  EXPECT_EQ(ParseArguments({"--wait"}).refused, "unknown option --wait (did you mean --wait=?)");
  for (const char* word : {"--wait=SECONDS", "--settle=SECONDS", "--log=FILE"})
    EXPECT_NE(loader::LongUsageText().find(word), std::string::npos) << word;
}

}  // namespace
