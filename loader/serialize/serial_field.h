// --serial: a number of each board's own, written into its load at a fixed
// address. This part knows the field (where, how wide, in which form) and
// what a value is: a counter's number or a list's line, as the field's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loader {

// The widest field: a key or a long serial; more is no number.
constexpr std::size_t kMostSerialBytes = 16;

enum class SerialForm {
  kLittleEndian,  // le: binary, lowest byte first
  kBigEndian,     // be: binary, highest byte first
  kBcd,           // bcd: two decimal digits a byte, the highest first
  kAsciiDecimal,  // ascii: decimal digits, zeros in front, one a byte
  kAsciiHex,      // ascii-hex: hex digits (upper case), zeros in front
};

struct SerialField {
  std::uint64_t address = 0;
  std::size_t width = 0;  // bytes, 1 to kMostSerialBytes
  SerialForm form = SerialForm::kLittleEndian;
};

// One board's number: the field's bytes in address order, and how the log
// names it (the counter's number, or the list's line).
struct SerialValue {
  std::vector<unsigned char> bytes;
  std::string text;
};

// "0x8000:4", "32768:4": the field, or the reason it is refused in `why`.
std::optional<SerialField> ParseSerialField(const std::string& text, std::string& why);
// "le", "be", "bcd", "ascii", "ascii-hex".
std::optional<SerialForm> ParseSerialForm(const std::string& text);
const char* SerialFormName(SerialForm form);
// A decimal or 0x-hex number of 64 bits.
std::optional<std::uint64_t> ParseSerialNumber(const std::string& text);

// The field's bytes for a counter's `number`, or nullopt when the number
// does not fit the field in its form.
std::optional<SerialValue> EncodeNumber(const SerialField& field, std::uint64_t number);
// The largest number the field holds in its form (capped at 64 bits).
std::uint64_t LargestNumber(const SerialField& field);

// A list's line: with le or be the field's bytes in hex as they lie in
// memory ("00:1A:2B:3C:4D:5E", blanks, colons, dashes or dots between
// them), as many as the field is wide; with bcd and ascii decimal digits,
// with ascii-hex hex digits, no more than the field holds (zeros are put in
// front). The value, or the reason in `why`.
std::optional<SerialValue> ParseListLine(const SerialField& field, const std::string& line, std::string& why);

// The bytes in hex, "001A2B3C".
std::string HexOf(const std::vector<unsigned char>& bytes);

}  // namespace loader
