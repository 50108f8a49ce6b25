// The Windows hexpour.exe under Wine loading several COM ports at once, each
// linked to a pseudo-terminal of its own (COM33 to COM40, which no other
// Wine test uses).
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "expected_wire.h"
#include "hex_load.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

using namespace testing_support;

constexpr int kFirstCom = 33;
constexpr int kPorts = 8;

// The fixture's server runs all the while; the links are made here, all
// eight before the loader starts.
class MultiWine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pass i makes a pseudo-terminal and links it to Com(i): i = 0 gives com33 and i = 7 gives
    // com40.
    for (int i = 0; i < kPorts; ++i) {
      ports_.push_back(std::make_unique<FakePort>());
      const std::string link = WinePrefix() + "/dosdevices/com" + std::to_string(kFirstCom + i);
      // symlink fails if the name exists, so a link left by an interrupted run has to go first.
      // The result is ignored because there is usually nothing to remove.
      unlink(link.c_str());
      ASSERT_EQ(symlink(ports_.back()->path().c_str(), link.c_str()), 0) << link;
      // Recorded only once the link exists, so TearDown, which runs even when the assertion above
      // ends SetUp early, removes just the links made here.
      links_.push_back(link);
    }
  }
  void TearDown() override {
    // A link that a test has already removed makes unlink fail, which does no harm here.
    for (const std::string& link : links_) unlink(link.c_str());
  }
  static std::string Com(int i) { return "COM" + std::to_string(kFirstCom + i); }

  std::vector<std::unique_ptr<FakePort>> ports_;
  std::vector<std::string> links_;
};

const std::string kLoad = MakeLoad(4000);

TEST_F(MultiWine, EightComPortsAtOnceEachByteForByte) {
  std::vector<std::string> args = {HEXPOUR_EXE, "-s", "-r", "--unpaced"};
  for (int i = 0; i < kPorts; ++i) args.push_back("--device=" + Com(i));
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result = RunUnderWine(args, options);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  // The last argument goes with -r in the arguments: true here, false in the test below that
  // leaves it out.
  const std::string wire = WireOfInput(kLoad, 1, true);
  for (int i = 0; i < kPorts; ++i) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long byte strings.
    EXPECT_TRUE(ports_[i]->Received() == wire) << Com(i) << " got other bytes";
    EXPECT_NE(result.out.find(Com(i) + ": done, " + std::to_string(wire.size()) + " bytes in "), std::string::npos)
        << result.out;
  }
  EXPECT_NE(result.out.find("summary: 8 boards: 8 done, 0 failed\r\n"), std::string::npos) << result.out;
}

TEST_F(MultiWine, AMissingPortAmongThemIsReportedAndTheOthersFinish) {
  // SetUp has linked all eight, so this leaves COM40 without a device.
  unlink(links_.back().c_str());
  std::vector<std::string> args = {HEXPOUR_EXE, "-s", "--unpaced"};
  for (int i = 0; i < kPorts; ++i) args.push_back("--device=" + Com(i));
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result = RunUnderWine(args, options);
  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  const std::string wire = WireOfInput(kLoad, 1, false);
  // Stops at i = 6 (COM39), as the last port has no link.
  for (int i = 0; i + 1 < kPorts; ++i) EXPECT_TRUE(ports_[i]->Received() == wire) << Com(i) << " got other bytes";
  EXPECT_NE(result.out.find(Com(kPorts - 1) + ": failed: cannot open " + Com(kPorts - 1) + ": no such port\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("summary: 8 boards: 7 done, 1 failed\r\n"), std::string::npos) << result.out;
}

}  // namespace
