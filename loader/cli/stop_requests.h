// The ending signals (SIGINT, SIGTERM, SIGHUP and SIGQUIT; on Windows Ctrl+C,
// Ctrl+Break and the console's closing) are counted instead of ending the
// program, so that every load ends in order: its port's pending bytes thrown
// away, its settings put back, its log line written. A single load stops at
// the first request; several boards take no new board at the first and stop
// at the second.
#pragma once

#include <functional>

namespace loader {

// From now on the requests are counted (on POSIX by a handler, counted on
// the thread the signal interrupts before it goes on; the main thread takes
// them first). Call before the first port is opened.
void CountStopRequests();
int StopRequests();
// `listener` hears each request as it comes, on the thread that counts them
// (it wakes a load that waits for input).
void OnStopRequest(std::function<void()> listener);
// Ends the process as the first request would have ended it uncounted (the
// signal's own default action; on Windows the status of an interrupt).
[[noreturn]] void EndAsRequested();
// The exit status that ending gives (128 + the signal on POSIX).
int RequestedExitStatus();

// Lets the console redraw lines above the cursor (Windows: its virtual
// terminal mode, where the system has one); nothing on POSIX.
void PrepareRedraw();

}  // namespace loader
