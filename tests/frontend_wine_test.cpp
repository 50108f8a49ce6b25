// From a drop on the front-end's window to bytes on the port: the real
// ShellExecute, ferrolo.bat and hexpour.exe under Wine, a COM port of the
// prefix leading to a pseudo-terminal on this side (each test its own).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "expected_wire.h"
#include "param_names.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

struct DropCase {
  const char* name;
  const char* dir_template;  // mkdtemp's
  const char* file;
  int com;  // the port picked in the window's list
  friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

class FrontendWineTest : public ::testing::TestWithParam<DropCase> {};

// The file the window is given: a short write (a full disk) would reach the
// port as nothing, which looks like a load that never started.
void WriteInputFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// What the port got once the script and the loader had their time, and, when
// it is not the load, where the launch stopped: what the window's test
// printed, where the COM link leads and which Windows programs still run (a
// script that waits for a key after a failed load, a loader still going).
void ExpectLoadArrived(FakePort& port, const WineComPort& com, const ProcessResult& window_run,
                       const std::string& wire) {
  const std::string got = port.WaitFor(wire.size(), 30000);
  EXPECT_EQ(got, wire) << "the port " << port.path() << "; its COM link leads to " << com.Target()
                       << "\nstill running in the prefix:\n"
                       << WineProgramsRunning() << "the window's test printed:\n"
                       << window_run.out << window_run.err;
}

TEST_P(FrontendWineTest, DroppedFileIsLoadedOnThePortPicked) {
  FakePort port;
  WineComPort com(GetParam().com, port.path());
  std::string dir_template = GetParam().dir_template;
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/" + GetParam().file;
  const std::string hex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
  ASSERT_NO_FATAL_FAILURE(WriteInputFile(file, hex));
  const std::string wire = WireOfInput(hex, 1, true);

  ProcessOptions options;
  // Wine reads this side's environment in the locale's encoding.
  options.env = {{"LC_ALL", "C.UTF-8"},
                 {"FERROLO_E2E_FILE", WindowsPath(file)},
                 {"FERROLO_E2E_PORT", "COM" + std::to_string(GetParam().com)}};
  ProcessResult run = RunUnderWine(
      {std::string(WINDOWS_BIN_DIR) + "/ferrolo_window_test.exe", "--gtest_filter=FerroloWindowTest.EndToEndDownload"},
      options);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  // The script and the loader run on after the window's click returned.
  ExpectLoadArrived(port, com, run, wire);
  termios settings = port.Settings();
  EXPECT_EQ(cfgetospeed(&settings), B19200);

  std::remove(file.c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Names, FrontendWineTest,
    ::testing::Values(DropCase{"BlanksAndAmpersand", "/tmp/ferrolo e2e & R(D)-XXXXXX", "my app.hex", 6},
                      // Greek, Japanese and Thai: no ANSI code page holds all three.
                      DropCase{"BeyondTheCodePage",
                               "/tmp/ferrolo e2e \xCE\x94\xCE\xA3 \xE6\x97\xA5\xE6\x9C\xAC-XXXXXX",
                               "caf\xC3\xA9-\xE0\xB8\x81.hex", 7}),
    RowName());

// ferrolo.exe --device=COM12: the word reaches the loader through
// ferrolo.bat, which the command interpreter splits at "=" unless quoted.
TEST(FrontendWineTest, ANamedPortAboveComNineIsLoadedThroughTheScript) {
  FakePort port;
  WineComPort com12(12, port.path());
  char dir_template[] = "/tmp/ferrolo com12 XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/app.hex";
  const std::string hex = ":0100000041BE\r\n:00000001FF\r\n";
  ASSERT_NO_FATAL_FAILURE(WriteInputFile(file, hex));

  ProcessOptions options;
  options.env.emplace_back("FERROLO_E2E_FILE", WindowsPath(file));
  ProcessResult run = RunUnderWine({std::string(WINDOWS_BIN_DIR) + "/ferrolo_window_test.exe",
                                    "--gtest_filter=FerroloNamedPortTest.EndToEndDownload"},
                                   options);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  ExpectLoadArrived(port, com12, run, WireOfInput(hex, 1, true));

  std::remove(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
