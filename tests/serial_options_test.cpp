// The --serial options on the command line, and what a load makes of them:
// kept as given, refused when given twice or empty, and the rules between
// them (serial_setup.h) each refused with its own reason.
#include <gtest/gtest.h>

#include "options.h"
#include "serial_setup.h"

namespace {

using loader::ParseArguments;

// Case is ignored in an option's name but kept in its value, and the value starts after the first
// '=', so "a=b.state" survives whole. Apart from the preview count, values stay text at this
// stage: "0x100" is not yet turned into a number.
TEST(SerialOptions, EachIsKeptAsGivenOnceAndKnowsNoCase) {
  const loader::ParsedCommandLine parsed =
      ParseArguments({"--SERIAL=0x7FF0:4", "--serial-start=0x100", "--Serial-Step=2", "--serial-form=BCD",
                      "--serial-file=a=b.state", "--serial-stride=3", "--serial-offset=1", "--serial-preview=5"});
  ASSERT_EQ(parsed.refused, "");
  EXPECT_EQ(parsed.options.SerialField, "0x7FF0:4");
  EXPECT_EQ(parsed.options.SerialStart, "0x100");
  EXPECT_EQ(parsed.options.SerialStep, "2");
  EXPECT_EQ(parsed.options.SerialForm, "BCD");
  EXPECT_EQ(parsed.options.SerialFile, "a=b.state");
  EXPECT_EQ(parsed.options.SerialStride, "3");
  EXPECT_EQ(parsed.options.SerialOffset, "1");
  EXPECT_EQ(parsed.options.SerialPreview, 5);
  EXPECT_EQ(ParseArguments({"--serial-list=macs.txt"}).options.SerialList, "macs.txt");
}

// These refusals need one option alone, or the same option twice. Rules that weigh different
// options against each other, or against the field's width, wait for SerialSourceOf. The preview
// count is the exception among the values: its range is checked here, with 0 and 1001 just outside
// it.
TEST(SerialOptions, RefusedOnTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--serial=1:2", "--serial=3:4"}, "--serial given twice"},
      {{"--serial-file=a", "--serial-file=b"}, "--serial-file given twice"},
      {{"--serial-preview=1", "--serial-preview=2"}, "--serial-preview given twice"},
      {{"--serial-start="}, "--serial-start= takes a value"},
      {{"--serial"}, "--serial takes the field's address and width after ="},
      {{"--serial-preview=0"}, "1 to 1000"},
      {{"--serial-preview=1001"}, "1 to 1000"},
      {{"--serial-preview=x"}, "1 to 1000"},
      {{"--serial-strat=5"}, "did you mean --serial-start=?"},
      {{"--serial-lst=macs.txt"}, "did you mean --serial-list=?"},
  };
  for (const Case& c : cases) {
    // The reason is searched for a fragment, so the wording around it may change but the fragment
    // itself may not.
    const std::string refused = ParseArguments(c.arguments).refused;
    EXPECT_NE(refused.find(c.says), std::string::npos) << c.arguments[0] << ": " << refused;
  }
  for (const char* word : {"--serial=", "--serial-list=", "--serial-preview=", "7 serial", "9 serial"})
    EXPECT_NE(loader::LongUsageText().find(word), std::string::npos) << word;
}

// Each row must pass ParseArguments and then meet its verdict in SerialSourceOf. A field needs
// either a state file or a preview. Limits follow width and form: 65536 is one past what 2 bytes
// hold, and 3 ASCII digits end at 999. Offsets count from 0, so a stride of 2 has stations 0 and
// 1, and 2 is refused. The list "l" given with a start must be refused for the start, not for
// being unreadable, so that rule has to come before the list is opened.
TEST(SerialOptions, TheRulesBetweenThemAreCheckedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;  // nullptr: taken
  };
  const Case cases[] = {
      {{"--serial=0x100:4", "--serial-file=s"}, nullptr},
      {{"--serial=0x100:4", "--serial-preview=3"}, nullptr},
      {{"--serial-start=5", "--serial-file=s"}, "need --serial=ADDR:BYTES"},
      {{"--serial=0x100:4"}, "needs --serial-file=FILE"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-form=hex"}, "the forms are"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-step=0"}, "a number from 1"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-start=-1"}, "takes a number"},
      {{"--serial=0x100:2", "--serial-file=s", "--serial-start=65536"}, "too wide for the field of 2 bytes"},
      {{"--serial=0x100:3", "--serial-file=s", "--serial-form=ascii", "--serial-start=1000"}, "at most 999"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-stride=0"}, "a number from 1"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-stride=2", "--serial-offset=2"}, "is no station"},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-list=l", "--serial-start=1"}, "give no --serial-start="},
      {{"--serial=0x100:4", "--serial-file=s", "--serial-list=/nonexistent/list"}, "cannot read the serial list"},
      {{"--serial=0x100", "--serial-file=s"}, "takes the field's address and width"},
  };
  for (const Case& c : cases) {
    const loader::ParsedCommandLine parsed = ParseArguments(c.arguments);
    // Even a malformed field such as "0x100" without a width has to get through the parser; a
    // refusal there would mean the rule had moved to the other stage.
    ASSERT_EQ(parsed.refused, "");
    std::string what;
    int status = 0;
    // Only SerialError is turned into a message and status; an exception of another type fails the
    // test.
    try {
      loader::SerialSourceOf(parsed.options);
    } catch (const loader::SerialError& error) {
      what = error.what();
      status = error.status();
    }
    SCOPED_TRACE(c.arguments.back());
    // For a row that must be taken, an empty message means nothing was thrown; printing it on
    // failure shows which rule refused the row.
    if (!c.says) {
      EXPECT_EQ(what, "");
      continue;
    }
    // One exit status covers all these refusals, so only the text tells which rule spoke.
    EXPECT_EQ(status, loader::kExitSerialRefused);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
  }
}

}  // namespace
