#include "frontend_state.h"

#include "window_arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace frontend {

namespace {

struct LaunchError {
  const char* brief;  // for the title
  const char* text;   // for the hint
};

LaunchError DescribeLaunchError(long long shell_result) {
  switch (shell_result) {
    case 0:
    case 8: return {"out of memory", "out of memory"};
    case 2: return {"not found", "not found"};
    case 3: return {"no folder", "its folder was not found"};
    case 5: return {"access denied", "access denied"};
    case 11: return {"bad program", "not a valid program"};
    case 26: return {"in use", "sharing violation"};
    case 31: return {"no .bat handler", "no program is set to run .bat files"};
    case 32: return {"library missing", "a library it needs was not found"};
    default: return {nullptr, nullptr};
  }
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string PosixFileNamePart(const std::string& path) {
  std::size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

namespace {

// The segments of `text` between any of `separators`, without the other
// control characters a console does not show (the bell, say); empty ones
// left out.
std::vector<std::string> Segments(const std::string& text, const char* separators) {
  std::vector<std::string> segments;
  std::string segment;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const bool ends = at == text.size() || std::strchr(separators, text[at]) != nullptr;
    if (ends) {
      if (!segment.empty()) segments.push_back(segment);
      segment.clear();
    } else if (static_cast<unsigned char>(text[at]) >= 0x20 ? text[at] != 0x7F
                                                            : text[at] == '\r' || text[at] == '\n') {
      segment += text[at];
    }
  }
  return segments;
}

}  // namespace

std::string ConsoleText(const std::string& output) {
  std::string text;
  for (const std::string& line : Segments(output, "\n")) {
    // A carriage return starts the line over; the last stretch is what shows.
    const std::vector<std::string> stretches = Segments(line, "\r");
    if (stretches.empty()) continue;
    if (!text.empty()) text += '\n';
    text += stretches.back();
  }
  return text;
}

std::string LastOutputSegment(const std::string& output) {
  const std::vector<std::string> segments = Segments(output, "\r\n");
  return segments.empty() ? std::string() : segments.back();
}

std::string UnpassableCharacter(const std::string& path) {
  // Inside double quotes the interpreter leaves blanks, & ^ ( ) ; , = ! alone,
  // but expands %NAME% even there, and no escape for % works the same way on
  // every interpreter; a quote would end the quoting, and a control byte
  // would end or split the command line.
  for (unsigned char c : path) {
    if (c == '%' || c == '"') return std::string(1, static_cast<char>(c));
    if (c < 0x20) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02X", c);
      return text;
    }
  }
  return "";
}

std::string QuotePathForScript(const std::string& path) {
  // Such a path is refused rather than handed over changed.
  if (!UnpassableCharacter(path).empty()) return "";
  return "\"" + path + "\"";
}

std::string LaunchErrorText(long long shell_result) {
  const LaunchError error = DescribeLaunchError(shell_result);
  return error.text ? error.text : "error " + std::to_string(shell_result);
}

std::string EscapeControlBytes(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

int ProgressShare(const std::string& line) {
  std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return -1;
  int share = 0;
  const std::size_t digits = at;
  while (at < line.size() && at - digits < 3 && line[at] >= '0' && line[at] <= '9')
    share = share * 10 + (line[at++] - '0');
  if (at == digits || at >= line.size() || line[at] != '%' || share > 100) return -1;
  return share;
}

void FrontendState::FormCreate() {
  PortIndex_ = 0;
  PortOption_ = "-c1";
  HexFilePath_.clear();
  RunOption_.clear();
  SilentOption_.clear();
  ClearProblem();
}

void WindowsFrontendState::ComboBox1Change(int index) {
  if (index == 9 && !named_device_.empty()) {
    PortIndex_ = index;
    PortOption_ = "--device=" + named_device_;
    return;
  }
  if (index < 0 || index > 8) return;  // no selection: keep the port
  PortIndex_ = index;
  PortOption_ = "-c" + std::to_string(index + 1);
}

int WindowsFrontendState::DeviceNamed(const std::string& device) {
  if (device.empty() || !UnpassableCharacter(device).empty() || device.find(' ') != std::string::npos)
    return -1;
  int index = gui::ComListIndex(device);
  if (index < 0) {
    named_device_ = device;
    index = 9;
  }
  ComboBox1Change(index);
  return index;
}

void FrontendState::QuickRunClick(bool ticked) {
  RunOption_ = ticked ? "-r" : "";
}

void FrontendState::SilentClick(bool ticked) {
  SilentOption_ = ticked ? "-s" : "";
}

void FrontendState::FileChosen(const std::string& path) {
  HexFilePath_ = path;
  ClearProblem();
  if (!loading_) {
    load_status_.clear();
    load_report_.clear();
    outcome_ = LoadOutcome::kNone;
  }
}

bool WindowsFrontendState::PrepareLaunch(std::string& parameters) {
  if (HexFilePath_.empty()) return false;
  const std::string refused = UnpassableCharacter(HexFilePath_);
  if (!refused.empty()) {
    problem_brief_ = refused + " in path: rename it";
    problem_text_ = std::string(kLaunchScript) + " cannot be handed a path with " + refused +
                    "; rename the file or folder";
    return false;
  }
  // An option that is off leaves only its separating blank. The command
  // interpreter splits a script's arguments at "=" too, so the word of a
  // named port goes in double quotes, which the loader's start-up removes.
  const std::string port = PortOption_.rfind("--", 0) == 0 ? "\"" + PortOption_ + "\"" : PortOption_;
  parameters = QuotePathForScript(HexFilePath_) + " " + port + " " + RunOption_ + " " + SilentOption_;
  return true;
}

void WindowsFrontendState::LaunchResult(long long shell_result) {
  ClearProblem();
  if (shell_result > 32) return;
  const LaunchError error = DescribeLaunchError(shell_result);
  const std::string text = LaunchErrorText(shell_result);
  problem_brief_ = std::string(kLaunchScript) + ": " + (error.brief ? error.brief : text);
  problem_text_ = "cannot start " + std::string(kLaunchScript) + ": " + text;
}

void PosixFrontendState::PortChosen(int index, const std::string& device) {
  if (index < 0 || device.empty()) return;
  PortIndex_ = index;
  PortOption_ = "--device=" + device;
}

bool PosixFrontendState::PrepareLaunchArguments(std::vector<std::string>& arguments, std::string& refusal) {
  if (HexFilePath_.empty()) return false;
  if (loading_) {
    // A second loader would only find the port taken, and its output would
    // mix with the first one's in the title.
    refusal = "A download is still running. Wait until it has finished, then click Download again.";
    return false;
  }
  arguments = {HexFilePath_, PortOption_};
  for (const std::string* word : {&RunOption_, &SilentOption_})
    if (!word->empty()) arguments.push_back(*word);
  ClearProblem();
  load_report_.clear();
  load_status_ = "starting";
  loading_ = true;
  outcome_ = LoadOutcome::kRunning;
  share_ = -1;
  stop_requested_ = false;
  return true;
}

void PosixFrontendState::LaunchFailed(const std::string& reason) {
  loading_ = false;
  load_status_.clear();
  outcome_ = LoadOutcome::kFailed;
  problem_brief_ = launch_script_ + ": " + reason;
  problem_text_ = "cannot start " + launch_script_ + ": " + reason;
}

void PosixFrontendState::LoadOutput(const std::string& output) {
  // A pipe hands the output over in pieces: a line still being written is
  // left until its CR or LF comes, so the title never shows half of one.
  const std::size_t end = output.find_last_of("\r\n");
  if (end == std::string::npos) return;
  const std::vector<std::string> segments = Segments(output.substr(0, end), "\r\n");
  if (segments.empty()) return;
  load_status_ = segments.back();
  // A report may follow the latest progress line: the share is that line's.
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    const int share = ProgressShare(*segment);
    if (share >= 0) {
      share_ = share;
      break;
    }
  }
}

void PosixFrontendState::StopRequested() {
  if (loading_) stop_requested_ = true;
}

std::string PosixFrontendState::StopQuestion() {
  return "A download is running. Stop it? The board is then left half loaded.";
}

void PosixFrontendState::LoadFinished(int exit_status, const std::string& output) {
  loading_ = false;
  const std::vector<std::string> segments = Segments(output, "\r\n");
  const std::string last = segments.empty() ? std::string() : segments.back();
  // The loader writes "done" once the port has sent the last byte; a script
  // that ends well without running it has sent nothing.
  const bool said_done = std::find(segments.begin(), segments.end(), "done") != segments.end();
  if (exit_status == 0 && said_done) {
    outcome_ = LoadOutcome::kDone;
    load_status_ = "done";
    return;
  }
  std::string why;
  if (exit_status == 0) {
    outcome_ = LoadOutcome::kNoLoad;
    why = launch_script_ + " ended without a load (status 0)";
    load_status_ = "no load: " + why;
  } else if (stop_requested_) {
    outcome_ = LoadOutcome::kStopped;
    why = "stopped";
    load_status_ = why;
  } else {
    outcome_ = LoadOutcome::kFailed;
    why = exit_status < 0 ? "the loader was killed"
          : last.empty()  ? "exit status " + std::to_string(exit_status)
                          : last;
    load_status_ = "failed: " + why;
  }
  load_report_ = ConsoleText(output);
  if (outcome_ == LoadOutcome::kNoLoad) load_report_ += (load_report_.empty() ? "" : "\n") + why;
  if (load_report_.empty()) load_report_ = why;
}

std::string FrontendState::DownloadCaption() const {
  switch (outcome_) {
    case LoadOutcome::kRunning: return share_ < 0 ? "Loading" : "Loading " + std::to_string(share_) + "%";
    case LoadOutcome::kDone: return "Done";
    case LoadOutcome::kFailed: return "Failed";
    case LoadOutcome::kStopped: return "Stopped";
    case LoadOutcome::kNoLoad: return "No load";
    case LoadOutcome::kNone: break;
  }
  return "Download";
}

std::string FrontendState::Title() const {
  if (!problem_brief_.empty()) return std::string(kProgramTitle) + " | " + problem_brief_;
  if (HexFilePath_.empty()) return kProgramTitle;
  const std::string name = EscapeControlBytes(file_name_part_(HexFilePath_));
  if (!load_status_.empty()) return std::string(kProgramTitle) + " | " + name + " | " + load_status_;
  return std::string(kProgramTitle) + " | " + name;
}

std::string FrontendState::DownloadHint() const {
  // The loader's report is a console's text: its lines end in LF alone.
  std::string report = problem_text_;
  if (report.empty()) {
    for (char c : load_report_) report += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const std::string path = EscapeControlBytes(HexFilePath_);
  if (report.empty()) return path;
  return report + "\r\n" + path;
}

}  // namespace frontend
