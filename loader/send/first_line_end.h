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

// Reads ahead of the load as far as the input's first CR, LF or Ctrl+Z (or
// `most` bytes, or its end), then hands on everything it read, in order,
// followed by the rest.
class FirstLineEndProbe : public ByteSource {
 public:
  explicit FirstLineEndProbe(ByteSource& source, std::size_t most = 64 * 1024);

  // True when the first line end is an LF with no CR before it: each LF
  // ends a line, as with --lf. Reads ahead on the first call.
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
  bool ended_ = false;  // the source said its end while read ahead: a console is not read again
  bool lf_ = false;
};

}  // namespace loader
