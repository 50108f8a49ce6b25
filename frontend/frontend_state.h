// The front-end's rules, apart from its window: the option words, the file
// chosen, the texts the window shows and what is handed to the launch script.
#pragma once

#include <string>

namespace frontend {

constexpr char kLaunchScript[] = "ferrolo.bat";
constexpr char kProgramTitle[] = "Ferrolo";

// The name part of a Windows path (after the last \, / or drive colon).
std::string FileNamePart(const std::string& path);

// What in the path cannot reach the script unchanged: "%", "\"" or a control
// byte written as "0x01"; empty when nothing.
std::string UnpassableCharacter(const std::string& path);

// The path as the script's first argument: in double quotes, so that the
// command interpreter takes it whole and acts on none of its characters.
// Empty when UnpassableCharacter finds something.
std::string QuotePathForScript(const std::string& path);

// Why the shell could not start the script, from ShellExecute's result.
std::string LaunchErrorText(long long shell_result);

class FrontendState {
 public:
  FrontendState() { FormCreate(); }

  // Events of the window, named after control and event.
  void FormCreate();
  void ComboBox1Change(int index);
  void QuickRunClick(bool ticked);
  void SilentClick(bool ticked);
  // A file dropped on the window, or confirmed in the open-file dialog.
  void FileChosen(const std::string& path);

  // DownloadClick: true and the launch parameters when the script is to be
  // started; false when there is nothing to start or the path cannot be
  // handed over (then Title() says why).
  bool PrepareLaunch(std::string& parameters);
  // The shell's answer to the launch; a failure shows in the title.
  void LaunchResult(long long shell_result);

  // The title leads with what matters, in few words, so that it survives the
  // narrow title bar; the hint on Download holds the whole text above the path.
  std::string Title() const;
  std::string DownloadHint() const;

  const std::string& HexFilePath() const { return HexFilePath_; }
  const std::string& PortOption() const { return PortOption_; }
  const std::string& RunOption() const { return RunOption_; }
  const std::string& SilentOption() const { return SilentOption_; }
  int PortIndex() const { return PortIndex_; }

 private:
  std::string HexFilePath_;
  std::string PortOption_;
  std::string RunOption_;
  std::string SilentOption_;
  int PortIndex_ = 0;
  // Shown until the next file or launch: briefly in the title, whole in the hint.
  std::string problem_brief_;
  std::string problem_text_;
};

}  // namespace frontend
