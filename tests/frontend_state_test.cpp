/*
 * Checks how the front-end's state turns a file, a port and two tick boxes into the arguments of a
 * launch, and which title, caption and hint it shows, all without a window. WindowsFrontendState
 * builds one parameter string in PrepareLaunch and then hears from LaunchResult only whether the
 * script started. PosixFrontendState fills an argument list in PrepareLaunchArguments, follows the
 * printed text through LoadOutput and settles the outcome in LoadFinished. Port and file have to
 * be chosen before a launch is prepared, and choosing another file clears what the last one left.
 * Each test makes its own state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "frontend_state.h"
#include "param_names.h"

namespace {

using frontend::PosixFrontendState;
using frontend::WindowsFrontendState;

TEST(FrontendStateTest, StartsWithPortOneAndNothingChosen) {
  WindowsFrontendState state;
  EXPECT_EQ(state.Title(), "Ferrolo");
  EXPECT_EQ(state.PortOption(), "-c1");
  EXPECT_EQ(state.PortIndex(), 0);
  EXPECT_EQ(state.RunOption(), "");
  EXPECT_EQ(state.SilentOption(), "");
  EXPECT_EQ(state.DownloadHint(), "");
  // Filled beforehand to show that a refused call leaves the caller's string alone, neither
  // cleared nor half written.
  std::string parameters = "untouched";
  EXPECT_FALSE(state.PrepareLaunch(parameters));  // Download before any file does nothing
  EXPECT_EQ(parameters, "untouched");
  EXPECT_EQ(state.Title(), "Ferrolo");
}

TEST(FrontendStateTest, OptionWordsFollowTheControls) {
  WindowsFrontendState state;
  // The argument is the list's zero-based index, so 6 gives port 7.
  state.ComboBox1Change(6);
  EXPECT_EQ(state.PortOption(), "-c7");
  EXPECT_EQ(state.PortIndex(), 6);
  state.ComboBox1Change(-1);  // the list lost its selection: the port stays
  EXPECT_EQ(state.PortOption(), "-c7");
  state.QuickRunClick(true);
  EXPECT_EQ(state.RunOption(), "-r");
  state.QuickRunClick(false);
  EXPECT_EQ(state.RunOption(), "");
  state.SilentClick(true);
  EXPECT_EQ(state.SilentOption(), "-s");
  state.SilentClick(false);
  EXPECT_EQ(state.SilentOption(), "");
}

TEST(FrontendStateTest, ChosenFileNamesTheTitleAndFillsTheHint) {
  WindowsFrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  // A path with a drive but no backslash: the colon must end the folder part too, or the title
  // would read "D:top.hex".
  state.FileChosen("D:top.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | top.hex");
}

// One launch to try. port_index counts from zero. When parameters is empty the launch must be
// refused, and refused then holds the text by which the messages name the offending character.
struct LaunchCase {
  const char* name;
  std::string path;
  int port_index;
  bool run, silent;
  std::string parameters;  // empty: refused, for `refused` in the path
  std::string refused = "";
  // GoogleTest finds this friend through its argument type and prints the row's name in place of
  // the bytes of the struct.
  friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }
};

class LaunchParametersTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchParametersTest, Builds) {
  const LaunchCase& c = GetParam();
  WindowsFrontendState state;
  state.ComboBox1Change(c.port_index);
  state.QuickRunClick(c.run);
  state.SilentClick(c.silent);
  state.FileChosen(c.path);
  std::string parameters;
  // An empty string can stand for a refusal because an accepted launch has at least the quoted
  // path in it.
  EXPECT_EQ(state.PrepareLaunch(parameters), !c.parameters.empty());
  if (c.parameters.empty()) {
    EXPECT_EQ(state.Title(), "Ferrolo | " + c.refused + " in path: rename it");
    // The hint has two lines, the reason and then the path. The path is escaped, so a control byte
    // in it is shown as text and cannot break the line.
    EXPECT_EQ(state.DownloadHint(),
              "ferrolo.bat cannot be handed a path with " + c.refused + "; rename the file or folder\r\n" +
                  frontend::EscapeControlBytes(c.path));
  } else {
    // Blanks count here. Index 2 with run ticked and silent not gives the quoted path, "-c3", "-r"
    // and a last blank where the silent word would follow.
    EXPECT_EQ(parameters, c.parameters);
    EXPECT_EQ(state.Title(), "Ferrolo | " + frontend::FileNamePart(c.path));
    EXPECT_EQ(state.DownloadHint(), c.path);
  }
}

// Quotes keep blanks, ampersands, brackets and commas together as one argument, so those paths are
// accepted. A percent sign is expanded even inside quotes and a quote would end them, so those are
// refused. The control byte's literal is split in two because "b" is a hexadecimal digit and would
// otherwise become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParametersTest,
    ::testing::Values(
        LaunchCase{"PortThreeRun", "C:\\work\\app.hex", 2, true, false, "\"C:\\work\\app.hex\" -c3 -r "},
        // Both options off: only the separating blanks remain.
        LaunchCase{"BothOptionsOff", "C:\\work\\app.hex", 0, false, false, "\"C:\\work\\app.hex\" -c1  "},
        LaunchCase{"PortNineBothOn", "C:\\work\\app.hex", 8, true, true, "\"C:\\work\\app.hex\" -c9 -r -s"},
        LaunchCase{"Blanks", "C:\\my files\\app.hex", 3, false, true, "\"C:\\my files\\app.hex\" -c4  -s"},
        LaunchCase{"InterpreterPunctuation", "C:\\R&D (new)\\a^b!c;d,e=f.hex", 0, false, false,
                   "\"C:\\R&D (new)\\a^b!c;d,e=f.hex\" -c1  "},
        LaunchCase{"EndsInBackslash", "C:\\", 0, false, false, "\"C:\\\" -c1  "},
        LaunchCase{"PercentRefused", "C:\\100%\\app.hex", 0, false, false, "", "%"},
        LaunchCase{"VariableRefused", "C:\\%PATH%\\app.hex", 0, false, false, "", "%"},
        LaunchCase{"QuoteRefused", "C:\\a\"b\\app.hex", 0, false, false, "", "\""},
        LaunchCase{"ControlByteRefused", "C:\\a\x01" "b\\app.hex", 0, false, false, "", "0x01"}),
    testing_support::RowName());

TEST(FrontendStateTest, FailedLaunchShowsInTheTitleUntilTheNextFile) {
  WindowsFrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  // The numbers follow ShellExecute, where a result above 32 means started and anything lower is
  // an error. So 2, 31 and 20 fail here and 42 succeeds.
  state.LaunchResult(2);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: not found");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: not found\r\nC:\\work\\app.hex");
  state.LaunchResult(42);  // a later launch that worked
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  state.LaunchResult(31);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: no .bat handler");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: no program is set to run .bat files\r\nC:\\work\\app.hex");
  // Choosing a file must drop the old failure, which would otherwise appear to belong to the new
  // name.
  state.FileChosen("C:\\work\\other.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | other.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\other.hex");
  state.LaunchResult(20);  // a failure the shell does not document
  // Without a known reason the number itself is shown, so the user still has something to report.
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: error 20");
}

}  // namespace

namespace {

// One way for a load to end: what was printed, how the process ended and whether a stop was asked
// for, followed by the outcome and the three texts expected from them.
struct LoadEndCase {
  const char* name;
  std::string output;  // everything the script and the loader printed
  int exit_status;     // negative: ended by a signal
  bool stop_asked;
  frontend::LoadOutcome outcome;
  std::string title, caption, hint;
  friend void PrintTo(const LoadEndCase& c, std::ostream* os) { *os << c.name; }
};

class LoadEndTest : public ::testing::TestWithParam<LoadEndCase> {};

TEST_P(LoadEndTest, ShowsWhatBecameOfTheLoadUntilTheNextFile) {
  const LoadEndCase& c = GetParam();
  PosixFrontendState state;
  state.PortChosen(0, "/dev/ttyUSB0");
  state.FileChosen("/work/app.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  // Starts the load as far as the state is concerned: the caption changes to "Loading". The rest
  // of the test needs that, so a refusal ends it here.
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(state.DownloadCaption(), "Loading");
  // Has to come before LoadFinished. Status -1 is the same for a loader that was killed and one
  // the user stopped, and only this request tells them apart.
  if (c.stop_asked) state.StopRequested();
  state.LoadFinished(c.exit_status, c.output);
  EXPECT_EQ(state.Outcome(), c.outcome);
  EXPECT_EQ(state.Title(), c.title);
  EXPECT_EQ(state.DownloadCaption(), c.caption);
  EXPECT_EQ(state.DownloadHint(), c.hint);
  // No load is running any more, so there is no share to draw, even after output that reached
  // 100%.
  EXPECT_EQ(state.LoadShare(), -1);
  // A new file must clear outcome, caption and title together, or the end of the last load would
  // be shown against the next name.
  state.FileChosen("/work/next.hex");
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kNone);
  EXPECT_EQ(state.DownloadCaption(), "Download");
  EXPECT_EQ(state.Title(), "Ferrolo | next.hex");
}

// The first line is 24 characters long with its newline. Rows that cut the text at 24 keep just
// that line, as from a load broken off at 10%, so the number must change with the line.
const char kProgress[] = " 10%  4.0 KB of 40.0 KB\n 100%  40.0 KB of 40.0 KB  1.9 KB/s  in 0:21\n";

// Status 0 is not enough for success: the output must also end in the loader's "done", with or
// without the bell after it. Any other text with status 0 counts as no load. A completed load wins
// over a stop request that came too late. The failed row puts the last printed line in the title,
// while its hint keeps the earlier progress line as well.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadEndTest,
    ::testing::Values(
        LoadEndCase{"LoaderSaidDone", std::string(kProgress) + "\rdone\a", 0, false, frontend::LoadOutcome::kDone,
                    "Ferrolo | app.hex | done", "Done", "/work/app.hex"},
        // A script that ends well without running the loader sent nothing.
        LoadEndCase{"ScriptEndedWithoutALoad", "", 0, false, frontend::LoadOutcome::kNoLoad,
                    "Ferrolo | app.hex | no load: ferrolo.sh ended without a load (status 0)", "No load",
                    "ferrolo.sh ended without a load (status 0)\r\n/work/app.hex"},
        LoadEndCase{"ScriptPrintedSomethingElse", "loaded it, trust me\n", 0, false,
                    frontend::LoadOutcome::kNoLoad,
                    "Ferrolo | app.hex | no load: ferrolo.sh ended without a load (status 0)", "No load",
                    "loaded it, trust me\r\nferrolo.sh ended without a load (status 0)\r\n/work/app.hex"},
        LoadEndCase{"LoaderFailed", std::string(kProgress, 24) + "hexpour: write to /dev/ttyUSB0 failed: I/O error\n",
                    3, false, frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: hexpour: write to /dev/ttyUSB0 failed: I/O error", "Failed",
                    " 10%  4.0 KB of 40.0 KB\r\nhexpour: write to /dev/ttyUSB0 failed: I/O error\r\n/work/app.hex"},
        LoadEndCase{"Killed", "", -1, false, frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: the loader was killed", "Failed",
                    "the loader was killed\r\n/work/app.hex"},
        LoadEndCase{"StoppedByTheUser", std::string(kProgress, 24), -1, true, frontend::LoadOutcome::kStopped,
                    "Ferrolo | app.hex | stopped", "Stopped", " 10%  4.0 KB of 40.0 KB\r\n/work/app.hex"},
        // The loader finished before the stop reached it.
        LoadEndCase{"DoneBeforeTheStopCame", std::string(kProgress) + "\rdone", 0, true,
                    frontend::LoadOutcome::kDone, "Ferrolo | app.hex | done", "Done", "/work/app.hex"}),
    testing_support::RowName());

TEST(FrontendLoadTest, TheShareRisesWithTheLoadersProgressLines) {
  PosixFrontendState state;
  state.PortChosen(0, "/dev/ttyUSB0");
  state.FileChosen("/work/app.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(state.LoadShare(), -1);
  std::string output = " 10%  4.0 KB of 40.0 KB\n 20%";  // the second line is not whole yet
  // Each call gets the whole output so far, not just the new part. " 20%" has no newline yet, so
  // the share stays at the 10 of the last complete line.
  state.LoadOutput(output);
  EXPECT_EQ(state.LoadShare(), 10);
  EXPECT_EQ(state.DownloadCaption(), "Loading 10%");
  output += "  8.0 KB of 40.0 KB\nhexpour: a report\n";  // a line with no share keeps the last one
  // The added text completes the 20% line and brings a report after it. The share comes from the
  // latest line that has one, the title from the report.
  state.LoadOutput(output);
  EXPECT_EQ(state.LoadShare(), 20);
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | hexpour: a report");
  output += "100%  40.0 KB of 40.0 KB\n";
  state.LoadOutput(output);
  EXPECT_EQ(state.DownloadCaption(), "Loading 100%");
  // The next load starts from nothing.
  state.LoadFinished(0, output + "\rdone");
  // The same state launches the same file again. Preparing must reset the share, or the new load
  // would start out showing the 100% of the last one.
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(state.LoadShare(), -1);
  EXPECT_EQ(state.DownloadCaption(), "Loading");
}

TEST(FrontendLoadTest, WindowsKnowsNothingOfTheLoadAndKeepsItsCaption) {
  WindowsFrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  std::string parameters;
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  // 42 says that the script was started, nothing more. The outcome therefore stays at kNone and
  // the button keeps its usual caption.
  state.LaunchResult(42);
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kNone);
  EXPECT_EQ(state.DownloadCaption(), "Download");
}

// One printed line and the percentage to be read from it, with -1 for a line that carries none.
struct ShareCase {
  const char* name;
  std::string line;
  int share;
  friend void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ProgressShareTest, Reads) {
  EXPECT_EQ(frontend::ProgressShare(GetParam().line), GetParam().share);
}

// A share is a number from 0 to 100 at the start of the line, after optional blanks, with a
// percent sign right behind it. "  7%" gives 7, while "20.1 KB" has no sign after its digits and
// gives -1. The "50%" inside an error message must not count, or the report would move the
// progress.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressShareTest,
    ::testing::Values(ShareCase{"Padded", "  7%  1.0 KB of 14.0 KB", 7},
                      ShareCase{"Whole", "100%  14.0 KB of 14.0 KB  1.9 KB/s  in 0:07", 100},
                      ShareCase{"FromAPipeNoShare", "20.1 KB  1.9 KB/s", -1},
                      ShareCase{"Report", "hexpour: cannot open /dev/ttyUSB0: 50% sure", -1},
                      ShareCase{"NoDigits", "%", -1}, ShareCase{"OverAHundred", "250%", -1},
                      ShareCase{"TooManyDigits", "1000%", -1}, ShareCase{"Empty", "", -1}),
    testing_support::RowName());

TEST(FrontendStateTest, ControlBytesInTheNameShowEscapedInTheTitleAndTheHint) {
  PosixFrontendState state;
  // A file name on such a system may hold a newline or an escape byte, which would break the title
  // or the hint if shown raw. Only the shown texts are escaped.
  state.FileChosen("/work/two\nlines\t\x1b\x7f.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | two\\nlines\\t\\x1B\\x7F.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/two\\nlines\\t\\x1B\\x7F.hex");
  EXPECT_EQ(state.HexFilePath(), "/work/two\nlines\t\x1b\x7f.hex");  // the script gets the bytes
  // Backslashes are not doubled, so the shown text is for reading and cannot be turned back into a
  // path. Bytes of UTF-8 letters are not control bytes and pass unchanged.
  state.FileChosen("/work/caf\xC3\xA9 \\ 100%.hex");  // all else as it is
  EXPECT_EQ(state.Title(), "Ferrolo | caf\xC3\xA9 \\ 100%.hex");
}

}  // namespace

namespace {

// One value of the option, the item it should select and the parameter string that follows. Where
// index is -1 the name is ignored and the launch uses port 1.
struct NamedPortCase {
  const char* name;
  std::string device;  // --device= on the command line
  int index;           // selected; -1: ignored
  std::string parameters;
  friend void PrintTo(const NamedPortCase& c, std::ostream* os) { *os << c.name; }
};

class NamedPortTest : public ::testing::TestWithParam<NamedPortCase> {};

TEST_P(NamedPortTest, SelectsItAndHandsTheScriptItsWord) {
  const NamedPortCase& c = GetParam();
  WindowsFrontendState state;
  // Ticked so that "-r" follows the port word, which shows that a quoted device name ends where it
  // should.
  state.QuickRunClick(true);
  EXPECT_EQ(state.DeviceNamed(c.device), c.index);
  // An ignored name must leave the selection at the first item, not at -1.
  EXPECT_EQ(state.PortIndex(), c.index < 0 ? 0 : c.index);
  state.FileChosen("C:\\work\\app.hex");
  std::string parameters;
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  EXPECT_EQ(parameters, c.parameters);
}

// The name is matched without regard to case, so "com3" selects index 2 and gives the plain "-c3".
// "COM12" is not among the nine and becomes item 9 with a quoted word. A quote inside a name would
// close that quoting and let the text behind it pass as an option of its own, and a percent sign
// would be expanded.
INSTANTIATE_TEST_SUITE_P(
    Table, NamedPortTest,
    ::testing::Values(
        // The command interpreter splits a script's arguments at "=": the word goes quoted.
        NamedPortCase{"UsbAdapter", "COM12", 9, "\"C:\\work\\app.hex\" \"--device=COM12\" -r "},
        NamedPortCase{"ServerPort", "rfc2217://lab:3333", 9, "\"C:\\work\\app.hex\" \"--device=rfc2217://lab:3333\" -r "},
        // One of the list's own: its digit and its word, as without the option.
        NamedPortCase{"OneOfTheNine", "com3", 2, "\"C:\\work\\app.hex\" -c3 -r "},
        NamedPortCase{"None", "", -1, "\"C:\\work\\app.hex\" -c1 -r "},
        // A name the script cannot be handed is not taken.
        NamedPortCase{"Percent", "COM%X%", -1, "\"C:\\work\\app.hex\" -c1 -r "},
        NamedPortCase{"Quote", "COM1\" -r", -1, "\"C:\\work\\app.hex\" -c1 -r "}),
    testing_support::RowName());

TEST(FrontendStateTest, TheNamedPortStaysTheTenthItemAsTheListChanges) {
  WindowsFrontendState state;
  // Naming the device is what makes index 9 valid, so the rest of the test depends on this call.
  ASSERT_EQ(state.DeviceNamed("COM12"), 9);
  state.ComboBox1Change(0);
  EXPECT_EQ(state.PortOption(), "-c1");
  state.ComboBox1Change(9);
  EXPECT_EQ(state.PortOption(), "--device=COM12");
  // An index past the end is treated like -1: ignored, with the last valid choice kept.
  state.ComboBox1Change(10);  // no such item: the port stays
  EXPECT_EQ(state.PortOption(), "--device=COM12");
  WindowsFrontendState without;
  // The same index 9 that worked above is out of range in a state with nine items, so port 1
  // stays.
  without.ComboBox1Change(9);  // without a named port there is no tenth item
  EXPECT_EQ(without.PortOption(), "-c1");
}

}  // namespace
