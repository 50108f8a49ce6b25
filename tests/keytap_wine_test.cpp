// keytap's window typed into under Wine, the prefix's COM4 leading to a
// pseudo-terminal here, where every byte is checked.
#include <gtest/gtest.h>

#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

struct TypingCase {
  const char* test;   // the window test that types
  std::string bytes;  // what must arrive on the port
  int com = 4;        // the COM port the test types to
  friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.test; }
};

class KeytapWineTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(KeytapWineTest, SendsExactlyTheTypedBytesAt19200N81) {
  FakePort port;
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS;
  port.SetSettings(before);
  WineComPort com(GetParam().com, port.path());

  ProcessResult run =
      RunUnderWine({std::string(WINDOWS_BIN_DIR) + "/keytap_window_test.exe",
                    "--gtest_also_run_disabled_tests", std::string("--gtest_filter=*") + GetParam().test});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  EXPECT_EQ(port.Received(300), GetParam().bytes);

  termios after = port.Settings();
  EXPECT_EQ(cfgetospeed(&after), B19200);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(after.c_cflag & (PARENB | CSTOPB));
  EXPECT_TRUE(after.c_cflag & CRTSCTS);
}

INSTANTIATE_TEST_SUITE_P(Typing, KeytapWineTest,
                         ::testing::Values(TypingCase{"DISABLED_TypesAThenB", "AB"},
                                           TypingCase{"DISABLED_SendsEnterEscapeBackspaceAndCtrlA",
                                                      "\r\x1b\x08\x01"},
                                           TypingCase{"DISABLED_TabAndArrowsSendNothing", "x"},
                                           // keytap.exe --device=COM12: above the list's nine.
                                           TypingCase{"DISABLED_TypesOnTheNamedPort", "Q", 12}),
                         [](const auto& info) { return std::string(info.param.test).substr(9); });

}  // namespace
