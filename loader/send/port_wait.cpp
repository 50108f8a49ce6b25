/*
 * Polls for a port by name until it appears or the deadline passes, with clock, sleep and lookup
 * all taken from the hooks.
 */
#include "port_wait.h"

#include <algorithm>
#include <thread>

#include "port_watch.h"

namespace loader {

PortWaitHooks SystemPortWait() {
  return {serial::PortPresent, std::chrono::steady_clock::now,
          [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }, {}};
}

bool WaitForPort(const std::string& name, int wait_ms, int settle_ms, const PortWaitHooks& hooks) {
  using std::chrono::milliseconds;
  if (hooks.present(name)) return true;
  if (wait_ms <= 0) return false;
  const auto deadline = hooks.now() + milliseconds(wait_ms);
  if (hooks.say) {
    std::string seconds = std::to_string(wait_ms / 1000);
    if (wait_ms % 1000) {
      // Adding 1000 keeps the leading zeros: 2050 ms gives "1050", then "050", then "05", so
      // "2.05".
      std::string fraction = std::to_string(wait_ms % 1000 + 1000).substr(1);
      while (fraction.back() == '0') fraction.pop_back();
      seconds += "." + fraction;
    }
    hooks.say("waiting up to " + seconds + " s for " + name + " to appear");
  }
  while (true) {
    const auto now = hooks.now();
    if (now >= deadline) return false;
    // The cast rounds down, so the extra millisecond keeps a last fraction from becoming a sleep
    // of 0.
    hooks.sleep(std::min(serial::kPortWatchInterval,
                         std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1)));
    if (hooks.present(name)) break;
  }
  // An adapter that just enumerated may not take its settings yet.
  if (settle_ms > 0) hooks.sleep(milliseconds(settle_ms));
  // Looked up again, as the port may have gone while it settled.
  return hooks.present(name);
}

}  // namespace loader
