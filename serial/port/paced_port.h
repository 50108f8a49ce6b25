// A local port held to the modelled line (line_model.h), not to the
// system's buffers: a pseudo-terminal takes about 15 KB before a write
// waits, a USB adapter holds a buffer of its own, and a Windows WriteFile
// returns once the driver has the bytes. The port is given no more than a
// line or two beyond what the line has sent, in writes short enough that
// one that blocks holds the caller up for a line or two, and its close
// comes no earlier than the modelled line's end, after the system's own
// drain.
//
// Where the system tells the driver's queue (TIOCOUTQ on a real UART or USB
// adapter, once it has shown one above 0), the port is given no more than a
// line or two beyond what the device has taken from its driver. A
// pseudo-terminal reports an empty queue whatever its reader does (so does
// Wine's COM port over one): there the model alone sets the pace, so that
// the spinner, the progress, "done" and a stop all follow the line.
//
// A device that tells its queue and empties it far faster than a line (a
// board with native USB) shows itself so: the model then gives way, and the
// port keeps its own pace from then on. A port made unpaced (--unpaced, for
// fast virtual boards and host benchmarks) is handed everything at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "line_model.h"
#include "serial_port.h"

namespace serial {

class PacedPort final : public SerialPort {
 public:
  // How far a device that tells its queue must have emptied it ahead of the
  // modelled line to count as faster than any line: more than a UART's or
  // USB adapter's buffer.
  static constexpr std::uint64_t kGiveWayBytes = 24 * 1024;
  // At most this much is given to the port at once until it gives way: a
  // write that waits until the driver has it all (a Windows WriteFile)
  // holds the caller up for a line or two, and a tty's room is used as the
  // line frees it, so that the steps come evenly.
  static constexpr std::size_t kWriteChunk = 128;
  // What the port may be given beyond what the line (or the device, where
  // its driver tells its queue) has sent: a line or two.
  static constexpr std::uint64_t kLeadBytes = 2 * kWriteChunk;

  struct Clock {
    std::function<LineModel::Time()> now;
    std::function<void(LineModel::Duration)> sleep;
  };
  static Clock SystemClock();

  // `unpaced`: every write goes to the port as it comes, as to a device
  // that has given way.
  PacedPort(std::unique_ptr<SerialPort> port, Clock clock = SystemClock(), bool unpaced = false);
  void SetLineSettings() override { port_->SetLineSettings(); }
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;
  // Once the modelled line has sent the last byte (unless it gave way), the
  // port's own drain and close.
  void ClosePort() override;
  // Where nothing can be recalled, the board gets all the port took.
  bool DiscardPending() override {
    kept_all_ = !port_->DiscardPending();
    return !kept_all_;
  }
  std::optional<std::uint64_t> Queued() override { return port_->Queued(); }
  // Given way (or unpaced): what the port took, less what its driver still
  // holds where it tells; a pseudo-terminal's is all the port took.
  std::optional<std::uint64_t> LineSent() override {
    if (kept_all_) return written_;
    if (!gave_way_) return line_.Sent(clock_.now());
    const std::uint64_t queued = port_->Queued().value_or(0);
    return written_ - std::min(queued, written_);
  }

  bool gave_way() const { return gave_way_; }
  const LineModel& line() const { return line_; }

 private:
  // Asks the driver's queue: what the device has taken, and a line slower
  // than the model.
  void Follow(LineModel::Time now);
  // The most the port may have been given by `now`.
  std::uint64_t Limit(LineModel::Time now) const;
  // How long from `now` until the port has room for `missing` bytes more:
  // the moment the modelled line has sent them, or, held to the device's
  // queue, the time a line takes to send them.
  LineModel::Duration UntilRoom(LineModel::Time now, std::uint64_t missing);

  std::unique_ptr<SerialPort> port_;
  Clock clock_;
  LineModel line_;
  std::uint64_t written_ = 0;  // bytes the port took
  // What the device has taken from its driver, where the driver tells its queue.
  std::optional<std::uint64_t> drained_;
  bool queue_seen_ = false;  // the driver's queue has held something: it tells
  bool gave_way_ = false;
  bool kept_all_ = false;  // a discard failed: what was written stays
  // The device's queue as last seen at a wait for room, and whether it has
  // since emptied faster than a line sends.
  struct Look {
    LineModel::Time at;
    std::uint64_t drained;
  };
  std::optional<Look> last_wait_;
  bool fast_ = false;
};

}  // namespace serial
