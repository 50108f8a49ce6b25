#include "frontend_state.h"

#include <cstring>

namespace frontend {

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

std::string QuotePathForScript(const std::string& path) {
  // Inside double quotes the interpreter leaves blanks, & ^ ( ) ; , = ! alone,
  // but expands %NAME% even there, and no escape for % works the same way on
  // every interpreter; a quote would end the quoting. Such a path is refused
  // rather than handed over changed.
  if (path.find_first_of("%\"") != std::string::npos) return "";
  for (unsigned char c : path)
    if (c < 0x20) return "";
  return "\"" + path + "\"";
}

std::string LaunchErrorText(long long shell_result) {
  switch (shell_result) {
    case 0: return "out of memory";
    case 2: return "not found";
    case 3: return "its folder was not found";
    case 5: return "access denied";
    case 8: return "out of memory";
    case 11: return "not a valid program";
    case 26: return "sharing violation";
    case 31: return "no program is set to run .bat files";
    case 32: return "a library it needs was not found";
    default: return "error " + std::to_string(shell_result);
  }
}

FrontendState::FrontendState() {
  FormCreate();
}

FrontendState::FrontendState(HostStyle style) : style_(style) {
  if (style == HostStyle::kPosix) launch_script_ = kPosixLaunchScript;
  FormCreate();
}

void FrontendState::FormCreate() {
  PortIndex = 0;
  PortOption = "-c1";
  HexFilePath.clear();
  RunOption.clear();
  SilentOption.clear();
  problem_.clear();
}

void FrontendState::ComboBox1Change(int index) {
  if (index < 0 || index > 8) return;  // no selection: keep the port
  PortIndex = index;
  PortOption = "-c" + std::to_string(index + 1);
}

void FrontendState::QuickRunClick(bool ticked) {
  RunOption = ticked ? "-r" : "";
}

void FrontendState::SilentClick(bool ticked) {
  SilentOption = ticked ? "-s" : "";
}

void FrontendState::FileChosen(const std::string& path) {
  HexFilePath = path;
  problem_.clear();
  if (!loading_) {
    load_status_.clear();
    load_report_.clear();
  }
}

bool FrontendState::PrepareLaunch(std::string& parameters) {
  if (HexFilePath.empty()) return false;
  const std::string quoted = QuotePathForScript(HexFilePath);
  if (quoted.empty()) {
    problem_ = "cannot hand a path with % to " + std::string(kLaunchScript) + "; rename it";
    return false;
  }
  // An option that is off leaves only its separating blank.
  parameters = quoted + " " + PortOption + " " + RunOption + " " + SilentOption;
  return true;
}

void FrontendState::LaunchResult(long long shell_result) {
  if (shell_result > 32)
    problem_.clear();
  else
    problem_ = "cannot start " + std::string(kLaunchScript) + ": " + LaunchErrorText(shell_result);
}

void FrontendState::PortChosen(int index, const std::string& device) {
  if (index < 0 || device.empty()) return;
  PortIndex = index;
  PortOption = "--device=" + device;
}

bool FrontendState::PrepareLaunchArguments(std::vector<std::string>& arguments, std::string& refusal) {
  if (HexFilePath.empty()) return false;
  if (loading_) {
    // A second loader would only find the port taken, and its output would
    // mix with the first one's in the title.
    refusal = "A download is still running. Wait until it has finished, then click Download again.";
    return false;
  }
  arguments = {HexFilePath, PortOption};
  for (const std::string* word : {&RunOption, &SilentOption})
    if (!word->empty()) arguments.push_back(*word);
  problem_.clear();
  load_report_.clear();
  load_status_ = "starting";
  loading_ = true;
  return true;
}

void FrontendState::LaunchFailed(const std::string& reason) {
  loading_ = false;
  load_status_.clear();
  problem_ = "cannot start " + launch_script_ + ": " + reason;
}

void FrontendState::LoadOutput(const std::string& output) {
  const std::string segment = LastOutputSegment(output);
  if (!segment.empty()) load_status_ = segment;
}

void FrontendState::LoadFinished(int exit_status, const std::string& output) {
  loading_ = false;
  const std::string last = LastOutputSegment(output);
  if (exit_status == 0) {
    load_status_ = last.empty() ? "done" : last;
    return;
  }
  const std::string why = exit_status < 0 ? "the loader was killed" : last.empty() ? "exit status " + std::to_string(exit_status) : last;
  load_status_ = "failed: " + why;
  load_report_ = ConsoleText(output);
  if (load_report_.empty()) load_report_ = why;
}

std::string FrontendState::HintText() const {
  if (load_report_.empty()) return HexFilePath;
  return HexFilePath + "\n" + load_report_;
}

std::string FrontendState::Title() const {
  if (!problem_.empty()) return std::string(kProgramTitle) + " | " + problem_;
  if (HexFilePath.empty()) return kProgramTitle;
  const std::string name =
      style_ == HostStyle::kPosix ? PosixFileNamePart(HexFilePath) : FileNamePart(HexFilePath);
  if (!load_status_.empty()) return std::string(kProgramTitle) + " | " + name + " | " + load_status_;
  return std::string(kProgramTitle) + " | " + name;
}

}  // namespace frontend
