/*
 * Takes the bytes a target received and counts what they hold. Analyze() cuts them at CR LF,
 * strips the trailing 0xFF pad from each record, and has records that start with ":" or "S"
 * checked for length and checksum. LooksClean() and FormatReport() work from the finished
 * TargetReport alone.
 */
#include "target_report.h"

#include <vector>

namespace target {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `from` skips the record's mark and must not exceed the text's length. On false, bytes may
// already hold the digits decoded so far.
bool DecodeHex(const std::string& text, std::size_t from, std::vector<unsigned>& bytes) {
  if ((text.size() - from) % 2 != 0) return false;
  for (std::size_t i = from; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<unsigned>(hi * 16 + lo));
  }
  return true;
}

// Intel HEX: ":" count, address (2), type, data, checksum; all bytes sum to 0.
bool CheckIntel(const std::string& text, std::size_t& data) {
  std::vector<unsigned> b;
  // The 5 stands for count, two address bytes, type and checksum. ":00000001FF" has 0 + 5 bytes,
  // and they sum to 0x100, whose low byte is 0.
  if (!DecodeHex(text, 1, b) || b.size() < 5 || b[0] + 5 != b.size()) return false;
  unsigned sum = 0;
  for (unsigned v : b) sum += v;
  // Set even when the checksum turns out wrong; the caller adds it only on true.
  data = b[0];
  return (sum & 0xFF) == 0;
}

// S-record: "S", type digit, count, address, data, checksum; the bytes from
// the count on sum to 0xFF.
bool CheckSRecord(const std::string& text, std::size_t& data) {
  if (text.size() < 2 || text[1] < '0' || text[1] > '9') return false;
  std::vector<unsigned> b;
  // The count covers address, data and checksum but not itself, hence the 1. "S9030000FC" decodes
  // to four bytes, 3 + 1, with the sum 0xFF.
  if (!DecodeHex(text, 2, b) || b.size() < 3 || b[0] + 1 != b.size()) return false;
  unsigned sum = 0;
  for (unsigned v : b) sum += v;
  // Only S1, S2 and S3 carry data, behind 2, 3 or 4 address bytes.
  const unsigned type = static_cast<unsigned>(text[1] - '0');
  // An S1 record with count 5 has 5 - 2 - 1 = 2 data bytes. The lower bound on the count keeps the
  // unsigned subtraction from wrapping.
  if (type >= 1 && type <= 3 && b[0] >= type + 2) data = b[0] - (type + 1) - 1;
  return (sum & 0xFF) == 0xFF;
}

}  // namespace

TargetReport Analyze(const std::string& wire) {
  TargetReport r;
  r.bytes = wire.size();
  std::size_t pos = 0;
  while (pos < wire.size()) {
    std::size_t end = wire.find("\r\n", pos);
    if (end == std::string::npos) {
      std::string rest = wire.substr(pos);
      // The run command is recognised only as a lone "*" at the very end with no CR LF after it;
      // any other tail is counted as unterminated bytes.
      if (rest == "*")
        r.run_command = true;
      else
        r.unterminated = rest.size();
      break;
    }
    std::string record = wire.substr(pos, end - pos);
    pos = end + 2;
    // The pad has to come off before the check, since 0xFF is no hex digit and would make the
    // record fail.
    std::size_t text_end = record.size();
    while (text_end > 0 && static_cast<unsigned char>(record[text_end - 1]) == 0xFF) --text_end;
    // Records without a pad are counted too, under length 0.
    ++r.pad_runs[record.size() - text_end];
    record.resize(text_end);
    ++r.records;
    // Starts at 0 for each record, so a valid S-record of a type without data adds nothing.
    std::size_t data = 0;
    if (!record.empty() && record[0] == ':') {
      ++r.intel_hex;
      if (CheckIntel(record, data))
        r.data_bytes += data;
      else
        ++r.checksum_errors;
    } else if (!record.empty() && record[0] == 'S') {
      ++r.s_records;
      if (CheckSRecord(record, data))
        r.data_bytes += data;
      else
        ++r.checksum_errors;
    } else {
      // An empty line ends up here as well, as does a "*" that is followed by CR LF.
      ++r.other;
    }
  }
  return r;
}

bool LooksClean(const TargetReport& r) {
  // Records of other kinds and a missing run command do not affect the result.
  return r.checksum_errors == 0 && r.unterminated == 0;
}

std::string FormatReport(const TargetReport& r) {
  std::string s = "received " + std::to_string(r.bytes) + " bytes: " + std::to_string(r.records) +
                  " records" + (r.run_command ? ", then the run command" : ", no run command") + "\n";
  s += "  Intel HEX " + std::to_string(r.intel_hex) + ", S-record " + std::to_string(r.s_records) +
       ", other " + std::to_string(r.other) + "; " + std::to_string(r.data_bytes) + " data bytes\n";
  s += "  pad before CR LF:";
  // Each entry is a pad length and how many records had it: 120 records with eight pad bytes print
  // as "8 x 0xFF (120)".
  for (const auto& [length, count] : r.pad_runs)
    s += " " + std::to_string(length) + " x 0xFF (" + std::to_string(count) + ")";
  if (r.pad_runs.empty()) s += " none";
  s += "\n  checksum errors: " + std::to_string(r.checksum_errors) + "\n";
  if (r.unterminated) s += "  stray bytes after the last record: " + std::to_string(r.unterminated) + "\n";
  return s;
}

}  // namespace target
