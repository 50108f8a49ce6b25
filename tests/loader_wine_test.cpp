// The Windows hexpour.exe under Wine, a COM port of the prefix leading to a
// pseudo-terminal. Each test links a COM number of its own, so they run side
// by side.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "command_line_rows.h"
#include "expected_wire.h"
#include "hex_load.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

const std::string kHexFile =
    ":020000040000FA\r\n"
    ":10000000214601360121470136007EFE09D2190141\r\n"
    ":100010002146017E17C20001FF5F16002148011929\r\n"
    ":00000001FF\r\n";

std::string ExpectedWire(int pad_repeat, bool run) {
  return WireOfInput(kHexFile, pad_repeat, run);
}

class LoaderWineTest : public ::testing::Test {
 protected:
  FakePort port;
};

TEST_F(LoaderWineTest, LoadsHexFileThroughCom2AndSetsTheLine) {
  WineComPort com2{2, port.path()};
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS;
  port.SetSettings(before);

  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "-c2", "-r"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, true));
  EXPECT_EQ(result.out, "\r<\r^\r>\rv\rdone\x07");

  termios after = port.Settings();
  EXPECT_EQ(cfgetospeed(&after), B19200);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(after.c_cflag & (PARENB | CSTOPB));
  EXPECT_TRUE(after.c_cflag & CRTSCTS);
  EXPECT_FALSE(after.c_oflag & OPOST);
}

// A device that keeps falling behind (its pseudo-terminal full): the port's
// writes end at their short time-outs with part of their bytes taken, over
// and over. Every byte still arrives once and in order, and every record's
// step shows before "done".
TEST_F(LoaderWineTest, FullDeviceTakesPartWritesAndLosesNoByte) {
  WineComPort com61{61, port.path()};
  port.PaceAt(8000);  // faster than a line; unpaced, the load soon goes at the device's pace
  ProcessOptions options;
  options.input = MakeLoad(900);  // 47 KB of wire bytes, more than the pseudo-terminal holds
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "-s", "--unpaced", "--device=COM61"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string received = port.Received();
  const std::string wire = WireOfInput(options.input, 1, false);
  EXPECT_EQ(received.size(), wire.size());
  EXPECT_TRUE(received == wire) << "the bytes differ from " << std::mismatch(wire.begin(), wire.end(), received.begin(), received.end()).first - wire.begin();
  std::string steps;
  for (std::size_t i = 0; i < 900; ++i) steps += std::string("\r") + "<^>v"[i % 4];
  EXPECT_EQ(result.out, steps + "\rdone");
}

TEST_F(LoaderWineTest, MissingPortIsReported) {
  WineComPort com13{13, port.path()};  // the one port there is
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "--device=COM47"}, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "hexpour: cannot open COM47: no such port\r\n");
  EXPECT_EQ(port.Received(), "");
}

TEST_F(LoaderWineTest, PortNamesAboveNineKnowNoCase) {
  WineComPort com10{10, port.path()};
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "-s", "--device=com10"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, false));
}

TEST_F(LoaderWineTest, CheckSendsASoundPipedFileFromItsSpoolAndRefusesACutOne) {
  WineComPort com11{11, port.path()};
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult sound = RunUnderWine({HEXPOUR_EXE, "--check", "-s", "--device=COM11"}, options);
  EXPECT_EQ(sound.exit_status, 0) << sound.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, false));

  options.input = kHexFile.substr(0, kHexFile.size() - 13);  // the end record is gone
  ProcessResult cut = RunUnderWine({HEXPOUR_EXE, "--check", "-s", "--device=COM11"}, options);
  EXPECT_EQ(cut.exit_status, 4);
  EXPECT_EQ(cut.err,
            "hexpour: line 3: the last record, and no end record (type 01) follows: the file may be cut short; if it "
            "is whole, send it with --no-end-record, or give it an end record: srec_cat IN -intel -o OUT -intel\r\n");
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(port.Received(), ExpectedWire(1, false)) << "nothing more was sent";
}

// Greek, Japanese and Thai: no ANSI code page holds all three.
const std::string kBeyondTheCodePage = "\xCE\x94\xCE\xA3-\xE6\x97\xA5\xE6\x9C\xAC-\xE0\xB8\x81";

TEST_F(LoaderWineTest, CheckSpoolsInATemporaryFolderNamedOutsideTheCodePage) {
  WineComPort com15{15, port.path()};
  char dir_template[] = "/tmp/hexpour-wine-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string temp = std::string(dir_template) + "/tmp-" + kBeyondTheCodePage;
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  ProcessOptions options;
  options.input = kHexFile;
  // Wine takes TMP and TEMP from the prefix's registry, not from this side's
  // environment: a command interpreter sets them for the loader, from its
  // command line, which Wine reads as UTF-8 (and passes on with its quotes
  // escaped, so the loader's path goes unquoted).
  const std::string folder = WindowsPath(temp);
  ProcessResult result = RunUnderWine(
      {"cmd", "/c",
       "set TMP=" + folder + "&& set TEMP=" + folder + "&& " + WindowsPath(HEXPOUR_EXE) + " --check -s --device=COM15"},
      options);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, false));
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the copy is deleted with its handle";
  std::filesystem::remove_all(dir_template);
}

TEST_F(LoaderWineTest, CheckNamesARedirectedFileAndReadsItAgainForTheLoad) {
  WineComPort com14{14, port.path()};
  char dir_template[] = "/tmp/hexpour-wine-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::string bad = kHexFile;
  bad[bad.find(":10") + 12] = bad[bad.find(":10") + 12] == '0' ? '1' : '0';
  std::ofstream(dir + "/good.hex", std::ios::binary) << kHexFile;
  std::ofstream(dir + "/bad.hex", std::ios::binary) << bad;
  std::ofstream(dir + "/load.bat", std::ios::binary)
      << "@cd /d \"" << WindowsPath(dir) << "\"\r\n"
      << "@\"" << WindowsPath(HEXPOUR_EXE) << "\" --check -s --device=COM14 < bad.hex\r\n"
      << "@echo status %errorlevel%\r\n"
      << "@\"" << WindowsPath(HEXPOUR_EXE) << "\" --check -s --device=COM14 < good.hex\r\n";
  ProcessResult result = RunUnderWine({"cmd", "/c", WindowsPath(dir) + "\\load.bat"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("status 4"), std::string::npos) << result.out;
  EXPECT_EQ(result.err.rfind("hexpour: bad.hex line 2: checksum is ", 0), 0u) << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, false));
  for (const char* file : {"/good.hex", "/bad.hex", "/load.bat"}) std::remove((dir + file).c_str());
  std::remove(dir.c_str());
}

TEST_F(LoaderWineTest, SplitsTheRawCommandLineByItsOwnRule) {
  // A batch file hands the loader this command line exactly as written. The C
  // runtime would read "-c""3" as -c"3 and "/d\" as /d" and select nothing;
  // the loader drops every quote and keeps backslashes, so it takes COM5 and
  // the double delay. The control byte 0x01 separates like a blank.
  WineComPort com5{5, port.path()};
  char dir_template[] = "/tmp/hexpour-wine-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::ofstream(dir + "/app.hex", std::ios::binary) << kHexFile;
  std::ofstream(dir + "/load.bat", std::ios::binary)
      << "@\"" << WindowsPath(HEXPOUR_EXE) << "\" \"-c\"\"5\"\x01-s \"-d\" < \"" << WindowsPath(dir)
      << "\\app.hex\"\r\n";
  ProcessResult result = RunUnderWine({"cmd", "/c", WindowsPath(dir) + "\\load.bat"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(2, false));
  EXPECT_EQ(result.out.find('\x07'), std::string::npos);
  std::remove((dir + "/app.hex").c_str());
  std::remove((dir + "/load.bat").c_str());
  std::remove(dir.c_str());
}

const std::vector<std::string> kRowLines = {":0400000001020304F2", ":00000001FF"};

// The command-line table of the native build. Row i runs on COM(120 + i), so
// the rows, each a test of its own, run side by side, in numbers no other
// test links (the table grew into the several ports' COM33 to COM40 once).
class CommandLineWineTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  FakePort port;
  const int number = 120 + static_cast<int>(GetParam());
  WineComPort com{number, port.path()};
};

TEST_P(CommandLineWineTest, RefusesBeforeAnyPortIsTouchedOrLoads) {
  ASSERT_LT(GetParam(), 80u) << "the rows' COM numbers would reach 200, where other tests may link theirs";
  const CommandLineRow c = CommandLineRows().at(GetParam());
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), HEXPOUR_EXE);
  args.push_back("--device=COM" + std::to_string(number));
  ProcessOptions options;
  options.input = kRowLines[0] + "\r\n" + kRowLines[1] + "\r\n";
  ProcessResult result = RunUnderWine(args, options);
  EXPECT_EQ(result.exit_status, c.status) << result.err;
  EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + "\r\n");
  if (c.out == "*") {
    EXPECT_NE(result.out.find("done"), std::string::npos) << result.out;
  } else {
    std::string out = c.out;
    if (out.size() > 5 && out.compare(out.size() - 5, 5, "{end}") == 0) out.replace(out.size() - 5, 5, "\r\n");
    EXPECT_EQ(result.out, out);
  }
  EXPECT_EQ(port.Received(), c.pad < 0 ? "" : WireWithPad(kRowLines, c.pad));
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineWineTest, ::testing::Range(std::size_t{0}, CommandLineRows().size()),
                         [](const auto& info) { return std::string(CommandLineRows().at(info.param).name); });

TEST_F(LoaderWineTest, APortNameGivenWithoutDeviceIsRefused) {
  WineComPort com8{8, port.path()};
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "com8", "-s"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "hexpour: com8 names a device: name the port as --device=com8, and give the file on standard input: "
            "hexpour --device=com8 < app.hex\r\n");
  EXPECT_EQ(port.Received(), "");
}

// Standard input a terminal, which Wine gives the program as its console:
// the loader says first that it reads it; a file named as an argument, which
// is not the input, is refused.
TEST_F(LoaderWineTest, ReadingTheConsoleIsAnnouncedAndAFileArgumentRefused) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  char dir[] = "/tmp/hexpour-wine-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/app.hex";
  std::ofstream(file) << kHexFile;
  ProcessOptions options;
  options.stdin_path = name;
  // A port that is missing ends the run right after the notice, before any read.
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "--device=COM47"}, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "hexpour: reading the records from the console; end them with Ctrl+Z then Enter. A file is "
                        "given on standard input: hexpour -c3 < app.hex\r\nhexpour: cannot open COM47: no such port\r\n");
  result = RunUnderWine({HEXPOUR_EXE, WindowsPath(file), "--device=COM47"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "hexpour: " + WindowsPath(file) + " is a file: the loader sends the file given on standard "
                        "input: hexpour -c3 < " + WindowsPath(file) + " (or --device=NAME for the port)\r\n");
  // The very file on standard input (a launch script that passes the path
  // too) is told apart on Windows by its file identity, which Wine does not
  // give for a standard input it inherited from Linux: tried natively only.
  close(master);
  close(slave);
  std::remove(file.c_str());
  rmdir(dir);
}

// A prefix of its own that declares COM5 the way Wine users add ports
// (HKLM\\Software\\Wine\\Ports), so that Wine's device manager enters it in the
// system's map when it starts. A bare link in dosdevices opens but is listed
// nowhere. The prefix shares the project prefix's drive C and registry.
class PortListWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string shared = WinePrefix();
    char dir[] = "/tmp/hexpour-wine-ports-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    prefix_ = dir;
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
      ASSERT_EQ(std::system(("cp '" + shared + "/" + file + "' '" + prefix_ + "/'").c_str()), 0) << file;
    ASSERT_EQ(std::system(("mkdir '" + prefix_ + "/dosdevices' && ln -s '" + shared + "/drive_c' '" +
                           prefix_ + "/dosdevices/c:' && ln -s / '" + prefix_ + "/dosdevices/z:'")
                              .c_str()),
              0);
    std::ofstream(prefix_ + "/system.reg", std::ios::app)
        << "\n[Software\\\\Wine\\\\Ports] 1766000000\n\"COM5\"=\"" << port.path() << "\"\n";
    const char* old = std::getenv("WINEPREFIX");
    if (old) saved_prefix_ = old;
    had_prefix_ = old != nullptr;
    setenv("WINEPREFIX", prefix_.c_str(), 1);
  }
  void TearDown() override {
    RunProcess({"wineserver", "-k"});
    // This Wine keeps its server's folder in /tmp under a name that the
    // prefix's file "wineserver" gives; it goes with the prefix.
    std::string server_dir;
    std::ifstream(prefix_ + "/wineserver") >> server_dir;
    if (server_dir.rfind("wine-", 0) == 0 && server_dir.find('/') == std::string::npos)
      std::filesystem::remove_all("/tmp/" + server_dir);
    if (had_prefix_)
      setenv("WINEPREFIX", saved_prefix_.c_str(), 1);
    else
      unsetenv("WINEPREFIX");
    std::filesystem::remove_all(prefix_);
  }

  FakePort port;

 private:
  std::string prefix_, saved_prefix_;
  bool had_prefix_ = false;
};

TEST_F(PortListWineTest, ListsTheDeclaredPortWhichThenLoads) {
  ProcessResult list = RunUnderWine({HEXPOUR_EXE, "--list"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  // One CR LF line per port; COM5's names Wine's device for it.
  std::size_t start = list.out.rfind("COM5 ", 0) == 0 ? 0 : list.out.find("\nCOM5 ");
  ASSERT_NE(start, std::string::npos) << list.out;
  if (start > 0) ++start;
  const std::string line = list.out.substr(start, list.out.find('\n', start) + 1 - start);
  EXPECT_NE(line.find("on-board UART (\\Device\\Serial4)\r\n"), std::string::npos) << line;
  EXPECT_EQ(port.Received(), "");

  // The name listed is the name that loads.
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult load = RunUnderWine({HEXPOUR_EXE, "-s", "--device=COM5"}, options);
  EXPECT_EQ(load.exit_status, 0) << load.err;
  EXPECT_EQ(port.Received(), ExpectedWire(1, false));
}

}  // namespace
