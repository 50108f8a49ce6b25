// The launch script's start and stop on POSIX systems, with real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launch_posix.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder, removed afterwards, whose name holds spaces, so a path
// split at a space anywhere would fail the test. Script() writes a shell script there, and Read()
// fetches what a run left behind.
class LaunchPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/launch posix XXXXXX";
    folder_ = mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path Script(const std::string& body, mode_t mode = 0755) {
    // The name is fixed, so a second call in one test overwrites the first script and resets its
    // mode.
    const fs::path script = folder_ / "ferrolo.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    chmod(script.c_str(), mode);
    return script;
  }
  std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder_;
};

TEST_F(LaunchPosixTest, ScriptProblemSaysWhyAScriptCannotBeStarted) {
  EXPECT_EQ(frontend::ScriptProblem((folder_ / "ferrolo.sh").string()), "not found");
  EXPECT_EQ(frontend::ScriptProblem(folder_.string()), "not found");  // a folder is no script
  EXPECT_EQ(frontend::ScriptProblem(Script("", 0644).string()), "not executable");
  EXPECT_EQ(frontend::ScriptProblem(Script("").string()), "");
}

TEST_F(LaunchPosixTest, TheChildRunsTheScriptInItsFolderWithTheBytesAndLeadsItsOwnGroup) {
  const fs::path script = Script("pwd > out\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> out\n"
                                 "ps -o pgid= -p $$ | tr -d ' ' >> out\n");
  const std::string name = "caf\xE9 \"q\" $HOME.hex";  // not valid UTF-8, and no shell reads it
  frontend::ScriptCommand command(folder_.string() + "/", {script.string(), name, "-r"});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    command.ExecInChild();
    // Reached only if the exec returns; _exit keeps the forked copy from going on as a second test
    // runner, and 127 fails the status check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The group id equals the child's pid only if the child leads its own group. For pid 4321 the
  // last line ends in "|-r|4321".
  EXPECT_EQ(Read(folder_ / "out"), folder_.string() + "\n" + name + "|-r|" + std::to_string(child) + "\n");
}

TEST_F(LaunchPosixTest, SignalGroupReachesWhatTheScriptStarted) {
  const fs::path script = Script("sleep 600 &\necho $! > child\nwait\n");
  frontend::ScriptCommand command(folder_.string(), {script.string()});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    command.ExecInChild();
    _exit(127);
  }
  pid_t grandchild = 0;
  // Polls for up to 5 s (500 times 10 ms); a missing or still empty file leaves the pid at 0.
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    usleep(10000);
    std::ifstream(folder_ / "child") >> grandchild;
  }
  ASSERT_GT(grandchild, 0);
  frontend::SignalGroup(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Gone, or only waiting for whoever took it over to collect it.
  auto ended = [&] {
    // Signal 0 only tests existence, and a zombie still passes it, hence the look at its state.
    if (kill(grandchild, 0) != 0) return true;
    const std::string stat = Read("/proc/" + std::to_string(grandchild) + "/stat");
    // The state follows the parenthesised name, as in "77 (sleep) Z"; searching from the end copes
    // with a ")" inside the name.
    const std::size_t after_name = stat.rfind(')');
    return after_name != std::string::npos && stat.compare(after_name, 3, ") Z") == 0;
  };
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = ended();
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "pid " << grandchild;
  frontend::SignalGroup(0, SIGTERM);  // no process: nothing, not every process of ours
}

}  // namespace
