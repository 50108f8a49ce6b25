// The server's pauses in reading while bytes waited for it. A server stops
// reading when its buffer is full and goes on as its device drains it, so a
// device slower than the line shows as pauses (ser2net in front of a device
// drained at half the line's pace read at the line's pace for 17 s, then
// nothing for 21 s, then the rest). A pause on the way (a tunnel that hangs)
// looks the same, and nothing in the protocol tells the two apart. So after
// the last byte is read, the device may still need what it drained in the
// last pause: as long again. A server that has since read more than the
// line carries in that pause cannot have been held by its device then, and
// the pause no longer counts. The clock is the caller's, so that the rule is
// tested on simulated time.
#pragma once

#include <chrono>
#include <cstdint>

#include "line_model.h"

namespace serial {

class ReadGaps {
 public:
  using Time = LineModel::Time;
  using Duration = LineModel::Duration;

  // Shorter pauses are a request's way there and back, and the lead of the
  // bytes given ahead of the line.
  static constexpr std::chrono::seconds kLeast{2};

  // The server showed at `now` that it has read `bytes` more, after bytes
  // had waited for it with nothing more read since `waited_from`.
  void Read(Time waited_from, Time now, std::uint64_t bytes);
  // How long after the last read the device may still be taking what the
  // server holds: the last pause that still counts, or nothing.
  Duration Allowance() const { return pause_; }

 private:
  Duration pause_{};
  std::uint64_t read_since_ = 0;  // since the pause ended, the bytes read then excluded
};

}  // namespace serial
