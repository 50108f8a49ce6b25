#include "frontend_state.h"

#include <cstdio>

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

void FrontendState::FormCreate() {
  PortIndex_ = 0;
  PortOption_ = "-c1";
  HexFilePath_.clear();
  RunOption_.clear();
  SilentOption_.clear();
  problem_brief_.clear();
  problem_text_.clear();
}

void FrontendState::ComboBox1Change(int index) {
  if (index < 0 || index > 8) return;  // no selection: keep the port
  PortIndex_ = index;
  PortOption_ = "-c" + std::to_string(index + 1);
}

void FrontendState::QuickRunClick(bool ticked) {
  RunOption_ = ticked ? "-r" : "";
}

void FrontendState::SilentClick(bool ticked) {
  SilentOption_ = ticked ? "-s" : "";
}

void FrontendState::FileChosen(const std::string& path) {
  HexFilePath_ = path;
  problem_brief_.clear();
  problem_text_.clear();
}

bool FrontendState::PrepareLaunch(std::string& parameters) {
  if (HexFilePath_.empty()) return false;
  const std::string refused = UnpassableCharacter(HexFilePath_);
  if (!refused.empty()) {
    problem_brief_ = refused + " in path: rename it";
    problem_text_ =
        std::string(kLaunchScript) + " cannot be handed a path with " + refused + "; rename the file or folder";
    return false;
  }
  // An option that is off leaves only its separating blank.
  parameters = QuotePathForScript(HexFilePath_) + " " + PortOption_ + " " + RunOption_ + " " + SilentOption_;
  return true;
}

void FrontendState::LaunchResult(long long shell_result) {
  problem_brief_.clear();
  problem_text_.clear();
  if (shell_result > 32) return;
  const LaunchError error = DescribeLaunchError(shell_result);
  const std::string text = LaunchErrorText(shell_result);
  problem_brief_ = std::string(kLaunchScript) + ": " + (error.brief ? error.brief : text);
  problem_text_ = "cannot start " + std::string(kLaunchScript) + ": " + text;
}

std::string FrontendState::Title() const {
  if (!problem_brief_.empty()) return std::string(kProgramTitle) + " | " + problem_brief_;
  if (HexFilePath_.empty()) return kProgramTitle;
  return std::string(kProgramTitle) + " | " + FileNamePart(HexFilePath_);
}

std::string FrontendState::DownloadHint() const {
  if (problem_text_.empty()) return HexFilePath_;
  return problem_text_ + "\r\n" + HexFilePath_;
}

}  // namespace frontend
