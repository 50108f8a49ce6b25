// What a board's resident loader would make of the bytes it received.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace target {

struct TargetReport {
  std::size_t bytes = 0;
  std::size_t records = 0;                      // lines ended by CR LF
  std::size_t intel_hex = 0;                    // ":" records
  std::size_t s_records = 0;                    // "S" records
  std::size_t other = 0;                        // anything else, empty lines included
  std::size_t checksum_errors = 0;              // malformed or wrong checksum
  std::size_t data_bytes = 0;                   // payload carried by the HEX records
  std::map<std::size_t, std::size_t> pad_runs;  // 0xFF bytes before CR LF -> records
  bool run_command = false;                     // "*" after the last record
  std::size_t unterminated = 0;                 // bytes after the last CR LF that are not "*"
};

TargetReport Analyze(const std::string& wire);
std::string FormatReport(const TargetReport& report);
// No malformed record, no stray bytes.
bool LooksClean(const TargetReport& report);

}  // namespace target
