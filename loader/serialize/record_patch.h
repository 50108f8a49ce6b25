// A board's number on its way in the records: the records the field lies
// in get the board's bytes (their checksums computed again, their length,
// type and place kept), or, where no record holds the field, records of
// the file's kind are added before its end record. Every other line goes
// out as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line_reader.h"
#include "record_stream.h"
#include "serial_field.h"

namespace loader {

class SerialPlan {
 public:
  // Reads the lines of a file that --check took, as the load will read
  // them, and finds where the field goes. nullopt, with the reason in
  // `why`, for a field outside the image's address space, one partly in the
  // records, or one across records of different types.
  static std::optional<SerialPlan> Read(LineReader& input, const SerialField& field, std::string& why);

  // The changes for a board whose field holds `value` (field.width bytes).
  LinePatches For(const SerialValue& value) const;

 private:
  struct Covering {
    std::uint64_t at;           // where the record's line starts in the input
    std::string line;           // the line, without its end
    std::size_t data_digit;     // where its data's hex digits begin in the line
    std::uint64_t address;      // of its first data byte
    std::size_t count;          // its data bytes
  };
  SerialField field_;
  bool intel_ = false;
  std::vector<Covering> covering_;
  // Where records are added, and what they need.
  std::uint64_t insert_at_ = 0;
  std::uint64_t base_ = 0;        // Intel HEX: the address base in effect there
  bool segments_ = false;         // Intel HEX: the file sets its base with type 02, never with 04
  std::size_t address_bytes_ = 2; // S-records: of the file's data records
  // An S5 or S6 that counts the data records: it counts one more.
  std::optional<Covering> count_record_;
  std::uint64_t data_records_ = 0;
};

// A record in hex, its checksum computed: Intel HEX ":" + bytes + sum, or
// "S" + type + bytes (the count in front) + sum.
std::string IntelRecord(unsigned type, unsigned address16, const std::vector<unsigned char>& data);
std::string SRecord(char type, std::uint64_t address, std::size_t address_bytes, const std::vector<unsigned char>& data);

}  // namespace loader
