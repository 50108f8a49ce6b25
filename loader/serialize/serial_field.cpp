#include "serial_field.h"

#include <cctype>

namespace loader {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint64_t> ParseDigits(const std::string& digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = DigitValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    if (value > (~std::uint64_t{0} - static_cast<unsigned>(d)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(d);
  }
  return value;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The digits of a text form, zeros in front, exactly `width` of them; or
// nullopt when `digits` has more.
std::optional<std::string> Padded(const std::string& digits, std::size_t width) {
  if (digits.size() > width) return std::nullopt;
  return std::string(width - digits.size(), '0') + digits;
}

}  // namespace

std::optional<std::uint64_t> ParseSerialNumber(const std::string& text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseDigits(text.substr(2), 16);
  return ParseDigits(text, 10);
}

std::optional<SerialField> ParseSerialField(const std::string& text, std::string& why) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    why = "--serial= takes the field's address and width in bytes: --serial=0x7FF0:4";
    return std::nullopt;
  }
  const std::optional<std::uint64_t> address = ParseSerialNumber(text.substr(0, colon));
  const std::optional<std::uint64_t> width = ParseDigits(text.substr(colon + 1), 10);
  if (!address) {
    why = "--serial=" + text + ": " + text.substr(0, colon) + " is no address (such as 0x7FF0 or 32752)";
    return std::nullopt;
  }
  if (!width || *width == 0 || *width > kMostSerialBytes) {
    why = "--serial=" + text + ": the field is 1 to " + std::to_string(kMostSerialBytes) + " bytes wide, not " +
          text.substr(colon + 1);
    return std::nullopt;
  }
  if (*address > ~std::uint64_t{0} - *width) {
    why = "--serial=" + text + ": the field runs past the largest address";
    return std::nullopt;
  }
  SerialField field;
  field.address = *address;
  field.width = static_cast<std::size_t>(*width);
  return field;
}

std::optional<SerialForm> ParseSerialForm(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "le") return SerialForm::kLittleEndian;
  if (lower == "be") return SerialForm::kBigEndian;
  if (lower == "bcd") return SerialForm::kBcd;
  if (lower == "ascii") return SerialForm::kAsciiDecimal;
  if (lower == "ascii-hex") return SerialForm::kAsciiHex;
  return std::nullopt;
}

const char* SerialFormName(SerialForm form) {
  switch (form) {
    case SerialForm::kLittleEndian: return "le";
    case SerialForm::kBigEndian: return "be";
    case SerialForm::kBcd: return "bcd";
    case SerialForm::kAsciiDecimal: return "ascii";
    case SerialForm::kAsciiHex: return "ascii-hex";
  }
  return "le";
}

std::uint64_t LargestNumber(const SerialField& field) {
  // The digits (or bits) the field holds, and their base.
  std::size_t digits = field.width;
  unsigned base = 10;
  switch (field.form) {
    case SerialForm::kLittleEndian:
    case SerialForm::kBigEndian:
      return field.width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * field.width)) - 1;
    case SerialForm::kBcd: digits = 2 * field.width; break;
    case SerialForm::kAsciiDecimal: break;
    case SerialForm::kAsciiHex: base = 16; break;
  }
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (largest > (~std::uint64_t{0} - (base - 1)) / base) return ~std::uint64_t{0};
    largest = largest * base + (base - 1);
  }
  return largest;
}

std::optional<SerialValue> EncodeNumber(const SerialField& field, std::uint64_t number) {
  if (number > LargestNumber(field)) return std::nullopt;
  SerialValue value;
  value.text = std::to_string(number);
  value.bytes.assign(field.width, 0);
  switch (field.form) {
    case SerialForm::kLittleEndian:
      for (std::size_t i = 0; i < field.width && i < 8; ++i) value.bytes[i] = (number >> (8 * i)) & 0xFF;
      break;
    case SerialForm::kBigEndian:
      for (std::size_t i = 0; i < field.width && i < 8; ++i)
        value.bytes[field.width - 1 - i] = (number >> (8 * i)) & 0xFF;
      break;
    case SerialForm::kBcd: {
      std::uint64_t rest = number;
      for (std::size_t i = field.width; i-- > 0;) {
        const unsigned low = rest % 10;
        rest /= 10;
        const unsigned high = rest % 10;
        rest /= 10;
        value.bytes[i] = static_cast<unsigned char>(high << 4 | low);
      }
      break;
    }
    case SerialForm::kAsciiDecimal:
    case SerialForm::kAsciiHex: {
      const unsigned base = field.form == SerialForm::kAsciiHex ? 16 : 10;
      std::uint64_t rest = number;
      for (std::size_t i = field.width; i-- > 0;) {
        value.bytes[i] = static_cast<unsigned char>("0123456789ABCDEF"[rest % base]);
        rest /= base;
      }
      break;
    }
  }
  return value;
}

std::optional<SerialValue> ParseListLine(const SerialField& field, const std::string& line, std::string& why) {
  const std::string text = Trimmed(line);
  SerialValue value;
  value.text = text;
  if (text.empty()) {
    why = "an empty line, which is no number";
    return std::nullopt;
  }
  if (field.form == SerialForm::kLittleEndian || field.form == SerialForm::kBigEndian) {
    std::string digits;
    for (char c : text) {
      if (c == ':' || c == '-' || c == '.' || c == ' ' || c == '\t') continue;
      if (DigitValue(c) < 0) {
        why = "'" + text + "' is not the field's bytes in hex (such as 00:1A:2B:3C)";
        return std::nullopt;
      }
      digits += c;
    }
    if (digits.size() % 2 != 0) {
      why = "'" + text + "' holds an odd number of hex digits";
      return std::nullopt;
    }
    if (digits.size() / 2 != field.width) {
      why = "'" + text + "' is " + std::to_string(digits.size() / 2) + " bytes, the field " +
            std::to_string(field.width) + (digits.size() / 2 > field.width ? ": too wide for the field" : "");
      return std::nullopt;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2)
      value.bytes.push_back(static_cast<unsigned char>(DigitValue(digits[i]) * 16 + DigitValue(digits[i + 1])));
    return value;
  }
  const bool hex = field.form == SerialForm::kAsciiHex;
  for (char c : text)
    if (hex ? DigitValue(c) < 0 : (c < '0' || c > '9')) {
      why = "'" + text + "' is no " + (hex ? "hex" : "decimal") + " number";
      return std::nullopt;
    }
  const std::size_t digits = field.form == SerialForm::kBcd ? 2 * field.width : field.width;
  const std::optional<std::string> padded = Padded(text, digits);
  if (!padded) {
    why = "'" + text + "' has " + std::to_string(text.size()) + " digits, the field holds " + std::to_string(digits) +
          ": too wide for the field";
    return std::nullopt;
  }
  if (field.form == SerialForm::kBcd) {
    for (std::size_t i = 0; i < padded->size(); i += 2)
      value.bytes.push_back(static_cast<unsigned char>(((*padded)[i] - '0') << 4 | ((*padded)[i + 1] - '0')));
  } else {
    for (char c : *padded) value.bytes.push_back(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return value;
}

std::string HexOf(const std::vector<unsigned char>& bytes) {
  std::string hex;
  for (unsigned char b : bytes) {
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 15];
  }
  return hex;
}

}  // namespace loader
