/*
 * Feeds short byte streams to target::Analyze and checks the counts in the report it returns:
 * records by kind, checksum errors, runs of pad bytes and bytes left over. The table puts one
 * record through the same path at a time, followed by a pad and a line end, so that a wrong count
 * points to that record. LooksClean then judges a finished report, once for a good stream and once
 * for one that breaks off.
 */
#include <gtest/gtest.h>

#include "param_names.h"
#include "target_report.h"

namespace {

// Eight 0xFF bytes, which the report counts as one run of length 8; two in a row make one run of
// 16, not two of 8.
const std::string kPad(8, '\xFF');

TEST(TargetReportTest, CountsRecordsPadsAndRunCommand) {
  // The first record carries one data byte (41) and the second none, hence data_bytes of 1. The
  // lone star at the end is the run command and no record.
  target::TargetReport r =
      target::Analyze(":0100000041BE" + kPad + "\r\n" + ":00000001FF" + kPad + kPad + "\r\n" + "*");
  EXPECT_EQ(r.records, 2u);
  EXPECT_EQ(r.intel_hex, 2u);
  EXPECT_EQ(r.checksum_errors, 0u);
  EXPECT_EQ(r.data_bytes, 1u);
  EXPECT_EQ(r.pad_runs, (std::map<std::size_t, std::size_t>{{8, 1}, {16, 1}}));
  EXPECT_TRUE(r.run_command);
  EXPECT_TRUE(target::LooksClean(r));
}

struct RecordCase {
  std::string text;
  bool intel;
  bool good;
  std::string name() const { return testing_support::SpelledName(text); }
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name(); }
};

class RecordCheckTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordCheckTest, Checksum) {
  const RecordCase& c = GetParam();
  target::TargetReport r = target::Analyze(c.text + kPad + "\r\n");
  EXPECT_EQ(r.intel_hex, c.intel ? 1u : 0u);
  // A record with a bad checksum is still counted under its kind, so the error count comes on top
  // and does not replace it.
  EXPECT_EQ(r.s_records, c.intel ? 0u : 1u);
  EXPECT_EQ(r.checksum_errors, c.good ? 0u : 1u) << c.text;
}

// In an Intel HEX record all the bytes add up to 0 modulo 256: 01 + 00 + 00 + 00 + 41 + BE = 100
// hex, and BF gives 101. In an S-record the sum from the count on ends in FF: 03 + 00 + 00 + FC =
// FF.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordCheckTest,
    ::testing::Values(RecordCase{":0100000041BE", true, true}, RecordCase{":0100000041BF", true, false},
                      RecordCase{":0200000041BE", true, false},  // count disagrees with length
                      RecordCase{":01000000G1BE", true, false}, RecordCase{":00000001FF", true, true},
                      RecordCase{"S1130000285F245F2212226A000424290008237C2A", false, true},
                      RecordCase{"S1130000285F245F2212226A000424290008237C2B", false, false},
                      RecordCase{"S9030000FC", false, true}),
    testing_support::RowName());

TEST(TargetReportTest, StrayBytesAfterTheLastRecordAreNotClean) {
  target::TargetReport r = target::Analyze(":00000001FF" + kPad + "\r\n:0000");
  // The colon and four digits after the last line end.
  EXPECT_EQ(r.unterminated, 5u);
  EXPECT_FALSE(target::LooksClean(r));
}

}  // namespace
