// The run of several boards: the ports named (--device more than once) or a
// station's (--station=PATTERN), loaded at once from one copy of the input,
// followed on the console, summed up at the end.
#pragma once

#include "line_reader.h"
#include "options.h"
#include "console_output.h"

namespace loader {

// True when the options ask for more than a single load.
bool SeveralBoards(const LoaderOptions& options);

// Loads every board and returns the exit status: BoardsExitStatus, or the
// log's when a line of it could not be written and every board was done;
// 1 when two ports named are one device. `source` is read once, as
// the loads need it. Throws IoError when the console fails.
int RunBoards(const LoaderOptions& options, LineReader::LineEnds ends, ByteSource& source, ConsoleOutput& console);

}  // namespace loader
