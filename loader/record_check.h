// --check: the records of a HEX file checked before anything is sent, so
// that a corrupt or cut-short file never reaches the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "line_reader.h"

namespace loader {

// The exit status when the records are refused; nothing was sent.
constexpr int kExitRecordsRefused = 4;

// What is wrong, and on which line (counting from 1, as the line reader
// splits the input).
struct RecordFault {
  std::uint64_t line = 0;
  std::string what;
};

// Checks lines one at a time as Intel HEX or Motorola S-records, whichever
// the first record is: syntax, byte count, checksum, record type, and an end
// record as the last record (for S-records, a count record that matches
// will do). Empty lines are no records and pass.
class RecordChecker {
 public:
  // No record is longer than this; more of a line than this is not needed.
  static constexpr std::size_t kLongestRecord = 1 + 2 + 4 + 2 + 2 * 255 + 2;

  // `line` holds the line's first bytes, `length` is its whole length.
  std::optional<RecordFault> Line(const std::string& line, std::size_t length);
  // After the last line: the end record must have come.
  std::optional<RecordFault> Finish() const;

 private:
  enum class Format { kUnknown, kIntelHex, kSRecord };
  std::optional<std::string> CheckIntelHex(const std::string& line);
  std::optional<std::string> CheckSRecord(const std::string& line);
  Format format_ = Format::kUnknown;
  std::uint64_t line_ = 0;
  std::uint64_t last_record_line_ = 0;
  std::uint64_t end_record_line_ = 0;
  std::uint64_t count_record_line_ = 0;  // the last S5 or S6
  std::uint64_t data_records_ = 0;       // S1, S2, S3
};

// Reads the whole input and checks every line; the first fault found.
std::optional<RecordFault> CheckRecords(LineReader& input);

// "app.hex line 812: checksum is 3F, the record's bytes need 41", or without
// the name when it is not known.
std::string DescribeFault(const RecordFault& fault, const std::string& file_name);

}  // namespace loader
