#include "line_model.h"

#include <algorithm>
#include <cmath>

namespace serial {

namespace {
// A UART's clock is within a few per mille of its rate; 1 % covers both ends
// and a server's way to its line. The cap keeps a large load's wait short.
constexpr double kClockShare = 0.01;
constexpr std::chrono::milliseconds kClockCap{500};
constexpr std::chrono::milliseconds kClockFloor{20};
}  // namespace

LineModel::Duration LineModel::LineTime(std::uint64_t bytes) {
  const double seconds = static_cast<double>(bytes) * kBitsPerByte / kBaud;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

LineModel::Duration LineModel::ClockMargin(std::uint64_t bytes) {
  const auto share = std::chrono::duration_cast<Duration>(LineTime(bytes) * kClockShare);
  return std::clamp<Duration>(share, kClockFloor, kClockCap);
}

void LineModel::Add(Time now, std::uint64_t count) {
  total_ += count;
  free_at_ = std::max(free_at_, now) + LineTime(count);
}

std::uint64_t LineModel::Held(Time now) const {
  if (free_at_ <= now) return 0;
  const double left = std::chrono::duration<double>(free_at_ - now).count() * kBaud / kBitsPerByte;
  return std::min<std::uint64_t>(total_, static_cast<std::uint64_t>(std::ceil(left - 1e-9)));
}

std::uint64_t LineModel::Room(Time now, std::uint64_t buffer) const {
  const std::uint64_t held = Held(now);
  return held >= buffer ? 0 : buffer - held;
}

void LineModel::Holds(Time now, std::uint64_t held) {
  free_at_ = std::max(free_at_, now + LineTime(held));
}

}  // namespace serial
