/*
 * Runs the Win32 window that sends each character typed into its box as one byte to the chosen
 * port. WindowProc takes the form's own messages, while Edit1Proc sits in front of the edit box to
 * catch characters and key releases. Both pass what happened to the handlers, which change the
 * shared state and then copy its title and failure text to the window. The controls must exist
 * before FormCreate runs, since it fills in the list selection and the hints. A character is sent
 * on the window's own thread, so no other input is handled until the send has ended.
 */
#include "keytap_form.h"

#include <commctrl.h>

#include "send_byte.h"
#include "win32_form.h"
#include "window_arguments.h"

namespace {

// The form's messages carry these ids: WindowProc compares them with LOWORD(wparam) in WM_COMMAND
// and with the whole of wparam in the owner-draw messages.
enum ControlId { kComboBox1 = 100, kEdit1 };

const char kNotice1[] = "keytap character sender";
const char kNotice2[] = "one key, one byte, 19200 8N1";

using gui::CreateControl;
using gui::CreateLabel;
using gui::CreatePanel;

}  // namespace

bool TForm1::Create(HINSTANCE instance, int show) {
  // Registers the tooltip class along with the other common controls; without it the creation of
  // Edit1Hint in CreateControls could fail.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  return gui::OpenForm(*this, instance, {"", 297, 89, WS_EX_CONTROLPARENT}, show);
}

void TForm1::CreateControls() {
  gothic_ = gui::MakeFont("MS Gothic", 12, SHIFTJIS_CHARSET, true);
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(gothic_), FALSE);
  // Creation order is tab order: the box first, so typing can start at once.
  Edit1 = CreateControl(hwnd_, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_LEFT, 272, 8, 17, 20, gothic_, kEdit1);
  ComboBox1 =
      CreateControl(hwnd_, "COMBOBOX", "", WS_TABSTOP | gui::kPortListStyle, 36, 8, 33, 200, gothic_, kComboBox1);
  // The box and the list lie over these panels but are children of the form, so their
  // notifications and owner-draw requests come straight to WindowProc. The labels below are
  // children of their panels and are placed relative to them.
  Panel1 = CreatePanel(hwnd_, "", 4, 4, 69, 29, gothic_);
  Panel2 = CreatePanel(hwnd_, "", 184, 4, 109, 29, gothic_);
  Panel3 = CreatePanel(hwnd_, "", 4, 39, 289, 45, gothic_);
  Panel4 = CreatePanel(hwnd_, "19200bps", 76, 4, 65, 29, gothic_);
  Panel5 = CreatePanel(hwnd_, "N81", 144, 4, 37, 29, gothic_);
  Label3 = CreateLabel(Panel1, "COM", SS_LEFT, 8, 8, 18, 12, gothic_);
  Label1 = CreateLabel(Panel2, "TX character", SS_LEFT, 8, 8, 72, 12, gothic_);
  Label4 = CreateLabel(Panel3, kNotice1, SS_CENTER, 72, 8, 132, 12, gothic_);
  Label5 = CreateLabel(Panel3, kNotice2, SS_CENTER, 60, 24, 156, 12, gothic_);

  gui::FillPortList(ComboBox1);
  PortHint = gui::CreatePortHint(hwnd_, ComboBox1);
  // Keep the procedure returned here: Edit1Proc hands on to it whatever it does not answer itself.
  // The form must outlive the box, because its address is stored as the owner.
  edit_proc_ = gui::Subclass(Edit1, Edit1Proc, this);

  // A failure's whole text, over the box it was typed into; owned by the
  // form, so it never stays above other windows.
  Edit1Hint = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                              hwnd_, nullptr, GetModuleHandleA(nullptr), nullptr);
  TOOLINFOA tool = HintTool();
  SendMessageA(Edit1Hint, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(Edit1Hint, TTM_SETMAXTIPWIDTH, 0, gui::Scale(400));
  // The hint starts switched off; ShowState switches it on once there is a failure to tell.
  SendMessageA(Edit1Hint, TTM_ACTIVATE, FALSE, 0);
}

// The form's handle and Edit1's handle together identify the tool, so adding it and updating it
// reach the same one. Edit1 must therefore exist first. The text pointer borrows the state's
// string, so use the result before the state changes again.
TOOLINFOA TForm1::HintTool() {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(Edit1);
  tool.lpszText = const_cast<char*>(state.FailureText().c_str());
  return tool;
}

void TForm1::ShowState() {
  SetWindowTextA(hwnd_, state.Title().c_str());
  TOOLINFOA tool = HintTool();
  SendMessageA(Edit1Hint, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(Edit1Hint, TTM_ACTIVATE, !state.FailureText().empty(), 0);
}

void TForm1::FormCreate() {
  state.FormCreate();
  ShowState();
  SendMessageA(ComboBox1, CB_SETCURSEL, 0, 0);
  // DeviceNamed has already set the port in the state, since CB_SETCURSEL sends no CBN_SELCHANGE.
  // COM3 gives 2 and just moves the selection; COM12 gives 9 and is first added as the tenth item;
  // -1 means no name and leaves the first item selected. The count check keeps the new item at
  // index 9 and adds it only once.
  const int named = state.DeviceNamed(Device);
  if (named == 9 && SendMessageA(ComboBox1, CB_GETCOUNT, 0, 0) == 9)
    SendMessageA(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gui::ComListItem(Device).c_str()));
  if (named >= 0) SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(named), 0);
  gui::SetPortHint(PortHint, hwnd_, ComboBox1, state.PortName());
  gui::SetOuterHeight(hwnd_, kCollapsedHeight);
  // Centred as the user sees it: folded.
  gui::CentreOnScreen(hwnd_);
}

void TForm1::ComboBox1Change() {
  state.ComboBox1Change(static_cast<int>(SendMessageA(ComboBox1, CB_GETCURSEL, 0, 0)));
  gui::SetPortHint(PortHint, hwnd_, ComboBox1, state.PortName());
  // Zero in both parameters asks for the next control, so the focus leaves the list after a
  // choice. The form answers this message itself in WindowProc.
  SendMessageA(hwnd_, WM_NEXTDLGCTL, 0, 0);
}

// Emptying the box first keeps it to one character, as the edit control inserts the new one only
// after this returns. The waiting title is set before SendByte, which returns with the outcome
// already in the state; ShowState then shows it.
void TForm1::Edit1KeyPress(char character) {
  SetWindowTextA(Edit1, "");
  state.Edit1KeyPress(static_cast<unsigned char>(character));
  SetWindowTextA(hwnd_, state.Title().c_str());
  // Found without its namespace through the type of its state argument, which belongs to
  // keysender.
  SendByte(state, state.LastKey());
  ShowState();
}

// Runs on the release of any key, so an arrow key too puts the last character back. The pause
// holds the thread, which keeps the title readable for 200 ms before it turns to ready or to the
// last failure.
void TForm1::Edit1KeyUp() {
  const std::string text = state.Edit1KeyUpText();
  SetWindowTextA(Edit1, text.c_str());
  // The caret after the character, not over it.
  SendMessageA(Edit1, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
  Sleep(kKeyUpPauseMs);
  state.KeyUpPauseEnded();
  ShowState();
}

void TForm1::FormMouseUp(UINT message) {
  gui::AboutRevealOnRelease(hwnd_, message, kCollapsedHeight, kExpandedHeight);
}

LRESULT CALLBACK TForm1::Edit1Proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = gui::SubclassOwner<TForm1>(edit);
  switch (message) {
    case WM_GETDLGCODE: {
      // Enter and Escape are characters to send here, not dialog commands;
      // Tab still moves the focus.
      const auto* msg = reinterpret_cast<const MSG*>(lparam);
      // The dialog code can be asked for with no message at hand, so msg may be null and is tested
      // first.
      if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
          (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        return DLGC_WANTMESSAGE | DLGC_WANTCHARS | DLGC_HASSETSEL;
      return CallWindowProcA(form->edit_proc_, edit, message, wparam, lparam);
    }
    case WM_CHAR:
      // The character goes out first, then the box takes it as its input.
      form->Edit1KeyPress(static_cast<char>(wparam));
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      // The edit control handles the release first, so that the text and caret set by Edit1KeyUp
      // are the last word.
      LRESULT result = CallWindowProcA(form->edit_proc_, edit, message, wparam, lparam);
      form->Edit1KeyUp();
      return result;
    }
  }
  return CallWindowProcA(form->edit_proc_, edit, message, wparam, lparam);
}

LRESULT TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  hwnd_ = hwnd;  // messages come before CreateWindowEx returns
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kComboBox1 && HIWORD(wparam) == CBN_SELCHANGE) ComboBox1Change();
      return 0;
    case WM_NEXTDLGCTL: gui::NextDialogControl(hwnd_, wparam, lparam); return 0;
    case WM_MEASUREITEM:
      // Requests for any other control go on to DefWindowProc.
      if (wparam != kComboBox1) break;
      gui::MeasurePortItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_DRAWITEM:
      if (wparam != kComboBox1) break;
      gui::DrawPortItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), gothic_);
      return TRUE;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: FormMouseUp(message); return 0;
    case WM_CTLCOLORSTATIC: return gui::ButtonFaceColours(wparam);
    case WM_ACTIVATE: gui::FocusOnActivation(hwnd_, wparam, Edit1, last_focus_); return 0;
    case WM_DESTROY:
      DestroyWindow(Edit1Hint);
      DestroyWindow(PortHint);
      DeleteObject(gothic_);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}
