/*
 * Holds the lines of an input to the rules of Intel HEX or S-records and stops at the first fault.
 * CheckRecords feeds each line to RecordChecker::Line, which sorts out line-end and format faults
 * and passes the rest to CheckIntelHex or CheckSRecord. Those decode the digits with DecodeHex and
 * return a text for a fault, to which Line adds the line number. The checker remembers the format,
 * the data record count and the lines of the last, end and count records, so lines must come in
 * file order, with Finish after the last.
 */
#include "record_check.h"


namespace loader {

namespace {

// The value of each byte as a hex digit, or -1.
struct HexTable {
  // Explicitly signed: plain char is unsigned on some platforms, where -1 would turn into 255 and
  // pass for a digit.
  signed char value[256];
  HexTable() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                 : -1);
  }
};
const HexTable kHex;

int HexValue(char c) {
  // The cast keeps the index within 0 to 255 where char is signed and the byte is above 0x7F.
  return kHex.value[static_cast<unsigned char>(c)];
}

std::string Hex2(unsigned value) {
  const char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

// A byte as a user can tell it in a message.
std::string Shown(unsigned char c) {
  if (c == ' ') return "a blank";
  if (c == '\t') return "a TAB";
  if (c < 0x20 || c >= 0x7F) return "byte 0x" + Hex2(c);
  return std::string("'") + static_cast<char>(c) + "'";
}

// A record's bytes; no record holds more.
struct Bytes {
  // Room for 261 values, as kLongestRecord is 521. Line refuses longer lines before anything is
  // decoded, so at most 520 digits, or 260 bytes, arrive here. DecodeHex itself does not check the
  // bound, and entries from `count` on are not initialized.
  unsigned value[RecordChecker::kLongestRecord / 2 + 1];
  std::size_t count = 0;
  std::size_t size() const { return count; }
  unsigned operator[](std::size_t i) const { return value[i]; }
  unsigned back() const { return value[count - 1]; }
};

// The bytes that the hex digits from `from` on stand for; an error text when
// they are not an even run of hex digits.
std::optional<std::string> DecodeHex(const std::string& line, std::size_t from, Bytes& bytes) {
  std::size_t last = line.size();
  // Blanks at the end are a fault of their own: the board receives them.
  while (last > from && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
  // Runs before the two tests below, so a wrong character is reported ahead of trailing blanks or
  // an odd count. A blank between digits is caught here as well.
  for (std::size_t i = from; i < last; ++i)
    if (HexValue(line[i]) < 0)
      return Shown(static_cast<unsigned char>(line[i])) + " at column " + std::to_string(i + 1) +
             " is not a hex digit";
  if (last < line.size()) return "blanks after the record, from column " + std::to_string(last + 1);
  if ((last - from) % 2 != 0) return "an odd number of hex digits (" + std::to_string(last - from) + ")";
  bytes.count = 0;
  // Two digits make one byte: "3F" gives 3 * 16 + 15 = 63.
  for (std::size_t i = from; i + 1 < last; i += 2)
    bytes.value[bytes.count++] = static_cast<unsigned>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
  return std::nullopt;
}

std::string ChecksumFault(unsigned have, unsigned need) {
  return "checksum is " + Hex2(have) + ", the record's bytes need " + Hex2(need);
}

std::string Plural(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::optional<std::string> RecordChecker::CheckIntelHex(const std::string& line) {
  Bytes bytes;
  if (auto fault = DecodeHex(line, 1, bytes)) return fault;
  // Count, two address bytes, type and checksum make five bytes even without data; past this test,
  // indexes 0 and 3 are sure to exist.
  if (bytes.size() < 5) return std::string("too short for a record: ") + Plural(bytes.size(), "byte");
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 5)
    return "the byte count says " + Plural(count, "data byte") + ", the line holds " +
           std::to_string(bytes.size() - 5);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // The checksum brings the sum of all bytes to 0 modulo 256. For :020100001234B7 the bytes before
  // it add up to 0x49, and 0x100 - 0x49 is 0xB7. The outer mask turns 0x100 into 0 when the low
  // byte of the sum is 0.
  const unsigned need = (0x100 - (sum & 0xFF)) & 0xFF;
  if (bytes.back() != need) return ChecksumFault(bytes.back(), need);
  const unsigned type = bytes[3];
  // Data, end, extended segment address, start segment address, extended
  // linear address, start linear address.
  static const int kDataBytes[] = {-1, 0, 2, 4, 2, 4};
  // Has to precede the lookup, as the table ends at type 5. Type 0 has -1 there: its data may have
  // any length.
  if (type > 5) return "record type " + Hex2(type) + " is no Intel HEX type (00 to 05)";
  if (kDataBytes[type] >= 0 && count != static_cast<std::size_t>(kDataBytes[type]))
    return "a type " + Hex2(type) + " record holds " + Plural(kDataBytes[type], "data byte") + ", this one " +
           std::to_string(count);
  if (type == 1) end_record_line_ = line_;
  return std::nullopt;
}

std::optional<std::string> RecordChecker::CheckSRecord(const std::string& line) {
  // A lone "S" has no type character; the null stands in for it, fails the range test and is left
  // out of the message.
  const char type = line.size() > 1 ? line[1] : '\0';
  if (type < '0' || type > '9' || type == '4')
    return "S" + std::string(type ? 1 : 0, type) + " is no S-record type (S0 to S3, S5 to S9)";
  Bytes bytes;
  if (auto fault = DecodeHex(line, 2, bytes)) return fault;
  // The address lengths of S0 ... S9 (S4 is reserved).
  static const std::size_t kAddressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  const std::size_t address = kAddressBytes[type - '0'];
  if (bytes.size() < address + 2)
    return std::string("too short for an S") + type + " record: " + Plural(bytes.size(), "byte");
  // Unlike in Intel HEX, this count covers the address, the data and the checksum, all but itself:
  // S1050100AB123C says 5 and holds 6 bytes.
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 1)
    return "the byte count says " + Plural(count, "byte") + " follow, the line holds " +
           std::to_string(bytes.size() - 1);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // The ones' complement of the sum's low byte: in S1050100AB123C the bytes before the checksum
  // add up to 0xC3, so 0x3C is needed.
  const unsigned need = ~sum & 0xFF;
  if (bytes.back() != need) return ChecksumFault(bytes.back(), need);
  if (type >= '1' && type <= '3') ++data_records_;
  if (type == '5' || type == '6') {
    unsigned long counted = 0;
    // The count sits in the address field, high byte first, and wraps at that field's size: after
    // 70000 data records an S5 must say 70000 - 65536 = 4464.
    for (std::size_t i = 1; i <= address; ++i) counted = counted << 8 | bytes[i];
    if (counted != data_records_ % (1ul << (8 * address)))
      return "the count record says " + Plural(counted, "data record") + ", the file holds " +
             std::to_string(data_records_) + " before it";
    count_record_line_ = line_;
  }
  if (type >= '7') end_record_line_ = line_;
  return std::nullopt;
}

std::optional<RecordFault> RecordChecker::Line(const std::string& line, std::size_t length) {
  // Empty lines are counted too, so that the numbers in messages match the input.
  ++line_;
  auto fault = [this](std::string what) { return RecordFault{line_, std::move(what)}; };
  if (length == 0) return std::nullopt;
  const char start = line[0];
  if (start != ':' && start != 'S') {
    // An extra LF after a CR LF, as an editor on Linux leaves it.
    if (start == '\n')
      return fault(
          "the line starts with an LF: the line before it ends in CR LF LF; send the file with "
          "--lf, or give it CR LF line ends alone");
    if (line.find_first_not_of(" \t") == std::string::npos)
      return fault("a line of blanks, which is no record");
    return fault("not a record: it starts with " + Shown(static_cast<unsigned char>(start)));
  }
  // Tested before the length, so that a file with LF line ends, read as one huge line, is told
  // about its line ends and not its size.
  const std::size_t lf = line.find('\n');
  if (lf != std::string::npos) {
    // The default line rule sends such a file as one long line.
    const std::string first = line.substr(0, lf);
    // The text up to the LF is tried on a copy, so the trial leaves this checker's state alone.
    // The line number is set back by one because Line counts it again, and the nested call goes no
    // deeper, since `first` holds no LF.
    RecordChecker probe = *this;
    probe.line_ = line_ - 1;
    probe.format_ = Format::kUnknown;
    if (!probe.Line(first, first.size())) {
      // The lines before this one ended in CR: only this one has an LF alone.
      if (line_ > 1)
        return fault(
            "the line ends in LF alone, not CR LF as the lines before it, so the next record "
            "would go out with it as one line; send the file with --lf, or give it CR LF line ends");
      return fault(
          "the file has LF line ends, so all of its records would go out as one line; "
          "send it with --lf, or give it CR LF line ends");
    }
    return fault(
        "an LF inside the line (its line ends are mixed); send the file with --lf, "
        "or give it CR LF line ends");
  }
  // Goes by the whole length, as `line` may hold only the beginning. It also keeps DecodeHex
  // within its array.
  if (length > kLongestRecord) return fault(Plural(length, "character") + ", longer than any record");
  const Format format = start == ':' ? Format::kIntelHex : Format::kSRecord;
  // The first line to get this far settles the format for the rest of the file.
  if (format_ == Format::kUnknown) format_ = format;
  if (format != format_)
    return fault(format == Format::kIntelHex ? "an Intel HEX record in a file of S-records"
                                             : "an S-record in an Intel HEX file");
  if (end_record_line_)
    return fault("a record after the end record of line " + std::to_string(end_record_line_));
  auto what = format == Format::kIntelHex ? CheckIntelHex(line) : CheckSRecord(line);
  if (what) return fault(*what);
  // Reached only by a record that passed; Finish compares this with the line of the count record.
  last_record_line_ = line_;
  return std::nullopt;
}

std::optional<RecordFault> RecordChecker::Finish() const {
  // Lines count from 1, so 0 means that no record passed; as the fault's line it makes
  // DescribeFault leave the number out.
  if (last_record_line_ == 0) return RecordFault{0, "the input holds no records"};
  // Without a start address S-record files often end in the count record,
  // which shows that every data record came.
  if (end_record_line_ == 0 && count_record_line_ != last_record_line_)
    return RecordFault{last_record_line_, std::string("the last record, and no end record (") +
                                              (format_ == Format::kIntelHex ? "type 01" : "S7, S8 or S9") +
                                              ") follows: the file may be cut short"};
  return std::nullopt;
}

std::optional<RecordFault> CheckRecords(LineReader& input) {
  RecordChecker checker;
  std::string line;
  while (!input.AtEnd()) {
    // ReadLine adds to the string, which StreamRecords uses to gather several lines, so the line
    // before has to be cleared.
    line.clear();
    const std::size_t length = input.ReadLine(line, RecordChecker::kLongestRecord + 1);
    if (auto fault = checker.Line(line, length)) return fault;
  }
  return checker.Finish();
}

std::string DescribeFault(const RecordFault& fault, const std::string& file_name) {
  std::string where = file_name;
  if (fault.line) where += (where.empty() ? "line " : " line ") + std::to_string(fault.line);
  return where.empty() ? fault.what : where + ": " + fault.what;
}

}  // namespace loader
