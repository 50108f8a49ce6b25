// The machine's console is never loaded unless its path is named: the loader
// run in a mount namespace of its own where /dev/ttyS0 is a pseudo-terminal
// and the kernel's console list says what the test wants, so that no trial
// can reach this machine's real /dev/ttyS0 (its console here).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expected_wire.h"
#include "hex_load.h"
#include "loader_run.h"

namespace {

using namespace testing_support;

class ConsolePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    char dir[] = "/tmp/console-port-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(dir_ + "/board");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // The loader with these words, in a namespace where /dev/ttyS0 is `board`'s device
  // and the consoles are `consoles` (console/active and /proc/consoles).
  ProcessResult RunWithConsoles(FakePort& board, const std::string& consoles, std::vector<std::string> words, const std::string& input) {
    std::ofstream(dir_ + "/active") << consoles << "\n";
    std::ofstream(dir_ + "/proc-consoles") << (consoles.empty() ? "" : consoles + "  -W- (EC p a)  4:64") << "\n";
    // The device is bound to a file first: /dev is covered next.
    const std::string script =
        "set -e; mount --bind '" + board.path() + "' '" + dir_ + "/board'; mount -t tmpfs none /dev; "
        "mknod -m 666 /dev/null c 1 3; touch /dev/ttyS0; mount --bind '" + dir_ + "/board' /dev/ttyS0; "
        "if [ -e /sys/class/tty/console/active ]; then mount --bind '" + dir_ + "/active' "
        "/sys/class/tty/console/active; fi; mount --bind '" + dir_ + "/proc-consoles' /proc/consoles; "
        "exec \"$@\"";
    std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"};
    for (const std::string& word : LoaderCommand(std::move(words))) argv.push_back(word);
    ProcessOptions options;
    options.input = input;
    return RunProcess(argv, options);
  }

  std::string dir_;
};

TEST_F(ConsolePortTest, TheConsoleIsLoadedOnlyWhenItsPathIsNamed) {
  const std::string hex = MakeLoad(3);
  struct Case {
    const char* name;
    const char* consoles;
    std::vector<std::string> words;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"DefaultPort", "tty0 ttyS0", {}, false},
      {"ComOption", "ttyS0", {"-c1", "-s"}, false},
      {"ComNamedAsDevice", "ttyS0", {"--device=COM1"}, false},
      {"PathNamed", "ttyS0", {"--device=/dev/ttyS0"}, true},
      {"DefaultPortOfAMachineWhoseConsoleIsElsewhere", "tty0", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort board;
    const ProcessResult result = RunWithConsoles(board, c.consoles, c.words, hex);
    if (result.exit_status != 0 && result.err.find("unshare") != std::string::npos)
      GTEST_SKIP() << "no mount namespace here: " << result.err;
    if (c.loads) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(board.WaitFor(WireOfInput(hex).size(), 5000), WireOfInput(hex));
    } else {
      EXPECT_EQ(result.exit_status, 2) << result.err;
      EXPECT_NE(result.err.find("console"), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("--device=/dev/ttyS0"), std::string::npos) << result.err;
      EXPECT_EQ(board.Received(), "");
    }
  }
}

}  // namespace
