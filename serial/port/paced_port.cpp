#include "paced_port.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace serial {

namespace {
using std::chrono::milliseconds;
// How often a device that empties its queue faster than a line is looked at.
constexpr milliseconds kLongestSleep{2};
// While the modelled line still sends, at the close: how often a driver's
// queue is asked again.
constexpr milliseconds kCloseStep{50};
}  // namespace

PacedPort::Clock PacedPort::SystemClock() {
  return {[] { return LineModel::Clock::now(); }, [](LineModel::Duration d) { std::this_thread::sleep_for(d); }};
}

PacedPort::PacedPort(std::unique_ptr<SerialPort> port, Clock clock, bool unpaced)
    : SerialPort(port->name()), port_(std::move(port)), clock_(std::move(clock)), gave_way_(unpaced) {}

void PacedPort::Follow(LineModel::Time now) {
  const std::optional<std::uint64_t> queued = port_->Queued();
  drained_.reset();
  if (!queued) return;
  // A pseudo-terminal's queue reads empty whatever its reader does: a
  // queue is believed once it has held something, as a real driver's does
  // as soon as it is given more than its line sends at once.
  if (*queued > 0) queue_seen_ = true;
  if (!queue_seen_) return;
  drained_ = written_ - std::min(*queued, written_);
  // A line slower than the model (flow control holding it): the model follows.
  line_.Holds(now, *queued);
}

std::uint64_t PacedPort::Limit(LineModel::Time now) const {
  const std::uint64_t sent = line_.Sent(now);
  if (drained_) return std::max(sent, *drained_) + kLeadBytes;
  // Nothing tells where the line is: the model does, and the port is given
  // no more than a line or two beyond it, so that what the spinner, the
  // progress, "done" and a stop follow is the line.
  return sent + kLeadBytes;
}

std::size_t PacedPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  if (gave_way_) {
    const std::size_t taken = port_->WriteAvailable(bytes, count, wait_ms);
    written_ += taken;
    return taken;
  }
  auto* p = static_cast<const unsigned char*>(bytes);
  const LineModel::Time deadline = clock_.now() + milliseconds(wait_ms);
  for (;;) {
    const LineModel::Time now = clock_.now();
    Follow(now);
    const std::uint64_t limit = Limit(now);
    const std::uint64_t room = limit > written_ ? limit - written_ : 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({count, room, kWriteChunk}));
    // The port is given a whole chunk at a time (or the rest): not a few
    // bytes at each look, and a caller that waits for room sees the line set
    // the pace.
    const std::size_t whole = std::min<std::size_t>(count, kWriteChunk);
    if (want < whole) want = 0;
    if (want > 0) {
      // Rounded up: a wait cut to whole milliseconds would end before the
      // deadline.
      const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
      const std::size_t taken = port_->WriteAvailable(p, want, static_cast<int>(std::max<long long>(left, 0)));
      written_ += taken;
      line_.Add(now, taken);
      const LineModel::Time after = clock_.now();
      Follow(after);
      // Only a device that tells its queue can show itself faster than a
      // line: one that empties it far ahead of the model.
      if (drained_ && *drained_ > line_.Sent(after) + kGiveWayBytes) gave_way_ = true;
      // A device that took nothing in the wait it was given is full: were it
      // asked again at once, one that ends its wait a little early would be
      // asked in a busy loop until the deadline.
      return taken;
    }
    if (now >= deadline) return 0;
    clock_.sleep(std::min<LineModel::Duration>(deadline - now, UntilRoom(now, whole - room)));
  }
}

LineModel::Duration PacedPort::UntilRoom(LineModel::Time now, std::uint64_t missing) {
  if (!drained_) {
    // The model frees room at a known moment; a microsecond more, so that
    // the line time's rounding does not leave it a byte short.
    return LineModel::LineTime(missing) + std::chrono::microseconds(1);
  }
  // Held to the device's queue: a line frees room as it sends. A device
  // that took more from its queue since the last wait than a line could have
  // sent is looked at often, so that it is soon found faster than any line.
  if (last_wait_) {
    const double seconds = std::chrono::duration<double>(now - last_wait_->at).count();
    const double line_bytes = seconds * LineModel::kBaud / LineModel::kBitsPerByte;
    fast_ = static_cast<double>(*drained_ - std::min(*drained_, last_wait_->drained)) > line_bytes + kWriteChunk;
  }
  last_wait_ = Look{now, *drained_};
  return fast_ ? LineModel::Duration(kLongestSleep) : LineModel::LineTime(missing);
}

void PacedPort::ClosePort() {
  for (LineModel::Time now = clock_.now(); !gave_way_ && now < line_.FreeAt(); now = clock_.now()) {
    Follow(now);
    clock_.sleep(std::min<LineModel::Duration>(line_.FreeAt() - now, kCloseStep));
  }
  port_->ClosePort();
}

}  // namespace serial
