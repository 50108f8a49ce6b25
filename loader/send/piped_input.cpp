/*
 * Feed() on one thread fills a queue of chunks that Read() empties on another, with one mutex and
 * one condition variable guarding the state they share. The end of the data or a failure is only
 * noted, and Read() reports it once the queue is empty.
 */
#include "piped_input.h"

#include <cstring>
#include <vector>

#include "shared_input.h"

namespace loader {

PipedInput::PipedInput(ByteSource& source) : source_(source), size_at_start_(source.KnownSize()) {}

void PipedInput::Feed() {
  std::vector<unsigned char> buffer(64 * 1024);
  try {
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return abandoned_ || held_ < kAheadBytes; });
        if (abandoned_) return;
      }
      // Read without the lock, so that a source that blocks holds up neither Read() nor Abandon().
      const std::size_t n = source_.Read(buffer.data(), buffer.size());
      std::lock_guard<std::mutex> lock(mutex_);
      if (n == 0) {
        whole_ = true;
        break;
      }
      chunks_.emplace_back(reinterpret_cast<const char*>(buffer.data()), n);
      held_ += n;
      changed_.notify_all();
    }
  } catch (const IoError&) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
  }
  changed_.notify_all();
}

void PipedInput::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

std::size_t PipedInput::Read(unsigned char* buffer, std::size_t capacity) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !chunks_.empty() || whole_ || failure_ || abandoned_; });
  if (abandoned_) throw InputAbandoned();
  if (chunks_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return 0;
  }
  const std::string& chunk = chunks_.front();
  // A chunk may take several calls: 100 bytes read with a capacity of 60 go out as 60, then 40.
  const std::size_t n = std::min(capacity, chunk.size() - front_read_);
  std::memcpy(buffer, chunk.data() + front_read_, n);
  front_read_ += n;
  if (front_read_ == chunk.size()) {
    chunks_.pop_front();
    front_read_ = 0;
  }
  held_ -= n;
  handed_ += n;
  // Wakes a feeder that waits for held_ to fall below kAheadBytes.
  changed_.notify_all();
  return n;
}

std::optional<std::uint64_t> PipedInput::KnownSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!size_at_start_) return std::nullopt;
  // A source that gave more than its size at the start leaves 0 rather than a wrapped count.
  return *size_at_start_ > handed_ ? *size_at_start_ - handed_ : 0;
}

}  // namespace loader
