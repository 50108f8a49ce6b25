// The record check against a plain reading of what it accepts: when it
// passes an input, every line of it is empty or a whole record whose bytes
// sum as its format says, and a record that ends the file comes last. When
// it refuses one, the line it names exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_reader.h"
#include "memory_source.h"
#include "record_check.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sum of the bytes that the hex digits from `from` on spell; -1 when
// they are not an even run of hex digits.
long ByteSum(const std::string& line, std::size_t from, std::size_t* count) {
  if ((line.size() - from) % 2) return -1;
  long sum = 0;
  *count = 0;
  for (std::size_t i = from; i < line.size(); i += 2) {
    if (Hex(line[i]) < 0 || Hex(line[i + 1]) < 0) return -1;
    sum += Hex(line[i]) * 16 + Hex(line[i + 1]);
    ++*count;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the line rule and the size of the reads.
  const auto ends = data[0] & 1 ? loader::LineReader::LineEnds::kCrOrLf : loader::LineReader::LineEnds::kCr;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  testing_support::MemorySource source(input, 1 + data[0] / 2);
  loader::LineReader reader(source, ends, 1 + data[0] % 7);
  std::optional<loader::RecordFault> fault = loader::CheckRecords(reader);

  testing_support::MemorySource again(input, 4096);
  loader::LineReader lines_reader(again, ends);
  std::vector<std::string> lines;
  while (!lines_reader.AtEnd()) {
    lines.emplace_back();
    lines_reader.ReadLine(lines.back());
  }
  if (fault) {
    Check(fault->line <= lines.size());
    Check(!fault->what.empty());
    return 0;
  }
  std::size_t records = 0;
  bool ended = false;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    Check(!ended || line.empty());
    std::size_t count = 0;
    if (line[0] == ':') {
      long sum = ByteSum(line, 1, &count);
      Check(sum >= 0 && sum % 256 == 0 && count >= 5);
      ended = line.compare(7, 2, "01") == 0;
    } else {
      Check(line.size() >= 2 && line[0] == 'S');
      long sum = ByteSum(line, 2, &count);
      Check(sum >= 0 && sum % 256 == 255);
      ended = line[1] >= '7';
    }
    ++records;
  }
  Check(records > 0);
  return 0;
}
