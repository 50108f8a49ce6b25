// The station's listing on POSIX: a glob over a folder of links to
// pseudo-terminals, which the test makes appear and go as boards do.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "port_watch.h"
#include "pty_harness.h"

namespace {

using testing_support::FakePort;

class PortFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/port-watch-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Link(const std::string& name, const std::string& target) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    return path;
  }
  std::string dir_;
};

TEST_F(PortFolder, ListsLinksThatLeadToATerminalInNumberOrder) {
  FakePort two, ten, other;
  const std::string board2 = Link("board2", two.path());
  const std::string board10 = Link("board10", ten.path());
  Link("other1", other.path());  // outside the pattern
  Link("board3", dir_ + "/no-such-device");  // a link to nothing
  std::ofstream(dir_ + "/board4") << "a file, no device";
  Link("board5", "/dev/null");  // a character device, as a test's stand-in may be
  EXPECT_EQ(serial::MatchingPorts(dir_ + "/board*"), (std::vector<std::string>{board2, dir_ + "/board5", board10}));
  EXPECT_TRUE(serial::MatchingPorts(dir_ + "/none*").empty());
}

// A board unplugged: its link removed, or the terminal behind it gone.
TEST_F(PortFolder, PortsThatGoAreNoLongerListed) {
  auto first = std::make_unique<FakePort>();
  FakePort second;
  const std::string a = Link("board-a", first->path());
  const std::string b = Link("board-b", second.path());
  EXPECT_EQ(serial::MatchingPorts(dir_ + "/board-*"), (std::vector<std::string>{a, b}));
  first.reset();  // the master closed: the terminal's node goes
  EXPECT_EQ(serial::MatchingPorts(dir_ + "/board-*"), (std::vector<std::string>{b}));
  ASSERT_EQ(unlink(b.c_str()), 0);
  EXPECT_TRUE(serial::MatchingPorts(dir_ + "/board-*").empty());
  EXPECT_FALSE(serial::PortPresent(b));
  EXPECT_TRUE(serial::PortPresent(second.path()));
  // A file is there, though it is no port: a wait for it would wait in vain.
  std::ofstream(dir_ + "/file") << "no device";
  EXPECT_TRUE(serial::PortPresent(dir_ + "/file"));
}

}  // namespace
