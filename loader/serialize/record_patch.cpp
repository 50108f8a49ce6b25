#include "record_patch.h"

#include <algorithm>

#include "record_check.h"

namespace loader {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned ByteAt(const std::string& line, std::size_t digit) {
  return static_cast<unsigned>(HexDigit(line[digit]) * 16 + HexDigit(line[digit + 1]));
}

std::string Hex(std::uint64_t value, std::size_t bytes, bool lower = false) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = bytes; i-- > 0;) {
    text += digits[(value >> (8 * i + 4)) & 15];
    text += digits[(value >> (8 * i)) & 15];
  }
  return text;
}

// "0x7FF0".
std::string AddressText(std::uint64_t address) {
  return "0x" + Hex(address, address > 0xFFFFFFFF ? 8 : address > 0xFFFF ? 4 : 2);
}

// Writes `byte` at `digit` in the line's own letter case.
void PutByte(std::string& line, std::size_t digit, unsigned byte, bool lower) {
  const std::string two = Hex(byte, 1, lower);
  line[digit] = two[0];
  line[digit + 1] = two[1];
}

// The checksum of the line computed again from its bytes (from `first`, the
// count's first digit, to the checksum's).
void Resum(std::string& line, std::size_t first, bool intel, bool lower) {
  unsigned sum = 0;
  const std::size_t checksum = line.size() - 2;
  for (std::size_t i = first; i < checksum; i += 2) sum += ByteAt(line, i);
  PutByte(line, checksum, intel ? (0x100 - (sum & 0xFF)) & 0xFF : ~sum & 0xFF, lower);
}

bool HasLowerDigits(const std::string& line) {
  return std::any_of(line.begin() + 1, line.end(), [](char c) { return c >= 'a' && c <= 'f'; });
}

}  // namespace

std::string IntelRecord(unsigned type, unsigned address16, const std::vector<unsigned char>& data) {
  std::string line = ":" + Hex(data.size(), 1) + Hex(address16, 2) + Hex(type, 1);
  for (unsigned char b : data) line += Hex(b, 1);
  line += "00";
  Resum(line, 1, true, false);
  return line;
}

std::string SRecord(char type, std::uint64_t address, std::size_t address_bytes,
                    const std::vector<unsigned char>& data) {
  std::string line = std::string("S") + type + Hex(address_bytes + data.size() + 1, 1) + Hex(address, address_bytes);
  for (unsigned char b : data) line += Hex(b, 1);
  line += "00";
  Resum(line, 2, false, false);
  return line;
}

std::optional<SerialPlan> SerialPlan::Read(LineReader& input, const SerialField& field, std::string& why) {
  SerialPlan plan;
  plan.field_ = field;
  const std::uint64_t first = field.address;
  const std::uint64_t end = field.address + field.width;
  std::vector<char> kind_of_byte(field.width, 0);  // the record type that holds each byte; 0: none
  std::optional<std::uint64_t> end_at, count_at;
  bool saw_segment = false, saw_linear = false;
  std::uint64_t base = 0;
  char widest = 0;       // S-records: '1', '2' or '3'
  char end_type = 0;     // S-records: '7', '8' or '9'
  std::string line;
  while (!input.AtEnd()) {
    const std::uint64_t at = input.Consumed();
    line.clear();
    input.ReadLine(line, RecordChecker::kLongestRecord + 1);
    if (line.empty()) continue;
    const bool intel = line[0] == ':';
    plan.intel_ = intel;
    std::uint64_t address = 0;
    std::size_t count = 0, data_digit = 0;
    char kind = 0;
    if (intel) {
      const unsigned type = ByteAt(line, 7);
      const unsigned value = line.size() >= 13 ? ByteAt(line, 9) << 8 | ByteAt(line, 11) : 0;
      if (type == 1 && !end_at) {
        end_at = at;
        plan.base_ = base;
      }
      if (type == 2) saw_segment = true, base = std::uint64_t{value} << 4;
      if (type == 4) saw_linear = true, base = std::uint64_t{value} << 16;
      if (type != 0) continue;
      count = ByteAt(line, 1);
      address = base + (ByteAt(line, 3) << 8 | ByteAt(line, 5));
      data_digit = 9;
      kind = '0';
    } else {
      const char type = line[1];
      if (type >= '7' && type <= '9') {
        if (!end_at) end_at = at;
        end_type = type;
        continue;
      }
      if (type == '5' || type == '6') {
        count_at = at;
        plan.count_record_ = Covering{at, line, 4, 0, 0};
        continue;
      }
      if (type < '1' || type > '3') continue;
      ++plan.data_records_;
      const std::size_t address_bytes = static_cast<std::size_t>(type - '1') + 2;
      for (std::size_t i = 0; i < address_bytes; ++i) address = address << 8 | ByteAt(line, 4 + 2 * i);
      count = ByteAt(line, 2) - address_bytes - 1;
      data_digit = 4 + 2 * address_bytes;
      kind = type;
      widest = std::max(widest, type);
    }
    const std::uint64_t from = std::max(address, first), to = std::min(address + count, end);
    if (from >= to) continue;
    for (std::uint64_t a = from; a < to; ++a) kind_of_byte[a - first] = kind;
    plan.covering_.push_back(Covering{at, line, data_digit, address, count});
  }
  const std::uint64_t input_end = input.Consumed();
  const std::string where = "the field at " + AddressText(first) + " (" + std::to_string(field.width) + " bytes)";

  if (!plan.covering_.empty()) {
    for (std::size_t i = 0; i < field.width; ++i) {
      if (kind_of_byte[i] != 0) continue;
      std::size_t last = i;
      while (last + 1 < field.width && kind_of_byte[last + 1] == 0) ++last;
      why = where + " lies partly in no record: " + AddressText(first + i) +
            (last > i ? " to " + AddressText(first + last) : std::string()) +
            " are in none; put the whole field in the image or outside it";
      return std::nullopt;
    }
    for (std::size_t i = 1; i < field.width; ++i)
      if (kind_of_byte[i] != kind_of_byte[0]) {
        why = where + " lies in an S" + std::string(1, kind_of_byte[0]) + " and an S" +
              std::string(1, kind_of_byte[i]) + " record: a field lies in records of one type";
        return std::nullopt;
      }
    return plan;
  }

  // No record holds the field: it is added in the file's own address space.
  std::uint64_t space;
  const char* space_name;
  if (plan.intel_) {
    plan.segments_ = saw_segment && !saw_linear;
    space = saw_linear ? std::uint64_t{1} << 32 : saw_segment ? std::uint64_t{1} << 20 : std::uint64_t{1} << 16;
    space_name = saw_linear   ? "the file's 32-bit addresses (type 04 records)"
                 : saw_segment ? "the file's 20-bit segment addresses (type 02 records)"
                               : "the file's 16-bit addresses (no extended address records)";
  } else {
    if (!widest) widest = end_type ? static_cast<char>('0' + 10 - (end_type - '0')) : '1';
    plan.address_bytes_ = static_cast<std::size_t>(widest - '1') + 2;
    space = std::uint64_t{1} << (8 * plan.address_bytes_);
    space_name = widest == '1' ? "the file's 16-bit addresses (S1 records)"
                 : widest == '2' ? "the file's 24-bit addresses (S2 records)"
                                 : "the file's 32-bit addresses (S3 records)";
  }
  if (end > space) {
    why = where + " is outside " + space_name + ", which end at " + AddressText(space - 1);
    return std::nullopt;
  }
  plan.insert_at_ = std::min(end_at.value_or(input_end), count_at.value_or(input_end));
  return plan;
}

LinePatches SerialPlan::For(const SerialValue& value) const {
  LinePatches patches;
  const std::uint64_t first = field_.address;
  for (const Covering& record : covering_) {
    std::string line = record.line;
    const bool lower = HasLowerDigits(line);
    for (std::size_t i = 0; i < field_.width; ++i) {
      const std::uint64_t a = first + i;
      if (a < record.address || a >= record.address + record.count) continue;
      PutByte(line, record.data_digit + 2 * static_cast<std::size_t>(a - record.address), value.bytes[i], lower);
    }
    Resum(line, intel_ ? 1 : 2, intel_, lower);
    patches.push_back(LinePatch{record.at, {}, line});
  }
  if (!covering_.empty()) return patches;

  LinePatch added;
  added.at = insert_at_;
  if (intel_) {
    // Record by record within a 64 KiB page, each page's base set first.
    std::uint64_t base = base_;
    for (std::size_t i = 0; i < field_.width;) {
      const std::uint64_t a = first + i;
      const std::uint64_t page = a >> 16;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(field_.width - i, 0x10000 - (a & 0xFFFF)));
      if (base != page << 16) {
        const unsigned v = static_cast<unsigned>(segments_ ? page << 12 : page);
        added.added.push_back(IntelRecord(segments_ ? 2 : 4, 0, {static_cast<unsigned char>(v >> 8),
                                                                  static_cast<unsigned char>(v & 0xFF)}));
        base = page << 16;
      }
      added.added.push_back(IntelRecord(0, static_cast<unsigned>(a & 0xFFFF),
                                        std::vector<unsigned char>(value.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                                                   value.bytes.begin() + static_cast<std::ptrdiff_t>(i + n))));
      i += n;
    }
  } else {
    added.added.push_back(SRecord(static_cast<char>('0' + address_bytes_ - 1), first, address_bytes_, value.bytes));
  }
  // The count record (after the added one) counts it too.
  if (count_record_ && count_record_->at == insert_at_) {
    // The count as the check reads it: the data records modulo what the field holds.
    const std::size_t bytes = count_record_->line[1] == '5' ? 2 : 3;
    added.line = SRecord(count_record_->line[1], (data_records_ + 1) % (std::uint64_t{1} << (8 * bytes)), bytes, {});
    if (HasLowerDigits(count_record_->line))
      for (char& c : *added.line) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  patches.insert(patches.begin(), added);
  std::sort(patches.begin(), patches.end(), [](const LinePatch& a, const LinePatch& b) { return a.at < b.at; });
  return patches;
}

}  // namespace loader
