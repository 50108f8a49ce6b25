// The check's record of what the board's memory will hold.
#include <gtest/gtest.h>

#include "line_reader.h"
#include "memory_source.h"
#include "record_check.h"

namespace {

TEST(AddressSpaceTest, MergesWhatMeetsAndFindsTheFirstAddressWrittenTwice) {
  loader::AddressSpace space;
  // One image written in order, as toolchains write it, stays one range.
  for (std::uint64_t at = 0x08000000; at < 0x08000000 + 16 * 10000; at += 16) EXPECT_FALSE(space.Write(at, 16));
  EXPECT_EQ(space.ranges(), 1u);
  // A gap, then what fills it: joined from both sides.
  EXPECT_FALSE(space.Write(0x20, 0x10));
  EXPECT_FALSE(space.Write(0x40, 0x10));
  EXPECT_EQ(space.ranges(), 3u);
  EXPECT_FALSE(space.Write(0x30, 0x10));
  EXPECT_EQ(space.ranges(), 2u);
  // Overlaps at either end, and one that covers a range whole.
  EXPECT_EQ(space.Write(0x4F, 2), std::optional<std::uint64_t>(0x4F));
  EXPECT_EQ(space.Write(0x10, 0x11), std::optional<std::uint64_t>(0x20));
  EXPECT_EQ(space.Write(0x00, 0x100), std::optional<std::uint64_t>(0x20));
  // Just before and just after: no overlap.
  EXPECT_FALSE(space.Write(0x1F, 1));
  EXPECT_FALSE(space.Write(0x50, 1));
  EXPECT_EQ(space.ranges(), 2u);
}

// The line that wrote an address first is found by reading the input again.
TEST(AddressSpaceTest, AnOverlapNamesBothLines) {
  const std::string input =
      ":0400100001020304E2\r\n"
      ":020000040001F9\r\n"
      ":0400000001020304F2\r\n"
      ":020000040000FA\r\n"
      ":020011000505E3\r\n"
      ":00000001FF\r\n";
  testing_support::MemorySource source(input, 7);
  loader::LineReader reader(source, loader::LineReader::LineEnds::kCrOrLf);
  std::optional<loader::RecordFault> fault = loader::CheckRecords(reader);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->line, 5u);
  testing_support::MemorySource again(input, 7);
  loader::LineReader rereader(again, loader::LineReader::LineEnds::kCrOrLf);
  loader::NameFirstWriter(*fault, rereader);
  EXPECT_EQ(fault->what, "writes address 0x0011 again, which line 1 wrote first (an extended address record missing?)");
}

}  // namespace
