#include "ferrolo_form.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32_form.h"
#include "window_arguments.h"

namespace {

enum ControlId { kComboBox1 = 100, kQuickRun, kStayOnTop, kSilent, kOpen, kDownload };
enum TimerId { kHintShowTimer = 1, kHintHideTimer, kStopTimer };
// Posted by the wait on the launch's process when it has ended.
constexpr UINT kLaunchEndedMessage = WM_APP + 1;
constexpr UINT kHintDelayMs = 1;
constexpr UINT kHintShownMs = 60000;
// How long a stopped loader has to end by itself, and how often the window
// looks whether it has.
constexpr DWORD kStopGraceMs = 2000;
constexpr UINT kStopLookMs = 25;

const char kNotice1[] = "Ferrolo HEX file loader";
const char kNotice2[] = "serial download at 19200 8N1";

using gui::CreateControl;
using gui::CreatePanel;

// File and folder names cross the system's calls as UTF-16 and live in the
// state as UTF-8, so a name the ANSI code page cannot hold arrives whole.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);  // the terminator
  return utf8;
}

}  // namespace

bool TOpenDialog::Execute(HWND owner) {
  std::vector<wchar_t> name(kNameCapacity, L'\0');
  lstrcpynW(name.data(), Wide(FileName).c_str(), kNameCapacity);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = TOpenDialog::kFilter;
  ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = kNameCapacity;
  // No existence checks and no default extension: a typed name is taken as typed.
  ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return false;
  FileName = Utf8(name.data());
  FilterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}

bool TForm1::Create(HINSTANCE instance, int show) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // Dropped files are taken from the start; the switch to stay on top keeps them.
  return gui::OpenForm(*this, instance, {frontend::kProgramTitle, 273, 107, WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT},
                       show);
}

void TForm1::CreateControls() {
  gothic_ = gui::MakeFont("MS Gothic", 12, SHIFTJIS_CHARSET, true);
  pgothic_ = gui::MakeFont("MS PGothic", 12, SHIFTJIS_CHARSET, false);
  ui_gothic_ = gui::MakeFont("MS UI Gothic", 12, SHIFTJIS_CHARSET, false);
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(gothic_), FALSE);

  // Creation order is tab order and puts the list and the two check boxes
  // above the panels they lie on.
  Open = CreateControl(hwnd_, "BUTTON", "Open HEX file", WS_TABSTOP | BS_PUSHBUTTON, 176, 3, 93, 26, pgothic_,
                       kOpen);
  Download = CreateControl(hwnd_, "BUTTON", "Download", WS_TABSTOP | BS_PUSHBUTTON, 176, 32, 93, 26, pgothic_,
                           kDownload);
  Silent = CreateControl(hwnd_, "BUTTON", "", BS_AUTOCHECKBOX, 111, 39, 14, 14, pgothic_, kSilent);
  ComboBox1 = CreateControl(hwnd_, "COMBOBOX", "", gui::kPortListStyle, 41, 6, 30, 200, gothic_, kComboBox1);
  StayOnTop = CreateControl(hwnd_, "BUTTON", "", BS_AUTOCHECKBOX, 11, 39, 14, 14, pgothic_, kStayOnTop);
  Panel1 = CreatePanel(hwnd_, "", 4, 3, 169, 26, gothic_);
  Panel3 = CreatePanel(hwnd_, "", 4, 61, 265, 43, gothic_);
  Panel5 = CreatePanel(hwnd_, "", 4, 32, 169, 26, gothic_);

  // "COM" keeps inside its 25 pixels, clear of the list beside it, whatever
  // face stands in for MS UI Gothic.
  label2_font_ = gui::CondensedToFit(ui_gothic_, "COM", 25);
  Label2 = gui::CreateLabel(Panel1, "COM", SS_LEFT, 8, 7, 25, 12, label2_font_ ? label2_font_ : ui_gothic_);
  QuickRun = CreateControl(Panel1, "BUTTON", "", BS_AUTOCHECKBOX, 87, 7, 14, 14, gothic_, kQuickRun);
  Label1 = gui::CreateLabel(Panel1, "Quick RUN", SS_LEFT, 106, 8, 54, 12, gothic_);
  Label6 = gui::CreateLabel(Panel5, "Stay on Top", SS_LEFT, 26, 8, 66, 12, gothic_);
  Label3 = gui::CreateLabel(Panel5, "Silent", SS_LEFT, 126, 8, 36, 12, gothic_);
  Label4 = gui::CreateLabel(Panel3, kNotice1, SS_CENTER, 68, 8, 126, 12, gothic_);
  Label5 = gui::CreateLabel(Panel3, kNotice2, SS_CENTER, 56, 24, 156, 12, gothic_);

  gui::FillPortList(ComboBox1);
  PortHint = gui::CreatePortHint(hwnd_, ComboBox1);

  // The hint on Download is a tooltip kept up by hand: the common controls
  // hide a tooltip after at most about 32 s. It has no owner (with an owned
  // popup, Wine refuses to put the form on top) and so must stay above a
  // form on top by itself; it never floats over other windows because it
  // goes when the pointer leaves, on a click, and when the form loses
  // activation or shows its about panel.
  DownloadHint =
      CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                      0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  TOOLINFOA tool = HintTool();
  SendMessageA(DownloadHint, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(DownloadHint, TTM_SETMAXTIPWIDTH, 0, gui::Scale(600));
  download_proc_ = gui::Subclass(Download, DownloadProc, this);
}

void TForm1::FormCreate() {
  gui::SetOuterHeight(hwnd_, kCollapsedHeight);
  // Centred as the user sees it: folded.
  gui::CentreOnScreen(hwnd_);
  SendMessageA(ComboBox1, CB_SETCURSEL, 0, 0);
  state.FormCreate();
  const int named = state.DeviceNamed(Device);
  if (named == 9 && SendMessageA(ComboBox1, CB_GETCOUNT, 0, 0) == 9)
    SendMessageA(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gui::ComListItem(Device).c_str()));
  if (named >= 0) SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(named), 0);
  gui::SetPortHint(PortHint, hwnd_, ComboBox1, state.PortName());
  wchar_t module[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  ProgramFolder = Utf8(module);
  ProgramFolder.erase(ProgramFolder.find_last_of("\\/") + 1);
  if (!File.empty()) state.FileChosen(File);  // as if dropped
  ShowState();
}

void TForm1::ComboBox1Change() {
  state.ComboBox1Change(static_cast<int>(SendMessageA(ComboBox1, CB_GETCURSEL, 0, 0)));
  gui::SetPortHint(PortHint, hwnd_, ComboBox1, state.PortName());
}

void TForm1::QuickRunClick() {
  state.QuickRunClick(SendMessageA(QuickRun, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void TForm1::SilentClick() {
  state.SilentClick(SendMessageA(Silent, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void TForm1::StayOnTopClick() {
  const bool on_top = SendMessageA(StayOnTop, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // The style changes in place: ticks, title, position, hint and the
  // acceptance of dropped files all stay as they were.
  SetWindowPos(hwnd_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(state.PortIndex()), 0);
}

void TForm1::OpenClick() {
  // A cancelled dialog leaves the file chosen before as it was.
  if (!run_dialog(OpenDialog1, hwnd_)) return;
  state.FileChosen(OpenDialog1.FileName);
  ShowState();
}

void TForm1::FilesDropped(HDROP drop) {
  wchar_t path[MAX_PATH + 1] = L"";  // 260 characters and the terminator
  if (DragQueryFileW(drop, 0, path, MAX_PATH + 1) > 0) {
    state.FileChosen(Utf8(path));
    ShowState();
  }
  DragFinish(drop);
}

void TForm1::DownloadClick() {
  if (state.Loading()) {
    // A second loader would write to the same port beside the first (Wine
    // does not refuse the second open): the click offers to stop this one.
    AskToStop();
    return;
  }
  std::string parameters;
  if (!state.PrepareLaunch(parameters)) {
    ShowState();
    return;
  }
  // The script is named with its folder: a bare name would also be looked
  // for elsewhere, and a stranger's script of that name could be run.
  const std::string script = ProgramFolder + frontend::kLaunchScript;
  const std::wstring file = Wide(script), arguments = Wide(parameters), folder = Wide(ProgramFolder);
  SHELLEXECUTEINFOW launch{};
  launch.cbSize = sizeof launch;
  // The process handle, to know while it runs; errors come back, not as boxes.
  launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  launch.hwnd = hwnd_;
  launch.lpVerb = L"open";
  launch.lpFile = file.c_str();
  launch.lpParameters = arguments.c_str();
  launch.lpDirectory = folder.c_str();
  launch.nShow = SW_SHOW;
  const BOOL started = ShellExecuteExW(&launch);
  // The shell's result as ShellExecute gives it: above 32 on success, else
  // an error number, which the system's error codes below 32 match.
  const long long shell_result = reinterpret_cast<INT_PTR>(launch.hInstApp);
  state.LaunchResult(started ? 33 : shell_result > 0 && shell_result <= 32 ? shell_result : GetLastError());
  if (started && launch.hProcess && FollowLaunch(launch.hProcess)) state.LaunchStarted();
  ShowState();
}

bool TForm1::FollowLaunch(HANDLE process) {
  launch_process_ = process;
  stop_requested_ = false;
  // Every process the script starts joins its job. (The script is still
  // starting as it joins: it has started nothing yet.)
  launch_job_ = CreateJobObjectW(nullptr, nullptr);
  if (launch_job_ && !AssignProcessToJobObject(launch_job_, process)) {
    CloseHandle(launch_job_);
    launch_job_ = nullptr;
  }
  if (RegisterWaitForSingleObject(&launch_wait_, process, LaunchProcessEnded, hwnd_, INFINITE,
                                  WT_EXECUTEONLYONCE))
    return true;
  // Without word of its end the window would wait for it for ever: it is
  // not followed, as the launch was before.
  launch_wait_ = nullptr;
  ReleaseLaunch();
  return false;
}

VOID CALLBACK TForm1::LaunchProcessEnded(PVOID form_window, BOOLEAN) {
  // On a pool thread: the window's thread takes it from here.
  PostMessageW(static_cast<HWND>(form_window), kLaunchEndedMessage, 0, 0);
}

void TForm1::ReleaseLaunch() {
  KillTimer(hwnd_, kStopTimer);
  stopping_ = false;
  // Waits until the wait's callback, if it runs, has returned.
  if (launch_wait_) UnregisterWaitEx(launch_wait_, INVALID_HANDLE_VALUE);
  for (HANDLE* handle : {&launch_process_, &launch_job_})
    if (*handle) CloseHandle(*handle);
  launch_wait_ = launch_process_ = launch_job_ = nullptr;
}

void TForm1::LaunchEnded() {
  if (!launch_process_ || WaitForSingleObject(launch_process_, 0) != WAIT_OBJECT_0) return;
  // A stopped loader may outlive its script (which the same Ctrl+C ends):
  // the stop is told once the loader has ended, when the board gets no more.
  if (stopping_) return;
  ReleaseLaunch();
  state.LaunchEnded(stop_requested_);
  ShowState();
  if (asking_to_stop_) {
    // Nothing is left to stop: the question goes, unanswered.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM form) -> BOOL {
          char name[16] = "";
          GetClassNameA(window, name, sizeof name);
          if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(form) && lstrcmpA(name, "#32770") == 0)
            PostMessageW(window, WM_COMMAND, IDNO, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(hwnd_));
  }
}

namespace {

HHOOK g_question_hook = nullptr;

// Moves the question, as it is first activated, below its owner (above it
// when the screen has no room there), so that the window stays in sight.
LRESULT CALLBACK PlaceQuestion(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    HWND owner = GetWindow(box, GW_OWNER);
    RECT window, question;
    if (owner && GetWindowRect(owner, &window) && GetWindowRect(box, &question)) {
      const int width = question.right - question.left, height = question.bottom - question.top;
      const int gap = gui::Scale(4);
      int top = static_cast<int>(window.bottom) + gap;
      if (top + height > GetSystemMetrics(SM_CYSCREEN)) top = static_cast<int>(window.top) - gap - height;
      const int left = std::max(0, static_cast<int>(window.left + window.right - width) / 2);
      SetWindowPos(box, nullptr, left, std::max(0, top), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UnhookWindowsHookEx(g_question_hook);
    g_question_hook = nullptr;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void TForm1::AskToStop() {
  if (asking_to_stop_) return;
  asking_to_stop_ = true;
  g_question_hook = SetWindowsHookExW(WH_CBT, PlaceQuestion, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(hwnd_, Wide(frontend::FrontendState::StopQuestion()).c_str(), L"Ferrolo",
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (g_question_hook) UnhookWindowsHookEx(g_question_hook);
  g_question_hook = nullptr;
  asking_to_stop_ = false;
  if (answer == IDYES && state.Loading()) StopLaunch();
}

namespace {

// While the window borrows the launch's console, its stop reaches the window
// too: none of that console's events is the window's to end it.
BOOL WINAPI IgnoreConsoleEvent(DWORD) {
  return TRUE;
}

// Ctrl+C in the console of `process`, as if typed there: a loader counts it
// and stops in order. The window joins that console only for the moment of
// the event; it keeps none of its own (a window has none, unless a program
// that holds it was started from a console, as the tests are).
bool PressCtrlC(HANDLE process) {
  FreeConsole();
  if (!AttachConsole(GetProcessId(process))) return false;
  static const bool ignoring = SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE) != 0;
  if (!ignoring) {
    FreeConsole();
    return false;
  }
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  FreeConsole();
  return sent;
}

}  // namespace

void TForm1::StopLaunch() {
  stop_requested_ = true;
  // First as Ctrl+C would: the loader throws away what the port still holds
  // (ended from outside, it would leave that to reach the board) and writes
  // its own report. Only if it has not ended within the grace does the job
  // end the script and everything it started.
  if (PressCtrlC(launch_process_)) {
    stop_deadline_ = GetTickCount() + kStopGraceMs;
    stopping_ = true;
    SetTimer(hwnd_, kStopTimer, kStopLookMs, nullptr);
  } else if (launch_job_) {
    TerminateJobObject(launch_job_, 1);
  } else {
    MessageBoxW(hwnd_, L"This download cannot be stopped from here: close its console window.", L"Ferrolo",
                MB_OK | MB_ICONINFORMATION);
    stop_requested_ = false;
  }
}

bool TForm1::LaunchHoldsMoreThanItsScript() {
  if (!launch_job_) return WaitForSingleObject(launch_process_, 0) != WAIT_OBJECT_0;
  // Room for the script, the loader and a console host, and more.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[15];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 16;
  if (!QueryInformationJobObject(launch_job_, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
    return true;
  const ULONG_PTR script = GetProcessId(launch_process_);
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
    if (ids.list.ProcessIdList[i] != script) return true;
  return ids.list.NumberOfAssignedProcesses > ids.list.NumberOfProcessIdsInList;
}

void TForm1::StopTimer() {
  // The loader has ended, or its grace is over: what is left of the launch
  // (a script that waits for a key or asks whether to end) ends with it.
  const bool ended = !LaunchHoldsMoreThanItsScript();
  if (!ended && static_cast<LONG>(GetTickCount() - stop_deadline_) < 0) return;
  KillTimer(hwnd_, kStopTimer);
  stopping_ = false;
  if (launch_job_) TerminateJobObject(launch_job_, 1);
  LaunchEnded();
}

void TForm1::FormMouseUp(UINT message) {
  if (message == WM_RBUTTONUP) ShowHint(false);
  gui::AboutRevealOnRelease(hwnd_, message, kCollapsedHeight, kExpandedHeight);
}

void TForm1::ShowState() {
  // The title and the hint hold the file's name: set as UTF-16. The form is
  // an ANSI window, whose own procedure would pass the title on in the code
  // page; the default procedure keeps it as UTF-16 for the caption.
  DefWindowProcW(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(state.Title()).c_str()));
  hint_text_ = state.DownloadHint();
  const TOOLINFOA tool = HintTool();
  std::wstring hint = Wide(hint_text_);
  TOOLINFOW wide_tool{};
  wide_tool.cbSize = sizeof wide_tool;
  wide_tool.uFlags = tool.uFlags;
  wide_tool.hwnd = tool.hwnd;
  wide_tool.uId = tool.uId;
  wide_tool.lpszText = hint.data();
  SendMessageW(DownloadHint, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&wide_tool));
  if (hint_text_.empty()) ShowHint(false);
}

TOOLINFOA TForm1::HintTool() {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(Download);
  tool.lpszText = const_cast<char*>(hint_text_.c_str());
  return tool;
}

void TForm1::ShowHint(bool show) {
  TOOLINFOA tool = HintTool();
  if (show && !hint_text_.empty()) {
    POINT p;
    GetCursorPos(&p);
    SendMessageA(DownloadHint, TTM_TRACKPOSITION, 0, MAKELPARAM(p.x + gui::Scale(12), p.y + gui::Scale(18)));
    SendMessageA(DownloadHint, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    SetTimer(hwnd_, kHintHideTimer, kHintShownMs, nullptr);
  } else {
    SendMessageA(DownloadHint, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    KillTimer(hwnd_, kHintHideTimer);
  }
}

LRESULT CALLBACK TForm1::DownloadProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = gui::SubclassOwner<TForm1>(button);
  if (message == WM_MOUSEMOVE && !form->hint_tracking_) {
    form->hint_tracking_ = true;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
    TrackMouseEvent(&track);
    SetTimer(form->hwnd_, kHintShowTimer, kHintDelayMs, nullptr);
  } else if (message == WM_MOUSELEAVE) {
    form->hint_tracking_ = false;
    KillTimer(form->hwnd_, kHintShowTimer);
    form->ShowHint(false);
  } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
    KillTimer(form->hwnd_, kHintShowTimer);
    form->ShowHint(false);
  }
  return CallWindowProcA(form->download_proc_, button, message, wparam, lparam);
}

LRESULT TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  hwnd_ = hwnd;  // messages come before CreateWindowEx returns
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kComboBox1:
          if (HIWORD(wparam) == CBN_SELCHANGE) ComboBox1Change();
          return 0;
        case kQuickRun:
          if (HIWORD(wparam) == BN_CLICKED) QuickRunClick();
          return 0;
        case kSilent:
          if (HIWORD(wparam) == BN_CLICKED) SilentClick();
          return 0;
        case kStayOnTop:
          if (HIWORD(wparam) == BN_CLICKED) StayOnTopClick();
          return 0;
        case kOpen:
          if (HIWORD(wparam) == BN_CLICKED) OpenClick();
          return 0;
        case kDownload:
          if (HIWORD(wparam) == BN_CLICKED) DownloadClick();
          return 0;
        case IDOK:
          // Enter, which the dialog keys send here for a form without a
          // default button: it clicks the focused button, as Space does.
          if (GetFocus() == Download) DownloadClick();
          if (GetFocus() == Open) OpenClick();
          return 0;
      }
      break;
    case WM_DROPFILES: FilesDropped(reinterpret_cast<HDROP>(wparam)); return 0;
    case WM_MEASUREITEM:
      if (wparam != kComboBox1) break;
      gui::MeasurePortItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_DRAWITEM:
      if (wparam != kComboBox1) break;
      gui::DrawPortItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), gothic_);
      return TRUE;
    case kLaunchEndedMessage: LaunchEnded(); return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: FormMouseUp(message); return 0;
    case WM_TIMER:
      if (wparam == kHintShowTimer) {
        KillTimer(hwnd_, kHintShowTimer);
        if (hint_tracking_) ShowHint(true);
      } else if (wparam == kHintHideTimer) {
        ShowHint(false);
      } else if (wparam == kStopTimer) {
        StopTimer();
      }
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return gui::ButtonFaceColours(wparam);
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) ShowHint(false);
      gui::FocusOnActivation(hwnd_, wparam, Open, last_focus_);
      return 0;
    case WM_DESTROY:
      // A load still running goes on in its console, as it was started.
      ReleaseLaunch();
      DestroyWindow(DownloadHint);
      DestroyWindow(PortHint);
      for (HFONT font : {gothic_, pgothic_, ui_gothic_, label2_font_}) DeleteObject(font);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}
