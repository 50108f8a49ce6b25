#include "shared_input.h"

#include <vector>

#include "sha256.h"

namespace loader {

class SharedInput::Reader : public ByteSource {
 public:
  explicit Reader(SharedInput& input) : input_(input) {}
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = input_.ReadAt(offset_, buffer, capacity);
    offset_ += n;
    return n;
  }
  std::optional<std::uint64_t> KnownSize() const override {
    std::optional<std::uint64_t> size = input_.Size();
    if (size) *size = *size > offset_ ? *size - offset_ : 0;
    return size;
  }

 private:
  SharedInput& input_;
  std::uint64_t offset_ = 0;
};

SharedInput::SharedInput(ByteSource& source, std::optional<std::uint64_t> expected_size)
    : source_(source), expected_size_(expected_size) {}

void SharedInput::Feed() {
  std::vector<unsigned char> buffer(64 * 1024);
  loader::Sha256 hash;
  try {
    while (true) {
      const std::size_t n = source_.Read(buffer.data(), buffer.size());
      std::lock_guard<std::mutex> lock(mutex_);
      if (n == 0) {
        whole_ = true;
        sha256_ = hash.HexDigest();
        break;
      }
      spool_.Append(buffer.data(), n);
      hash.Update(buffer.data(), n);
      size_ += n;
      grown_.notify_all();
    }
  } catch (const IoError&) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
  }
  grown_.notify_all();
}

void SharedInput::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  grown_.notify_all();
}

std::unique_ptr<ByteSource> SharedInput::NewReader() {
  return std::make_unique<Reader>(*this);
}

std::optional<std::uint64_t> SharedInput::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (whole_) return size_;
  return expected_size_;
}

std::string SharedInput::Sha256() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sha256_;
}

std::size_t SharedInput::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A fault of the input ends every load at once, not only those that have
  // read up to it: none of them can be loaded whole.
  grown_.wait(lock, [&] { return failure_ || abandoned_ || whole_ || offset < size_; });
  if (failure_) std::rethrow_exception(failure_);
  if (offset >= size_) {
    if (whole_) return 0;
    throw InputAbandoned();
  }
  const std::uint64_t left = size_ - offset;
  if (capacity > left) capacity = static_cast<std::size_t>(left);
  return spool_.ReadAt(offset, buffer, capacity);
}

}  // namespace loader
