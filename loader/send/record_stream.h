#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "line_reader.h"
#include "options.h"
#include "record_batch.h"
#include "console_output.h"

namespace loader {

// One change to the lines a board is sent (its own serial number): before
// the line that starts at input offset `at`, the `added` records go out,
// each as a line of its own; then, with `line`, that line goes out as
// `line` instead, as long as it, so that what the input counts stays.
// Lines are without their ends; an `at` at or past the input's end adds
// after the last line.
struct LinePatch {
  std::uint64_t at = 0;
  std::vector<std::string> added;
  std::optional<std::string> line;
};
using LinePatches = std::vector<LinePatch>;  // in the order of `at`

// The transfer's record rules: every line of `input`, then its pad run and
// CR LF, then the run command if asked, go to `port` in order; the spinner
// turns on `console` once per line, each step shown right before its line
// goes out (RecordBatch says when). A finished line is on its way before any
// read that can wait. When the input or the console fails, every whole line
// read before is sent first, as it would have been line by line, and nothing
// of a line the failure cut. With `on_sent`, the spinner is left out and
// `on_sent` hears what the port has taken instead (and, with `spinner`, the
// spinner turns all the same). A line longer than `block_bytes` is held in
// blocks of that size, or, with `reread`, read again from the input once it
// has been read whole (RecordBatch::RereadFrom). With `patches`, the lines
// they name are changed on the way. Throws IoError.
void StreamRecords(const LoaderOptions& options, LineReader& input, ConsoleOutput& console, RecordPort& port,
                   std::function<void(const SentSoFar&)> on_sent = {},
                   std::size_t block_bytes = RecordBatch::kBlockBytes, bool spinner = false,
                   const InputReread& reread = {}, const LinePatches* patches = nullptr);

}  // namespace loader
