// From a drop on the front-end's window to bytes on the port: the real
// ShellExecute, ferrolo.bat and hexpour.exe under Wine, COM3 leading to a
// pseudo-terminal on this side.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "expected_wire.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

TEST(FrontendWineTest, DroppedFileWithBlanksAndAmpersandIsLoadedOnCom3) {
  FakePort port;
  WineComPort com3(3, port.path());
  char dir_template[] = "/tmp/ferrolo e2e & R(D)-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/my app.hex";
  const std::string hex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
  std::ofstream(file, std::ios::binary) << hex;
  const std::string wire = WireOfInput(hex, 1, true);

  ProcessOptions options;
  options.env.emplace_back("FERROLO_E2E_FILE", WindowsPath(file));
  options.env.emplace_back("FERROLO_E2E_PORT", "COM3");
  ProcessResult run = RunUnderWine(
      {std::string(WINDOWS_BIN_DIR) + "/ferrolo_window_test.exe", "--gtest_filter=FerroloWindowTest.EndToEndDownload"},
      options);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  // The script and the loader run on after the window's click returned.
  EXPECT_EQ(port.WaitFor(wire.size(), 30000), wire);
  termios settings = port.Settings();
  EXPECT_EQ(cfgetospeed(&settings), B19200);

  std::remove(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
