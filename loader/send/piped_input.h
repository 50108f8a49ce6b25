// Standard input handed to one load through a small buffer, read on a
// thread of its own: a load waiting for input (a console, a pipe) can be
// stopped at once, and nothing is copied to disk. What is read is handed on
// in order, a failure to read at the place where it came, so that every
// whole line read before it is sent first.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "byte_streams.h"

namespace loader {

class PipedInput : public ByteSource {
 public:
  // At most this much is read ahead of the load.
  static constexpr std::size_t kAheadBytes = 256 * 1024;

  explicit PipedInput(ByteSource& source);

  // Reads the source to its end (or failure). Run once, on a thread of its
  // own; it ends early once the reading side is abandoned.
  void Feed();
  // Read() throws InputAbandoned from now on: the load is stopped.
  void Abandon();

  // What the feeder has read, in order; waits for more. Throws the source's
  // IoError where it failed, InputAbandoned once abandoned.
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override;
  std::optional<std::uint64_t> KnownSize() const override;

 private:
  ByteSource& source_;
  const std::optional<std::uint64_t> size_at_start_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t front_read_ = 0;  // of chunks_.front(), already handed out
  std::size_t held_ = 0;       // bytes in chunks_ not yet handed out
  std::uint64_t handed_ = 0;   // bytes Read() has given out
  bool whole_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

}  // namespace loader
