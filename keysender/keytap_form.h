// The character sender's window: controls and wiring; the rules are in
// KeytapState and the port work in SerialPort.
#pragma once

#include <windows.h>

#include "keytap_state.h"

class TForm1 {
 public:
  static constexpr int kCollapsedHeight = 62;
  static constexpr int kExpandedHeight = 113;
  static constexpr DWORD kKeyUpPauseMs = 200;

  bool Create(HINSTANCE instance, int show);
  HWND Handle() const { return hwnd_; }

  HWND Panel1{}, Label3{}, ComboBox1{}, Panel4{}, Panel5{}, Panel2{}, Label1{}, Edit1{}, Panel3{}, Label4{},
      Label5{};
  keysender::KeytapState state;

  void FormCreate();
  void ComboBox1Change();
  void Edit1KeyPress(char character);
  void Edit1KeyUp();
  void FormMouseUp(UINT message);

  // The window procedure's: every message of the form.
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK Edit1Proc(HWND, UINT, WPARAM, LPARAM);
  void CreateControls();
  void SendByte(unsigned char byte);

  HWND hwnd_{};
  HFONT gothic_{};
  WNDPROC edit_proc_{};
};

extern TForm1* Form1;
