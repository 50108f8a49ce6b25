// --check: the records of a HEX file checked before anything is sent, so
// that a corrupt or cut-short file never reaches the board.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "exit_status.h"
#include "line_reader.h"

namespace loader {

// What is wrong, and on which line (counting from 1, as the line reader
// splits the input).
struct RecordFault {
  RecordFault() = default;
  RecordFault(std::uint64_t at, std::string text, std::optional<std::uint64_t> address = std::nullopt)
      : line(at), what(std::move(text)), overlap(address) {}
  std::uint64_t line = 0;
  std::string what;
  // Two records write this address; `what` is finished by NameFirstWriter.
  std::optional<std::uint64_t> overlap;
};

struct CheckRules {
  bool end_record_optional = false;  // --no-end-record
  bool lf_given = false;             // --lf: either line end is the user's choice, no rule on them
};

// What the check found besides a fault.
struct CheckOutcome {
  // The input ends here for the load: a last LF after a CR LF, which an
  // editor leaves and which no record can be in, is left off.
  std::optional<std::uint64_t> input_end;
};

// The addresses written so far, as ranges; adjacent ones are merged, so the
// memory held grows with the gaps in the image, not with the file.
class AddressSpace {
 public:
  AddressSpace() = default;
  AddressSpace(const AddressSpace&) = delete;  // it keeps an iterator into its own map
  AddressSpace& operator=(const AddressSpace&) = delete;
  // Marks [start, start + count) written; the first address of it that was
  // written before, if any.
  std::optional<std::uint64_t> Write(std::uint64_t start, std::uint64_t count);
  std::size_t ranges() const { return ranges_.size(); }

 private:
  using Ranges = std::map<std::uint64_t, std::uint64_t>;  // start -> end (past the last)
  // The range that now holds [start, end), or end() on an overlap, whose
  // first address is then in overlap_at_.
  Ranges::iterator Insert(std::uint64_t start, std::uint64_t end);
  Ranges ranges_;
  Ranges::iterator last_ = ranges_.end();  // the range written last
  std::uint64_t room_end_ = 0;             // where the range after it starts
  std::uint64_t overlap_at_ = 0;
};

// Checks lines one at a time as Intel HEX or Motorola S-records, whichever
// the first record is: syntax, byte count, checksum, record type, where the
// header, count and start records stand, the addresses written (none twice),
// the line ends, and an end record as the last record (for S-records, a
// count record that matches will do). The reader it is fed from ends lines
// at CR or LF, so that each line's end can be judged.
class RecordChecker {
 public:
  // No record is longer than this; more of a line than this is not needed.
  static constexpr std::size_t kLongestRecord = 1 + 2 + 4 + 2 + 2 * 255 + 2;

  explicit RecordChecker(CheckRules rules = {}) : rules_(rules) {}

  // `line` holds the line's first bytes, `length` is its whole length.
  std::optional<RecordFault> Line(const std::string& line, std::size_t length);
  // What ended the line given last, once the reader knows.
  std::optional<RecordFault> LineEnded(LineReader::LineEnd end);
  // After the last line: the end record must have come.
  std::optional<RecordFault> Finish();

  // The last line is an LF after a CR LF, to be left off.
  bool last_line_is_extra_lf() const { return extra_lf_line_ != 0 && extra_lf_line_ == line_; }
  std::size_t address_ranges() const { return space_.ranges(); }
  // The first line that writes `address`, once the lines have been given.
  void Watch(std::uint64_t address) { watch_ = address; }
  std::uint64_t watched_line() const { return watch_line_; }
  bool intel_hex() const { return format_ == Format::kIntelHex; }

 private:
  enum class Format { kUnknown, kIntelHex, kSRecord };
  enum class Style { kUnknown, kCr, kLf };
  std::optional<std::string> CheckIntelHex(const std::string& line);
  std::optional<std::string> CheckSRecord(const std::string& line);
  std::optional<std::string> Written(std::uint64_t start, std::uint64_t count);
  std::optional<RecordFault> EmptyLineBetweenRecords();

  CheckRules rules_;
  Format format_ = Format::kUnknown;
  Style style_ = Style::kUnknown;
  AddressSpace space_;
  std::optional<std::uint64_t> overlap_;
  std::optional<std::uint64_t> watch_;
  std::uint64_t watch_line_ = 0;
  std::uint64_t line_ = 0;
  bool line_empty_ = false;
  LineReader::LineEnd previous_end_ = LineReader::LineEnd::kNone;
  std::uint64_t first_record_line_ = 0;
  std::uint64_t last_record_line_ = 0;
  std::uint64_t end_record_line_ = 0;
  std::uint64_t count_record_line_ = 0;  // the last S5 or S6
  std::uint64_t start_record_line_ = 0;  // Intel HEX type 03 or 05
  std::uint64_t data_records_ = 0;       // S1, S2, S3
  char widest_data_ = 0;                 // '1', '2' or '3': the widest S-record address seen
  std::uint64_t address_base_ = 0;       // Intel HEX: from the last type 02 or 04
  std::uint64_t empty_line_ = 0;         // the first empty line since the last record
  bool empty_line_cr_cr_lf_ = false;     // ... and the line before it ended in CR alone
  std::uint64_t leading_lf_line_ = 0;    // an empty line ended by LF before any record
  std::uint64_t extra_lf_line_ = 0;      // an empty line after a CR LF, ended by LF
};

// Reads the whole input and checks every line; the first fault found.
std::optional<RecordFault> CheckRecords(LineReader& input, const CheckRules& rules = {},
                                        CheckOutcome* outcome = nullptr);

// Finishes an overlap's message with the line that wrote the address first,
// reading the input again from its start.
void NameFirstWriter(RecordFault& fault, LineReader& input);

// "app.hex line 812: checksum is 3F, the record's bytes need 41", or without
// the name when it is not known.
std::string DescribeFault(const RecordFault& fault, const std::string& file_name);

}  // namespace loader
