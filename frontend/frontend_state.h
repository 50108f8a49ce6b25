// The front-end's rules, apart from its window: the option words, the file
// chosen, the texts the window shows and what is handed to the launch script.
#pragma once

#include <string>
#include <vector>

namespace frontend {

constexpr char kLaunchScript[] = "ferrolo.bat";
constexpr char kProgramTitle[] = "Ferrolo";
constexpr char kPosixLaunchScript[] = "ferrolo.sh";

// The name part of a POSIX path (after the last /; \ and : are ordinary).
std::string PosixFileNamePart(const std::string& path);

// What a console shows of a program's output: its non-empty lines, each the
// last non-empty stretch between carriage returns, joined by LF.
std::string ConsoleText(const std::string& output);
// The last non-empty segment of the output, split at CR and LF: the
// loader's latest progress or report.
std::string LastOutputSegment(const std::string& output);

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

// A name as the window shows it: control bytes, which would break the title
// or the hint into lines, written out ("\\n", "\\t", "\\x1B").
std::string EscapeControlBytes(const std::string& text);

// The share of the file a progress line of the loader reports ("42%  20.1 KB
// of 48.0 KB ..." gives 42); -1 when the line reports none.
int ProgressShare(const std::string& line);

// Where the latest load stands, as far as the window can tell. On POSIX the
// front-end runs the load itself and follows it; on Windows it learns nothing
// of it, so the state stays kNone there.
enum class LoadOutcome {
  kNone,     // no load since the file was chosen
  kRunning,  // the script runs
  kDone,     // the loader said "done"
  kFailed,   // the script or the loader ended with a failure
  kStopped,  // stopped at the user's word
  kNoLoad,   // the script ended well, but the loader never said "done"
};

// What the two front-ends share: the option words, the file chosen and the
// texts the window shows from them and from the latest load. The Windows and
// the POSIX front-end states below add their own events; only the POSIX one
// follows a load, so on Windows the load's state stays kNone.
class FrontendState {
 public:
  // Events of the window, named after control and event.
  void FormCreate();
  void QuickRunClick(bool ticked);
  void SilentClick(bool ticked);
  // A file dropped on the window, or confirmed in the open-file dialog.
  void FileChosen(const std::string& path);

  // The state of the latest load, which stays until the next file or the
  // next Download. Download's face shows it: its caption in words (so that
  // no colour is needed to read it), its fill the share sent.
  LoadOutcome Outcome() const { return outcome_; }
  // 0 ... 100 during a load once the loader has reported; -1 otherwise.
  int LoadShare() const { return outcome_ == LoadOutcome::kRunning ? share_ : -1; }
  std::string DownloadCaption() const;

  // The title leads with what matters, in few words, so that it survives the
  // narrow title bar; the hint on Download holds the whole text above the path.
  std::string Title() const;
  std::string DownloadHint() const;

  const std::string& HexFilePath() const { return HexFilePath_; }
  const std::string& PortOption() const { return PortOption_; }
  const std::string& RunOption() const { return RunOption_; }
  const std::string& SilentOption() const { return SilentOption_; }
  int PortIndex() const { return PortIndex_; }

 protected:
  // `file_name_part` gives the name part of a path as the platform splits it.
  explicit FrontendState(std::string (*file_name_part)(const std::string&)) : file_name_part_(file_name_part) {
    FormCreate();
  }
  void ClearProblem() {
    problem_brief_.clear();
    problem_text_.clear();
  }

  std::string HexFilePath_;
  std::string PortOption_;
  std::string RunOption_;
  std::string SilentOption_;
  int PortIndex_ = 0;
  // Shown until the next file or launch: briefly in the title, whole in the hint.
  std::string problem_brief_;
  std::string problem_text_;
  bool loading_ = false;
  std::string load_status_;  // progress or result of the latest load
  std::string load_report_;  // the whole report of a failed load
  LoadOutcome outcome_ = LoadOutcome::kNone;
  int share_ = -1;

 private:
  std::string (*file_name_part_)(const std::string&);
};

// The Windows front-end: the port list holds COM1..COM9 (and a port named on
// the command line), and the shell starts ferrolo.bat with one parameter text.
class WindowsFrontendState : public FrontendState {
 public:
  WindowsFrontendState() : FrontendState(FileNamePart) {}

  void ComboBox1Change(int index);
  // A port named on the command line (--device=NAME, Windows): COM1 ... COM9
  // select their digit and keep their -cN word; any other port joins the
  // list as a tenth item, whose word is --device=NAME. Returns the index to
  // select, or -1 when the name cannot be handed to the script (then the
  // list stays as it is). Without it the list and the words are as ever.
  int DeviceNamed(const std::string& device);
  // The tenth item's name; empty when there is none.
  const std::string& NamedDevice() const { return named_device_; }

  // DownloadClick: true and the launch parameters when the script is to be
  // started; false when there is nothing to start or the path cannot be
  // handed over (then Title() says why).
  bool PrepareLaunch(std::string& parameters);
  // The shell's answer to the launch; a failure shows in the title.
  void LaunchResult(long long shell_result);

 private:
  std::string named_device_;
};

// The POSIX front-end: the port list holds device paths, ferrolo.sh is started
// directly with separate arguments, and the window follows the load it runs.
class PosixFrontendState : public FrontendState {
 public:
  PosixFrontendState() : FrontendState(PosixFileNamePart) {}

  // A port picked by its device name from the machine's list: the loader's
  // word --device=NAME.
  void PortChosen(int index, const std::string& device);
  // DownloadClick: the file, then the option words that are on. False when
  // there is nothing to start, or when a download still runs (then
  // `refusal` says so).
  bool PrepareLaunchArguments(std::vector<std::string>& arguments, std::string& refusal);
  // The script could not be started; the reason shows in the title.
  void LaunchFailed(const std::string& reason);
  // What the running load has printed so far: its latest complete segment
  // (ended by CR or LF) shows in the title.
  void LoadOutput(const std::string& output);
  // The load ended with this exit status (negative: killed). It is done
  // only when the loader said "done"; a script that ends well without that
  // says so. A failure shows its last message in the title and the whole
  // report in the hint.
  void LoadFinished(int exit_status, const std::string& output);
  bool Loading() const { return loading_; }
  const std::string& LaunchScript() const { return launch_script_; }

  // The user asked to stop the running load; its end then counts as stopped.
  void StopRequested();
  // What Download asks when it is clicked during a load.
  static std::string StopQuestion();

 private:
  std::string launch_script_ = kPosixLaunchScript;
  bool stop_requested_ = false;
};

}  // namespace frontend
