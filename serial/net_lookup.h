// Name lookup bounded in time. The system resolvers have no time-out of their
// own that a caller can set, and a silent name server can hold them for many
// seconds; the lookup runs on a thread that is left behind when it takes
// too long (the program ends soon after anyway).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace serial {

// Runs `lookup()` (returning a Result) and gives its result if it came within
// `timeout`; a result that comes later is handed to `discard`.
template <typename Result, typename Lookup, typename Discard>
std::optional<Result> LookUpWithin(std::chrono::milliseconds timeout, Lookup lookup, Discard discard) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, lookup, discard] {
    Result result = lookup();
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->abandoned) {
      discard(result);
      return;
    }
    shared->result = std::move(result);
    shared->done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
    shared->abandoned = true;
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace serial
