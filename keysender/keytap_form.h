// The character sender's window: controls and wiring; the rules are in
// KeytapState and the port work in SerialPort.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "keytap_state.h"

class TForm1 {
 public:
  static constexpr int kCollapsedHeight = 62;
  static constexpr int kExpandedHeight = 113;
  static constexpr DWORD kKeyUpPauseMs = 200;

  // Creates the window, centred on the screen, and shows it.
  bool Create(HINSTANCE instance, int show);
  HWND Handle() const { return hwnd_; }

  HWND Panel1{}, Label3{}, ComboBox1{}, Panel4{}, Panel5{}, Panel2{}, Label1{}, Edit1{}, Panel3{}, Label4{},
      Label5{};
  HWND Edit1Hint{};  // the tooltip on Edit1 that holds the last failure in full
  HWND PortHint{};   // the port's whole name, on the closed list
  keysender::KeytapState state;
  // A port named on the command line (--device=NAME); set before Create.
  std::string Device;

  void CreateControls();
  void FormCreate();
  void ComboBox1Change();
  void Edit1KeyPress(char character);
  void Edit1KeyUp();
  void FormMouseUp(UINT message);

  // Every message of the form's window.
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK Edit1Proc(HWND, UINT, WPARAM, LPARAM);
  void ShowState();  // title and failure hint from the state
  TOOLINFOA HintTool();  // Edit1Hint's tool, with the current failure text

  HWND hwnd_{};
  HWND last_focus_{};  // the control that had the focus when the form lost activation
  HFONT gothic_{};
  WNDPROC edit_proc_{};
};
