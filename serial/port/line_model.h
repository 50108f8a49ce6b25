// The line every port ends in: 19200 baud, 8N1, so 1920 bytes a second while
// it has bytes to send, and never more. As a UART sends, time in which it had
// nothing to send is lost: bytes handed over after a pause start then. The
// clock is the caller's: every rule takes the moment it applies to, so that
// the rules are tested on simulated time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace serial {

class LineModel {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  using Duration = Clock::duration;

  static constexpr std::uint32_t kBaud = 19200;
  static constexpr unsigned kBitsPerByte = 10;  // start, 8 data, stop

  // How long `bytes` take on the line.
  static Duration LineTime(std::uint64_t bytes);
  // What a real line's clock may be slower than the model by, for a load of
  // `bytes`: a share of its wire time, capped.
  static Duration ClockMargin(std::uint64_t bytes);

  // `count` bytes handed to the line at `now`; they go out after what it
  // still holds, or from `now` when it ran dry.
  void Add(Time now, std::uint64_t count);
  // The bytes the line still holds at `now` (sent in part counts whole).
  std::uint64_t Held(Time now) const;
  // How many more bytes may be handed over at `now` so that the line holds
  // at most `buffer`.
  std::uint64_t Room(Time now, std::uint64_t buffer) const;
  // The bytes the line has sent by `now`.
  std::uint64_t Sent(Time now) const { return total_ - Held(now); }
  // When the line will have sent every byte handed over so far.
  Time FreeAt() const { return free_at_; }
  // The line is found to hold `held` bytes at `now` (a driver's queue as the
  // system reports it): it ends no earlier than those take.
  void Holds(Time now, std::uint64_t held);
  std::uint64_t total() const { return total_; }

 private:
  Time free_at_{};
  std::uint64_t total_ = 0;
};

}  // namespace serial
