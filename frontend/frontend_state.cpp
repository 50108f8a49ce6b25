#include "frontend_state.h"

namespace frontend {

std::string FileNamePart(const std::string& path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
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

std::string FrontendState::Title() const {
  if (!problem_.empty()) return std::string(kProgramTitle) + " | " + problem_;
  if (HexFilePath.empty()) return kProgramTitle;
  return std::string(kProgramTitle) + " | " + FileNamePart(HexFilePath);
}

}  // namespace frontend
