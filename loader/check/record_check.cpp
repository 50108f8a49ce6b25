/*
 * Judges the records of a HEX file line by line and stops at the first fault. Feed() hands each
 * line to RecordChecker::Line(), which settles the format, passes the text to the Intel HEX or
 * S-record check and keeps the line numbers that later rules compare; data records then mark their
 * addresses in the AddressSpace. LineEnded() must follow the Line() call it belongs to, as it
 * relies on the line number and emptiness stored there. Finish() comes last, for what only the
 * whole input shows. NameFirstWriter() makes a second pass with a fresh checker to complete an
 * overlap's message.
 */
#include "record_check.h"

#include <iterator>

namespace loader {

namespace {

// The value of each byte as a hex digit, or -1.
struct HexTable {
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
  // A plain char may be signed: without the cast a byte from 0x80 up would index in front of the
  // table.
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
  // kLongestRecord is 521 characters, which gives 261 places. Line() refuses longer lines before
  // they are decoded, so DecodeHex needs no bounds test of its own.
  unsigned value[RecordChecker::kLongestRecord / 2 + 1];
  std::size_t count = 0;
  std::size_t size() const { return count; }
  unsigned operator[](std::size_t i) const { return value[i]; }
  // Needs at least one byte; the callers test the size first.
  unsigned back() const { return value[count - 1]; }
};

// The bytes that the hex digits from `from` on stand for; an error text when
// they are not an even run of hex digits.
std::optional<std::string> DecodeHex(const std::string& line, std::size_t from, Bytes& bytes) {
  // `last` ends up just past the record's own text. It stops at `from`, so a line with nothing but
  // blanks there decodes no digits.
  std::size_t last = line.size();
  // Blanks at the end are a fault of their own: the board receives them.
  while (last > from && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
  // A bad character is reported ahead of trailing blanks and an odd count, since it is the
  // likelier cause of both and has a column to name.
  for (std::size_t i = from; i < last; ++i)
    if (HexValue(line[i]) < 0)
      return Shown(static_cast<unsigned char>(line[i])) + " at column " + std::to_string(i + 1) +
             " is not a hex digit";
  if (last < line.size()) return "blanks after the record, from column " + std::to_string(last + 1);
  if ((last - from) % 2 != 0) return "an odd number of hex digits (" + std::to_string(last - from) + ")";
  bytes.count = 0;
  // Two digits make a byte, the high one first: "1F" gives 1 * 16 + 15 = 31.
  for (std::size_t i = from; i + 1 < last; i += 2)
    bytes.value[bytes.count++] = static_cast<unsigned>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
  return std::nullopt;
}

std::string ChecksumFault(unsigned have, unsigned need) {
  return "checksum is " + Hex2(have) + ", the record's bytes need " + Hex2(need);
}

// "0x0100", "0x08000003": as the address field of a record shows it.
std::string AddressText(std::uint64_t address) {
  std::string text;
  // Starts at the topmost digit shown: 0xFFFF gives four digits, 0x10000 gives eight,
  // "0x00010000".
  for (int shift = address > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
    text += "0123456789ABCDEF"[(address >> shift) & 15];
  return "0x" + text;
}

std::string Plural(std::uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// Tries the cheap case first, growing the range written last, and leaves gaps, joins and overlaps
// to Insert(). The caller passes a count above zero.
std::optional<std::uint64_t> AddressSpace::Write(std::uint64_t start, std::uint64_t count) {
  const std::uint64_t end = start + count;
  // Records mostly follow one another: the range written last grows.
  if (last_ != ranges_.end() && last_->second == start && end < room_end_) {
    last_->second = end;
    return std::nullopt;
  }
  last_ = Insert(start, end);
  // On an overlap last_ is end(), so the next write cannot take the short way and searches the map
  // afresh.
  if (last_ == ranges_.end()) return overlap_at_;
  const auto after = std::next(last_);
  // With no range behind it, the largest value leaves the last range free to grow.
  room_end_ = after == ranges_.end() ? ~std::uint64_t{0} : after->first;
  return std::nullopt;
}

// Looks only at the two neighbours of `start`, which is enough because the ranges never overlap
// and touching ones are merged. An overlap leaves the map as it was.
std::map<std::uint64_t, std::uint64_t>::iterator AddressSpace::Insert(std::uint64_t start, std::uint64_t end) {
  auto next = ranges_.upper_bound(start);
  auto before = next == ranges_.begin() ? ranges_.end() : std::prev(next);
  // The range before starts at or below `start`, so if it reaches past it, `start` itself is the
  // first address written twice.
  if (before != ranges_.end() && before->second > start) {
    overlap_at_ = start;
    return ranges_.end();
  }
  if (next != ranges_.end() && next->first < end) {
    overlap_at_ = next->first;
    return ranges_.end();
  }
  const bool joins_before = before != ranges_.end() && before->second == start;
  const bool joins_next = next != ranges_.end() && next->first == end;
  if (joins_before) {
    // Filling a gap makes one range of three: [0, 16) and [32, 48) with [16, 32) written become
    // [0, 48).
    before->second = joins_next ? next->second : end;
    if (joins_next) ranges_.erase(next);
    return before;
  }
  if (joins_next) {
    const std::uint64_t next_end = next->second;
    // A map's key cannot be changed, so a range that grows downwards is erased and put back under
    // its new start. Its end is copied first, because erasing ends the iterator's life.
    return ranges_.emplace_hint(ranges_.erase(next), start, next_end);
  }
  return ranges_.emplace_hint(next, start, end);
}

std::optional<std::string> RecordChecker::Written(std::uint64_t start, std::uint64_t count) {
  if (count == 0) return std::nullopt;
  // The first test keeps the unsigned subtraction from wrapping. Comparing the distance with
  // `count` then leaves out the address just past the record. Once set, watch_line_ stays, so it
  // names the first writer.
  if (watch_ && !watch_line_ && *watch_ >= start && *watch_ - start < count) watch_line_ = line_;
  const std::optional<std::uint64_t> again = space_.Write(start, count);
  if (!again) return std::nullopt;
  // Line() puts this address into the fault, for NameFirstWriter() to search for.
  overlap_ = again;
  return "writes address " + AddressText(*again) + " again";
}

std::optional<std::string> RecordChecker::CheckIntelHex(const std::string& line) {
  Bytes bytes;
  if (auto fault = DecodeHex(line, 1, bytes)) return fault;
  // The smallest record has a count, two address bytes, a type and a checksum: five bytes. Testing
  // this first makes the fixed indexes below valid.
  if (bytes.size() < 5) return std::string("too short for a record: ") + Plural(bytes.size(), "byte");
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 5)
    return "the byte count says " + Plural(count, "data byte") + ", the line holds " +
           std::to_string(bytes.size() - 5);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // The checksum brings the sum of all bytes to zero modulo 256. For ":00000001FF" the others add
  // up to 1, so 0x100 - 1 = FF is needed; the outer mask turns 0x100 into 0 when they add up to 0.
  const unsigned need = (0x100 - (sum & 0xFF)) & 0xFF;
  if (bytes.back() != need) return ChecksumFault(bytes.back(), need);
  const unsigned type = bytes[3];
  // Data, end, extended segment address, start segment address, extended
  // linear address, start linear address.
  static const int kDataBytes[] = {-1, 0, 2, 4, 2, 4};
  if (type > 5) return "record type " + Hex2(type) + " is no Intel HEX type (00 to 05)";
  if (kDataBytes[type] >= 0 && count != static_cast<std::size_t>(kDataBytes[type]))
    return "a type " + Hex2(type) + " record holds " + Plural(kDataBytes[type], "data byte") + ", this one " +
           std::to_string(count);
  // Used for types 02 and 04, whose length of two bytes has been checked above. It is 64 bits wide
  // so that the shifts below lose nothing.
  const std::uint64_t value = count >= 2 ? bytes[4] << 8 | bytes[5] : 0;
  switch (type) {
    case 0:
      return Written(address_base_ + (bytes[1] << 8 | bytes[2]), count);
    case 1:
      end_record_line_ = line_;
      break;
    case 2:
      // A segment counts in units of 16 bytes: 0x1000 gives base 0x10000.
      address_base_ = value << 4;
      break;
    case 4:
      // The value is the upper half of the address: 0x0800 gives base 0x08000000, and a data
      // record at 0x0010 then writes 0x08000010. The base holds until the next type 02 or 04.
      address_base_ = value << 16;
      break;
    default:  // 3, 5: the start address, given once
      if (start_record_line_)
        return "a second start address record; line " + std::to_string(start_record_line_) + " holds one";
      start_record_line_ = line_;
  }
  return std::nullopt;
}

std::optional<std::string> RecordChecker::CheckSRecord(const std::string& line) {
  // A line of "S" alone gets type 0 here, which is refused; the message then shows just the "S".
  const char type = line.size() > 1 ? line[1] : '\0';
  if (type < '0' || type > '9' || type == '4')
    return "S" + std::string(type ? 1 : 0, type) + " is no S-record type (S0 to S3, S5 to S9)";
  Bytes bytes;
  if (auto fault = DecodeHex(line, 2, bytes)) return fault;
  // The address lengths of S0 ... S9 (S4 is reserved).
  static const std::size_t kAddressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  const std::size_t address = kAddressBytes[type - '0'];
  // The count, the address and the checksum must be there. Together with the next test this keeps
  // count - address - 1 below from going under zero.
  if (bytes.size() < address + 2)
    return std::string("too short for an S") + type + " record: " + Plural(bytes.size(), "byte");
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 1)
    return "the byte count says " + Plural(count, "byte") + " follow, the line holds " +
           std::to_string(bytes.size() - 1);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // The one's complement of the low byte of the sum: "S9030000FC" adds up to 03, so FC is needed.
  const unsigned need = ~sum & 0xFF;
  if (bytes.back() != need) return ChecksumFault(bytes.back(), need);
  // Count and end records hold their address and the checksum, nothing more.
  if (type >= '5' && count != address + 1)
    return std::string("an S") + type + " record holds " + Plural(address + 1, "byte") +
           " after its count, this one " + std::to_string(count);
  std::uint64_t at = 0;
  for (std::size_t i = 1; i <= address; ++i) at = at << 8 | bytes[i];
  if (type == '0') {
    // first_record_line_ is set once any record has passed, so a second S0 is refused too.
    if (first_record_line_)
      return "a header record (S0) after the records that began on line " + std::to_string(first_record_line_) +
             " (two files joined?): the header comes first";
    return std::nullopt;
  }
  if (type <= '3') {
    if (count_record_line_)
      return "a data record after the count record of line " + std::to_string(count_record_line_) +
             " (two files joined?)";
    ++data_records_;
    if (type > widest_data_) widest_data_ = type;
    // The count also covers the address and the checksum: an S1 record with count 19 writes 19 - 2
    // - 1 = 16 bytes.
    return Written(at, count - address - 1);
  }
  if (type == '5' || type == '6') {
    // The field is two bytes wide in S5 and three in S6, so the total is compared modulo its
    // range: after 65537 data records an S5 holds 1.
    if (at != data_records_ % (1ull << (8 * address)))
      return "the count record says " + Plural(at, "data record") + ", the file holds " +
             std::to_string(data_records_) + " before it";
    count_record_line_ = line_;
    return std::nullopt;
  }
  // S7, S8, S9 end S3, S2, S1 data records.
  const char fits = static_cast<char>('0' + 10 - (widest_data_ - '0'));
  if (widest_data_ && type != fits)
    return std::string("an S") + type + " end record after S" + widest_data_ + " data records, which S" + fits +
           " ends";
  end_record_line_ = line_;
  return std::nullopt;
}

// Called when a non-empty line follows, so empty lines at the end of the input raise no fault
// here. The fault names the empty line, not the current one.
std::optional<RecordFault> RecordChecker::EmptyLineBetweenRecords() {
  if (!empty_line_) return std::nullopt;
  if (empty_line_cr_cr_lf_)
    return RecordFault{empty_line_,
                       "an empty line: the line before it ends in CR CR LF (as a copy in text mode leaves "
                       "CR LF line ends), so an empty line would go out after each record; give the file "
                       "CR LF line ends"};
  return RecordFault{empty_line_, "an empty line between records, which would go out as a line of its own"};
}

// Tests run from the file as a whole down to the single record, so that a wrong encoding or a
// joined file is named rather than a bad digit. Line numbers of records are stored only once the
// record has passed.
std::optional<RecordFault> RecordChecker::Line(const std::string& line, std::size_t length) {
  ++line_;
  line_empty_ = length == 0;
  auto fault = [this](std::string what) { return RecordFault{line_, std::move(what)}; };
  // Nothing may follow an LF after a CR LF: it would go out in front of the next line.
  if (extra_lf_line_)
    return RecordFault{extra_lf_line_,
                       "an empty line: the line before it ends in CR LF LF; give the file CR LF line ends alone"};
  if (length == 0) {
    // Empty lines before the first record are left to LineEnded(), which judges them by what ends
    // them.
    if (last_record_line_ && !empty_line_) empty_line_ = line_;
    return std::nullopt;
  }
  if (empty_line_) return EmptyLineBetweenRecords();
  const unsigned char start = static_cast<unsigned char>(line[0]);
  // What an editor puts in front of the first record when it saves as Unicode.
  if (!first_record_line_ && start == 0xEF && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return fault(
        "the file starts with a UTF-8 byte order mark (bytes EF BB BF), which the board would receive; save "
        "it without one (as ASCII)");
  // Must come before the test for ':' and 'S': UTF-16 without a mark can begin with 'S' and a zero
  // byte, which would pass as a record's start.
  if (!first_record_line_ && (start == 0xFF || start == 0xFE || (line.size() > 1 && line[1] == '\0')))
    return fault("the file is UTF-16 text, two bytes to a character; save it as ASCII");
  if (start != ':' && start != 'S') {
    if (line.find_first_not_of(" \t") == std::string::npos)
      return fault("a line of blanks, which is no record");
    return fault("not a record: it starts with " + Shown(start));
  }
  // Past this test `line` holds the whole text, as Feed() stores up to one character more than the
  // longest record.
  if (length > kLongestRecord) return fault(Plural(length, "character") + ", longer than any record");
  const Format format = start == ':' ? Format::kIntelHex : Format::kSRecord;
  if (format_ == Format::kUnknown) format_ = format;
  if (format != format_)
    return fault(format == Format::kIntelHex ? "an Intel HEX record in a file of S-records"
                                             : "an S-record in an Intel HEX file");
  if (end_record_line_)
    return fault("a record after the end record of line " + std::to_string(end_record_line_));
  // Cleared so that a fault of another kind carries no address from an earlier line.
  overlap_.reset();
  auto what = format == Format::kIntelHex ? CheckIntelHex(line) : CheckSRecord(line);
  if (what) return RecordFault{line_, *what, overlap_};
  if (!first_record_line_) first_record_line_ = line_;
  last_record_line_ = line_;
  empty_line_ = 0;
  empty_line_cr_cr_lf_ = false;
  return std::nullopt;
}

// The first non-empty line fixes the style and later ends are held to it. CR and CR LF count as
// one style, so a file may mix those two.
std::optional<RecordFault> RecordChecker::LineEnded(LineReader::LineEnd end) {
  using End = LineReader::LineEnd;
  const End before = previous_end_;
  previous_end_ = end;
  if (rules_.lf_given || end == End::kNone) return std::nullopt;
  auto fault = [](std::uint64_t line, std::string what) { return RecordFault{line, std::move(what)}; };
  const char* kLeadingLf = "an LF before the first record, which would go out in front of it; remove it";
  switch (style_) {
    case Style::kUnknown:
      if (line_empty_) {
        // An LF up here is a fault only if the records turn out to end in CR or CR LF, so it is
        // just remembered until the style is known.
        if (end == End::kLf && !leading_lf_line_) leading_lf_line_ = line_;
        break;
      }
      style_ = end == End::kLf ? Style::kLf : Style::kCr;
      if (style_ == Style::kCr && leading_lf_line_)
        return fault(leading_lf_line_, leading_lf_line_ == 1 ? "the file starts with an LF, which would go out "
                                                               "in front of the first record; remove it"
                                                             : kLeadingLf);
      break;
    case Style::kCr:
      if (end == End::kLf) {
        if (!line_empty_)
          return fault(line_,
                       "the line ends in LF alone, not CR LF as the lines before it, so the next record "
                       "would go out with it as one line; send the file with --lf, or give it CR LF line ends");
        // An editor's last LF after a CR LF ends the input; anywhere else it is refused.
        if (before == End::kCrLf && !extra_lf_line_) {
          extra_lf_line_ = line_;
          break;
        }
        return fault(line_, "an empty line ending in LF alone, which would go out in front of the next line");
      }
      // The reader splits CR CR LF into a record ended by CR and an empty line ended by CR LF.
      // This only picks the clearer message in EmptyLineBetweenRecords().
      if (line_empty_ && end == End::kCrLf && before == End::kCr && empty_line_ == line_)
        empty_line_cr_cr_lf_ = true;
      break;
    case Style::kLf:
      if (end != End::kLf)
        return fault(line_, std::string("the line ends in ") + (end == End::kCr ? "CR" : "CR LF") +
                                ", the lines before it in LF alone: its line ends are mixed; give the file "
                                "one kind of line end");
      break;
  }
  return std::nullopt;
}

std::optional<RecordFault> RecordChecker::Finish() {
  if (last_record_line_ == 0) return RecordFault{0, "the input holds no records"};
  // Without a start address S-record files often end in the count record,
  // which shows that every data record came.
  if (end_record_line_ == 0 && count_record_line_ != last_record_line_ && !rules_.end_record_optional) {
    const bool intel = format_ == Format::kIntelHex;
    return RecordFault{last_record_line_,
                       std::string("the last record, and no end record (") + (intel ? "type 01" : "S7, S8 or S9") +
                           ") follows: the file may be cut short; if it is whole, send it with "
                           "--no-end-record, or give it an end record: srec_cat IN" +
                           (intel ? " -intel -o OUT -intel" : " -o OUT")};
  }
  return std::nullopt;
}

namespace {

// Feeds `checker` every line of `input` and its end, until a fault; `at_line`
// hears where each line starts in the input.
template <typename AtLine>
std::optional<RecordFault> Feed(RecordChecker& checker, LineReader& input, AtLine at_line) {
  std::string line;
  bool first = true;
  while (!input.AtEnd()) {
    if (!first)
      if (auto fault = checker.LineEnded(input.LastLineEnd())) return fault;
    first = false;
    // Taken before the read, so it is the offset of the line's first byte.
    at_line(input.Consumed());
    line.clear();
    // One character above the limit is kept, while the returned length tells how long the line
    // really is.
    const std::size_t length = input.ReadLine(line, RecordChecker::kLongestRecord + 1);
    if (auto fault = checker.Line(line, length)) return fault;
  }
  if (!first)
    if (auto fault = checker.LineEnded(input.LastLineEnd())) return fault;
  return std::nullopt;
}

}  // namespace

// `outcome` is written only when no fault was found, and only when the input ends in an extra LF;
// input_end is then the offset of that LF, so the load stops right before it.
std::optional<RecordFault> CheckRecords(LineReader& input, const CheckRules& rules, CheckOutcome* outcome) {
  RecordChecker checker(rules);
  std::uint64_t last_line_start = 0;
  if (auto fault = Feed(checker, input, [&](std::uint64_t at) { last_line_start = at; })) return fault;
  if (auto fault = checker.Finish()) return fault;
  if (outcome) {
    if (checker.last_line_is_extra_lf()) outcome->input_end = last_line_start;
  }
  return std::nullopt;
}

void NameFirstWriter(RecordFault& fault, LineReader& input) {
  if (!fault.overlap) return;
  RecordChecker checker;
  // The address must be set before the lines are fed, as Written() compares it while they pass.
  checker.Watch(*fault.overlap);
  Feed(checker, input, [](std::uint64_t) {});
  if (checker.watched_line() && checker.watched_line() < fault.line)
    fault.what += ", which line " + std::to_string(checker.watched_line()) + " wrote first";
  // In Intel HEX the usual cause is a lost extended address record, which
  // moves every record after it onto the addresses of the first segment.
  if (checker.intel_hex()) fault.what += " (an extended address record missing?)";
}

std::string DescribeFault(const RecordFault& fault, const std::string& file_name) {
  std::string where = file_name;
  if (fault.line) where += (where.empty() ? "line " : " line ") + std::to_string(fault.line);
  return where.empty() ? fault.what : where + ": " + fault.what;
}

}  // namespace loader
