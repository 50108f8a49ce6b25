// The pace of a serial line for a reader of a pseudo-terminal, as a UART
// sends: one byte every 1/rate seconds while there is one to send. Time in
// which nothing was there to send is lost, never made up later, so a writer
// that stalls shows as a longer transfer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  // 0: no pace, every byte is taken at once.
  explicit LinePace(double bytes_per_second) : rate_(bytes_per_second) {}

  bool paced() const { return rate_ > 0; }

  // How many bytes the line could have sent by `now`, at most `capacity`; 0
  // until the next byte's turn (NextTurn()).
  std::size_t Due(Clock::time_point now, std::size_t capacity) {
    if (!paced()) return capacity;
    if (!started_) Restart(now);
    if (now < next_) return 0;
    const double slots = 1 + std::chrono::duration<double>(now - next_).count() * rate_;
    return static_cast<std::size_t>(std::min(slots, static_cast<double>(capacity)));
  }

  // `taken` of the `due` bytes were there to read at `now`. Fewer: the line
  // ran dry, and the time until now is lost.
  void Took(Clock::time_point now, std::size_t taken, std::size_t due) {
    if (!paced()) return;
    if (taken < due)
      Restart(now);
    else
      next_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(taken / rate_));
  }

  Clock::time_point NextTurn() const { return next_; }

 private:
  void Restart(Clock::time_point now) {
    next_ = now;
    started_ = true;
  }
  double rate_;
  bool started_ = false;
  Clock::time_point next_{};
};
