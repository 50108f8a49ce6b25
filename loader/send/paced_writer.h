// Hands a run of record bytes to the port, offer by offer, and finds whether
// the port sends at the line's own pace (it makes an offer wait for room) or
// keeps up (it takes each offer at once).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "line_model.h"

namespace loader {

// The port as the writer sees it.
class RecordPort {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~RecordPort() = default;
  // Takes the first of `bytes`, as many as the port takes within `wait_ms`
  // milliseconds (0: at once), and returns that count.
  virtual std::size_t Offer(std::string_view bytes, int wait_ms) = 0;
  // Tells a port that keeps up from one that makes a write wait.
  virtual Clock::time_point Now() const { return Clock::now(); }
};

class PacedWriter {
 public:
  // An offer meets a line sending at its own pace when the port was full and
  // the offer waited at least this long for room (not a device that only had
  // a moment's backlog), or when it took as long as the line needs for a
  // good part of what it took (a port that blocks until the line has sent).
  static constexpr std::chrono::milliseconds kPacedWait{5};
  static constexpr double kLineBytesPerSecond =
      static_cast<double>(serial::LineModel::kBaud) / serial::LineModel::kBitsPerByte;
  // The longest wait for room in one offer: room that a tty frees before its
  // buffer has nearly emptied is used too.
  static constexpr int kWaitMs = 20;

  explicit PacedWriter(RecordPort& port) : port_(port) {}

  // Hands the first `count` bytes of `pieces` (one run, in order) to the port
  // until it has taken them all. After each offer, `on_taken` hears how many
  // bytes it took and whether the port has set the line's pace in this run.
  // Returns whether it has.
  bool Write(const std::vector<std::string_view>& pieces, std::size_t count,
             const std::function<void(std::size_t taken, bool paced)>& on_taken);

  RecordPort::Clock::time_point Now() const { return port_.Now(); }

 private:
  RecordPort& port_;
};

}  // namespace loader
