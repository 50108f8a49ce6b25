/*
 * Drives the Windows and Posix frontend states without a window or a real loader, and checks the
 * title, hint, caption and launch words they give back. A test chooses a port and a file, prepares
 * the launch, and then reports what became of it. The Windows state hears only that a launch
 * started, failed or ended, while the Posix state also reads the script's output and exit status.
 * Events are fed as the JSON lines that the small builders in the middle make, and ParseLoadEvent
 * is tested on its own with good and malformed lines. Table rows hold the input beside the
 * expected texts, so a change of wording must be made in both the state and its rows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "frontend_state.h"
#include "param_names.h"

namespace {

using frontend::PosixFrontendState;
using frontend::WindowsFrontendState;

TEST(FrontendStateTest, StartsWithPortOneAndNothingChosen) {
  WindowsFrontendState state;
  EXPECT_EQ(state.Title(), "Ferrolo");
  // The option counts ports from 1 and the index from 0, so index 0 goes with -c1.
  EXPECT_EQ(state.PortOption(), "-c1");
  EXPECT_EQ(state.PortIndex(), 0);
  EXPECT_EQ(state.RunOption(), "");
  EXPECT_EQ(state.SilentOption(), "");
  EXPECT_EQ(state.DownloadHint(), "");
  // The marker proves that a refused launch leaves the caller's string alone, which an empty
  // string could not show.
  std::string parameters = "untouched";
  EXPECT_FALSE(state.PrepareLaunch(parameters));  // Download before any file does nothing
  EXPECT_EQ(parameters, "untouched");
  EXPECT_EQ(state.Title(), "Ferrolo");
}

TEST(FrontendStateTest, OnPosixNoPortIsChosenUntilTheListGivesOne) {
  // Never -c1, which on many machines is the console.
  PosixFrontendState state;
  EXPECT_EQ(state.PortOption(), "");
  // -1 stands for no selection, so an index of 0 can't be mistaken for a chosen first port.
  EXPECT_EQ(state.PortIndex(), -1);
  // With a file chosen, the missing port is the one thing left that can stop the launch, and the
  // refusal must name it.
  state.FileChosen("/work/app.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  EXPECT_FALSE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_NE(refusal.find("No port is chosen"), std::string::npos) << refusal;
  EXPECT_TRUE(arguments.empty());
  // A refusal must not leave the state loading; the same object is launched again below once it
  // has a port.
  EXPECT_FALSE(state.Loading());
  state.PortChosen(1, "/dev/ttyS1");
  refusal.clear();
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  // The device word is made from the port's name, not from its index 1. Options that are off add
  // no empty argument, and the path needs no quotes because each argument is an element of its
  // own.
  EXPECT_EQ(arguments, (std::vector<std::string>{"/work/app.hex", "--device=/dev/ttyS1"}));
}

TEST(FrontendStateTest, OnWindowsAFileChosenDuringTheLaunchWaitsAndAStopShowsUntilTheNextFile) {
  WindowsFrontendState state;
  state.FileChosen("C:\\work\\first.hex");
  std::string parameters;
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  // LaunchResult takes the shell's result code, where values above 32 mean that the script was
  // started, so 33 is the lowest success. LaunchStarted then marks the launch as running.
  state.LaunchResult(33);
  state.LaunchStarted();
  EXPECT_TRUE(state.Loading());
  state.FileChosen("C:\\work\\second.hex");
  // While the launch runs, the title and HexFilePath stay with the file being loaded, and the new
  // choice is only announced as the next one.
  EXPECT_EQ(state.Title(), "Ferrolo | first.hex | next: second.hex");
  EXPECT_EQ(state.HexFilePath(), "C:\\work\\first.hex");
  // The argument tells whether the user stopped the launch. After a plain end the waiting file
  // takes over at once, and no result is shown for the first.
  state.LaunchEnded(false);
  EXPECT_FALSE(state.Loading());
  EXPECT_EQ(state.Title(), "Ferrolo | second.hex");
  EXPECT_EQ(state.HexFilePath(), "C:\\work\\second.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\second.hex");

  ASSERT_TRUE(state.PrepareLaunch(parameters));
  state.LaunchStarted();
  // No file waits this time, so the stop stays in the title beside the same file until another one
  // is chosen.
  state.LaunchEnded(true);
  EXPECT_EQ(state.Title(), "Ferrolo | second.hex | stopped");
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kStopped);
  state.LaunchEnded(true);  // no launch runs: nothing changes
  EXPECT_EQ(state.Title(), "Ferrolo | second.hex | stopped");
  state.FileChosen("C:\\work\\third.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | third.hex");
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  state.LaunchStarted();
  EXPECT_EQ(state.Title(), "Ferrolo | third.hex");  // nothing is known of the load but that it runs
}

TEST(FrontendStateTest, OptionWordsFollowTheControls) {
  WindowsFrontendState state;
  // Index 6 is the seventh item, hence -c7.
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
  // A drive letter may be followed by a name without a backslash, so the colon has to end the
  // folder part too; otherwise the title would read D:top.hex.
  state.FileChosen("D:top.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | top.hex");
}

// One row for the Windows launch line: the control settings, and either the exact line expected or
// the piece of the path that gets it refused.
struct LaunchCase {
  const char* name;
  std::string path;
  int port_index;
  bool run, silent;
  std::string parameters;  // empty: refused, for `refused` in the path
  // The default lets rows for accepted paths leave this out.
  std::string refused = "";
  // GoogleTest finds this overload by the argument's type and prints the row's name in a failure,
  // instead of a dump of the struct's bytes.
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
  // An empty expected line doubles as the mark of a refusal. That works because an accepted launch
  // has at least the quoted path and the port in its line.
  EXPECT_EQ(state.PrepareLaunch(parameters), !c.parameters.empty());
  if (c.parameters.empty()) {
    EXPECT_EQ(state.Title(), "Ferrolo | " + c.refused + " in path: rename it");
    // The hint tells what to do and then shows the path with its control bytes escaped, so that
    // the byte which caused the refusal can be seen and can't break the hint's lines.
    EXPECT_EQ(state.DownloadHint(),
              "ferrolo.bat cannot be handed a path with " + c.refused + "; rename the file or folder\r\n" +
                  frontend::EscapeControlBytes(c.path));
  } else {
    EXPECT_EQ(parameters, c.parameters);
    EXPECT_EQ(state.Title(), "Ferrolo | " + frontend::FileNamePart(c.path));
    EXPECT_EQ(state.DownloadHint(), c.path);
  }
}

// The line is the quoted path, the port, the run word and the silent word, joined by single blanks
// even where a word is empty. Index 2 with run on gives -c3 -r and a trailing blank; with both
// off, two blanks follow -c1. A percent sign, a quote or a control byte is refused, while other
// punctuation passes inside the quotes. In the control byte row the literal is split after \x01
// because \x01b would be read as the single byte 0x1B.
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
  // The result alone is enough to show a failure: code 2 puts the short text in the title and the
  // longer one in the hint, above the path.
  state.LaunchResult(2);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: not found");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: not found\r\nC:\\work\\app.hex");
  // A success has to clear the earlier failure from both texts, or the old message would stand
  // beside a launch that worked.
  state.LaunchResult(42);  // a later launch that worked
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  state.LaunchResult(31);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: no .bat handler");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: no program is set to run .bat files\r\nC:\\work\\app.hex");
  state.FileChosen("C:\\work\\other.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | other.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\other.hex");
  // A code without a text of its own falls back to its number, so a failure is still shown as one.
  state.LaunchResult(20);  // a failure the shell does not document
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: error 20");
}

}  // namespace

namespace {

// Event lines as the loader writes them with --events=json.
std::string Figures(unsigned long long input_bytes, std::optional<unsigned long long> input_size,
                    double seconds) {
  // Three decimals keep the figures in the form 10.730. The longest value used in these tables,
  // such as 26.000, takes 7 bytes with its terminator, well inside the buffer.
  char seconds_text[32];
  std::snprintf(seconds_text, sizeof seconds_text, "%.3f", seconds);
  // The sent bytes are made a quarter larger than the input bytes so that a mix-up of the two
  // shows. For 8192 of 40960 input bytes, "bytes" is 10240: the share must come out as 20%, not
  // 25%. An input size that isn't given is written as null.
  return ",\"bytes\":" + std::to_string(input_bytes + input_bytes / 4) +
         ",\"input_bytes\":" + std::to_string(input_bytes) +
         ",\"input_size\":" + (input_size ? std::to_string(*input_size) : "null") +
         ",\"records\":" + std::to_string(input_bytes / 45) + ",\"seconds\":" + seconds_text;
}
// A fragment without braces, which the builders below place after the event's name. It must be
// defined before kDone, whose initializer uses it; constants in one source file are initialized in
// the order they stand.
const std::string kBoard = R"("board":0,"port":"/dev/ttyUSB0")";
// An opened event has no figures, so it can't move the share.
std::string Opened() {
  return R"({"event":"opened",)" + kBoard + "}\n";
}
// With the default size of 40960, each 4096 input bytes are exactly 10%, which keeps the expected
// shares easy to check.
std::string Progress(unsigned long long input_bytes, std::optional<unsigned long long> input_size = 40960,
                     double seconds = 2) {
  return R"({"event":"progress",)" + kBoard + Figures(input_bytes, input_size, seconds) + "}\n";
}
// A board's end: "done", "failed" or "stopped"; `reason` as JSON.
std::string Ended(const std::string& event, int status, const std::string& reason,
                  unsigned long long input_bytes = 40960) {
  // The reason goes in unquoted, so a caller passes null bare and a text with its own quotes. By
  // default all 40960 bytes count as read, which makes a done event show 100%; rows for loads that
  // broke off pass a smaller number.
  return R"({"event":")" + event + "\"," + kBoard + Figures(input_bytes, 40960, 21.3) +
         ",\"status\":" + std::to_string(status) + ",\"reason\":" + reason + "}\n";
}
// The counts come as ready JSON members. This event sums up the run and has no byte figures, so
// the last ones shown have to stay.
std::string End(const char* counts, int status) {
  return std::string(R"({"event":"end","boards":1,)") + counts + ",\"status\":" + std::to_string(status) +
         "}\n";
}
// A line without its LF.
std::string Unended(std::string line) {
  // Works on its own copy, so the caller's line keeps its LF. The line must not be empty, since
  // pop_back on an empty string is undefined.
  line.pop_back();
  return line;
}
// The whole output of a load that went well: opened, 10% read, the board done, and the summary.
const std::string kDone =
    Opened() + Progress(4096) + Ended("done", 0, "null") + End(R"("done":1,"failed":0,"stopped":0)", 0);

// One row for a load that has ended: what the script wrote, how it exited and whether a stop was
// asked for, with everything the window should then show.
struct LoadEndCase {
  const char* name;
  std::string events;    // what came on the script's standard output
  std::string messages;  // on its standard error
  int exit_status;       // negative: ended by a signal
  bool stop_asked;
  frontend::LoadOutcome outcome;
  // The hint holds the messages as a console would leave them, with CR LF between lines. In
  // "first\rsecond" the CR returns to the line's start, so just "second" remains, and the bell
  // byte is dropped. The title takes the last message line when no event gives a reason, with its
  // blanks: "  I/O error" after "failed: " makes three blanks in a row.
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
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  // Preparing the arguments already puts the Posix state into loading; unlike the Windows state it
  // needs no separate call for the start.
  EXPECT_EQ(state.DownloadCaption(), "Loading");
  // Events and messages arrive by separate calls because they come from separate streams, and the
  // same done line means something only in the first.
  state.LoadEvents(c.events);
  state.LoadMessages(c.messages);
  // The stop has to be noted before the end is reported, since LoadFinished settles the outcome
  // from the events, the exit status and this request together.
  if (c.stop_asked) state.StopRequested();
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kRunning);  // until the script has ended
  state.LoadFinished(c.exit_status);
  EXPECT_FALSE(state.Loading());
  EXPECT_EQ(state.Outcome(), c.outcome);
  EXPECT_EQ(state.Title(), c.title);
  EXPECT_EQ(state.DownloadCaption(), c.caption);
  EXPECT_EQ(state.DownloadHint(), c.hint);
  // A finished load has no share any more, even when its last event stood at 100%.
  EXPECT_EQ(state.LoadShare(), -1);
  // Choosing a file after the end clears the outcome, the caption and the report together.
  state.FileChosen("/work/next.hex");
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kNone);
  EXPECT_EQ(state.DownloadCaption(), "Download");
  EXPECT_EQ(state.Title(), "Ferrolo | next.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/next.hex");
}

// The status is part of the expected text, so this constant fits only rows and tests that end with
// exit status 0.
const std::string kNoLoad = "ferrolo.sh ended without a load (status 0)";
// Used both as the event's reason and, behind "hexpour: ", as the message. The title shows the
// bare reason, and the hint shows the message without repeating the reason.
const std::string kWriteFailed = "write to /dev/ttyUSB0 failed: I/O error";
// Ends in LF as it would on standard error; rows that expect it in the hint take the LF off with
// Unended.
const std::string kStoppedMessage = "hexpour: stopped: the board has 5120 bytes; nothing more was sent\n";

// How the outcome is chosen: a done event with status 0 is done, even if a stop was asked for; the
// same event with status 6 is failed. A failed event wins over status 0. Status 0 with no result
// event is no load, and any other exit is failed unless it was a stop. Either sign of a stop is
// enough: the loader's stopped event, or the user's request when the script was killed (-1). With
// -1 and no request, the load failed because the loader was killed.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadEndTest,
    ::testing::Values(
        LoadEndCase{"LoaderToldOfADoneLoad", kDone, "", 0, false, frontend::LoadOutcome::kDone,
                    "Ferrolo | app.hex | done", "Done", "/work/app.hex"},
        // Done needs both the event and a script that ended well (a log line
        // that could not be written, say, or an edited script's own failure).
        LoadEndCase{"DoneButTheScriptFailed", kDone, "ferrolo.sh: cannot copy the log\n", 6, false,
                    frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: ferrolo.sh: cannot copy the log", "Failed",
                    "ferrolo.sh: cannot copy the log\r\n/work/app.hex"},
        // A script that ends well without running the loader sent nothing.
        LoadEndCase{"ScriptEndedWithoutALoad", "", "", 0, false, frontend::LoadOutcome::kNoLoad,
                    "Ferrolo | app.hex | no load: " + kNoLoad, "No load", kNoLoad + "\r\n/work/app.hex"},
        // Words on standard output are no event, and show as its messages.
        LoadEndCase{"ScriptPrintedSomethingElse", "loaded it, trust me\ndone\n", "", 0, false,
                    frontend::LoadOutcome::kNoLoad, "Ferrolo | app.hex | no load: " + kNoLoad, "No load",
                    "loaded it, trust me\r\ndone\r\n" + kNoLoad + "\r\n/work/app.hex"},
        // Events count only on standard output, where the loader writes them.
        LoadEndCase{"DoneOnlyOnStandardError", "", Ended("done", 0, "null"), 0, false,
                    frontend::LoadOutcome::kNoLoad, "Ferrolo | app.hex | no load: " + kNoLoad, "No load",
                    Unended(Ended("done", 0, "null")) + "\r\n" + kNoLoad + "\r\n/work/app.hex"},
        LoadEndCase{"LoaderFailed",
                    Opened() + Progress(4096) + Ended("failed", 3, "\"" + kWriteFailed + "\"", 4096) +
                        End(R"("done":0,"failed":1,"stopped":0)", 3),
                    "hexpour: " + kWriteFailed + "\n", 3, false, frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: " + kWriteFailed, "Failed",
                    "hexpour: " + kWriteFailed + "\r\n/work/app.hex"},
        // The loader's reason, even when an edited script hides its status.
        LoadEndCase{"FailedUnderAScriptThatEndsWell",
                    Ended("failed", 2, R"("cannot open /dev/ttyUSB7: no such device")", 0), "", 0, false,
                    frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: cannot open /dev/ttyUSB7: no such device", "Failed",
                    "cannot open /dev/ttyUSB7: no such device\r\n/work/app.hex"},
        // A reason's control bytes would break the title into lines.
        LoadEndCase{"ReasonWithControlBytes",
                    Ended("failed", 2, R"("cannot open /dev/a\nb\u001b: no such device")", 0), "", 2, false,
                    frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: cannot open /dev/a\\nb\\x1B: no such device", "Failed",
                    "cannot open /dev/a\\nb\\x1B: no such device\r\n/work/app.hex"},
        // Without the loader's word, the last message says why.
        LoadEndCase{"ScriptFailedBeforeTheLoader", "", "ferrolo.sh: cannot read /work/app.hex\n", 1, false,
                    frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: ferrolo.sh: cannot read /work/app.hex", "Failed",
                    "ferrolo.sh: cannot read /work/app.hex\r\n/work/app.hex"},
        // The hint holds the messages as a console shows them.
        LoadEndCase{"MessagesAsAConsoleShowsThem", Ended("failed", 3, "null", 2048),
                    "first\rsecond\r\n\ahexpour: write failed:\n  I/O error\n", 3, false,
                    frontend::LoadOutcome::kFailed, "Ferrolo | app.hex | failed:   I/O error", "Failed",
                    "second\r\nhexpour: write failed:\r\n  I/O error\r\n/work/app.hex"},
        LoadEndCase{"SilentExit", "", "", 2, false, frontend::LoadOutcome::kFailed,
                    "Ferrolo | app.hex | failed: exit status 2", "Failed", "exit status 2\r\n/work/app.hex"},
        // A loader killed as it wrote an event leaves half of it.
        LoadEndCase{"Killed", Opened() + R"({"event":"done","board":0,"po)", "", -1, false,
                    frontend::LoadOutcome::kFailed, "Ferrolo | app.hex | failed: the loader was killed",
                    "Failed", "the loader was killed\r\n/work/app.hex"},
        LoadEndCase{"StoppedByTheUser",
                    Progress(5120) + Ended("stopped", 0, R"("stopped")", 5120) +
                        End(R"("done":0,"failed":0,"stopped":1)", 143),
                    kStoppedMessage, 143, true, frontend::LoadOutcome::kStopped,
                    "Ferrolo | app.hex | stopped", "Stopped", Unended(kStoppedMessage) + "\r\n/work/app.hex"},
        // One that did not end in time was killed: still the user's stop.
        LoadEndCase{"StoppedAndKilled", Progress(5120), "", -1, true, frontend::LoadOutcome::kStopped,
                    "Ferrolo | app.hex | stopped", "Stopped", "stopped\r\n/work/app.hex"},
        // A hangup or a signal from elsewhere: the loader tells of the stop.
        LoadEndCase{"StoppedFromElsewhere", Progress(5120) + Ended("stopped", 0, R"("stopped")", 5120),
                    kStoppedMessage, 129, false, frontend::LoadOutcome::kStopped,
                    "Ferrolo | app.hex | stopped", "Stopped", Unended(kStoppedMessage) + "\r\n/work/app.hex"},
        // The loader finished before the stop reached it.
        LoadEndCase{"DoneBeforeTheStopCame", kDone, "", 0, true, frontend::LoadOutcome::kDone,
                    "Ferrolo | app.hex | done", "Done", "/work/app.hex"}),
    testing_support::RowName());

// The state once Download started the script for /work/app.hex.
PosixFrontendState Loading(bool silent = false) {
  PosixFrontendState state;
  state.PortChosen(0, "/dev/ttyUSB0");
  state.SilentClick(silent);
  state.FileChosen("/work/app.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // don't compile in a function that returns one.
  EXPECT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  return state;
}

// One row for a load still running: the events so far and what the window shows of them.
struct ProgressCase {
  const char* name;
  std::string events;
  // -1 where no percentage can be given: before the first figures, or when the input's size is not
  // known.
  int share;
  std::string caption, status;  // Download's, and the title's after the file's name
  friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, ShowsTheLatestEventsFigures) {
  const ProgressCase& c = GetParam();
  PosixFrontendState state = Loading();
  state.LoadEvents(c.events);
  EXPECT_EQ(state.LoadShare(), c.share);
  EXPECT_EQ(state.DownloadCaption(), c.caption);
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | " + c.status);
  // Even a done event leaves the state loading, because the end is reported separately by
  // LoadFinished.
  EXPECT_TRUE(state.Loading());
}

// The share is cut down to a whole percent: 20600 of 49152 is 41.9% and shows as 41%. One KB is
// 1024 bytes. The time left is the remaining bytes at the average speed so far, rounded: 32768 *
// 4.3 / 8192 = 17.2 s shows as 0:17. It is left out at 0 bytes, where there is no speed to divide
// by, and once all is sent. Input that outgrew its size shows the larger number as the total and
// stays at 100%; an empty input counts as 100% too.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressTest,
    ::testing::Values(
        ProgressCase{"NothingYet", "", -1, "Loading", "starting"},
        ProgressCase{"Opened", Opened(), -1, "Loading", "starting"},
        // 20600 of 49152 bytes in 10.73 s: 28552 more take 14.9 s.
        ProgressCase{"KnownSize", Opened() + Progress(20600, 49152, 10.73), 41, "Loading 41%",
                     "41%  20.1 KB of 48.0 KB  0:15 left"},
        ProgressCase{"TheLatestCounts", Progress(4096) + Progress(8192, 40960, 4.3), 20, "Loading 20%",
                     "20%  8.0 KB of 40.0 KB  0:17 left"},
        ProgressCase{"FirstRecord", Progress(45, 1845, 0.031), 2, "Loading 2%",
                     "2%  45 B of 1.8 KB  0:01 left"},
        ProgressCase{"NoneSentYet", Progress(0, 49152, 0.01), 0, "Loading 0%", "0%  0 B of 48.0 KB"},
        ProgressCase{"AllSent", Progress(49152, 49152, 25.6), 100, "Loading 100%",
                     "100%  48.0 KB of 48.0 KB"},
        // A file that grew while it was read: all there was went.
        ProgressCase{"InputGrew", Progress(50000, 49152, 26), 100, "Loading 100%",
                     "100%  48.8 KB of 48.8 KB"},
        ProgressCase{"EmptyInput", Progress(0, 0, 0.001), 100, "Loading 100%", "100%  0 B of 0 B"},
        // From a pipe the size is not known: the bytes, and no share.
        ProgressCase{"SizeNotKnown", Progress(20600, std::nullopt, 10.73), -1, "Loading", "20.1 KB sent"},
        // The end's figures are the last ones; the result waits for the script's end.
        ProgressCase{"DoneToldScriptRunning", Progress(4096) + Ended("done", 0, "null"), 100, "Loading 100%",
                     "100%  40.0 KB of 40.0 KB"},
        // Other objects and words move nothing.
        ProgressCase{"OthersLeaveIt",
                     Progress(8192, 40960, 4.3) + End(R"("done":0,"failed":0,"stopped":0)", 0) +
                         R"({"event":"waiting","pattern":"/dev/ttyUSB*"})"
                         "\n"
                         R"({"event":"progress"})"
                         "\n"
                         "50%  20.0 KB of 40.0 KB\n{\"event\":\"progress\",\"input_bytes\":40960,\n",
                     20, "Loading 20%", "20%  8.0 KB of 40.0 KB  0:17 left"},
        ProgressCase{"CrLfLines",
                     "{\"event\":\"progress\",\"bytes\":10,\"input_bytes\":8,\"input_size\":16,"
                     "\"records\":1,\"seconds\":1.0}\r\n",
                     50, "Loading 50%", "50%  8 B of 16 B  0:01 left"}),
    testing_support::RowName());

TEST(FrontendLoadTest, AnEventCountsOnlyOnceItsLineHasEnded) {
  // Split anywhere into two pieces, the events read as they do whole, and
  // the first piece alone shows only its whole lines.
  const std::string first = Progress(4096, 40960, 2.1), second = Progress(8192, 40960, 4.3);
  // The first line stands for 10% and the second for 20%, so the share tells which lines have been
  // taken in.
  const std::string events = first + second;
  // Both ends are included, so the first or the second piece is empty once; an empty piece must
  // change nothing.
  for (std::size_t cut = 0; cut <= events.size(); ++cut) {
    PosixFrontendState state = Loading();
    state.LoadEvents(events.substr(0, cut));
    // A cut inside the first line shows nothing yet. From its LF up to the last byte before the
    // end, the first line counts and gives 10. With the final LF the second one counts as well.
    EXPECT_EQ(state.LoadShare(), cut < first.size() ? -1 : cut < events.size() ? 10 : 20) << "cut at " << cut;
    state.LoadEvents(events.substr(cut));
    EXPECT_EQ(state.LoadShare(), 20) << "cut at " << cut;
    EXPECT_EQ(state.Title(), "Ferrolo | app.hex | 20%  8.0 KB of 40.0 KB  0:17 left") << "cut at " << cut;
  }
  // One byte at a time, to a done load.
  PosixFrontendState state = Loading();
  // The smallest pieces possible: every event has to be put together from what earlier calls left
  // behind.
  for (char c : kDone) state.LoadEvents(std::string(1, c));
  state.LoadFinished(0);
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kDone);
}

TEST(FrontendLoadTest, ALastLineWithoutItsLineEndCountsOnceTheOutputHasEnded) {
  PosixFrontendState state = Loading();
  state.LoadEvents(Unended(Ended("done", 0, "null")));
  // The object is complete, but without a line end more could still follow, so its figures are
  // held back.
  EXPECT_EQ(state.LoadShare(), -1);
  // The end of the output closes the pending line. Without that step the done event would be lost
  // and the outcome would be no load.
  state.LoadFinished(0);
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kDone);
}

TEST(FrontendLoadTest, ALineTooLongForAnEventIsPassedOverAndTheNextCounts) {
  // In pieces or whole: neither an event nor a message, and the next line counts.
  const std::string junk(70000, 'x');
  for (const std::vector<std::string>& pieces : std::vector<std::vector<std::string>>{
           {junk.substr(0, 40000), junk.substr(40000), "\n" + Progress(8192)},
           {junk + "\n" + Progress(8192)}}) {
    PosixFrontendState state = Loading();
    for (const std::string& piece : pieces) state.LoadEvents(piece);
    // The share of 20 proves that skipping stops at the LF and that the line right after it is
    // read in full.
    EXPECT_EQ(state.LoadShare(), 20) << pieces.size() << " pieces";
    state.LoadFinished(1);
    // Had the long line been kept as a message, it would stand here as the reason in place of the
    // exit status.
    EXPECT_EQ(state.Title(), "Ferrolo | app.hex | failed: exit status 1") << pieces.size() << " pieces";
  }
}

TEST(FrontendLoadTest, OnlyTheEndOfALongReportIsKept) {
  PosixFrontendState state = Loading();
  // About 154,000 bytes in all, more than twice what the hint may hold.
  for (int line = 0; line < 5000; ++line)
    state.LoadMessages("hexpour: line " + std::to_string(line) + " of a report\n");
  state.LoadFinished(3);
  const std::string hint = state.DownloadHint();
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | failed: hexpour: line 4999 of a report");
  // The bound leaves room for the path below the kept report. What is dropped is the beginning,
  // since the last lines tell why the load failed.
  EXPECT_LE(hint.size(), 70u * 1024);
  EXPECT_EQ(hint.find("line 0 of"), std::string::npos);
  EXPECT_NE(hint.find("hexpour: line 4999 of a report\r\n/work/app.hex"), std::string::npos);
}

TEST(FrontendLoadTest, TheNextLoadStartsFromNothing) {
  PosixFrontendState state = Loading();
  // Fills all that a load can leave behind, namely figures, a reason, a message and a stop
  // request, so that a leftover of each would show in the second load.
  state.LoadEvents(Progress(8192) + Ended("failed", 3, R"("write failed")", 8192));
  state.LoadMessages("hexpour: write failed\n");
  state.StopRequested();
  state.LoadFinished(3);
  std::vector<std::string> arguments;
  std::string refusal;
  // The reset happens here, when the next launch is prepared; the same file is loaded again
  // without being chosen anew.
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(state.LoadShare(), -1);
  EXPECT_EQ(state.DownloadCaption(), "Loading");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | starting");
  state.LoadFinished(0);  // the second load told nothing: neither the failure nor the stop is the first one's
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kNoLoad);
  EXPECT_EQ(state.DownloadHint(), kNoLoad + "\r\n/work/app.hex");
}

// One row for the bell: how the load ended, whether silent was on, and whether it should ring.
struct BellCase {
  const char* name;
  std::string events;
  int exit_status;
  bool silent;
  bool rings;
  friend void PrintTo(const BellCase& c, std::ostream* os) { *os << c.name; }
};

class BellTest : public ::testing::TestWithParam<BellCase> {};

TEST_P(BellTest, RingsForADoneLoadUnlessSilent) {
  const BellCase& c = GetParam();
  PosixFrontendState state = Loading(c.silent);
  state.LoadEvents(c.events);
  // A done event is already in for some rows, but the script can still fail after it, so nothing
  // rings before the exit status is known.
  EXPECT_FALSE(state.RingsBell());  // not while it runs
  state.LoadFinished(c.exit_status);
  EXPECT_EQ(state.RingsBell(), c.rings);
}

// Both rows for a done load differ just in the silent flag. A failed, stopped or missing load
// doesn't ring even with silent off.
INSTANTIATE_TEST_SUITE_P(
    Table, BellTest,
    ::testing::Values(BellCase{"Done", kDone, 0, false, true}, BellCase{"DoneSilent", kDone, 0, true, false},
                      BellCase{"Failed", Ended("failed", 3, R"("lost")"), 3, false, false},
                      BellCase{"NoLoad", "", 0, false, false},
                      BellCase{"Stopped", Ended("stopped", 0, R"("stopped")"), 143, false, false}),
    testing_support::RowName());

TEST(FrontendLoadTest, AFileChosenDuringALoadWaitsAsTheNextOne) {
  PosixFrontendState state = Loading();
  state.LoadEvents(Progress(8192, 40960, 4.3));
  // This choice is replaced by the one below before the load ends, so its name must not turn up
  // anywhere.
  state.FileChosen("/work/first try.hex");
  state.FileChosen("/work/second.hex");  // the latest choice is the next
  EXPECT_EQ(state.HexFilePath(), "/work/app.hex");
  EXPECT_EQ(state.NextFilePath(), "/work/second.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | 20%  8.0 KB of 40.0 KB  0:17 left | next: second.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/app.hex\r\nnext: /work/second.hex");
  EXPECT_EQ(state.DownloadCaption(), "Loading 20%");
  state.LoadEvents(Ended("done", 0, "null"));
  state.LoadFinished(0);
  // The result is the first file's; Download now loads the second.
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kDone);
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | done | next: second.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/app.hex\r\nnext: /work/second.hex");
  // The waiting file becomes the one to load as soon as the load ends, while the title and hint
  // still report on the first. Code that names the finished file must therefore not take it from
  // HexFilePath.
  EXPECT_EQ(state.HexFilePath(), "/work/second.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(arguments.front(), "/work/second.hex");
  // Preparing the launch drops the first file's result from the title, and nothing waits any
  // longer.
  EXPECT_EQ(state.Title(), "Ferrolo | second.hex | starting");
  EXPECT_EQ(state.NextFilePath(), "");
}

TEST(FrontendLoadTest, AFailedLoadShowsItsReportAboveItsFileAndTheNext) {
  PosixFrontendState state = Loading();
  state.FileChosen("/work/second.hex");
  state.LoadEvents(Ended("failed", 3, R"("lost the port")", 2048));
  state.LoadMessages("hexpour: lost the port\n");
  state.LoadFinished(3);
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | failed: lost the port | next: second.hex");
  // The order is fixed: the report, the file it is about, then the file that waits.
  EXPECT_EQ(state.DownloadHint(), "hexpour: lost the port\r\n/work/app.hex\r\nnext: /work/second.hex");
  // A file chosen after the load starts clean.
  state.FileChosen("/work/third.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | third.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/third.hex");
  EXPECT_EQ(state.NextFilePath(), "");
}

TEST(FrontendLoadTest, AScriptThatFailsToStartHandsOverTheNextFileToo) {
  PosixFrontendState state = Loading();
  state.FileChosen("/work/second.hex");
  // Takes the place of LoadFinished when the script never ran: it ends the load that preparing the
  // arguments had begun, and the waiting file moves up in the same way.
  state.LaunchFailed("exec format error");
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.sh: exec format error");
  EXPECT_EQ(state.DownloadHint(),
            "cannot start ferrolo.sh: exec format error\r\n/work/app.hex\r\nnext: /work/second.hex");
  EXPECT_EQ(state.HexFilePath(), "/work/second.hex");
}

TEST(FrontendLoadTest, WindowsKnowsNothingOfTheLoadAndKeepsItsCaption) {
  WindowsFrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  std::string parameters;
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  // LaunchStarted is not called here, so no launch counts as running and the file chosen next
  // takes effect at once instead of waiting.
  state.LaunchResult(42);
  EXPECT_EQ(state.Outcome(), frontend::LoadOutcome::kNone);
  EXPECT_EQ(state.DownloadCaption(), "Download");
  state.FileChosen("C:\\work\\next.hex");  // no load runs that it would wait for
  EXPECT_EQ(state.Title(), "Ferrolo | next.hex");
  EXPECT_EQ(state.HexFilePath(), "C:\\work\\next.hex");
}

// One row for the parser: a line, whether it is accepted, and the event expected from it.
struct ParseCase {
  const char* name;
  std::string line;
  bool parsed;
  // Rejected rows leave this out; the test returns before it compares any field.
  frontend::LoadEvent event = {};
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ParseLoadEventTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLoadEventTest, Reads) {
  const ParseCase& c = GetParam();
  frontend::LoadEvent event;
  // A wrong verdict ends the test here, since comparing the fields of an event that wasn't read
  // would only add noise.
  ASSERT_EQ(frontend::ParseLoadEvent(c.line, event), c.parsed);
  if (!c.parsed) return;
  EXPECT_EQ(event.event, c.event.event);
  EXPECT_EQ(event.has_figures, c.event.has_figures);
  EXPECT_EQ(event.bytes, c.event.bytes);
  EXPECT_EQ(event.input_bytes, c.event.input_bytes);
  EXPECT_EQ(event.records, c.event.records);
  EXPECT_EQ(event.input_size_known, c.event.input_size_known);
  EXPECT_EQ(event.input_size, c.event.input_size);
  // Allows the last few bits to differ, because decimals such as 0.031 have no exact double.
  EXPECT_DOUBLE_EQ(event.seconds, c.event.seconds);
  EXPECT_EQ(event.reason, c.event.reason);
}

// Builds the event a row expects, with unknown sizes given as nullopt.
frontend::LoadEvent Expected(const std::string& name, bool figures, unsigned long long bytes,
                             unsigned long long input_bytes, unsigned long long records,
                             std::optional<unsigned long long> input_size, double seconds,
                             const std::string& reason = "") {
  frontend::LoadEvent event;
  event.event = name;
  event.has_figures = figures;
  event.bytes = bytes;
  event.input_bytes = input_bytes;
  event.records = records;
  event.input_size_known = input_size.has_value();
  // An unknown size must read as 0 and not keep whatever number stood in the line; the row with -8
  // expects exactly that.
  event.input_size = input_size.value_or(0);
  event.seconds = seconds;
  event.reason = reason;
  return event;
}

// A line must be one complete JSON object with a text as its event; blanks, unknown members and
// nesting are allowed. Wrong figures don't reject it: 5.5 as the byte count leaves bytes at 0 and
// has_figures false while the other fields are still read, and a size of -8 only makes the size
// unknown. Unicode escapes come out as UTF-8, with a surrogate pair joined into one character. The
// brackets of the deepest row are balanced, so its 20000 levels alone get it refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseLoadEventTest,
    ::testing::Values(
        ParseCase{"Progress",
                  R"({"event":"progress","board":0,"port":"/dev/ttyUSB0","bytes":55,"input_bytes":45,)"
                  R"("input_size":1845,"records":1,"seconds":0.031})",
                  true, Expected("progress", true, 55, 45, 1, 1845, 0.031)},
        ParseCase{
            "SizeNotKnown",
            R"({"event":"progress","bytes":5,"input_bytes":4,"input_size":null,"records":0,"seconds":1e1})",
            true, Expected("progress", true, 5, 4, 0, std::nullopt, 10)},
        ParseCase{
            "Failed",
            R"({"event":"failed","bytes":0,"input_bytes":0,"input_size":null,"records":0,"seconds":0.000,)"
            R"("status":2,"reason":"cannot open /dev/ttyUSB7: no such device"})",
            true,
            Expected("failed", true, 0, 0, 0, std::nullopt, 0, "cannot open /dev/ttyUSB7: no such device")},
        ParseCase{"Opened", R"({"event":"opened","board":0,"port":"/dev/ttyUSB0"})", true,
                  Expected("opened", false, 0, 0, 0, std::nullopt, 0)},
        ParseCase{"Escapes",
                  R"({"reason":"\"q\" \\ \/ \b\f\n\r\t caf\u00e9 \u20ac \ud83d\ude00","event":"failed"})",
                  true,
                  Expected("failed", false, 0, 0, 0, std::nullopt, 0,
                           "\"q\" \\ / \b\f\n\r\t caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        ParseCase{"BlanksAndNesting",
                  " { \"event\" : \"end\" , \"more\" : { \"a\" : [ 1 , -2.5e-3 , true , false , null , [ ] , "
                  "{ } ] } } ",
                  true, Expected("end", false, 0, 0, 0, std::nullopt, 0)},
        // Figures that are no counts are not taken as ones.
        ParseCase{
            "FractionalCount",
            R"({"event":"progress","bytes":5.5,"input_bytes":4,"input_size":8,"records":0,"seconds":1})",
            true, Expected("progress", false, 0, 4, 0, 8, 1)},
        ParseCase{"NegativeSize",
                  R"({"event":"progress","bytes":5,"input_bytes":4,"input_size":-8,"records":0,"seconds":1})",
                  true, Expected("progress", true, 5, 4, 0, std::nullopt, 1)},
        ParseCase{
            "CountAsText",
            R"({"event":"progress","bytes":"5","input_bytes":4,"input_size":8,"records":0,"seconds":1})",
            true, Expected("progress", false, 0, 4, 0, 8, 1)},
        ParseCase{"Words", "done", false}, ParseCase{"Empty", "", false},
        ParseCase{"EventNotAText", R"({"event":1})", false}, ParseCase{"NoEvent", R"({"status":0})", false},
        ParseCase{"Array", R"([{"event":"done"}])", false},
        ParseCase{"Unfinished", R"({"event":"done","board":0,"po)", false},
        ParseCase{"TrailingWords", R"({"event":"done"} and more)", false},
        ParseCase{"TwoObjects", R"({"event":"done"}{"event":"done"})", false},
        ParseCase{"MissingComma", R"({"event":"done" "board":0})", false},
        ParseCase{"TrailingComma", R"({"event":"done",})", false},
        ParseCase{"BadEscape", R"({"event":"do\x41ne"})", false},
        ParseCase{"LoneLowSurrogate", R"({"event":"\udc00"})", false},
        ParseCase{"HighSurrogateAlone", R"({"event":"\ud83d."})", false},
        ParseCase{"ControlByteInText", "{\"event\":\"do\tne\"}", false},
        ParseCase{"LeadingZero", R"({"event":"done","board":01})", false},
        ParseCase{"BareDot", R"({"event":"done","seconds":1.})", false},
        ParseCase{"Literal", R"({"event":"done","reason":nul})", false},
        ParseCase{"TooDeep",
                  "{\"event\":\"done\",\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}",
                  false}),
    testing_support::RowName());

TEST(FrontendStateTest, ControlBytesInTheNameShowEscapedInTheTitleAndTheHint) {
  PosixFrontendState state;
  // Line feed and tab have short escapes; the other control bytes, 0x7F among them, are shown as
  // \x and two capital hex digits.
  state.FileChosen("/work/two\nlines\t\x1b\x7f.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | two\\nlines\\t\\x1B\\x7F.hex");
  EXPECT_EQ(state.DownloadHint(), "/work/two\\nlines\\t\\x1B\\x7F.hex");
  EXPECT_EQ(state.HexFilePath(), "/work/two\nlines\t\x1b\x7f.hex");  // the script gets the bytes
  // A backslash is not doubled and bytes above 0x7F stay as UTF-8, so the escaped text is for
  // display and can't be turned back into the path without doubt.
  state.FileChosen("/work/caf\xC3\xA9 \\ 100%.hex");  // all else as it is
  EXPECT_EQ(state.Title(), "Ferrolo | caf\xC3\xA9 \\ 100%.hex");
}

}  // namespace

namespace {

// One row for a port named on the command line: the item it selects and the launch line that
// follows from it.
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
  // With run on, -r follows the port in each line, which shows that the device word takes exactly
  // the place of -c1.
  state.QuickRunClick(true);
  EXPECT_EQ(state.DeviceNamed(c.device), c.index);
  // An ignored name leaves the starting port, index 0, selected.
  EXPECT_EQ(state.PortIndex(), c.index < 0 ? 0 : c.index);
  state.FileChosen("C:\\work\\app.hex");
  std::string parameters;
  ASSERT_TRUE(state.PrepareLaunch(parameters));
  EXPECT_EQ(parameters, c.parameters);
}

// Items 0 to 8 are the nine fixed ports, so a name from outside the list gets index 9. The name
// com3 matches the list without regard to case and gives -c3, not a device word. A percent sign or
// a quote in the name is refused, just as in a path, since it would end up in the same line.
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
  ASSERT_EQ(state.DeviceNamed("COM12"), 9);
  state.ComboBox1Change(0);
  EXPECT_EQ(state.PortOption(), "-c1");
  state.ComboBox1Change(9);
  // PortOption gives the bare word; the quotes around it are added only when the launch line is
  // built.
  EXPECT_EQ(state.PortOption(), "--device=COM12");
  state.ComboBox1Change(10);  // no such item: the port stays
  EXPECT_EQ(state.PortOption(), "--device=COM12");
  // A fresh state, since the one above keeps its tenth item even while another port is selected.
  WindowsFrontendState without;
  without.ComboBox1Change(9);  // without a named port there is no tenth item
  EXPECT_EQ(without.PortOption(), "-c1");
}

}  // namespace
