// A local port held to the modelled line (line_model.h), not to the
// system's buffers: a pseudo-terminal takes about 15 KB before a write
// waits, a USB adapter holds a buffer of its own, and a Windows WriteFile
// returns once the driver has the bytes. The port is given no more than the
// modelled line could have sent plus a driver's buffer, in writes short
// enough that one that blocks holds the caller up for a line or two, and
// its close comes no earlier than the modelled line's end, after the
// system's own drain.
//
// A device that is no 19200 line (a pseudo-terminal with a free reader, a
// board with native USB) shows itself by taking all that is allowed: more
// than the line could have sent plus any driver's buffer. The model then
// gives way, and the port keeps its own pace from then on.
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
  std::optional<std::uint64_t> Queued() override { return port_->Queued(); }
  std::optional<std::uint64_t> LineSent() override { return gave_way_ ? written_ : line_.Sent(clock_.now()); }

  bool gave_way() const { return gave_way_; }
  const LineModel& line() const { return line_; }

 private:
  void Follow(LineModel::Time now);

  std::unique_ptr<SerialPort> port_;
  Clock clock_;
  LineModel line_;
  std::uint64_t written_ = 0;  // bytes the port took
  bool gave_way_ = false;
};

}  // namespace serial
