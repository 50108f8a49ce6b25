// The station's rules, apart from the platform and the clock: which of the
// ports that match its pattern are to be loaded now. The station looks at
// the ports every so often and passes what it saw and when; the rules answer
// with the ports to start. Tested on simulated time.
//
//   - A port that appears settles first: it is started at the first look
//     `settle` or more after the look that first saw it (USB adapters and
//     boards need a moment after they enumerate). Ports already there at the
//     first look count as appearing then.
//   - A port that goes while it settles is not started; when it comes back
//     it settles anew.
//   - A port is loaded once per appearance: one that stays after its load
//     is not started again until a look has missed it and a later look sees
//     it again.
//   - A port that goes mid-load and comes back is started again once its
//     load has ended (LoadEnded), settled from the look that saw it back.
//   - A port whose load failed (LoadFailed) is taken as unplugged: a board
//     re-plugged, or left plugged after its adapter came and went faster
//     than the looks, is loaded again. It settles from the next look that
//     sees it (at least kLeastRetry); each failure in a row without a look
//     that missed it doubles that time (up to kMostRetry), so that a port
//     that fails while it stays is tried again now and then, not at every
//     look.
//   - After Stop() no port is started; loads that run go on (LoadEnded is
//     still heard).
//
// A port that goes and comes back between two looks is not seen to have
// gone: the looks should come often (the station looks every 200 ms).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace loader {

class StationState {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // --settle's default: enough for the adapters seen so far to be opened.
  static constexpr std::chrono::milliseconds kDefaultSettle{1000};

  explicit StationState(std::chrono::milliseconds settle = kDefaultSettle) : settle_(settle) {}

  // The ports present at `now` (any order; repeats count once): the ones to
  // start now, sorted by name. Each one returned is loading until LoadEnded.
  std::vector<std::string> Look(const std::vector<std::string>& present, TimePoint now);
  // The load of `port` (one that Look returned) has ended, however it ended.
  void LoadEnded(const std::string& port);
  // It has ended in a failure.
  void LoadFailed(const std::string& port);
  // How long a port that failed waits to be tried again, at the least (or
  // its settling time) and at the most.
  static constexpr std::chrono::milliseconds kLeastRetry{1000};
  static constexpr std::chrono::milliseconds kMostRetry{60000};
  // No new port is started from now on.
  void Stop();
  bool Stopped() const { return stopped_; }
  // Ports Look returned whose load has not ended.
  std::size_t Loading() const;
  // Ports seen that wait out their settling time to be started, by name;
  // none once stopped, since they will not be.
  std::vector<std::string> Settling() const;
  // The earliest time at which a port that settles may be started, for a
  // station that sleeps until then; none when no port settles.
  std::optional<TimePoint> NextStart() const;

 private:
  enum class Phase {
    kSettling,       // seen, not started yet; starts at `due`
    kLoading,        // started, present at the last look
    kLoadingGone,    // started, missing from a look since
    kLoadingBack,    // started, went and came back: settles (until `due`) once its load ends
    kLoaded,         // loaded, still present: waits for it to go
    kFailed,         // its load failed: settles from the next look that sees it
  };
  struct Port {
    Phase phase;
    TimePoint due{};
    int failures = 0;  // failed loads in a row, with no look that missed it between
  };
  std::chrono::milliseconds settle_;
  bool stopped_ = false;
  std::map<std::string, Port> ports_;
};

}  // namespace loader
