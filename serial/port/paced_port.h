// A local port held to the modelled line (line_model.h), not to the
// system's buffers: a pseudo-terminal takes about 15 KB before a write
// waits, a USB adapter holds a buffer of its own, and a Windows WriteFile
// returns once the driver has the bytes. The port is given no more than the
// modelled line could have sent plus a driver's buffer, in writes short
// enough that one that blocks holds the caller up for a line or two, and
// its close comes no earlier than the modelled line's end, after the
// system's own drain.
//
// Where the system tells the driver's queue (TIOCOUTQ on a real UART or USB
// adapter), the port is given no more than a line or two beyond what the
// device has taken from its driver, so that the spinner's steps, shown as
// their records are given, follow the line. A pseudo-terminal reports an
// empty queue whatever its reader does (so does Wine's COM port over one),
// and there only the model plus a driver's buffer holds the writes back.
//
// A device that is no 19200 line (a pseudo-terminal with a free reader, a
// board with native USB) shows itself by taking more than the line could
// have sent plus any driver's buffer. The model then gives way, and the port
// keeps its own pace from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "line_model.h"
#include "serial_port.h"

namespace serial {

class PacedPort final : public SerialPort {
 public:
  // Bytes the port may take beyond what the modelled line has sent before it
  // counts as faster than any line: more than a pseudo-terminal's buffer
  // (about 18 KB) and a UART's or USB adapter's.
  static constexpr std::uint64_t kGiveWayBytes = 24 * 1024;
  // At most this much is given to the port at once until it gives way: a
  // write that waits until the driver has it all (a Windows WriteFile)
  // holds the caller up for a line or two, and a tty's room is used as the
  // line frees it, so that the steps come evenly.
  static constexpr std::size_t kWriteChunk = 128;
  // What the port may be given beyond what the device has taken, while its
  // driver tells its queue: a line or two.
  static constexpr std::uint64_t kLeadBytes = 2 * kWriteChunk;

  struct Clock {
    std::function<LineModel::Time()> now;
    std::function<void(LineModel::Duration)> sleep;
  };
  static Clock SystemClock();

  PacedPort(std::unique_ptr<SerialPort> port, Clock clock = SystemClock());
  void SetLineSettings() override { port_->SetLineSettings(); }
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;
  // Once the modelled line has sent the last byte (unless it gave way), the
  // port's own drain and close.
  void ClosePort() override;
  bool DiscardPending() override { return port_->DiscardPending(); }
  std::optional<std::uint64_t> Queued() override { return port_->Queued(); }
  std::optional<std::uint64_t> LineSent() override { return gave_way_ ? written_ : line_.Sent(clock_.now()); }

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
  bool gave_way_ = false;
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
