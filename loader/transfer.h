#pragma once

#include <cstdint>
#include <optional>

#include "line_reader.h"
#include "options.h"
#include "console_output.h"

namespace loader {

// Exit statuses besides 0 and the IoError codes.
constexpr int kExitPortUnavailable = 2;  // could not open or set up the port; nothing was sent
constexpr int kExitPortFailed = 3;       // the port failed mid-transfer; the load is incomplete

// Streams every line of `input` to the port named in the options, each
// followed by the pad run and CR LF, then the run command if asked, while the
// spinner turns on `console` (with --progress: how far the load has come, as
// a share of `input_size` when that is known); ends with "done" and the bell
// unless silent. Throws serial::PortError or IoError; the caller reports them.
void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                 std::optional<std::uint64_t> input_size = std::nullopt);

}  // namespace loader
