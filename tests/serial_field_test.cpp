// A board's number as the field's bytes: the forms, the widths they hold,
// and a list's lines.
#include <gtest/gtest.h>

#include "serial_field.h"

namespace {

using loader::SerialField;
using loader::SerialForm;

// The address is the same for all rows because the encoding checks look at bytes and text alone;
// width and form are what vary.
SerialField Field(std::size_t width, SerialForm form) {
  SerialField field;
  field.address = 0x100;
  field.width = width;
  field.form = form;
  return field;
}

// One number to encode, with the bytes expected in the order they would lie in the field, first
// byte first.
struct EncodeCase {
  std::size_t width;
  SerialForm form;
  std::uint64_t number;
  const char* hex;  // the field's bytes; nullptr: does not fit
};

// A number narrower than its field is filled with zeros at its high end: after the digits in
// little endian, before them in the other forms. In BCD a byte holds two digits, so 42 in 3 bytes
// is 000042. In the ASCII forms a byte holds one character and the filler is '0' (0x30), so 4711
// in 6 bytes is "004711", or 30 30 34 37 31 31. Refusals sit at the first number too wide, such as
// 0x10000 for 2 bytes.
TEST(SerialField, NumbersInEachForm) {
  const EncodeCase cases[] = {
      {4, SerialForm::kLittleEndian, 0x11223344, "44332211"},
      {4, SerialForm::kBigEndian, 0x11223344, "11223344"},
      {2, SerialForm::kLittleEndian, 0xFFFF, "FFFF"},
      {2, SerialForm::kLittleEndian, 0x10000, nullptr},
      {1, SerialForm::kBigEndian, 256, nullptr},
      {12, SerialForm::kLittleEndian, 0x0102030405060708ull, "080706050403020100000000"},
      {12, SerialForm::kBigEndian, 0x0102030405060708ull, "000000000102030405060708"},
      {3, SerialForm::kBcd, 123456, "123456"},
      {3, SerialForm::kBcd, 42, "000042"},
      {2, SerialForm::kBcd, 10000, nullptr},
      {6, SerialForm::kAsciiDecimal, 4711, "303034373131"},
      {3, SerialForm::kAsciiDecimal, 1000, nullptr},
      {4, SerialForm::kAsciiHex, 0xBEEF, "42454546"},
      {4, SerialForm::kAsciiHex, 0x10000, nullptr},
      {16, SerialForm::kAsciiDecimal, 1, "30303030303030303030303030303031"},
  };
  for (const EncodeCase& c : cases) {
    const auto value = loader::EncodeNumber(Field(c.width, c.form), c.number);
    SCOPED_TRACE(std::string(loader::SerialFormName(c.form)) + " " + std::to_string(c.number));
    if (!c.hex) {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    // Ends the test here on a missing value, since the next lines dereference it.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(loader::HexOf(value->bytes), c.hex);
    // The text is plain decimal whatever the form: 0xBEEF in ASCII hex still reads "48879".
    EXPECT_EQ(value->text, std::to_string(c.number));
  }
}

// Checks the limit from both sides: for 2 bytes that is 65535 in little endian but 9999 in BCD.
// The widths stay below 8 because an 8-byte binary field's largest number is 2^64-1, and adding 1
// would wrap to 0, which fits.
TEST(SerialField, LargestNumberIsTheLastThatFits) {
  for (SerialForm form : {SerialForm::kLittleEndian, SerialForm::kBcd, SerialForm::kAsciiDecimal, SerialForm::kAsciiHex})
    for (std::size_t width : {1u, 2u, 3u, 5u, 7u}) {
      const SerialField field = Field(width, form);
      const std::uint64_t largest = loader::LargestNumber(field);
      EXPECT_TRUE(loader::EncodeNumber(field, largest).has_value()) << width;
      EXPECT_FALSE(loader::EncodeNumber(field, largest + 1).has_value()) << width;
    }
}

struct ListCase {
  std::size_t width;
  SerialForm form;
  const char* line;
  const char* hex;  // nullptr: refused
};

// In the binary forms a line spells the bytes in the order they are stored, so little endian turns
// nothing round, and the line must fill the width exactly. BCD and ASCII lines may be shorter and
// are filled with zeros on the left: "42" in 2 BCD bytes gives 0042. Letters of ASCII hex are
// stored as capitals.
TEST(SerialField, ListLines) {
  const ListCase cases[] = {
      {6, SerialForm::kLittleEndian, "00:1A:2B:3C:4D:5E", "001A2B3C4D5E"},
      {6, SerialForm::kBigEndian, "00-1a-2b-3c-4d-5e\r", "001A2B3C4D5E"},
      {4, SerialForm::kLittleEndian, " DEADBEEF ", "DEADBEEF"},
      {4, SerialForm::kLittleEndian, "DEADBEEF00", nullptr},  // too wide
      {4, SerialForm::kLittleEndian, "DEADBE", nullptr},      // too narrow
      {4, SerialForm::kLittleEndian, "DEADBEE", nullptr},     // odd
      {4, SerialForm::kLittleEndian, "serial 1", nullptr},
      {4, SerialForm::kLittleEndian, "", nullptr},
      {2, SerialForm::kBcd, "42", "0042"},
      {2, SerialForm::kBcd, "12345", nullptr},
      {2, SerialForm::kBcd, "12a4", nullptr},
      {5, SerialForm::kAsciiDecimal, "123", "3030313233"},
      {2, SerialForm::kAsciiDecimal, "123", nullptr},
      {4, SerialForm::kAsciiHex, "beef", "42454546"},
      {4, SerialForm::kAsciiHex, "-1", nullptr},
  };
  for (const ListCase& c : cases) {
    // Fresh for each row, so a reason left by an earlier refusal cannot pass for this one's.
    std::string why;
    const auto value = loader::ParseListLine(Field(c.width, c.form), c.line, why);
    SCOPED_TRACE(c.line);
    if (!c.hex) {
      EXPECT_FALSE(value.has_value());
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(value.has_value()) << why;
    EXPECT_EQ(loader::HexOf(value->bytes), c.hex);
  }
}

TEST(SerialField, FieldOption) {
  struct Case {
    const char* text;
    std::uint64_t address;
    std::size_t width;  // 0: refused
  };
  // Addresses come in hex or decimal, widths run from 1 to 16. At the last 64-bit address a 2-byte
  // field is refused: its second byte would wrap round to address 0.
  const Case cases[] = {
      {"0x7FF0:4", 0x7FF0, 4}, {"32752:16", 32752, 16}, {"0x0:1", 0, 1},   {"0x100:17", 0, 0},
      {"0x100:0", 0, 0},       {"0x100", 0, 0},         {"zz:4", 0, 0},    {"0x100:-1", 0, 0},
      {"0xFFFFFFFFFFFFFFFF:2", 0, 0},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto field = loader::ParseSerialField(c.text, why);
    SCOPED_TRACE(c.text);
    // Width 0 can mark a refusal because no accepted field has it: "0x100:0" is itself refused.
    if (c.width == 0) {
      EXPECT_FALSE(field.has_value());
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(field.has_value()) << why;
    EXPECT_EQ(field->address, c.address);
    EXPECT_EQ(field->width, c.width);
  }
}

}  // namespace
