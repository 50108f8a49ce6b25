/*
 * Checks how the loader reads its command line: the split of one raw string into words, the choice
 * of options from those words, and the usage texts. Mostly tables drive it: a row holds the input
 * and the expected result, and one parameterized test runs per row, named after the input it
 * spells. The parser tests share no state, since they call ParseArguments afresh and look only at
 * the structure it returns. That structure tells help, a refusal and chosen options apart, so a
 * test compares just the fields that count for its outcome. Plain tests beside the tables pin
 * order, limits and the matching rule underneath.
 */
#include <gtest/gtest.h>


#include "command_line.h"
#include "options.h"
#include "param_names.h"

namespace {

using loader::ParseArguments;

// One row: the words after the program name and the options they should leave set. Rows that
// expect help hold "" and 0 as port and pad_repeat; these are fillers, never compared, and not
// what the parser returns.
struct ArgumentCase {
  std::vector<std::string> args;
  std::string port;
  int pad_repeat;
  bool silent;
  bool run;
  bool help;
  // Serves the failure printout and spells the row by its input. GoogleTest needs names within a
  // suite to be unique, so two rows should not hold the same words.
  std::string name() const { return testing_support::SpelledName(args); }
  // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
  // failure would show the raw bytes of the structure.
  friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name(); }
};

class ArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentsTest, SelectsOptions) {
  const ArgumentCase& c = GetParam();
  loader::ParsedCommandLine parsed = ParseArguments(c.args);
  EXPECT_EQ(parsed.help, c.help);
  if (c.help) return;  // nothing else matters once help is asked for
  EXPECT_EQ(parsed.options.PortName, c.port);
  EXPECT_EQ(parsed.options.PadRepeat, c.pad_repeat);
  EXPECT_EQ(parsed.options.SilentMode, c.silent);
  EXPECT_EQ(parsed.options.RunAfterLoad, c.run);
}

// The rows without help also pin the defaults: COM1, one pad repeat, sound on and no run. Letter
// case and the choice of "-" or "/" make no difference to the short options. A repeated port
// option is settled by the last one, also between the two forms: "--device=COM12" then "-c4" gives
// COM4, and the reverse order gives COM12. "-d-D" counts as one match, so the repeat is 2 and does
// not grow with the variants it spans.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsTest,
    ::testing::Values(
        ArgumentCase{{}, "COM1", 1, false, false, false},
        ArgumentCase{{"-d"}, "COM1", 2, false, false, false},
        ArgumentCase{{"-D"}, "COM1", 2, false, false, false},
        ArgumentCase{{"/d"}, "COM1", 2, false, false, false},
        ArgumentCase{{"/D"}, "COM1", 2, false, false, false},
        ArgumentCase{{"-S", "/r"}, "COM1", 1, true, true, false},
        ArgumentCase{{"/s", "-R"}, "COM1", 1, true, true, false},
        ArgumentCase{{"-c3"}, "COM3", 1, false, false, false},
        ArgumentCase{{"-C3"}, "COM3", 1, false, false, false},
        ArgumentCase{{"/c3"}, "COM3", 1, false, false, false},
        ArgumentCase{{"/C3"}, "COM3", 1, false, false, false},
        ArgumentCase{{"-c2", "-c5"}, "COM5", 1, false, false, false},
        // Occur first where no variant starts.
        ArgumentCase{{"d", "D/d", "c1", "?", "h"}, "COM1", 1, false, false, false},
        // Spans two variants from the start of the first.
        ArgumentCase{{"-d-D"}, "COM1", 2, false, false, false},
        // Starts a variant in all nine port lists; the last one wins.
        ArgumentCase{{"-c"}, "COM9", 1, false, false, false},
        ArgumentCase{{"/C"}, "COM9", 1, false, false, false},
        ArgumentCase{{"-x", "", "app.hex", "-check", "/code/app.hex"}, "COM1", 1, false, false, false},
        ArgumentCase{{"--device=/dev/ttyUSB0"}, "/dev/ttyUSB0", 1, false, false, false},
        ArgumentCase{{"--device=COM12", "-c4"}, "COM4", 1, false, false, false},
        ArgumentCase{{"-c4", "--device=COM12"}, "COM12", 1, false, false, false},
        ArgumentCase{{"-?"}, "", 0, false, false, true}, ArgumentCase{{"-h"}, "", 0, false, false, true},
        ArgumentCase{{"-H"}, "", 0, false, false, true}, ArgumentCase{{"/?"}, "", 0, false, false, true},
        ArgumentCase{{"/h"}, "", 0, false, false, true}, ArgumentCase{{"/H"}, "", 0, false, false, true},
        ArgumentCase{{"-"}, "", 0, false, false, true}, ArgumentCase{{"/"}, "", 0, false, false, true},
        ArgumentCase{{"-s", "-h"}, "", 0, false, false, true}),
    testing_support::RowName());

// Options ahead of the help word are kept: "-c2" has already set COM2 when "-h" ends the reading,
// so "-c5" does not replace it and "-d" leaves the repeat at 1.
TEST(ArgumentsTest, HelpStopsAtOnceSoLaterArgumentsAreNotApplied) {
  loader::ParsedCommandLine parsed = ParseArguments({"-c2", "-h", "-c5", "-d"});
  EXPECT_TRUE(parsed.help);
  EXPECT_EQ(parsed.options.PortName, "COM2");
  EXPECT_EQ(parsed.options.PadRepeat, 1);
}

// The long options in the forms users type; one written with capitals must
// not be ignored, or a file meant to be checked first goes out unchecked.
struct LongWordCase {
  std::vector<std::string> args;
  // The rows fill these by position, and neighbours of the same type can be swapped without a
  // compile error. Keep this order and that of the rows in step.
  bool check, lf, list, progress, long_help;
  std::string port;
  std::string name() const { return testing_support::SpelledName(args); }
  friend void PrintTo(const LongWordCase& c, std::ostream* os) { *os << c.name(); }
};

class LongWordTest : public ::testing::TestWithParam<LongWordCase> {};

TEST_P(LongWordTest, SelectsExtensions) {
  const LongWordCase& c = GetParam();
  loader::ParsedCommandLine parsed = ParseArguments(c.args);
  EXPECT_EQ(parsed.long_help, c.long_help);
  // Long help sets both flags, so code that tests only help still stops. The short help words are
  // covered by the other table, which does not look at long_help.
  EXPECT_EQ(parsed.help, c.long_help);
  // The long help rows leave port as "", which would not equal the parsed name, so the comparison
  // has to end here.
  if (c.long_help) return;
  EXPECT_EQ(parsed.options.Check, c.check);
  EXPECT_EQ(parsed.options.LineFeedEnds, c.lf);
  EXPECT_EQ(parsed.options.ListPorts, c.list);
  EXPECT_EQ(parsed.options.Progress, c.progress);
  EXPECT_EQ(parsed.options.PortName, c.port);
}

// Each row lists all the switches, so it also proves that a word sets nothing beyond its own:
// "--LIST" with "--Lf" must leave check and progress off.
INSTANTIATE_TEST_SUITE_P(
    LongWords, LongWordTest,
    ::testing::Values(
        LongWordCase{{"--check", "--lf"}, true, true, false, false, false, "COM1"},
        LongWordCase{{"--CHECK", "--Progress"}, true, false, false, true, false, "COM1"},
        LongWordCase{{"--LIST", "--Lf"}, false, true, true, false, false, "COM1"},
        LongWordCase{{"--DEVICE=/dev/ttyUSB0"}, false, false, false, false, false, "/dev/ttyUSB0"},
        // One-dash words that are not these options stay ignored, as any other argument.
        LongWordCase{{"-check", "/check", "-lf"}, false, false, false, false, false, "COM1"},
        LongWordCase{{"--help"}, false, false, false, false, true, ""},
        LongWordCase{{"--HELP", "-c3"}, false, false, false, false, true, ""}),
    testing_support::RowName());

// Words that would have been ignored, sending the load to COM1 or leaving
// out an option the user meant: the command line is refused with the reason.
struct RefusedCase {
  // The words may include valid ones after the bad one; the expected text names only the word at
  // which reading stopped.
  std::vector<std::string> args;
  std::string refused;
  std::string name() const { return testing_support::SpelledName(args); }
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name(); }
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesTheWordAndWhatWasMeant) {
  const RefusedCase& c = GetParam();
  loader::ParsedCommandLine parsed = ParseArguments(c.args);
  EXPECT_EQ(parsed.refused, c.refused);
  // A refusal is an outcome apart from help, even in the row where "--help" follows the bad word.
  EXPECT_FALSE(parsed.help);
}

// The advice that closes several messages. The rows append it to their own start, and the whole
// text is compared exactly, so a change of wording in the parser needs the same change here.
const std::string kNamePort = "--device=/dev/ttyUSB0 or --device=COM10";

// The message repeats the word as typed, while the suggestion is in small letters: "--CHEKC" leads
// to "--check". Where a port was given in the wrong form, its value is carried into the advice, as
// with "--port=COM10". Some one-dash words are refused here although others, such as "-check", are
// ignored in the table above: "-device" and "-port" show that a port was meant, and ignoring them
// would leave COM1 selected. A bare "-c" is still accepted, but "-cx" and "-c0" are not.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTest,
    ::testing::Values(
        RefusedCase{{"--chek", "-c3"}, "unknown option --chek (did you mean --check?)"},
        RefusedCase{{"--CHEKC"}, "unknown option --CHEKC (did you mean --check?)"},
        RefusedCase{{"--prog"}, "unknown option --prog (did you mean --progress?)"},
        RefusedCase{{"--check=1"}, "unknown option --check=1 (did you mean --check?)"},
        RefusedCase{{"--devise=COM12"}, "unknown option --devise=COM12 (did you mean --device=?)"},
        RefusedCase{{"--no-end"}, "unknown option --no-end (did you mean --no-end-record?)"},
        RefusedCase{{"--frobnicate"}, "unknown option --frobnicate (hexpour --help lists the options)"},
        RefusedCase{{"--"}, "unknown option -- (hexpour --help lists the options)"},
        // The first refused word ends the reading: help after it is not reached.
        RefusedCase{{"--chek", "--help"}, "unknown option --chek (did you mean --check?)"},
        RefusedCase{{"--device="}, "--device= names no port: name one as " + kNamePort},
        RefusedCase{{"--device", "/dev/ttyUSB0"},
                    "--device takes the port after =, with no blank: " + kNamePort},
        RefusedCase{{"-c10"}, "-c10 is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " +
                                  kNamePort},
        RefusedCase{{"-c0"}, "-c0 is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " +
                                 kNamePort},
        RefusedCase{{"-cx"}, "-cx is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " +
                                 kNamePort},
        // A port word with more after it: the load would go to COM1.
        RefusedCase{{"-c3x"}, "-c3x is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " +
                                  kNamePort},
        RefusedCase{{"/C12"}, "/C12 is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " +
                                  kNamePort},
        RefusedCase{{"-device=/dev/ttyUSB0"},
                    "-device=/dev/ttyUSB0 is no option: name the port as --device=/dev/ttyUSB0"},
        RefusedCase{{"--port=COM10"}, "--port=COM10 is no option: name the port as --device=COM10"},
        RefusedCase{{"-port"}, "-port is no option: name the port as " + kNamePort},
        RefusedCase{{"--station=/dev/ttyUSB*", "--station=/dev/ttyACM*"},
                    "--station= given twice: a station watches one pattern (a glob such as /dev/ttyUSB*)"},
        RefusedCase{{"--wait=2", "--station=/dev/ttyUSB*"},
                    "--wait= waits for a port named with --device=; a station waits for its ports itself "
                    "(--settle= sets how long a new one is left before it is loaded)"},
        RefusedCase{{"--pad=1025"}, "--pad=1025: --pad= takes the number of pad bytes after each line, 0 to 1024"},
        RefusedCase{{"--pad="}, "--pad=: --pad= takes the number of pad bytes after each line, 0 to 1024"},
        RefusedCase{{"--pad=-1"}, "--pad=-1: --pad= takes the number of pad bytes after each line, 0 to 1024"}),
    testing_support::RowName());

// An explicit count replaces the one from "-d" and is not multiplied by it: 3 stays 3 in both
// orders, where doubling would give 6.
TEST(ArgumentsTest, PadGivesTheCountWhateverTheOrderOfDelay) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--pad=3", "-d"}, {"-d", "--PAD=3"}}) {
    loader::ParsedCommandLine parsed = ParseArguments(args);
    EXPECT_EQ(parsed.refused, "");
    EXPECT_EQ(loader::PadLength(parsed.options), 3u);
  }
  // Zero is a real count and must stay distinct from no "--pad=" at all, which gives 8. With 1024
  // below it, this covers both accepted ends of the range; 1025 and -1 are among the refused rows.
  EXPECT_EQ(loader::PadLength(ParseArguments({"--pad=0"}).options), 0u);
  EXPECT_EQ(loader::PadLength(ParseArguments({"--pad=1024"}).options), 1024u);
  // "-d" sets the repeat to 2 and the default is 1, so the lengths 16 and 8 come to 8 pad bytes
  // for each repeat.
  EXPECT_EQ(loader::PadLength(ParseArguments({"-d"}).options), 16u);
  EXPECT_EQ(loader::PadLength(ParseArguments({}).options), 8u);
}

TEST(ArgumentsTest, VersionAndNoEndRecordAreWordsOfTheirOwn) {
  EXPECT_TRUE(ParseArguments({"-c3", "--Version"}).version);
  EXPECT_TRUE(ParseArguments({"--no-end-record"}).options.NoEndRecord);
  // What matched nothing is kept, for the checks that need the system.
  EXPECT_EQ(ParseArguments({"app.hex", "-c3", "x"}).unmatched, (std::vector<std::string>{"app.hex", "x"}));
}

TEST(UsageTextTest, LongTextNamesEveryLongOption) {
  const std::string& text = loader::LongUsageText();
  for (const char* word : {"--device=", "--check", "--lf", "--progress", "--list", "--no-end-record", "--pad=N",
                           "--version"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  EXPECT_NE(text.back(), '\n');
}

// The arguments are the word, the variants joined without separators, and the length of one
// variant. A match needs the word's first occurrence to fall on a multiple of that length.
TEST(MatchOptionTest, FirstOccurrenceDecides) {
  // "C1" first occurs at index 4 in "-c1-C1/c1/C1": inside "-C1", not its start.
  EXPECT_FALSE(loader::MatchOption("C1", "-c1-C1/c1/C1", 3));
  // The first occurrence is at index 6, a multiple of 3, so it starts a variant; running on into
  // the next one does no harm.
  EXPECT_TRUE(loader::MatchOption("/c1/C1", "-c1-C1/c1/C1", 3));
  // A search for an empty string succeeds at index 0, which would pass as a start, so the empty
  // word needs a refusal of its own.
  EXPECT_FALSE(loader::MatchOption("", "-d-D/d/D", 2));
  // One byte longer than the whole list, so it occurs nowhere in it.
  EXPECT_FALSE(loader::MatchOption("-d-D/d/D-", "-d-D/d/D", 2));
}

TEST(UsageTextTest, FixedLinesEndInCrLfAndNoticeHasNoLineEnd) {
  const std::string& text = loader::UsageText();
  // Searching backwards from position 0 can only match at the start, so this tests that the text
  // begins with these lines.
  EXPECT_EQ(text.rfind("usage   : hexpour [-cx][-d][-s] < infile.txt\r\n"
                       "option  :  -cx = use COMx port (x=1-9)\r\n"
                       "           -d  = increase line delay\r\n"
                       "           -r  = run immediately\r\n"
                       "           -s  = silent (no beep)\r\n"
                       "example : hexpour -c3 -s < myprog.txt\r\n",
                       0),
            0u);
  // Must come before the next check, since back() on an empty string is undefined; ASSERT leaves
  // the test at once.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  // The fixed lines above already account for all six line feeds, so the notice that follows them
  // can contain none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

struct SplitCase {
  std::string raw;
  std::vector<std::string> args;
  std::string name() const { return testing_support::SpelledName(raw); }
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name(); }
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

// The first word of the raw string is the program name and is dropped, so a bare name and an empty
// string both give an empty list.
TEST_P(SplitCommandLineTest, Splits) {
  EXPECT_EQ(loader::SplitCommandLine(GetParam().raw), GetParam().args);
}

// Quotes are removed but still shape the words: a pair with nothing inside yields an empty
// argument. In the row with a backslash before a quote, the backslash stays and the quote opens a
// stretch that runs to the end, so the blank is kept and one argument results. When adding control
// bytes, note that a C++ hex escape takes in all the hex digits after it, so "\x01" must not be
// followed directly by a digit or a letter from a to f.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(SplitCase{"hexpour.exe", {}}, SplitCase{"", {}},
                      SplitCase{"hexpour -c3 -r", {"-c3", "-r"}},
                      // Program names with blanks are quoted like any other argument.
                      SplitCase{"\"C:\\Program Files\\hexpour.exe\" -s", {"-s"}},
                      // Any byte up to 0x20 separates, in runs.
                      SplitCase{"hexpour\t-c3\x01\x1f  \r\n-d ", {"-c3", "-d"}},
                      // A quoted stretch keeps its blanks and may sit inside an argument.
                      SplitCase{"hexpour \"-c 3\" a\"b c\"d", {"-c 3", "ab cd"}},
                      SplitCase{"hexpour \"\" -d", {"", "-d"}},
                      // An unclosed quote runs to the end.
                      SplitCase{"hexpour \"-s -r", {"-s -r"}},
                      // Backslashes are plain bytes, not escapes.
                      SplitCase{"hexpour a\\\"b c\\\\", {"a\\b c\\\\"}},
                      SplitCase{"hexpour --device=\\\\.\\COM12", {"--device=\\\\.\\COM12"}}),
    testing_support::RowName());

}  // namespace
