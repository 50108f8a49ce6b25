// The front-end's rules, apart from its window: the option words, the file
// chosen, the texts the window shows and what is handed to the launch script.
#pragma once

#include <string>

namespace frontend {

constexpr char kLaunchScript[] = "ferrolo.bat";
constexpr char kProgramTitle[] = "Ferrolo";

// The name part of a Windows path (after the last \, / or drive colon).
std::string FileNamePart(const std::string& path);

// The path as the script's first argument: in double quotes, so that the
// command interpreter takes it whole and acts on none of its characters.
// Empty when the path holds a character that cannot be carried that way.
std::string QuotePathForScript(const std::string& path);

// Why the shell could not start the script, from ShellExecute's result.
std::string LaunchErrorText(long long shell_result);

class FrontendState {
 public:
  FrontendState();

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

  std::string Title() const;
  const std::string& DownloadHint() const { return HexFilePath; }

  const std::string& hex_file_path() const { return HexFilePath; }
  const std::string& port_option() const { return PortOption; }
  const std::string& run_option() const { return RunOption; }
  const std::string& silent_option() const { return SilentOption; }
  int port_index() const { return PortIndex; }

 private:
  std::string HexFilePath;
  std::string PortOption;
  std::string RunOption;
  std::string SilentOption;
  int PortIndex = 0;
  std::string problem_;  // shown in the title until the next file or launch
};

}  // namespace frontend
