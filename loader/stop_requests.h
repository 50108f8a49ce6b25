// A load of several boards is stopped in two steps: the first Ctrl+C (or
// SIGTERM; on Windows Ctrl+C, Ctrl+Break or the console's closing) takes no
// new boards, the second stops the loads that run. The requests are counted
// instead of ending the program.
#pragma once

namespace loader {

// From now on the requests are counted. Call before any thread is started:
// on POSIX the signals are then held back from every thread but one that
// counts them.
void CountStopRequests();
int StopRequests();

// Lets the console redraw lines above the cursor (Windows: its virtual
// terminal mode, where the system has one); nothing on POSIX.
void PrepareRedraw();

}  // namespace loader
