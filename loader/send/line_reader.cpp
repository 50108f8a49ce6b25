/*
 * Cuts a byte source into lines through one fixed buffer that Fill() reloads only once it is used
 * up. ReadPieces() is the shared scanner: it hands on a line buffer by buffer, and the ReadLine()
 * forms differ only in where the pieces go. Call AtEnd() before each line, since it alone takes
 * the LF left after a CR and stops at Ctrl+Z.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace loader {

LineReader::LineReader(ByteSource& source, std::size_t buffer_size)
    : LineReader(source, LineEnds::kCr, buffer_size) {}

// A size of 0 becomes 1: a read into no room would return 0, which means the end of the data.
LineReader::LineReader(ByteSource& source, LineEnds ends, std::size_t buffer_size)
    : source_(source), lf_ends_(ends == LineEnds::kCrOrLf), buffer_(buffer_size ? buffer_size : 1) {}

bool LineReader::Fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  begin_ = 0;
  end_ = source_.Read(buffer_.data(), buffer_.size());
  if (end_ == 0) eof_ = true;
  read_ += end_;
  // Looks back for the last line end: "ab\rcd" gives 3, so WouldWait() turns true once begin_
  // reaches "cd".
  line_end_ = end_;
  while (line_end_ > 0 && !EndsALine(buffer_[line_end_ - 1])) --line_end_;
  return end_ > 0;
}

bool LineReader::EndsALine(unsigned char byte) const {
  return byte == '\r' || byte == kCtrlZ || (lf_ends_ && byte == '\n');
}

bool LineReader::WouldWait() const {
  if (eof_) return false;
  std::size_t next = begin_;
  if (skip_lf_ && next < end_ && buffer_[next] == '\n') ++next;  // AtEnd() skips it first
  return next >= line_end_;
}

bool LineReader::AtEnd() {
  // The LF of a CR LF is skipped only now, so that reading a line never waits
  // for the byte after it.
  if (skip_lf_) {
    // When the data ends right after the CR, the line end stays kCr.
    if (!Fill()) return true;
    if (buffer_[begin_] == '\n') {
      ++begin_;
      last_end_ = LineEnd::kCrLf;
    }
    skip_lf_ = false;
  }
  if (!Fill()) return true;
  if (buffer_[begin_] == kCtrlZ) {
    // Nothing at or after Ctrl+Z is ever read; the reader stays in front of
    // it, so Consumed() ends there.
    eof_ = true;
    return true;
  }
  return false;
}

void LineReader::ReadLine(std::string& line) {
  ReadLine(line, std::string::npos);
}

// A line may span several fills, so `take` can run more than once per line, also with a count of
// 0.
template <class Take>
std::size_t LineReader::ReadPieces(Take take) {
  std::size_t length = 0;
  last_end_ = LineEnd::kNone;
  while (Fill()) {
    const unsigned char* start = buffer_.data() + begin_;
    std::size_t available = end_ - begin_;
    auto* end = static_cast<const unsigned char*>(std::memchr(start, '\r', available));
    if (lf_ends_) {
      std::size_t before = end ? static_cast<std::size_t>(end - start) : available;
      // Only the bytes before the CR are searched, so the earlier end wins: in "a\nb\r" the LF at
      // 1 replaces the CR at 3.
      if (auto* lf = static_cast<const unsigned char*>(std::memchr(start, '\n', before))) end = lf;
    }
    std::size_t scan = end ? static_cast<std::size_t>(end - start) : available;
    auto* ctrl_z = static_cast<const unsigned char*>(std::memchr(start, kCtrlZ, scan));
    if (ctrl_z) {
      // The input ends inside this line; AtEnd() will see the Ctrl+Z.
      const auto count = static_cast<std::size_t>(ctrl_z - start);
      take(start, count);
      length += count;
      begin_ += count;
      return length;
    }
    take(start, scan);
    length += scan;
    begin_ += scan;
    if (end) {
      ++begin_;
      skip_lf_ = *end == '\r';
      last_end_ = skip_lf_ ? LineEnd::kCr : LineEnd::kLf;
      return length;
    }
  }
  return length;
}

std::size_t LineReader::ReadLine(std::string& line, std::size_t limit) {
  std::size_t length = 0;
  return ReadPieces([&](const unsigned char* start, std::size_t count) {
    // The inner min keeps the subtraction from wrapping once the line is past the limit. With
    // limit 5, pieces of 3 and 4 bytes append 3 and 2, and the result is still 7.
    const std::size_t room = limit - std::min(limit, length);
    line.append(reinterpret_cast<const char*>(start), std::min(count, room));
    length += count;
  });
}

std::size_t LineReader::ReadLine(const std::function<void(std::string_view)>& append) {
  return ReadPieces([&](const unsigned char* start, std::size_t count) {
    if (count > 0) append(std::string_view(reinterpret_cast<const char*>(start), count));
  });
}

}  // namespace loader
