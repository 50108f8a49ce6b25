// --wait=SECONDS for a single load: a board whose adapter appears only once
// it is plugged in or reset is waited for, instead of failing at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace loader {

// How the wait sees the world; the defaults are the system's, tests pass
// simulated time.
struct PortWaitHooks {
  std::function<bool(const std::string&)> present;                  // serial::PortPresent
  std::function<std::chrono::steady_clock::time_point()> now;       // the steady clock
  std::function<void(std::chrono::milliseconds)> sleep;             // std::this_thread::sleep_for
  std::function<void(const std::string&)> say;                      // a line on standard error
};
PortWaitHooks SystemPortWait();

// Returns at once when `name` is there. Otherwise says that it waits, looks
// every serial::kPortWatchInterval for up to `wait_ms` and, once the port is
// there, leaves it `settle_ms` to settle. True when the port is there; when
// not, the open that follows fails as it would have without the wait.
bool WaitForPort(const std::string& name, int wait_ms, int settle_ms, const PortWaitHooks& hooks = SystemPortWait());

}  // namespace loader
