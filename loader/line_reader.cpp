#include "line_reader.h"

#include <cstring>

namespace loader {

LineReader::LineReader(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_(buffer_size ? buffer_size : 1) {}

bool LineReader::Fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  begin_ = 0;
  end_ = source_.Read(buffer_.data(), buffer_.size());
  if (end_ == 0) eof_ = true;
  read_ += end_;
  line_end_ = end_;
  while (line_end_ > 0 && buffer_[line_end_ - 1] != '\r' && buffer_[line_end_ - 1] != kCtrlZ) --line_end_;
  return end_ > 0;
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
    if (!Fill()) return true;
    if (buffer_[begin_] == '\n') ++begin_;
    skip_lf_ = false;
  }
  if (!Fill()) return true;
  if (buffer_[begin_] == kCtrlZ) {
    eof_ = true;  // nothing at or after Ctrl+Z is ever read
    begin_ = end_;
    return true;
  }
  return false;
}

void LineReader::ReadLine(std::string& line) {
  while (Fill()) {
    const unsigned char* start = buffer_.data() + begin_;
    std::size_t available = end_ - begin_;
    auto* cr = static_cast<const unsigned char*>(std::memchr(start, '\r', available));
    std::size_t scan = cr ? static_cast<std::size_t>(cr - start) : available;
    auto* ctrl_z = static_cast<const unsigned char*>(std::memchr(start, kCtrlZ, scan));
    if (ctrl_z) {
      // The input ends inside this line; AtEnd() will see the Ctrl+Z.
      line.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(ctrl_z - start));
      begin_ += static_cast<std::size_t>(ctrl_z - start);
      return;
    }
    line.append(reinterpret_cast<const char*>(start), scan);
    begin_ += scan;
    if (cr) {
      ++begin_;
      skip_lf_ = true;
      return;
    }
  }
}

}  // namespace loader
