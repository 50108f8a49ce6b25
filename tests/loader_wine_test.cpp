// The Windows hexpour.exe under Wine, its COM3 leading to a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "expected_wire.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

const std::string kHexFile =
    ":020000040000FA\r\n"
    ":10000000214601360121470136007EFE09D2190140\r\n"
    ":100010002146017E17C20001FF5F16002148011928\r\n"
    ":00000001FF\r\n";

std::string ExpectedWire(int pad_repeat, bool run) {
  return WireOfInput(kHexFile, pad_repeat, run);
}

class LoaderWineTest : public ::testing::Test {
 protected:
  FakePort port;
  WineComPort com3{3, port.path()};
};

TEST_F(LoaderWineTest, LoadsHexFileThroughCom3AndSetsTheLine) {
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS;
  port.SetSettings(before);

  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "-c3", "-r"}, options);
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

TEST_F(LoaderWineTest, MissingPortIsReported) {
  ProcessOptions options;
  options.input = kHexFile;
  ProcessResult result = RunUnderWine({HEXPOUR_EXE, "--device=COM47"}, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "hexpour: cannot open COM47: no such port\r\n");
  EXPECT_EQ(port.Received(), "");
}

TEST_F(LoaderWineTest, SplitsTheRawCommandLineByItsOwnRule) {
  // A batch file hands the loader this command line exactly as written. The C
  // runtime would read "-c""3" as -c"3 and "/d\" as /d" and select nothing;
  // the loader drops every quote and keeps backslashes, so it takes COM3 and
  // the double delay. The control byte 0x01 separates like a blank.
  char dir_template[] = "/tmp/hexpour-wine-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::ofstream(dir + "/app.hex", std::ios::binary) << kHexFile;
  std::ofstream(dir + "/load.bat", std::ios::binary)
      << "@\"" << WindowsPath(HEXPOUR_EXE) << "\" \"-c\"\"3\"\x01-s \"-d\" < \"" << WindowsPath(dir)
      << "\\app.hex\"\r\n";
  ProcessResult result = RunUnderWine({"cmd", "/c", WindowsPath(dir) + "\\load.bat"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(port.Received(), ExpectedWire(2, false));
  EXPECT_EQ(result.out.find('\x07'), std::string::npos);
  std::remove((dir + "/app.hex").c_str());
  std::remove((dir + "/load.bat").c_str());
  std::remove(dir.c_str());
}

}  // namespace
