#pragma once

#include <functional>
#include <string>

#include "line_reader.h"
#include "options.h"
#include "streams.h"

namespace loader {

// The transfer's loop: every line of `input`, then its pad run and CR LF,
// then the run command if asked, handed to `send` in order (in pieces of any
// size); the spinner turns on `console` once per line. Lines already read in
// go out together, but none waits while the input waits, and when the input
// or the console fails, every whole line read before is sent first, as it
// would have been line by line. Throws IoError.
void StreamRecords(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                   const std::function<void(const std::string&)>& send);

}  // namespace loader
