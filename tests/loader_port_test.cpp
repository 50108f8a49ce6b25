// The real hexpour against a pseudo-terminal standing in for the port.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pty.h>

#include <fstream>

#include "command_line_rows.h"
#include "expected_wire.h"
#include "hex_load.h"
#include "line_rules.h"
#include "loader_run.h"
#include "param_names.h"
#include "pty_harness.h"

namespace {

using testing_support::FakePort;
using testing_support::Load;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunningProcess;

// What the wire must carry for these lines.
std::string Wire(const std::vector<std::string>& lines, int pad_repeat = 1) {
  return testing_support::WireOfLines(lines, pad_repeat);
}

struct StreamCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string wire;
  std::string err = "";
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

const char kLfNote[] = "hexpour: the input has LF line ends: each LF ends a line, as with --lf\n";

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, PortReceivesExactly) {
  const StreamCase& c = GetParam();
  FakePort port;
  ProcessResult result = Load(port, c.args, c.input);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(port.Received(), c.wire);
  EXPECT_EQ(result.err, c.err);
}

// The rows about the program's words, then the shared line rules that a
// terminal's line discipline could change (the rest run in-process, in the
// line reader's and the record stream's suites).
std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases = {
      StreamCase{"EmptyInputWithRun", {"-r"}, "", "*"},
      StreamCase{"DoublePad", {"-d"}, "A\r\nB", Wire({"A", "B"}, 2)},
      StreamCase{"DoublePadWithRun", {"/D", "-R"}, "A\r\nB\r\n", Wire({"A", "B"}, 2) + "*"},
      StreamCase{"CtrlZEndsInput", {"-r"}, "X\r\n\x1AY\r\n", Wire({"X"}) + "*"},
      StreamCase{"IntelHexFile",
                 {"-c3", "-r"},
                 ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n",
                 Wire({":10000000000102030405060708090A0B0C0D0E0F78", ":00000001FF"}) + "*"},
  };
  for (const testing_support::LineRule& rule : testing_support::LineRules())
    if (rule.terminal)
      cases.push_back(rule.loaded.empty() ? StreamCase{rule.name, {}, rule.input, Wire(rule.lines)}
                                          : StreamCase{rule.name, {}, rule.input, Wire(rule.loaded), kLfNote});
  // Files with LF line ends (as srecord and most Linux tools write them) are
  // told from their first line end: sent as one line they would be a
  // corrupted load. Files whose first line ends in CR go out as ever.
  const std::vector<StreamCase> lf = {
      StreamCase{"LfFile", {"-r"}, ":00000001FF\n", Wire({":00000001FF"}) + "*", kLfNote},
      StreamCase{"LfFileWithCrLfLater", {}, "A\nB\r\nC\n", Wire({"A", "B", "C"}), kLfNote},
      StreamCase{"LeadingEmptyLfLine", {}, "\nA\n", Wire({"", "A"}), kLfNote},
      // An empty first line tells nothing: the first line with a record does.
      StreamCase{"LeadingEmptyCrLfLineThenLf", {}, "\r\nA\nB\n", Wire({"", "A", "B"}), kLfNote},
      StreamCase{"LeadingEmptyLfLineThenCrLf", {}, "\nA\r\nB\r\n", Wire({"", "A", "B"}), kLfNote},
      StreamCase{"LfGivenSaysNothing", {"--lf"}, "A\nB\n", Wire({"A", "B"})},
      StreamCase{"CrLfFirstKeepsLaterLfAsData", {}, "A\r\nB\nC\r\n", Wire({"A", "B\nC"})},
      StreamCase{"CrAloneFirst", {}, "A\rB\nC", Wire({"A", "B\nC"})},
      StreamCase{"CtrlZBeforeAnyLineEnd", {}, "A\x1A\nB\n", Wire({"A"})},
      StreamCase{"NoLineEndAtAll", {}, "A", Wire({"A"})},
  };
  cases.insert(cases.end(), lf.begin(), lf.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, StreamTest, ::testing::ValuesIn(StreamCases()), testing_support::RowName());

const std::vector<std::string> kRowLines = {":0400000001020304F2", ":00000001FF"};

class CommandLineTest : public ::testing::TestWithParam<testing_support::CommandLineRow> {};

TEST_P(CommandLineTest, RefusesBeforeAnyPortIsTouchedOrLoads) {
  const testing_support::CommandLineRow& c = GetParam();
  FakePort port;
  const termios before = port.Settings();
  ProcessResult result = Load(port, c.args, kRowLines[0] + "\r\n" + kRowLines[1] + "\r\n");
  EXPECT_EQ(result.exit_status, c.status) << result.err;
  EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + "\n");
  if (c.out == "*") {
    EXPECT_NE(result.out.find("done"), std::string::npos) << result.out;
  } else {
    std::string out = c.out;
    if (out.size() > 5 && out.compare(out.size() - 5, 5, "{end}") == 0) out.replace(out.size() - 5, 5, "\n");
    EXPECT_EQ(result.out, out);
  }
  if (c.pad < 0) {
    EXPECT_EQ(port.Received(), "");
    const termios after = port.Settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "the port was set up";
  } else {
    EXPECT_EQ(port.Received(), testing_support::WireWithPad(kRowLines, c.pad));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTest, ::testing::ValuesIn(testing_support::CommandLineRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, APortGivenWithoutDeviceIsRefused) {
  FakePort port;
  // The device itself, an adapter that is unplugged now, and a port name of
  // the Windows build: each would have left the load on COM1.
  for (const std::string& named : {port.path(), std::string("/dev/ttyUSB-unplugged"), std::string("COM3")}) {
    ProcessResult result = Load(port, {named, "-s"}, kRowLines[0] + "\r\n");
    EXPECT_EQ(result.exit_status, 1) << named;
    EXPECT_EQ(result.err, "hexpour: " + named + " names a device: name the port as --device=" + named +
                              ", and give the file on standard input: hexpour --device=" + named + " < app.hex\n");
  }
  EXPECT_EQ(port.Received(), "");
}

// A file named as an argument is not what goes out: refused, unless it is
// the very file on standard input (a launch script that passes the path
// too), which is ignored as ever. Standard input a terminal is read, but the
// loader says so first; each line typed there ends where Enter is pressed
// (in LF alone).
TEST(CommandLineTest, AFileNamedAsAnArgumentIsRefusedUnlessItIsTheInput) {
  char dir[] = "/tmp/hexpour-console-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/app 1.hex";
  std::ofstream(file) << ":00000001FF\r\n";
  {
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // A line, then the terminal's end of input (Ctrl+D), waiting for the loader.
    ASSERT_EQ(write(master, "A\n\x04", 3), 3);
    FakePort port;
    ProcessOptions options;
    options.stdin_path = name;
    ProcessResult result = Load(port, {"-s", file}, "", options);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(result.err, "hexpour: " + file + " is a file: the loader sends the file given on standard input: "
                          "hexpour -c3 < " + file + " (or --device=NAME for the port)\n");
    EXPECT_EQ(port.Received(), "");
    result = Load(port, {"-s"}, "", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "hexpour: reading the records from the console; end them with Ctrl+D. A file is given on "
                          "standard input: hexpour -c3 < app.hex\n");
    EXPECT_EQ(port.Received(), Wire({"A"}));
    close(master);
    close(slave);
  }
  FakePort port;
  ProcessOptions options;
  options.stdin_path = file;
  ProcessResult result = Load(port, {file, "-s"}, "", options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "hexpour: " + file + ": no such option; ignored\n");
  EXPECT_EQ(port.Received(), Wire({":00000001FF"}));
  std::remove(file.c_str());
  rmdir(dir);
}

TEST(CommandLineTest, TheToolsTellTheSameVersion) {
  for (const auto& [path, name] : {std::pair{VTARGET_PATH, "vtarget"}, std::pair{MAKEHEX_PATH, "makehex"}}) {
    ProcessResult result = testing_support::RunProcess({path, "--version"});
    EXPECT_EQ(result.exit_status, 0) << name;
    EXPECT_EQ(result.out, std::string(name) + " " + SERIAL_TOOLS_VERSION + "\n");
  }
}

TEST(LoaderConsoleTest, SpinnerTurnsOncePerLineThenDoneAndBell) {
  FakePort port;
  ProcessResult result = Load(port, {}, "1\r\n2\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "\r<\r^\r>\rv\r<\rdone\x07");
}

TEST(LoaderConsoleTest, SilentHasNoBellAndEmptyInputStillSaysDone) {
  FakePort port;
  ProcessResult result = Load(port, {"-s"}, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "\rdone");
}

TEST(LoaderConsoleTest, HelpPrintsUsageAndTouchesNoPort) {
  FakePort port;
  ProcessResult result = Load(port, {"-s", "-h"}, "A\r\n");
  EXPECT_EQ(result.exit_status, 0);
  // In LF line ends on POSIX.
  EXPECT_EQ(result.out.rfind("usage   : hexpour [-cx][-d][-s] < infile.txt\noption  :", 0), 0u);
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(port.Received(), "");
  // The port was never set up.
  termios settings = port.Settings();
  EXPECT_NE(cfgetospeed(&settings), B19200);
}

// Standard output a terminal, read raw on its other side: what the loader
// writes there, byte for byte, after a load with these words and TERM.
std::string OnATerminal(std::vector<std::string> args, const std::string& term, int* status) {
  int master = -1, slave = -1;
  char name[64];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return "no pty";
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ProcessOptions options;
  options.input = testing_support::MakeLoad(4);
  options.stdout_path = name;
  options.env = {{"TERM", term}};
  ProcessResult result = testing_support::RunLoader(std::move(args), options.input, options);
  *status = result.exit_status;
  std::string out;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(master);
  close(slave);
  return out;
}

// On a terminal "done" ends its line, so that the shell's prompt starts one
// of its own; a terminal that cannot move its cursor gets the several
// boards' plain lines, no cursor sequences.
TEST(LoaderConsoleTest, ATerminalGetsWhatItCanShow) {
  FakePort a, b;
  int status = -1;
  std::string out = OnATerminal({"--unpaced", "-s", "--device=" + a.path()}, "xterm", &status);
  EXPECT_EQ(status, 0);
  EXPECT_GE(out.size(), 6u);
  EXPECT_EQ(out.substr(out.size() - 6), "\rdone\n");
  struct Case {
    const char* term;
    bool cursor;
  };
  for (const Case& c : {Case{"xterm", true}, Case{"dumb", false}, Case{"", false}}) {
    out = OnATerminal({"--unpaced", "-s", "--device=" + a.path(), "--device=" + b.path()}, c.term, &status);
    EXPECT_EQ(status, 0) << c.term;
    EXPECT_NE(out.find("2 boards: 2 done"), std::string::npos) << c.term << ": " << out;
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.cursor) << c.term << ": " << out;
  }
}

TEST(LoaderConsoleTest, ListPrintsOneLinePerPortAndLoadsNothing) {
  FakePort port;
  const termios before = port.Settings();
  ProcessResult result = Load(port, {"--list"}, "A\r\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ(result.out.find('\r'), std::string::npos) << "POSIX lines end in LF";
  if (result.out != "no serial ports found\n") {
    for (std::size_t at = 0; at < result.out.size(); at = result.out.find('\n', at) + 1)
      EXPECT_EQ(result.out.compare(at, 5, "/dev/"), 0) << result.out.substr(at);
  }
  EXPECT_EQ(port.Received(), "");
  const termios after = port.Settings();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(LoaderSettingsTest, ForcesLineSettingsAndKeepsTheRest) {
  FakePort port;
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS | HUPCL;
  before.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  before.c_cc[VSTART] = 0x11;
  before.c_cc[VSTOP] = 0x13;
  port.SetSettings(before);

  ProcessResult result = Load(port, {}, "A\r\n");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  termios after = port.Settings();
  EXPECT_EQ(cfgetospeed(&after), B19200);
  EXPECT_EQ(cfgetispeed(&after), B19200);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(after.c_cflag & PARENB);
  EXPECT_FALSE(after.c_cflag & CSTOPB);
  // Flow control and the rest stay as they were; output processing and
  // the modem-line rule, which the load itself needed changed, are put back.
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_TRUE(after.c_oflag & OPOST);
  EXPECT_EQ(after.c_cflag & CLOCAL, before.c_cflag & CLOCAL);
  EXPECT_TRUE(after.c_cflag & CRTSCTS);
  EXPECT_TRUE(after.c_cflag & HUPCL);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VSTART], 0x11);
  EXPECT_EQ(after.c_cc[VSTOP], 0x13);
}

// The faults of the port and the streams are rows of the fault matrix
// (loader_fault_test.cpp); this one takes two loaders in turn.
TEST(LoaderHoldTest, HeldPortIsRefusedWhileHeldAndFreeAfter) {
  FakePort port;
  RunningProcess first({HEXPOUR_PATH, "-s", "--device=" + port.path()});
  first.WriteInput("FIRST\r\n");
  // Wait until the first loader has sent its line: it holds the port now.
  // A line goes out as soon as it is read, not when the next one comes.
  ASSERT_EQ(port.WaitForCount(Wire({"FIRST"}).size(), 2000), Wire({"FIRST"}).size());

  ProcessResult second = Load(port, {}, "SECOND\r\n");
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.err, "hexpour: cannot open " + port.path() + ": in use by another program: hexpour (pid " +
                            std::to_string(first.pid()) + ")\n");
  EXPECT_EQ(second.out, "");

  first.WriteInput("MORE\r\n");
  ProcessResult done = first.Wait();
  EXPECT_EQ(done.exit_status, 0);
  EXPECT_EQ(port.Received(), Wire({"FIRST", "MORE"}));

  ProcessResult third = Load(port, {}, "THIRD\r\n");
  EXPECT_EQ(third.exit_status, 0) << third.err;
}

using testing_support::AsNobody;

class LoaderAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::CanActAsNobody()) GTEST_SKIP() << "needs root and setpriv to act as another user";
  }
};

TEST_F(LoaderAccessTest, APortHeldByTheLoaderRefusesProgramsThatDoNotLock) {
  FakePort port;
  ASSERT_EQ(chmod(port.path().c_str(), 0666), 0);
  const std::vector<std::string> open_port = AsNobody({"sh", "-c", "exec 3>" + port.path()});
  RunningProcess loader({HEXPOUR_PATH, "-s", "--device=" + port.path()});
  loader.WriteInput("FIRST\r\n");
  ASSERT_EQ(port.WaitForCount(Wire({"FIRST"}).size(), 2000), Wire({"FIRST"}).size());

  ProcessResult intruder = testing_support::RunProcess(open_port);
  EXPECT_NE(intruder.exit_status, 0);
  EXPECT_NE(intruder.err.find("Device or resource busy"), std::string::npos) << intruder.err;

  loader.CloseInput();
  EXPECT_EQ(loader.Wait().exit_status, 0);
  // The tty stays open here; it must not stay exclusive.
  ProcessResult after = testing_support::RunProcess(open_port);
  EXPECT_EQ(after.exit_status, 0) << after.err;
}

// Exclusive mode refuses an ordinary user's loader at its open, before the
// lock would; another user's programs are hidden from it, so it cannot tell
// a holder from a program that ended and left the mode behind.
TEST_F(LoaderAccessTest, AnotherUsersLoaderIsToldThePortIsInUse) {
  FakePort port;
  ASSERT_EQ(chmod(port.path().c_str(), 0666), 0);
  RunningProcess first({HEXPOUR_PATH, "-s", "--device=" + port.path()});
  first.WriteInput("FIRST\r\n");
  ASSERT_EQ(port.WaitForCount(Wire({"FIRST"}).size(), 2000), Wire({"FIRST"}).size());

  ProcessOptions options;
  options.input = "SECOND\r\n";
  ProcessResult second = RunProcess(AsNobody({HEXPOUR_PATH, "--device=" + port.path()}), options);
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(second.err, "hexpour: cannot open " + port.path() +
                            ": in use by another program, or left in exclusive mode by one that ended (root can "
                            "tell which)\n");
  EXPECT_EQ(second.out, "");

  first.CloseInput();
  EXPECT_EQ(first.Wait().exit_status, 0);
  EXPECT_EQ(port.Received(), Wire({"FIRST"}));
}

TEST_F(LoaderAccessTest, PermissionDeniedSaysHowToGetAccess) {
  FakePort port;
  ASSERT_EQ(chmod(port.path().c_str(), 0660), 0);
  struct stat st;
  ASSERT_EQ(stat(port.path().c_str(), &st), 0);
  const group* owner = getgrgid(st.st_gid);
  ASSERT_NE(owner, nullptr);
  ProcessOptions options;
  options.input = "A\r\n";
  ProcessResult result = RunProcess(AsNobody({HEXPOUR_PATH, "--device=" + port.path()}), options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "hexpour: cannot open " + port.path() +
                            ": permission denied (add yourself to the group that owns it, " + owner->gr_name +
                            ", and log in again)\n");
  EXPECT_EQ(port.Received(), "");

  // A device only its owner may use: no group would help.
  ASSERT_EQ(chmod(port.path().c_str(), 0600), 0);
  result = RunProcess(AsNobody({HEXPOUR_PATH, "--device=" + port.path()}), options);
  EXPECT_EQ(result.err,
            "hexpour: cannot open " + port.path() + ": permission denied (only its owner may open it)\n");
}

}  // namespace
