#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "line_reader.h"
#include "options.h"
#include "streams.h"

namespace loader {

// Exit statuses besides 0 and the IoError codes.
constexpr int kExitPortUnavailable = 2;  // could not open or set up the port; nothing was sent
constexpr int kExitPortFailed = 3;       // the port failed mid-transfer; the load is incomplete

// What a load has put on the line so far, kept up to date as it goes so
// that it holds when the load fails; for the board log.
struct TransferTally {
  std::uint64_t records = 0;  // lines whose CR LF the port took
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

}  // namespace loader
