// From a drop on the front-end's window to bytes on the port: the real
// ShellExecute, ferrolo.bat and hexpour.exe under Wine, a COM port of the
// prefix leading to a pseudo-terminal on this side (each test its own).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "expected_wire.h"
#include "hex_load.h"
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

// A stop from the window, with the loader well into a load far larger than
// the pseudo-terminal holds. Once the window says "stopped" the board gets
// no more than what the pseudo-terminal's reader side already holds (its
// 4 KB line buffer, which no flush of the writer's side reaches) and a line.
struct StopCase {
  const char* name;
  // How fast the board takes bytes. Wine's COM port over a pseudo-terminal
  // tells no queue, so the loader keeps to the line's model: a board slower
  // than the line (a slow clock, a flow control holding it off) lets the
  // system gather what it has not taken yet, which a loader ended from
  // outside leaves to reach the board.
  std::size_t board_bytes_per_second;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class FrontendWineStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(FrontendWineStopTest, AStopFromTheWindowLeavesTheBoardNoMoreThanTheLineHolds) {
  FakePort port;
  WineComPort com9(9, port.path());
  port.PaceAt(GetParam().board_bytes_per_second);
  char dir_template[] = "/tmp/ferrolo stop XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/app.hex", stop_now = dir + "/stop now", stopped = dir + "/stopped";
  const std::string hex = MakeLoad(3000) + ":00000001FF\r\n";  // about 165 KB on the wire
  ASSERT_NO_FATAL_FAILURE(WriteInputFile(file, hex));
  const std::string wire = WireOfInput(hex, 1, false);

  ProcessOptions options;
  options.env = {{"FERROLO_E2E_FILE", WindowsPath(file)},
                 {"FERROLO_E2E_PORT", "COM9"},
                 {"FERROLO_E2E_STOP_NOW", WindowsPath(stop_now)},
                 {"FERROLO_E2E_STOPPED", WindowsPath(stopped)}};
  ProcessResult run;
  std::thread window([&] {
    run = RunUnderWine({std::string(WINDOWS_BIN_DIR) + "/ferrolo_window_test.exe",
                        "--gtest_filter=FerroloWindowTest.EndToEndStop"},
                       options);
  });
  // Well under way: a board slower than the line has left the system
  // several KB by now.
  const bool under_way = port.WaitForCount(8000, 30000) >= 8000;
  std::ofstream(stop_now).close();
  std::size_t at_stopped = 0;
  bool told = false;
  for (int waited = 0; waited < 20000 && !told; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    at_stopped = port.ByteCount();
    told = access(stopped.c_str(), F_OK) == 0;
  }
  window.join();
  ASSERT_TRUE(under_way) << port.ByteCount() << " bytes came\n" << run.out << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  ASSERT_TRUE(told) << "the window never said stopped\n" << run.out;
  const std::string got = port.Received(1500);
  const std::size_t took = run.out.find("the stop took");
  std::printf("at stopped %zu bytes, in the end %zu: %zu after the stop (%s)\n", at_stopped, got.size(),
              got.size() - at_stopped,
              took == std::string::npos ? "" : run.out.substr(took, run.out.find('\n', took) - took).c_str());
  // The reader side's line buffer, and a line's time at 19200 baud (a
  // record's line and its pad, 53 bytes, take 28 ms) for the count's own lag.
  constexpr std::size_t kReaderSideHolds = 4096, kALine = 64;
  EXPECT_LE(got.size(), at_stopped + kReaderSideHolds + kALine)
      << "the board went on getting bytes after stopped";
  EXPECT_LT(got.size(), wire.size());
  EXPECT_EQ(wire.compare(0, got.size(), got), 0) << "the bytes before the stop differ from the load";
  EXPECT_EQ(WineProgramsRunning().find("hexpour"), std::string::npos) << WineProgramsRunning();

  for (const std::string& name : {file, stop_now, stopped}) std::remove(name.c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Boards, FrontendWineStopTest,
                         ::testing::Values(StopCase{"AtTheLinesRate", 1920},  // 19200 baud
                                           StopCase{"AtHalfTheLinesRate", 960}),
                         RowName());

}  // namespace
