/*
 * Decides which ports to start, as a state machine per port name that is driven from outside. Look
 * compares the known ports with those present, moves their phases on and returns the ones now due.
 * The caller reports the end of each started load through LoadEnded or LoadFailed, which choose
 * the phase the next Look acts on. Time comes in only as Look's argument.
 */
#include "station_state.h"

#include <algorithm>
#include <set>

namespace loader {

std::vector<std::string> StationState::Look(const std::vector<std::string>& present, TimePoint now) {
  const std::set<std::string> seen(present.begin(), present.end());
  for (auto it = ports_.begin(); it != ports_.end();) {
    Port& port = it->second;
    if (seen.count(it->first) == 0) {
      // Gone: forgotten unless its load still runs, which LoadEnded ends.
      if (port.phase == Phase::kLoading || port.phase == Phase::kLoadingBack) {
        port.phase = Phase::kLoadingGone;
      } else if (port.phase != Phase::kLoadingGone) {
        // Erasing also forgets the failure count, so a port seen again later starts afresh.
        it = ports_.erase(it);
        continue;
      }
    } else if (port.phase == Phase::kLoadingGone) {
      port = {Phase::kLoadingBack, now + settle_, port.failures};
    } else if (port.phase == Phase::kFailed) {
      // From a second at least: with no settling time, a port that keeps
      // failing would otherwise be tried at every look.
      auto wait = std::max(settle_, kLeastRetry);
      // With a settling time of 1 s, the first failure waits 1 s, the third 4 s, and the seventh
      // would reach 64 s and is cut to 60 s. The loop stops at the limit, so a large count cannot
      // overflow the wait.
      for (int i = 1; i < port.failures && wait < kMostRetry; ++i) wait *= 2;
      port = {Phase::kSettling, now + std::min(wait, kMostRetry), port.failures};
    }
    ++it;
  }
  std::vector<std::string> start;
  for (const std::string& name : seen) {
    // try_emplace leaves a known port as it is. A new one with no settling time is due at once and
    // starts in this same look.
    Port& port = ports_.try_emplace(name, Port{Phase::kSettling, now + settle_}).first->second;
    if (port.phase == Phase::kSettling && port.due <= now && !stopped_) {
      port.phase = Phase::kLoading;
      start.push_back(name);
    }
  }
  return start;  // a set's order: sorted by name
}

void StationState::LoadEnded(const std::string& name) {
  auto it = ports_.find(name);
  if (it == ports_.end()) return;
  Port& port = it->second;
  switch (port.phase) {
    case Phase::kLoading:
      port.phase = Phase::kLoaded;
      port.failures = 0;
      break;
    case Phase::kLoadingGone:
      ports_.erase(it);
      break;
    case Phase::kLoadingBack:
      port.phase = Phase::kSettling;  // `due` counts from the look that saw it back
      break;
    case Phase::kSettling:
    case Phase::kLoaded:
    case Phase::kFailed:
      break;
  }
}

// Called in place of LoadEnded, which would mark a port in kLoading as loaded and clear its
// failures.
void StationState::LoadFailed(const std::string& name) {
  auto it = ports_.find(name);
  if (it == ports_.end()) return;
  Port& port = it->second;
  const int failures = port.failures + 1;
  switch (port.phase) {
    case Phase::kLoading:
      // No due time is set here; the next Look that sees the port works it out from the count.
      port = {Phase::kFailed, {}, failures};
      break;
    default:
      LoadEnded(name);
      // LoadEnded erases a port that is gone, which leaves `port` dangling, so the entry is looked
      // up again by name.
      if (ports_.count(name)) ports_[name].failures = failures;
      break;
  }
}

void StationState::Stop() {
  stopped_ = true;
}

std::size_t StationState::Loading() const {
  return static_cast<std::size_t>(std::count_if(ports_.begin(), ports_.end(), [](const auto& entry) {
    const Phase phase = entry.second.phase;
    return phase == Phase::kLoading || phase == Phase::kLoadingGone || phase == Phase::kLoadingBack;
  }));
}

std::vector<std::string> StationState::Settling() const {
  std::vector<std::string> ports;
  if (stopped_) return ports;
  for (const auto& [port, state] : ports_)
    if (state.phase == Phase::kSettling) ports.push_back(port);
  return ports;
}

// The time returned may already be past. A failed port does not count until a Look has given it a
// due time.
std::optional<StationState::TimePoint> StationState::NextStart() const {
  std::optional<TimePoint> next;
  if (stopped_) return next;
  for (const auto& [name, port] : ports_)
    if (port.phase == Phase::kSettling && (!next || port.due < *next)) next = port.due;
  return next;
}

}  // namespace loader
