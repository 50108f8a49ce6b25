// Name lookup bounded in time. The system resolvers have no time-out of their
// own that a caller can set, and a silent name server can hold them for many
// seconds; the lookup runs on a thread that is left behind when it takes
// too long (the program ends soon after anyway).
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace serial {

// The result of getaddrinfo(): its return code and, when that is 0, the list.
template <typename AddrInfo>
struct Lookup {
  int rc = 0;
  AddrInfo* list = nullptr;
  int error = 0;  // errno of the thread that looked up, for EAI_SYSTEM
};

// Calls the platform's `get_address_info` (getaddrinfo) for host and port and
// gives its result if it came within `timeout`; a result that comes later is
// freed with `free_address_info`.
template <typename AddrInfo, typename Get, typename Free>
std::optional<Lookup<AddrInfo>> ResolveWithin(const std::string& host, const std::string& port,
                                              const AddrInfo& hints, std::chrono::milliseconds timeout,
                                              Get get_address_info, Free free_address_info) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Lookup<AddrInfo>> result;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port, hints, get_address_info, free_address_info] {
    Lookup<AddrInfo> result;
    result.rc = get_address_info(host.c_str(), port.c_str(), &hints, &result.list);
    result.error = errno;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->abandoned) {
      if (result.rc == 0) free_address_info(result.list);
      return;
    }
    shared->result = result;
    shared->done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
    shared->abandoned = true;
    return std::nullopt;
  }
  return shared->result;
}

}  // namespace serial
