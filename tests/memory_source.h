// Input for the loader's rules from memory.
#pragma once

#include <algorithm>
#include <string>

#include "byte_streams.h"

namespace testing_support {

// Hands out its data in pieces of at most `piece` bytes, as a pipe might.
class MemorySource : public loader::ByteSource {
 public:
  MemorySource(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, piece_, data_.size() - at_});
    std::copy(data_.begin() + static_cast<long>(at_), data_.begin() + static_cast<long>(at_ + n), buffer);
    at_ += n;
    ++reads;
    return n;
  }
  std::size_t consumed() const { return at_; }
  int reads = 0;

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace testing_support
