#include "read_gaps.h"

namespace serial {

void ReadGaps::Read(Time waited_from, Time now, std::uint64_t bytes) {
  if (now - waited_from >= kLeast) {
    pause_ = now - waited_from;
    read_since_ = 0;
    return;
  }
  if (pause_ == Duration{}) return;
  read_since_ += bytes;
  // More than the line carries in the pause: the server has had the room.
  const double line_bytes =
      std::chrono::duration<double>(pause_).count() * LineModel::kBaud / LineModel::kBitsPerByte;
  if (static_cast<double>(read_since_) > line_bytes) pause_ = Duration{};
}

}  // namespace serial
