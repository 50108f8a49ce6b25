// Each board's number in the records it is sent: the records the field
// lies in changed (checksums right, length and place kept), or records of
// the file's kind added before its end; every other line as it was. The
// stream a board gets is read back as an image and checked by the
// project's own record check.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "line_reader.h"
#include "memory_source.h"
#include "record_check.h"
#include "record_patch.h"
#include "record_port_fake.h"
#include "record_stream.h"

namespace {

using loader::SerialField;
using loader::SerialValue;
using testing_support::MemorySource;

// Expects a hex digit in either case and does not check for one. Or-ing with 0x20 folds capitals
// onto small letters, so 'A' and 'a' both give 10.
int Digit(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
// The index counts characters, not bytes, and both digits must lie within the line. In
// ":10010000..." index 1 gives the count 0x10 and index 3 the high address byte 0x01.
unsigned Byte(const std::string& line, std::size_t at) {
  return static_cast<unsigned>(Digit(line[at]) * 16 + Digit(line[at + 1]));
}

// The image the records write: address -> byte. Read plainly, apart from
// the code under test.
std::map<std::uint64_t, unsigned> ImageOf(const std::vector<std::string>& lines) {
  std::map<std::uint64_t, unsigned> image;
  // An extended address record holds for the data records after it until the next one, so the base
  // lives outside the loop. A type 2 value of 0x1000 is shifted by 4 and a type 4 value of 0x0001
  // by 16; both give 0x10000.
  std::uint64_t base = 0;
  for (const std::string& line : lines) {
    if (line[0] == ':') {
      const unsigned count = Byte(line, 1), type = Byte(line, 7);
      const std::uint64_t address = Byte(line, 3) << 8 | Byte(line, 5);
      if (type == 2) base = (Byte(line, 9) << 8 | Byte(line, 11)) << 4;
      if (type == 4) base = std::uint64_t(Byte(line, 9) << 8 | Byte(line, 11)) << 16;
      if (type == 0)
        for (unsigned i = 0; i < count; ++i) image[base + address + i] = Byte(line, 9 + 2 * i);
    } else if (line[1] >= '1' && line[1] <= '3') {
      // S1, S2 and S3 carry 2, 3 and 4 address bytes. Other S records never get here, so headers,
      // counts and end records leave no bytes in the image.
      const unsigned address_bytes = static_cast<unsigned>(line[1] - '1') + 2;
      std::uint64_t address = 0;
      for (unsigned i = 0; i < address_bytes; ++i) address = address << 8 | Byte(line, 4 + 2 * i);
      // The count byte covers address, data and checksum. For "S113..." that is 19 - 2 - 1 = 16
      // data bytes, the first of them at character 8.
      const unsigned count = Byte(line, 2) - address_bytes - 1;
      for (unsigned i = 0; i < count; ++i) image[address + i] = Byte(line, 4 + 2 * address_bytes + 2 * i);
    }
  }
  return image;
}

std::vector<std::string> LinesOfText(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline stops at the LF and leaves the CR on the line; it has to go before lines can be
    // compared with the fixtures, which hold none.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What a board is sent, through the record stream, as lines: the pad run
// and CR LF after each taken off.
std::vector<std::string> SentLines(const std::string& file, const loader::LinePatches* patches) {
  MemorySource source(file, 7);
  loader::LineReader reader(source);
  testing_support::ConsoleRecord console_bytes;
  loader::ConsoleOutput console(console_bytes, false);
  testing_support::FakeRecordPort port(testing_support::PortKind::kKeepsUp, console_bytes.text);
  loader::LoaderOptions options;
  // The pad run would stand before the CR and so stay on the line after splitting. With none, the
  // wire is just the lines and their CR LF.
  options.PadBytes = 0;
  loader::StreamRecords(options, reader, console, port, {}, loader::RecordBatch::kBlockBytes, false, {}, patches);
  return LinesOfText(port.wire);
}

// A record's count, address and type: what a change of its data keeps.
std::size_t HeadOf(const std::string& line) {
  // Intel HEX has a colon, two count digits, four address digits and two type digits, 9
  // characters. An S1 head is 4 + 2 * 2 = 8. For the remaining S records only the two type
  // characters count as head, so a count record with a new number still passes as the same line
  // changed in place.
  if (line[0] == ':') return 9;
  return line[1] >= '1' && line[1] <= '3' ? 4 + 2 * static_cast<std::size_t>(line[1] - '1' + 2) : 2;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Empty when the records pass, so callers expect false. A file without its end record passes only
// with end_optional set.
std::optional<loader::RecordFault> Check(const std::vector<std::string>& lines, bool end_optional = false) {
  MemorySource source(Joined(lines), 64);
  loader::LineReader reader(source, loader::LineReader::LineEnds::kCrOrLf);
  loader::CheckRules rules;
  rules.end_record_optional = end_optional;
  return loader::CheckRecords(reader, rules);
}

struct PatchCase {
  const char* name;
  std::vector<std::string> file;
  std::uint64_t address;
  std::size_t width;
  std::size_t changed;  // lines changed in place
  std::size_t added;    // lines added
  bool no_end_record = false;  // the file is taken as with --no-end-record
  friend void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }
};

// The instantiated cases run in the suite Files/SerialPatch, so the plain tests below can use the
// same name without this fixture.
class SerialPatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(SerialPatch, TheFieldHoldsEachBoardsBytesAndNothingElseChanges) {
  const PatchCase& c = GetParam();
  const std::string file = Joined(c.file);
  ASSERT_FALSE(Check(c.file, c.no_end_record)) << "the fixture itself";
  SerialField field;
  field.address = c.address;
  field.width = c.width;
  MemorySource source(file, 7);
  loader::LineReader reader(source);
  std::string why;
  const std::optional<loader::SerialPlan> plan = loader::SerialPlan::Read(reader, field, why);
  ASSERT_TRUE(plan) << why;

  const auto before = ImageOf(c.file);
  for (unsigned board = 0; board < 3; ++board) {
    SerialValue value;
    // Boards start at 0xA0, 0xB0 and 0xC0, and no case is wider than 16 bytes, so no two boards
    // share a value. One plan serves all three, and a byte left over from an earlier board would
    // show.
    for (std::size_t i = 0; i < c.width; ++i) value.bytes.push_back(static_cast<unsigned char>(0xA0 + 16 * board + i));
    const loader::LinePatches patches = plan->For(value);
    const std::vector<std::string> sent = SentLines(file, &patches);
    SCOPED_TRACE("board " + std::to_string(board) + "\n" + Joined(sent));

    const std::optional<loader::RecordFault> fault = Check(sent, c.no_end_record);
    EXPECT_FALSE(fault) << (fault ? loader::DescribeFault(*fault, "") : "");
    ASSERT_EQ(sent.size(), c.file.size() + c.added);
    // Every line of the file in its place, the changed ones as long as before.
    std::size_t changed = 0, at = 0;
    // Walks both lists with `at` on the next file line still to be found. An equal line, or one of
    // the same length and head, moves it on; anything else counts as added and leaves it. In
    // S19AddedCounted the new S1 is passed over, then the new S5 matches the old one as changed.
    // Reaching the end of the file's list shows that no line was lost or moved.
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (at < c.file.size() && sent[i] == c.file[at]) {
        ++at;
        continue;
      }
      if (at < c.file.size() && sent[i].size() == c.file[at].size() && sent[i].substr(0, HeadOf(sent[i])) ==
                                                                         c.file[at].substr(0, HeadOf(sent[i]))) {
        ++changed;
        ++at;
      }
    }
    EXPECT_EQ(at, c.file.size());
    EXPECT_EQ(changed, c.changed);
    // Added records go before the end record (here the last line), or last without one.
    if (c.added > 0) {
      // With a count record in the file, as in S19AddedCounted, the line before the end is that
      // record with its new number, not the added one; it differs from the file's all the same.
      EXPECT_NE(sent[sent.size() - (c.no_end_record ? 1 : 2)], c.file[c.file.size() - (c.no_end_record ? 1 : 2)]);
    }

    auto after = ImageOf(sent);
    // The field's bytes are checked and taken out of the image, then taken out of the old image
    // too, where they may never have been. What is left must match exactly, so a stray byte
    // outside the field fails as well as a changed one.
    for (std::size_t i = 0; i < c.width; ++i) {
      ASSERT_EQ(after.count(c.address + i), 1u) << i;
      EXPECT_EQ(after[c.address + i], value.bytes[i]) << i;
      after.erase(c.address + i);
    }
    auto rest = before;
    for (std::size_t i = 0; i < c.width; ++i) rest.erase(c.address + i);
    EXPECT_EQ(after, rest);
  }
}

// Data from 0x0100 to 0x011F in two records that meet at 0x0110, with no extended address record.
const std::vector<std::string> kIntel16 = {
    ":10010000214601360121470136007EFE09D2190140", ":100110002146017E17C20001FF5F16002148011928",
    ":00000001FF"};
// Data from 0x10000 to 0x1000F. The type 5 record holds a start address, not data, and ImageOf
// passes over it.
const std::vector<std::string> kIntelLinear = {
    ":020000040001F9", ":10000000214601360121470136007EFE09D2190141", ":0400000500010000F6", ":00000001FF"};
const std::vector<std::string> kIntelSegment = {
    ":020000021000EC", ":10000000214601360121470136007EFE09D2190141", ":00000001FF"};
const std::vector<std::string> kIntelLower = {
    ":10010000214601360121470136007efe09d2190140", ":00000001ff"};
// Data from 0x0000 to 0x001F, with a header and an S5 that counts the two S1 records.
const std::vector<std::string> kS19 = {
    "S00600004844521B", "S1130000285F245F2212226A000424290008237C2A", "S11300100002000800082629001853812341001813",
    "S5030002FA", "S9030000FC"};
const std::vector<std::string> kS28 = {"S214010000285F245F2212226A000424290008237C28", "S804000000FB"};
const std::vector<std::string> kS37 = {"S3150800000000000000000000000000000000000000E2",
                                       "S3150800001011111111111111111111111111111111C2", "S70508000000F2"};

// The last two numbers are lines changed and lines added. An Intel field outside the current page
// needs an address record too: 0x2FFF0 takes one and its data, 2 lines. The field at 0x1FFFE has
// two bytes in the page already set, then needs an address record and the other two bytes, 3
// lines.
INSTANTIATE_TEST_SUITE_P(
    Files, SerialPatch,
    ::testing::Values(PatchCase{"IntelInOneRecord", kIntel16, 0x0104, 4, 1, 0},
                      PatchCase{"IntelAcrossTwoRecords", kIntel16, 0x010E, 4, 2, 0},
                      PatchCase{"IntelAddedInItsPage", kIntel16, 0x8000, 6, 0, 1},
                      PatchCase{"IntelLinearCovered", kIntelLinear, 0x10008, 8, 1, 0},
                      PatchCase{"IntelLinearAddedInAnotherPage", kIntelLinear, 0x2FFF0, 16, 0, 2},
                      PatchCase{"IntelLinearAddedAcrossPages", kIntelLinear, 0x1FFFE, 4, 0, 3},
                      PatchCase{"IntelSegmentAdded", kIntelSegment, 0x12000, 2, 0, 1},
                      PatchCase{"IntelSegmentAddedInAnotherPage", kIntelSegment, 0x32000, 2, 0, 2},
                      PatchCase{"IntelLowerCaseKept", kIntelLower, 0x0100, 2, 1, 0},
                      PatchCase{"S19Covered", kS19, 0x000E, 4, 2, 0},
                      // The count record counts the added record: it changes too.
                      PatchCase{"S19AddedCounted", kS19, 0x4000, 4, 1, 1},
                      PatchCase{"S28Added", kS28, 0x020000, 3, 0, 1},
                      PatchCase{"S28Covered", kS28, 0x010002, 14, 1, 0},
                      PatchCase{"S37AcrossTwoRecords", kS37, 0x0800000E, 4, 2, 0},
                      PatchCase{"S37AddedHigh", kS37, 0xFFFFFFF0, 16, 0, 1},
                      // Without an end record the added record comes last.
                      PatchCase{"IntelNoEndRecordAddedLast",
                                {kIntel16[0], kIntel16[1]}, 0x0200, 4, 0, 1, true}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

TEST(SerialPatch, ChangedLinesKeepTheirLetterCase) {
  SerialField field;
  field.address = 0x0100;
  field.width = 2;
  MemorySource source(Joined(kIntelLower), 7);
  loader::LineReader reader(source);
  std::string why;
  const auto plan = loader::SerialPlan::Read(reader, field, why);
  ASSERT_TRUE(plan) << why;
  const loader::LinePatches patches = plan->For(SerialValue{{0xAB, 0xCD}, "x"});
  ASSERT_EQ(patches.size(), 1u);
  // The checksum follows the data: 0x21 + 0x46 = 0x67 becomes 0xAB + 0xCD = 0x178, which is 0x11
  // more modulo 256, so 0x40 drops to 0x2f.
  EXPECT_EQ(*patches[0].line, ":10010000abcd01360121470136007efe09d219012f");
}

// An S5 counts the data records modulo 65536, as the check reads it: one
// more after 65535 is 0.
TEST(SerialPatch, TheCountRecordWrapsAsTheCheckReadsIt) {
  std::vector<std::string> file;
  // One single-byte record for each address from 0 to 0xFFFE makes 65535 data records and leaves
  // 0xFFFF as the only free S1 address, where the field goes.
  for (unsigned address = 0; address < 0xFFFF; ++address)
    file.push_back(loader::SRecord('1', address, 2, {static_cast<unsigned char>(address)}));
  file.push_back("S503FFFFFE");
  file.push_back("S9030000FC");
  ASSERT_FALSE(Check(file));
  SerialField field;
  field.address = 0xFFFF;
  field.width = 1;
  MemorySource source(Joined(file), 4096);
  loader::LineReader reader(source);
  std::string why;
  const auto plan = loader::SerialPlan::Read(reader, field, why);
  ASSERT_TRUE(plan) << why;
  const loader::LinePatches patches = plan->For(SerialValue{{0x5A}, "x"});
  // One patch carries both changes: the added record goes out ahead of the line it belongs to,
  // here the S5, which is itself replaced.
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].added, (std::vector<std::string>{"S104FFFF5AA3"}));
  EXPECT_EQ(patches[0].line, "S5030000FC");
  // Puts the board's stream together by hand: all but the last two lines, the added record, the
  // new count, then the old end record. The check must accept a count of 0 for 65536 records.
  std::vector<std::string> sent(file.begin(), file.end() - 2);
  sent.push_back(patches[0].added[0]);
  sent.push_back(*patches[0].line);
  sent.push_back(file.back());
  EXPECT_FALSE(Check(sent));
}

TEST(SerialPatch, FieldsThatCannotBeWrittenAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> file;
    std::uint64_t address;
    std::size_t width;
    const char* says;
  };
  // The first four fields run past the highest address their format can hold; 0xFFFE with width 4
  // would end at 0x10001. The next two lie half inside a record, and the last spans records with
  // different address widths. The last column is only a part of the message.
  const Case cases[] = {
      {"past 16-bit Intel HEX", kIntel16, 0xFFFE, 4, "16-bit addresses"},
      {"past 20-bit segments", kIntelSegment, 0xFFFFE, 4, "20-bit"},
      {"past S1 addresses", kS19, 0xFFFF, 2, "16-bit addresses (S1"},
      {"past S2 addresses", kS28, 0xFFFFFF, 2, "24-bit"},
      {"partly in a record", kIntel16, 0x011E, 4, "partly in no record: 0x0120 to 0x0121"},
      {"partly before a record", kS28, 0x00FFFF, 2, "partly in no record: 0xFFFF are in none"},
      {"in an S1 and an S2 record",
       {"S1130000285F245F2212226A000424290008237C2A", "S2140000100002000800082629001853812341001812", "S804000000FB"},
       0x000E,
       4,
       "an S1 and an S2 record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared tables already went through the check in the parameterized test, so only the
    // mixed S1 and S2 file is left to prove here.
    if (c.file != kS19 && c.file != kIntel16 && c.file != kIntelSegment && c.file != kS28) {
      // A file the check takes, so that the plan is what refuses it.
      EXPECT_FALSE(Check(c.file));
    }
    SerialField field;
    field.address = c.address;
    field.width = c.width;
    MemorySource source(Joined(c.file), 7);
    loader::LineReader reader(source);
    std::string why;
    EXPECT_FALSE(loader::SerialPlan::Read(reader, field, why));
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

}  // namespace
