// The loader's exit statuses, all in one place (the manual page's EXIT
// STATUS lists them). 100 and 101 are IoError's codes (byte_streams.h),
// returned as the status.
#pragma once

namespace loader {

constexpr int kExitCommandLine = 1;       // the command line was refused; nothing was opened or sent
constexpr int kExitPortUnavailable = 2;   // could not open or set up the port; nothing was sent
constexpr int kExitPortFailed = 3;        // the port failed mid-transfer; the load is incomplete
constexpr int kExitRecordsRefused = 4;    // --check found a faulty record; nothing was sent
constexpr int kExitSomeBoardsFailed = 5;  // several boards: some were loaded and some were not
constexpr int kExitLogFailed = 6;         // the log could not be opened, or a board's line not written
constexpr int kExitSerialRefused = 7;     // --serial: the field, a value or the list refused; nothing was sent
constexpr int kExitSerialState = 8;       // --serial: the state file unusable (not ours, unwritable, locked)
constexpr int kExitSerialsRanOut = 9;     // --serial: no number left for a board; that board got nothing

}  // namespace loader
