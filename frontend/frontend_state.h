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
// The last non-empty segment of the output, split at CR and LF: the latest
// message of a script that ended without the loader's word why.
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

// What the loader tells of a board with --events=json, from one line of its
// standard output: the fields ferrolo follows.
struct LoadEvent {
  std::string event;         // "opened", "progress", "done", "failed", "stopped", "end", ...
  bool has_figures = false;  // bytes, input_bytes, records and seconds came
  unsigned long long bytes = 0, input_bytes = 0, records = 0;
  bool input_size_known = false;
  unsigned long long input_size = 0;
  double seconds = 0;
  std::string reason;  // of a failed or stopped load; empty when null
};
// The event of a line (without its LF); false when the line is no JSON
// object with a text "event".
bool ParseLoadEvent(const std::string& line, LoadEvent& event);

// How far a load has come, from an event's figures: the share of the input
// sent (-1 when its size is not known), and the text the title shows,
// "42%  20.1 KB of 48.0 KB  0:15 left", or "20.1 KB sent" without the size.
int ShareSent(const LoadEvent& event);
std::string ProgressText(const LoadEvent& event);

// Where the latest load stands, as far as the window can tell. On POSIX the
// front-end runs the load itself and follows it; on Windows it learns nothing
// of it, so the state stays kNone there.
enum class LoadOutcome {
  kNone,     // no load since the file was chosen
  kRunning,  // the script runs
  kDone,     // the loader told of a done load, and the script ended well
  kFailed,   // the script or the loader ended with a failure
  kStopped,  // stopped at the user's word, or the loader told of a stop
  kNoLoad,   // the script ended well, but the loader never told of a done load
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
  // During a load it waits as the next file: the title and the hint go on
  // naming the file being sent, and say which comes next; once the load has
  // ended it is the file chosen, while the load's result still shows.
  void FileChosen(const std::string& path);

  // The state of the latest load, which stays until the next file or the
  // next Download. Download's face shows it: its caption in words (so that
  // no colour is needed to read it), its fill the share sent.
  LoadOutcome Outcome() const { return outcome_; }
  // 0 ... 100 during a load once the loader has told of progress through an
  // input of known size; -1 otherwise.
  int LoadShare() const { return outcome_ == LoadOutcome::kRunning ? share_ : -1; }
  std::string DownloadCaption() const;

  // The title leads with what matters, in few words, so that it survives the
  // narrow title bar; the hint on Download holds the whole text above the path.
  std::string Title() const;
  std::string DownloadHint() const;

  // The file Download loads; during a load, the file being sent.
  const std::string& HexFilePath() const { return HexFilePath_; }
  // A file chosen during the latest load; empty when none was.
  const std::string& NextFilePath() const { return next_file_; }
  const std::string& PortOption() const { return PortOption_; }
  // A launch the window follows still runs: Download then offers to stop it
  // instead of starting a second loader beside it.
  bool Loading() const { return loading_; }
  // What Download asks when it is clicked during a load.
  static std::string StopQuestion();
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
  std::string load_file_;  // the latest load's, named while its state shows
  std::string next_file_;  // chosen during the latest load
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
  // The file the title and the hint name: the latest load's while its
  // state shows, else the one chosen.
  const std::string& ShownFile() const;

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
  // The port chosen, by its whole name: "COM3", "COM12".
  std::string PortName() const;

  // DownloadClick: true and the launch parameters when the script is to be
  // started; false when there is nothing to start or the path cannot be
  // handed over (then Title() says why).
  bool PrepareLaunch(std::string& parameters);
  // The shell's answer to the launch; a failure shows in the title.
  void LaunchResult(long long shell_result);
  // The launch runs and the window follows it by its process: until it has
  // ended, a file chosen waits as the next file, and Download offers to stop
  // it. The window learns nothing of the load's outcome, only of its end.
  void LaunchStarted();
  // The launch has ended, of itself or stopped at the user's word: the file
  // chosen meanwhile is the one Download loads now, and a stop shows in the
  // title until the next file or Download.
  void LaunchEnded(bool stopped);

 private:
  std::string named_device_;
};

// The POSIX front-end: the port list holds device paths, ferrolo.sh is started
// directly with separate arguments, and the window follows the load it runs.
class PosixFrontendState : public FrontendState {
 public:
  PosixFrontendState() : FrontendState(PosixFileNamePart) { FormCreate(); }

  // As the shared FormCreate, but with no port until the list gives one:
  // never -c1, which may be the machine's console.
  void FormCreate();
  // A port picked by its device name from the machine's list: the loader's
  // word --device=NAME.
  void PortChosen(int index, const std::string& device);
  // DownloadClick: the file, then the option words that are on. False when
  // there is nothing to start, or when no port is chosen or a download
  // still runs (then `refusal` says so).
  bool PrepareLaunchArguments(std::vector<std::string>& arguments, std::string& refusal);
  // The script could not be started; the reason shows in the title.
  void LaunchFailed(const std::string& reason);
  // What the running load wrote on its standard output since the last
  // call, in whatever pieces the pipe gave: the loader's events, one JSON
  // object a line, each read once its LF has come. Progress shows in the
  // title and on Download. A line that is no event counts as a message, as
  // if it came on standard error, unless it begins as an object does (what
  // a loader killed as it wrote leaves).
  void LoadEvents(const std::string& arrived);
  // What it wrote on standard error since the last call: the messages,
  // which a failure shows whole in the hint.
  void LoadMessages(const std::string& arrived);
  // The load ended with this exit status (negative: killed); a last line
  // without its LF counts now. It is done only when the loader told of a
  // done load and the status is 0; a script that ends well without that
  // says so. A failure shows the loader's reason in the title (else the last
  // message) and the messages in the hint.
  void LoadFinished(int exit_status);
  // The load that has just finished was done and Silent is not ticked: the
  // window rings the bell, which the loader leaves to it.
  bool RingsBell() const { return outcome_ == LoadOutcome::kDone && SilentOption_.empty(); }
  const std::string& LaunchScript() const { return launch_script_; }

  // The user asked to stop the running load; its end then counts as stopped.
  void StopRequested();

 private:
  // A runaway script cannot fill the memory: no event is nearly this long,
  // and a report stands at the end of the messages.
  static constexpr std::size_t kLongestLine = 64 * 1024;
  static constexpr std::size_t kMessagesKept = 64 * 1024;

  void LoadEnded();
  void EventLine(const std::string& line);
  void Message(const std::string& text);

  std::string launch_script_ = kPosixLaunchScript;
  bool stop_requested_ = false;
  std::string pending_line_;    // of the standard output, its LF still to come
  bool skipping_line_ = false;  // the pending line grew too long to be an event
  std::string messages_;        // the end of what came on standard error
  // What the loader told of the boards' ends.
  bool told_done_ = false, told_failed_ = false, told_stopped_ = false;
  std::string failed_reason_;  // the first failed board's
};

}  // namespace frontend
