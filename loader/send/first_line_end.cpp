#include "first_line_end.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace loader {

FirstLineEndProbe::FirstLineEndProbe(ByteSource& source, std::size_t most) : source_(source), most_(most) {}

bool FirstLineEndProbe::LfLineEnds() {
  if (probed_) return lf_;
  probed_ = true;
  while (ahead_.size() < most_) {
    const std::size_t old = ahead_.size();
    ahead_.resize(std::min(most_, old + 4096));
    std::size_t n = 0;
    try {
      n = source_.Read(ahead_.data() + old, ahead_.size() - old);
    } catch (const IoError&) {
      failure_ = std::current_exception();
    }
    ahead_.resize(old + n);
    if (failure_) break;
    if (n == 0) {
      ended_ = true;
      break;
    }
    for (std::size_t i = old; i < ahead_.size(); ++i) {
      const unsigned char byte = ahead_[i];
      if (byte == LineReader::kCtrlZ) return lf_;
      if (byte == '\n') {
        // An LF alone (not the end of a CR LF), before the first line with
        // anything in it or ending it: the file's lines end in LF. Without
        // this, the LF would go out inside the first record.
        if (!after_cr_) lf_ = true;
        if (!after_cr_ && in_line_) return lf_;
        after_cr_ = false;
        continue;
      }
      if (byte == '\r') {
        if (in_line_) return lf_;
        after_cr_ = true;
        continue;
      }
      // Empty lines before the first record tell nothing of the rest.
      in_line_ = true;
      after_cr_ = false;
    }
  }
  return lf_;
}

std::size_t FirstLineEndProbe::Read(unsigned char* buffer, std::size_t capacity) {
  if (given_ < ahead_.size()) {
    const std::size_t n = std::min(capacity, ahead_.size() - given_);
    std::memcpy(buffer, ahead_.data() + given_, n);
    given_ += n;
    if (given_ == ahead_.size()) std::vector<unsigned char>().swap(ahead_), given_ = 0;
    return n;
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return ended_ ? 0 : source_.Read(buffer, capacity);
}

std::optional<std::uint64_t> FirstLineEndProbe::KnownSize() const {
  std::optional<std::uint64_t> size = source_.KnownSize();
  if (size) *size += ahead_.size() - given_;
  return size;
}

}  // namespace loader
