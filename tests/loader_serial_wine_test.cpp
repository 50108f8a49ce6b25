// --serial in the Windows hexpour.exe under Wine (COM70 to COM74, which no
// other Wine test uses; each case links its own): each board its own number, the state file written
// and replaced through the Windows calls, two loaders kept apart by its lock.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;


// The field the tests number, 2 bytes at 0x0004, lies inside the first record, where this file
// holds 01 21.
const std::string kHexFile =
    ":10000000214601360121470136007EFE09D2190141\r\n"
    ":100010002146017E17C20001FF5F16002148011929\r\n"
    ":00000001FF\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The field at 0x0004 (2 bytes, lowest first) in what a board received.
long NumberOnWire(const std::string& wire) {
  // The colon, count, address and type take 9 characters and the four data bytes before the field
  // 8, so its digits are characters 17 to 20. A shorter wire gives -1, which no expected number
  // matches.
  if (wire.size() < 9 + 8 + 4) return -1;
  // Wire digits 2C01 give 0x01 * 256 + 0x2C = 300.
  return std::stol(wire.substr(19, 2), nullptr, 16) * 256 + std::stol(wire.substr(17, 2), nullptr, 16);
}

class SerialWine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name over the X's, so this must be a writable array.
    char dir[] = "/tmp/hexpour-serial-wine-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // COM`first` on, `count` of them, each to a pseudo-terminal of its own.
  void LinkPorts(int first, int count) {
    // Com(i) names the port of ports_[i] only while this is called once in a test: a second call
    // would move the base but append the ports.
    first_com_ = first;
    for (int i = 0; i < count; ++i) {
      ports_.push_back(std::make_unique<FakePort>());
      const std::string link = WinePrefix() + "/dosdevices/com" + std::to_string(first + i);
      // symlink fails on a name that exists, such as a link left by a run that was killed.
      unlink(link.c_str());
      ASSERT_EQ(symlink(ports_.back()->path().c_str(), link.c_str()), 0) << link;
      // Noted only once made, so TearDown removes no link that this fixture failed to create.
      links_.push_back(link);
    }
  }
  void TearDown() override {
    for (const std::string& link : links_) unlink(link.c_str());
    std::filesystem::remove_all(dir_);
  }
  std::string Com(int i) const { return "COM" + std::to_string(first_com_ + i); }
  // `coms` are indexes into ports_, not COM numbers.
  std::vector<std::string> Loader(std::vector<int> coms) const {
    std::vector<std::string> args = {HEXPOUR_EXE, "-s", "--serial=0x0004:2", "--serial-start=300",
                                     "--serial-file=" + WindowsPath(dir_ + "/state")};
    for (int i : coms) args.push_back("--device=" + Com(i));
    return args;
  }

  std::string dir_;
  int first_com_ = 0;
  std::vector<std::unique_ptr<FakePort>> ports_;
  std::vector<std::string> links_;
};

TEST_F(SerialWine, TwoLoadersOnOneStateFileGiveEachBoardItsOwnNumber) {
  LinkPorts(70, 4);
  RunningWineProgram first(Loader({0, 1})), second(Loader({2, 3}));
  // Both loaders get their whole input before either is waited for, so that their runs can
  // overlap.
  for (RunningWineProgram* loader : {&first, &second}) {
    loader->WriteInput(kHexFile);
    loader->CloseInput();
  }
  for (RunningWineProgram* loader : {&first, &second}) {
    const ProcessResult result = loader->Wait();
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  }
  // Which loader takes which number is left open. A number given twice would leave fewer than four
  // in the set.
  std::set<long> numbers;
  for (auto& port : ports_) numbers.insert(NumberOnWire(port->Received()));
  EXPECT_EQ(numbers, (std::set<long>{300, 301, 302, 303}));
  EXPECT_EQ(ReadAll(dir_ + "/state"), "hexpour serial state 1\nkind counter\nnext 304\n");
}

TEST_F(SerialWine, AListThatRunsOutRefusesTheNextRunBeforeItsPort) {
  LinkPorts(74, 1);
  std::ofstream(dir_ + "/list.txt") << "1234\r\n";
  std::vector<std::string> args = {HEXPOUR_EXE, "-s", "--serial=0x0004:2", "--serial-form=bcd",
                                   "--serial-list=" + WindowsPath(dir_ + "/list.txt"),
                                   "--serial-file=" + WindowsPath(dir_ + "/state"), "--device=" + Com(0)};
  ProcessOptions options;
  options.input = kHexFile;
  const ProcessResult first = RunUnderWine(args, options);
  EXPECT_EQ(first.exit_status, 0) << first.err;
  const std::string loaded = ports_[0]->Received();
  // BCD goes out highest digits first: the wire holds 1234, which NumberOnWire, taking the lowest
  // byte first, reads as 0x3412.
  EXPECT_EQ(NumberOnWire(loaded), 0x3412);
  // The same arguments again: the state file carries over that the list's one number is used.
  const ProcessResult second = RunUnderWine(args, options);
  EXPECT_EQ(second.exit_status, 9) << second.err;
  EXPECT_NE(second.err.find("has run out"), std::string::npos) << second.err;
  EXPECT_EQ(ports_[0]->Received(), loaded) << "the port was written";
}

}  // namespace
