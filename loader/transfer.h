#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "line_reader.h"
#include "options.h"
#include "record_batch.h"
#include "console_output.h"

namespace loader {

// Exit statuses besides 0 and the IoError codes.
constexpr int kExitPortUnavailable = 2;  // could not open or set up the port; nothing was sent
constexpr int kExitPortFailed = 3;       // the port failed mid-transfer; the load is incomplete

// What a load has put on the line so far, kept up to date as it goes so
// that it holds when the load fails; for the board log.
struct TransferTally {
  std::uint64_t records = 0;  // lines whose CR the port took
  std::uint64_t bytes = 0;    // bytes the port took
  std::optional<std::chrono::steady_clock::time_point> opened;  // when the port was open and set
};

// Streams every line of `input` to the port named in the options, each
// followed by the pad run and CR LF, then the run command if asked, while the
// spinner turns on `console` (with --progress: how far the load has come, as
// a share of `input_size` when that is known); ends with "done" and the bell
// unless silent. With --wait, a missing port is waited for first. `tally`,
// when given, counts what was sent. Throws serial::PortError or IoError; the
// caller reports them.
void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                 std::optional<std::uint64_t> input_size = std::nullopt, TransferTally* tally = nullptr);

// A load of several ports ended one of them on request (LoadHooks::stop).
// `recalled`: what the port still held was thrown away; otherwise (a port
// on a server) the board still gets all the port took.
class LoadStopped : public std::exception {
 public:
  explicit LoadStopped(bool recalled = true) : recalled_(recalled) {}
  const char* what() const noexcept override { return "stopped"; }
  bool recalled() const { return recalled_; }

 private:
  bool recalled_;
};

// What a load that no console follows hears, and asks, as it goes.
struct LoadHooks {
  // The port is open and set: the load begins.
  std::function<void()> opened;
  // What the line has sent by now, after each offer and while the port drains.
  std::function<void(const SentSoFar& on_line, std::uint64_t records)> progress;
  // Asked before each offer and while the port drains: true ends the load
  // there (LoadStopped), the port released without draining.
  std::function<bool()> stop;
};

// One port's load as RunTransfer makes it with --progress, with no console:
// with --wait, a missing port is waited for first (quietly); the port named is opened, set, sent every record, followed until its line
// has sent the last byte, drained and closed. The count of records sent.
// A load stopped or failed mid-way discards what the port still holds, and
// its last progress is what the line had sent by then: what the board can
// have (all the port took, where it cannot recall). Throws
// serial::PortError, IoError or LoadStopped.
std::uint64_t LoadPort(const std::string& port_name, const LoaderOptions& options, LineReader& input,
                       const LoadHooks& hooks);

}  // namespace loader
