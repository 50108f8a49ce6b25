// The window rules where the window follows POSIX conventions: device paths
// in the port list, the script started with separate arguments, the
// loader's events and messages read back, single bytes from Unicode characters.
#include <gtest/gtest.h>

#include "frontend_state.h"
#include "keytap_state.h"

namespace {

using frontend::PosixFrontendState;

// Starts from a fresh state, so nothing carries over between tests. The port goes in before the
// file, and an empty name skips FileChosen, which leaves a port with no file.
PosixFrontendState PosixState(const std::string& file) {
  PosixFrontendState state;
  state.PortChosen(2, "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
  if (!file.empty()) state.FileChosen(file);
  return state;
}

// The state once Download started the script for `file`.
PosixFrontendState Started(const std::string& file) {
  PosixFrontendState state = PosixState(file);
  std::vector<std::string> arguments;
  std::string refusal;
  // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and cannot
  // stand in a function that returns one. The arguments and refusal are dropped here; callers want
  // the change to a running load.
  EXPECT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  return state;
}

// One launch: the path and the two switches go in; the exact argument order and the title before
// the launch come out.
struct ArgumentsCase {
  const char* name;
  std::string path;
  bool run, silent;
  std::vector<std::string> arguments;
  std::string title;
};

class PosixLaunchTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(PosixLaunchTest, HandsTheScriptSeparateArgumentsAndNamesTheFile) {
  const ArgumentsCase& c = GetParam();
  PosixFrontendState state = PosixState(c.path);
  state.QuickRunClick(c.run);
  state.SilentClick(c.silent);
  // Read before PrepareLaunchArguments, since a successful launch changes the title to "starting".
  EXPECT_EQ(state.Title(), c.title);
  std::vector<std::string> arguments;
  std::string refusal;
  // Fatal, as comparing the arguments of a refused launch would only add noise to the failure.
  ASSERT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_EQ(arguments, c.arguments);
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(state.Loading());
}

// Must name the same path that PosixState chooses, with the option's prefix in front, or each row
// of the table fails.
const std::string kPort = "--device=/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";

// The path comes first, then the port, then -r and -s for the switches that are on. The lambda
// turns each row's name into part of a test name, so a new row needs a unique name of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PosixLaunchTest,
    ::testing::Values(
        ArgumentsCase{
            "BothOff", "/work/app.hex", false, false, {"/work/app.hex", kPort}, "Ferrolo | app.hex"},
        ArgumentsCase{
            "BothOn", "/work/app.hex", true, true, {"/work/app.hex", kPort, "-r", "-s"}, "Ferrolo | app.hex"},
        ArgumentsCase{
            "SilentOnly", "/work/app.hex", false, true, {"/work/app.hex", kPort, "-s"}, "Ferrolo | app.hex"},
        // Nothing in a path needs care when no shell reads it; \ and : are
        // ordinary characters of a name here.
        ArgumentsCase{"AnyCharacter",
                      "/w/100% R&D (a) $HOME \"q\" 'x'/b\\c:d.hex",
                      true,
                      false,
                      {"/w/100% R&D (a) $HOME \"q\" 'x'/b\\c:d.hex", kPort, "-r"},
                      "Ferrolo | b\\c:d.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixFrontendStateTest, StartsWithNoPortUntilOneIsChosen) {
  // Not the loader's default COM1, which may be the machine's console.
  PosixFrontendState state;
  EXPECT_EQ(state.PortOption(), "");
  EXPECT_EQ(state.LaunchScript(), "ferrolo.sh");
  state.PortChosen(-1, "/dev/ttyS3");  // no selection: the port stays
  // Given a valid index, an empty name still counts as no choice, so the option stays empty until
  // both index and name are usable.
  state.PortChosen(1, "");
  EXPECT_EQ(state.PortOption(), "");
  state.PortChosen(4, "/dev/ttyS3");
  EXPECT_EQ(state.PortOption(), "--device=/dev/ttyS3");
  EXPECT_EQ(state.PortIndex(), 4);
  // Filled beforehand to show that a launch without a file leaves the caller's vector alone. The
  // empty refusal below tells this case from a second Download, which does give a reason.
  std::vector<std::string> arguments{"untouched"};
  std::string refusal;
  EXPECT_FALSE(state.PrepareLaunchArguments(arguments, refusal));  // no file: nothing to start
  EXPECT_EQ(arguments, std::vector<std::string>{"untouched"});
  EXPECT_EQ(refusal, "");
}

// The line feed sits in an ordinary literal because a raw string would keep \n as two characters,
// and an event counts only once its line has ended. input_bytes equals input_size, 40960, which
// reads as 100% and 40.0 KB.
const std::string kDoneEvent =
    R"({"event":"done","board":0,"port":"/dev/ttyUSB0","bytes":50000,"input_bytes":40960,"input_size":40960,)"
    R"("records":910,"seconds":21.333,"status":0,"reason":null})"
    "\n";

TEST(PosixFrontendStateTest, ASecondDownloadWhileOneRunsIsRefused) {
  PosixFrontendState state = Started("/work/app.hex");
  std::vector<std::string> arguments;
  std::string refusal;
  EXPECT_FALSE(state.PrepareLaunchArguments(arguments, refusal));
  EXPECT_TRUE(arguments.empty());
  EXPECT_NE(refusal.find("still running"), std::string::npos) << refusal;
  state.LoadEvents(kDoneEvent);
  state.LoadFinished(0);
  // Emptied so that the second attempt starts without the earlier text. The done event and
  // LoadFinished together end the first load, after which the same file may be started again.
  refusal.clear();
  EXPECT_TRUE(state.PrepareLaunchArguments(arguments, refusal));
}

// One load from start to end. An exit_status of -1 stands for a loader that was killed, and hint
// is the report followed by the file's path, joined with CR LF.
struct LoadCase {
  const char* name;
  std::string events;    // what the script wrote on standard output, all of it
  std::string messages;  // and on standard error
  int exit_status;
  std::string progress_title;  // after the output arrived, while running
  std::string title;           // after the end
  std::string hint;
};

class PosixLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Defined ahead of kNoLoadTitle, which is built from it: strings at namespace scope in one file
// are initialised in order of definition.
const std::string kNoLoad = "ferrolo.sh ended without a load (status 0)";
const std::string kNoLoadTitle = "Ferrolo | app.hex | no load: " + kNoLoad;
// 10% of a 40 KB file, then the same at 47%.
const std::string kTenth =
    R"({"event":"progress","board":0,"port":"/dev/ttyUSB0","bytes":5000,"input_bytes":4096,"input_size":40960,)"
    R"("records":91,"seconds":2.133})"
    "\n";
// 19252 of 40960 bytes is 47%, or 18.8 KB. At 19252 / 10.027, about 1920 bytes a second, the
// remaining 21708 take 11.3 s, hence "0:11 left" in the table. The same sum for kTenth gives 36864
// / 1920, or 19 s.
const std::string kHalf =
    R"({"event":"progress","board":0,"port":"/dev/ttyUSB0","bytes":23500,"input_bytes":19252,"input_size":40960,)"
    R"("records":428,"seconds":10.027})"
    "\n";

TEST_P(PosixLoadTest, ShowsTheLatestProgressThenTheResult) {
  const LoadCase& c = GetParam();
  PosixFrontendState state = Started("/work/app.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | starting");
  // Events and messages both arrive before the first title check, so a message leaking into the
  // running title would show up there. LoadFinished comes last because it turns the progress into
  // a result.
  state.LoadEvents(c.events);
  state.LoadMessages(c.messages);
  EXPECT_EQ(state.Title(), c.progress_title);
  state.LoadFinished(c.exit_status);
  EXPECT_FALSE(state.Loading());
  EXPECT_EQ(state.Title(), c.title);
  EXPECT_EQ(state.DownloadHint(), c.hint);
}

// In LostMidway a carriage return starts the line over, so "<" gives way to "^", while the empty
// stretches after it erase nothing. The title then takes the last line of the messages with its
// two leading blanks, and the hint keeps every line, with LF turned into CR LF. With no message at
// all, as in SilentExit, the exit status serves as the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, PosixLoadTest,
    ::testing::Values(
        LoadCase{"Done", kTenth + kDoneEvent, "", 0, "Ferrolo | app.hex | 100%  40.0 KB of 40.0 KB",
                 "Ferrolo | app.hex | done", "/work/app.hex"},
        // A status of 0 without the loader's done event is no load.
        LoadCase{"Progress", kTenth + kHalf, "", 0, "Ferrolo | app.hex | 47%  18.8 KB of 40.0 KB  0:11 left",
                 kNoLoadTitle, kNoLoad + "\r\n/work/app.hex"},
        // An event still arriving counts once it is whole.
        LoadCase{"LineInPieces", kTenth + kHalf.substr(0, 40), "", 0,
                 "Ferrolo | app.hex | 10%  4.0 KB of 40.0 KB  0:19 left", kNoLoadTitle,
                 kNoLoad + "\r\n/work/app.hex"},
        LoadCase{"NothingPrinted", "", "", 0, "Ferrolo | app.hex | starting", kNoLoadTitle,
                 kNoLoad + "\r\n/work/app.hex"},
        // Messages do not show in the title while the load runs, only after it.
        LoadCase{
            "PortMissing",
            R"({"event":"failed","board":0,"port":"/dev/ttyUSB7","bytes":0,"input_bytes":0,"input_size":40960,)"
            R"("records":0,"seconds":0.000,"status":2,"reason":"cannot open /dev/ttyUSB7: no such device"})"
            "\n",
            "hexpour: cannot open /dev/ttyUSB7: no such device\n", 2,
            "Ferrolo | app.hex | 0%  0 B of 40.0 KB",
            "Ferrolo | app.hex | failed: cannot open /dev/ttyUSB7: no such device",
            "hexpour: cannot open /dev/ttyUSB7: no such device\r\n/work/app.hex"},
        // The report is what a console would show: each line's last stretch.
        LoadCase{"LostMidway", kTenth,
                 "<\r^\r\r\nhexpour: write to /dev/ttyUSB0 failed:\r\n  Input/output error\n", 4,
                 "Ferrolo | app.hex | 10%  4.0 KB of 40.0 KB  0:19 left",
                 "Ferrolo | app.hex | failed:   Input/output error",
                 "^\r\nhexpour: write to /dev/ttyUSB0 failed:\r\n  Input/output error\r\n/work/app.hex"},
        LoadCase{"SilentExit", "", "", 2, "Ferrolo | app.hex | starting",
                 "Ferrolo | app.hex | failed: exit status 2", "exit status 2\r\n/work/app.hex"},
        LoadCase{"Killed", kTenth, "<\r", -1, "Ferrolo | app.hex | 10%  4.0 KB of 40.0 KB  0:19 left",
                 "Ferrolo | app.hex | failed: the loader was killed", "<\r\n/work/app.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

// LaunchFailed undoes the running state that PrepareLaunchArguments set. The title names the
// script instead of the file, while the hint still ends with the path.
TEST(PosixFrontendStateTest, AScriptThatCannotStartShowsWhyUntilTheNextFile) {
  PosixFrontendState state = Started("/work/app.hex");
  state.LaunchFailed("not executable");
  EXPECT_FALSE(state.Loading());
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.sh: not executable");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.sh: not executable\r\n/work/app.hex");
  state.FileChosen("/work/other.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | other.hex");
}

// The title goes on naming app.hex, the file being loaded, and the new choice is appended as
// "next". That holds past the end of the load too, so the result is not taken for next.hex's.
TEST(PosixFrontendStateTest, AFileChosenDuringALoadKeepsItsProgressShowing) {
  PosixFrontendState state = Started("/work/app.hex");
  state.LoadEvents(kTenth);
  state.FileChosen("/work/next.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | 10%  4.0 KB of 40.0 KB  0:19 left | next: next.hex");
  state.LoadEvents(kDoneEvent);
  state.LoadFinished(0);
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex | done | next: next.hex");
  state.FileChosen("/work/last.hex");  // after the load: a clean title
  EXPECT_EQ(state.Title(), "Ferrolo | last.hex");
}

// The byte is an int so that -1 fits beside the whole range 0 to 255.
struct ByteCase {
  char32_t character;
  int byte;  // -1: none
};

class KeytapByteTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(KeytapByteTest, IsTheIso88591Code) {
  const std::optional<unsigned char> byte = keysender::KeytapState::ByteFor(GetParam().character);
  // Split in two because -1 cast to unsigned char would become 255, a valid byte, and hide a
  // missing refusal.
  if (GetParam().byte < 0)
    EXPECT_FALSE(byte.has_value());
  else
    EXPECT_EQ(byte, std::optional<unsigned char>(static_cast<unsigned char>(GetParam().byte)));
}

// 0xFF and 0x100 sit on either side of the limit. Plain truncation to eight bits would turn 0x100
// into 0x00 and 0x20AC into 0xAC, so those rows must yield no byte.
INSTANTIATE_TEST_SUITE_P(Table, KeytapByteTest,
                         ::testing::Values(ByteCase{U'A', 0x41}, ByteCase{U'\r', 0x0D}, ByteCase{0x01, 0x01},
                                           ByteCase{0x7F, 0x7F}, ByteCase{0xA0, 0xA0}, ByteCase{0xE9, 0xE9},
                                           ByteCase{0xFF, 0xFF}, ByteCase{0x100, -1}, ByteCase{0x20AC, -1},
                                           ByteCase{0x1F600, -1}),
                         [](const auto& info) {
                           // The number is decimal: 'A' is named U65 and 0x20AC is U8364.
                           return "U" + std::to_string(static_cast<unsigned>(info.param.character));
                         });

TEST(PosixKeytapStateTest, APortByPathAndACharacterWithoutAByte) {
  keysender::KeytapState state;
  state.PortChosen("/dev/ttyUSB0");
  EXPECT_EQ(state.PortName(), "/dev/ttyUSB0");
  // An empty name keeps the port chosen before, as in the other window's state.
  state.PortChosen("");
  EXPECT_EQ(state.PortName(), "/dev/ttyUSB0");
  state.NoByteFor(0x20AC);
  EXPECT_EQ(state.Title(), "keytap | not sent: U+20AC is not in ISO 8859-1");
  // The end of a key's pause must not wipe the message, as no key was sent: LastKey is still 0.
  // Below, a key press that is sent and then has its pause end brings the title back to "ready".
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | not sent: U+20AC is not in ISO 8859-1");
  EXPECT_EQ(state.LastKey(), 0);
  state.Edit1KeyPress('a');
  state.Sent();
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | ready");
}

}  // namespace
