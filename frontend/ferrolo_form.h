// The front-end's window: the controls and their wiring. Every rule lives in
// WindowsFrontendState; the handlers only move values between it and the
// controls.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "frontend_state.h"

// The open-file dialog and what it keeps from one use to the next.
struct TOpenDialog {
  static constexpr int kNameCapacity = 260;  // with the terminator
  // The first choice holds every name the loader's --check knows HEX and
  // S-record files by, which are the names registered for them; the second
  // shows all files.
  static constexpr wchar_t kFilter[] =
      L"*.hex;*.ihex;*.ihx;*.srec;*.s19;*.s28;*.s37;*.mot\0*.hex;*.ihex;*.ihx;*.srec;*.s19;*.s28;*.s37;*.mot\0"
      L"*.*\0*.*\0";
  int FilterIndex = 1;                       // HEX names until another is confirmed
  std::string FileName;                      // the name confirmed last
  bool Execute(HWND owner);
};

class TForm1 {
 public:
  static constexpr int kCollapsedHeight = 85;
  static constexpr int kExpandedHeight = 131;

  // Creates the window, centred on the screen, and shows it.
  bool Create(HINSTANCE instance, int show);
  HWND Handle() const { return hwnd_; }

  HWND Panel1{}, Label2{}, QuickRun{}, Label1{}, ComboBox1{}, Panel5{}, Label6{}, Label3{}, StayOnTop{},
      Silent{}, Open{}, Download{}, Panel3{}, Label4{}, Label5{};
  HWND DownloadHint{};  // the tooltip that shows the hint on Download
  HWND PortHint{};      // the port's whole name, on the closed list
  TOpenDialog OpenDialog1;
  frontend::WindowsFrontendState state;
  std::string ProgramFolder;  // ends with a path separator
  // A port named on the command line (--device=NAME); set before Create.
  std::string Device;
  // A file named on the command line (what "Open with" and a drop on the
  // program's icon pass), taken as a dropped file; set before Create.
  std::string File;

  // How the dialog and the shell are reached; tests replace them.
  std::function<bool(TOpenDialog&, HWND)> run_dialog = [](TOpenDialog& d, HWND owner) {
    return d.Execute(owner);
  };

  void CreateControls();
  void FormCreate();
  void ComboBox1Change();
  void QuickRunClick();
  void SilentClick();
  void StayOnTopClick();
  void OpenClick();
  void DownloadClick();
  void FilesDropped(HDROP drop);
  void FormMouseUp(UINT message);
  // The launch that Download started has ended (its process is gone).
  void LaunchEnded();

  // Every message of the form's window.
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK DownloadProc(HWND, UINT, WPARAM, LPARAM);
  void ShowState();  // title and hint from the state
  void ShowHint(bool show);
  // Follows the launch's process until it ends; its job holds the script
  // and what it starts, so that a stop reaches the loader too. False (and
  // the handle closed) when its end could not be waited for.
  bool FollowLaunch(HANDLE process);
  void ReleaseLaunch();
  // Download clicked while the launch runs: asks whether to stop it, below
  // the window; the question goes by itself when the launch ends first.
  void AskToStop();
  // Asks the loader to stop as Ctrl+C does, and follows it until it ends.
  void StopLaunch();
  // Whether anything but the script itself still runs in the launch.
  bool LaunchHoldsMoreThanItsScript();
  void StopTimer();
  static VOID CALLBACK LaunchProcessEnded(PVOID form_window, BOOLEAN timed_out);
  TOOLINFOA HintTool();  // the hint's tool on Download, with its current text

  HWND hwnd_{};
  HWND last_focus_{};  // the control that had the focus when the form lost activation
  HANDLE launch_process_{}, launch_job_{}, launch_wait_{};
  bool stop_requested_ = false;
  bool stopping_ = false;  // a stop asked for, its loader not yet seen to end
  DWORD stop_deadline_ = 0;
  bool asking_to_stop_ = false;
  HFONT gothic_{}, pgothic_{}, ui_gothic_{}, label2_font_{};
  WNDPROC download_proc_{};
  bool hint_tracking_ = false;
  std::string hint_text_;
};
