// keytap's window typed into under Wine, a COM port of the prefix (each case
// its own) leading to a pseudo-terminal here, where every byte is checked.
// The typing tests of keytap_window_test.exe type into the port
// KEYTAP_TYPING_PORT names.
#include <gtest/gtest.h>

#include <string>

#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

struct TypingCase {
  const char* test;   // the window test that types
  std::string bytes;  // what must arrive on the port
  int com;            // the COM port the test types to
  friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.test; }
};

class KeytapWineTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(KeytapWineTest, SendsExactlyTheTypedBytesAt19200N81) {
  FakePort port;
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS;
  port.SetSettings(before);
  WineComPort com(GetParam().com, port.path());

  ProcessOptions options;
  options.env.emplace_back("KEYTAP_TYPING_PORT", "COM" + std::to_string(GetParam().com));
  ProcessResult run = RunUnderWine({std::string(WINDOWS_BIN_DIR) + "/keytap_window_test.exe",
                                    std::string("--gtest_filter=KeytapTypingTest.") + GetParam().test},
                                   options);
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
                         ::testing::Values(TypingCase{"TypesAThenB", "AB", 17},
                                           TypingCase{"SendsEnterEscapeBackspaceAndCtrlA", "\r\x1b\x08\x01", 18},
                                           TypingCase{"TabAndArrowsSendNothing", "x", 19},
                                           TypingCase{"TypesOnTheNamedPort", "Q", 20}),
                         [](const auto& info) { return std::string(info.param.test); });

}  // namespace
