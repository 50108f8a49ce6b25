#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_streams.h"

namespace loader {

// Reads the input as lines of bytes. A line ends at CR; an LF right after the
// CR belongs to the line end, an LF anywhere else is data (or, with
// LineEnds::kCrOrLf, ends a line as a CR does). Ctrl+Z (0x1A) or the end of
// the data ends the input. Lines have no length limit.
class LineReader {
 public:
  static constexpr unsigned char kCtrlZ = 0x1A;
  enum class LineEnds { kCr, kCrOrLf };
  // What ended the line read last: known whole only after the next AtEnd(),
  // which takes the LF of a CR LF.
  enum class LineEnd { kNone, kCr, kCrLf, kLf };
  explicit LineReader(ByteSource& source, std::size_t buffer_size = 64 * 1024);
  LineReader(ByteSource& source, LineEnds ends, std::size_t buffer_size = 64 * 1024);

  // True when no line is left. Waits for input when none is buffered.
  bool AtEnd();

  // Appends the next line, without its line end, to `line`.
  void ReadLine(std::string& line);

  // The same, but appends no more than `limit` bytes of it; the rest of the
  // line is read and dropped. Returns the whole line's length.
  std::size_t ReadLine(std::string& line, std::size_t limit);

  // The same, but hands the line on piece by piece to `append`, which may
  // hold a long line its own way. Returns the line's length.
  std::size_t ReadLine(const std::function<void(std::string_view)>& append);

  // True when the next AtEnd() or ReadLine() may wait for the source: the
  // end of the next line is not in the buffer yet.
  bool WouldWait() const;

  // The bytes of the input used so far, line ends included.
  std::uint64_t Consumed() const { return read_ - (end_ - begin_); }

  // kNone before the first line, and for a line that the end of the data or
  // a Ctrl+Z ended.
  LineEnd LastLineEnd() const { return last_end_; }

 private:
  bool Fill();  // false at the end of the data
  bool EndsALine(unsigned char byte) const;  // a CR, Ctrl+Z, or with kCrOrLf an LF
  template <class Take>
  std::size_t ReadPieces(Take take);
  ByteSource& source_;
  const bool lf_ends_;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t line_end_ = 0;  // just past the buffer's last line end or Ctrl+Z; 0 when none
  std::uint64_t read_ = 0;     // bytes taken from the source
  bool eof_ = false;
  bool skip_lf_ = false;  // the last line ended in CR; an LF next is its line end
  LineEnd last_end_ = LineEnd::kNone;
};

}  // namespace loader
