// Driving the Linux window programs from outside on the X display, as a user
// would: real key and mouse events through xdotool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace testing_support {

// True when there is a display to draw on and xdotool to drive it.
bool DesktopAvailable();

// A window program started on the display at 96 dpi (so that the laid-out
// coordinates are the screen's), with a private runtime folder.
class DesktopProgram {
 public:
  explicit DesktopProgram(std::vector<std::string> argv);
  // The id of its visible window whose title matches the regular expression,
  // once it is there; empty after `timeout_ms`.
  std::string WaitForWindow(const std::string& title_regex, int timeout_ms = 20000);
  bool HasExited() const { return ended_ || process_->HasExited(); }
  // For a failure message: how the program ended and what it wrote to its
  // error output, or that it still runs.
  std::string Report();

 private:
  std::unique_ptr<RunningProcess> process_;
  std::unique_ptr<ProcessResult> ended_;
};

// xdotool with these arguments; its output without the final line end.
std::string Xdo(const std::vector<std::string>& args);
std::string WindowTitle(const std::string& window);
// Waits until `done` holds for the window's title, or `timeout_ms` passed;
// the last title seen.
std::string WaitForTitle(const std::string& window, const std::function<bool(const std::string&)>& done,
                         int timeout_ms = 20000);
// Gives the window the keyboard focus.
void Focus(const std::string& window);
// A left click at a point of the window's client area.
void Click(const std::string& window, int x, int y);
// The window that has the keyboard focus now.
std::string FocusedWindow();
// Waits until the window with the keyboard focus has a title for which `done`
// holds; that window, or empty after `timeout_ms`. Keys sent after it are
// queued behind its focus-in, so they reach the widget that took the focus.
std::string WaitForFocus(const std::function<bool(const std::string& title)>& done, int timeout_ms = 20000);

}  // namespace testing_support
