#include "desktop_driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace testing_support {

namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Qt asks for one and complains without it; the tests' own, made once and
// removed when the test program ends.
class RuntimeDirectory {
 public:
  RuntimeDirectory() {
    char name[] = "/tmp/desktop-test-runtime-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~RuntimeDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string RuntimeDir() {
  static const RuntimeDirectory dir;
  return dir.path();
}

}  // namespace

bool DesktopAvailable() {
  const char* display = getenv("DISPLAY");
  return display && *display && RunProcess({"xdotool", "version"}).exit_status == 0;
}

DesktopProgram::DesktopProgram(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "QT_QPA_PLATFORM=xcb", "QT_FONT_DPI=96", "QT_SCALE_FACTOR=1",
                             "XDG_RUNTIME_DIR=" + RuntimeDir()});
  process_ = std::make_unique<RunningProcess>(argv);
}

std::string DesktopProgram::WaitForWindow(const std::string& title_regex, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    ProcessResult found = RunProcess({"xdotool", "search", "--onlyvisible", "--name", title_regex});
    if (found.exit_status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
    if (process_->HasExited()) return "";
    Sleep(100);
  }
  return "";
}

std::string DesktopProgram::Report() {
  if (!ended_ && !process_->HasExited()) return "(it still runs)";
  if (!ended_) ended_ = std::make_unique<ProcessResult>(process_->Wait());
  return "(it ended with status " + std::to_string(ended_->exit_status) +
         "; its error output: " + ended_->err + ")";
}

std::string Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), "xdotool");
  std::string out = RunProcess(argv).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string WindowTitle(const std::string& window) {
  return Xdo({"getwindowname", window});
}

std::string WaitForTitle(const std::string& window, const std::function<bool(const std::string&)>& done,
                         int timeout_ms) {
  std::string title;
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    title = WindowTitle(window);
    if (done(title)) break;
    Sleep(50);
  }
  return title;
}

void Focus(const std::string& window) {
  Xdo({"windowfocus", "--sync", window});
  Sleep(200);  // the toolkit takes the focus-in before keys arrive
}

void Click(const std::string& window, int x, int y) {
  // Not --sync: it waits about 15 s for a motion when the pointer is there
  // already (an earlier test clicked the same spot). The server takes the
  // move before the click, which comes from a later connection.
  Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
  Sleep(50);
  Xdo({"click", "1"});
}

std::string FocusedWindow() {
  return Xdo({"getwindowfocus"});
}

std::string WaitForFocus(const std::function<bool(const std::string& title)>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    const std::string window = FocusedWindow();
    if (!window.empty() && done(WindowTitle(window))) return window;
    Sleep(50);
  }
  return "";
}

}  // namespace testing_support
