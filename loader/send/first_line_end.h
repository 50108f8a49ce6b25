// How the input's lines end, told from its first line end before the first
// line goes out: a file written with LF line ends (as most Linux tools write
// them) would otherwise go out as one line and be corrupted on the board.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "byte_streams.h"
#include "line_reader.h"

namespace loader {

// Reads ahead of the load as far as the end of the input's first line that
// holds anything, or its first Ctrl+Z (or `most` bytes, or its end), then
// hands on everything it read, in order, followed by the rest.
class FirstLineEndProbe : public ByteSource {
 public:
  explicit FirstLineEndProbe(ByteSource& source, std::size_t most = 64 * 1024);

  // True when the line end of the first line that holds anything is an LF
  // with no CR before it, or an LF alone ends an empty line before it: each
  // LF ends a line, as with --lf. Reads ahead on the first call.
  bool LfLineEnds();

  std::size_t Read(unsigned char* buffer, std::size_t capacity) override;
  std::optional<std::uint64_t> KnownSize() const override;

 private:
  ByteSource& source_;
  const std::size_t most_;
  std::vector<unsigned char> ahead_;
  std::size_t given_ = 0;  // of ahead_, handed on
  bool probed_ = false;
  // A read that failed while read ahead: it fails the load where it would
  // have, once what came before it is handed on.
  std::exception_ptr failure_;
  bool ended_ = false;
  bool in_line_ = false;   // a byte that ends no line has come
  bool after_cr_ = false;  // the byte before was a CR: an LF now ends that line  // the source said its end while read ahead: a console is not read again
  bool lf_ = false;
};

}  // namespace loader
