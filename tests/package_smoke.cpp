// Drives the shipped programs from outside, as a user would, in the folder
// they were unpacked to:
//   package_smoke ferrolo DIR FILE   picks FILE in the open-file dialog, port 3,
//                                    Quick RUN, Download
//   package_smoke keytap DIR         port 4 from the keyboard, types "Hi"
// The caller links the prefix's COM ports to pseudo-terminals and checks the
// bytes; this program checks the windows and exits non-zero when one is off.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "window_test_support.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "package_smoke: %s\n", what);
  return 1;
}

// A window once it is shown: a form exists, title and all, before its
// controls are made, and is shown only after.
HWND WaitForWindow(const char* window_class, const char* title, HWND owner = nullptr, int seconds = 60) {
  for (int i = 0; i < seconds * 20; ++i) {
    HWND found = FindWindowA(window_class, title);
    if (found && IsWindowVisible(found) && (!owner || GetWindow(found, GW_OWNER) == owner)) return found;
    Sleep(50);
  }
  return nullptr;
}

// WM_GETTEXT itself: GetWindowText does not read another program's controls.
std::string Title(HWND window) {
  char text[512] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// A form's title whole, also beyond the ANSI code page, which WM_GETTEXT
// to an ANSI window would pass through.
std::string FormTitle(HWND form) {
  return window_test::TextUtf8(form);
}

// A program started from the unpacked folder; one still running when the
// check ends (because it failed) is ended with it.
class Started {
 public:
  bool Start(const std::string& dir, const std::string& program) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = window_test::Wide("\"" + dir + "\\" + program + "\"");
    return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          window_test::Wide(dir).c_str(), &si, &pi_);
  }
  void Close(HWND form) {
    PostMessageA(form, WM_CLOSE, 0, 0);
    WaitForSingleObject(pi_.hProcess, 10000);
  }
  ~Started() {
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(pi_.hProcess, 1);
  }

 private:
  PROCESS_INFORMATION pi_{};
};

// The n-th child control of this class anywhere below `parent`, by text.
struct Search {
  const char* window_class;
  const char* text;  // nullptr: any
  HWND found;
};

BOOL CALLBACK Match(HWND child, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  char name[64] = "", text[128] = "";
  GetClassNameA(child, name, sizeof name);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(name, search->window_class) == 0 && (!search->text || lstrcmpA(text, search->text) == 0)) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

HWND Control(HWND parent, const char* window_class, const char* text) {
  Search search{window_class, text, nullptr};
  EnumChildWindows(parent, Match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void ChoosePort(HWND form, int index) {
  window_test::ChoosePort(form, Control(form, "ComboBox", nullptr), index);
}

void Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
  Sleep(up ? 400 : 50);
}

int Ferrolo(const std::string& dir, const std::string& file) {
  Started program;
  if (!program.Start(dir, "ferrolo.exe")) return Fail("cannot start ferrolo.exe");
  HWND form = WaitForWindow("TForm1", "Ferrolo");
  if (!form) return Fail("no Ferrolo window");

  PostMessageA(Control(form, "Button", "Open HEX file"), BM_CLICK, 0, 0);
  // The first file dialog in a new prefix sets the shell up: give it time.
  HWND dialog = WaitForWindow("#32770", "Open", form, 90);
  if (!dialog) return Fail("no open-file dialog");
  // The file name box of the dialog (cmb13, or edt1 in the older layout);
  // the first dialog in a new prefix takes a while to fill itself in.
  HWND name = nullptr;
  for (int i = 0; i < 600 && !name; ++i, Sleep(50)) {
    name = GetDlgItem(dialog, 0x47C);
    if (!name) name = GetDlgItem(dialog, 0x480);
  }
  if (!name) return Fail("no file name box in the dialog");
  // A dialog still filling itself in can clear the name given to it, and
  // then stays open on OK (seen once in ten runs): the name is given again.
  for (int attempt = 0; attempt < 3 && IsWindow(dialog); ++attempt) {
    Sleep(200);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(window_test::Wide(file).c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
  }

  const std::string expected = "Ferrolo | " + file.substr(file.find_last_of('\\') + 1);
  for (int i = 0; i < 40 && FormTitle(form) != expected; ++i) Sleep(50);
  if (FormTitle(form) != expected) return Fail(("title is " + FormTitle(form)).c_str());
  ChoosePort(form, 2);
  HWND quick_run = Control(Control(form, "TPanel", nullptr), "Button", "");
  SendMessageA(quick_run, BM_CLICK, 0, 0);
  if (SendMessageA(quick_run, BM_GETCHECK, 0, 0) != BST_CHECKED) return Fail("Quick RUN is not ticked");
  SendMessageA(Control(form, "Button", "Download"), BM_CLICK, 0, 0);
  Sleep(500);
  if (FormTitle(form) != expected) return Fail(("after Download the title is " + FormTitle(form)).c_str());
  program.Close(form);
  return 0;
}

int Keytap(const std::string& dir) {
  Started program;
  if (!program.Start(dir, "keytap.exe")) return Fail("cannot start keytap.exe");
  HWND form = WaitForWindow("TForm1", "keytap | ready");
  if (!form) return Fail("no keytap window");
  SetForegroundWindow(form);
  Sleep(300);
  // As a user would: Tab to the list, 4 picks COM4 and sends the focus back.
  Key(VK_TAB, false);
  Key(VK_TAB, true);
  Key('4', false);
  Key('4', true);
  Key(VK_SHIFT, false);
  Key('H', false);
  Key('H', true);
  Key(VK_SHIFT, true);
  Key('I', false);
  Key('I', true);
  if (Title(form) != "keytap | ready") return Fail(("title is " + Title(form)).c_str());
  if (Title(Control(form, "Edit", nullptr)) != "i") return Fail("the box does not show the last character");
  program.Close(form);
  return 0;
}

}  // namespace

int main() {
  // The arguments as UTF-16, then UTF-8: names beyond the ANSI code page stay whole.
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(window_test::Utf8(wide[i]));
  LocalFree(wide);
  if (argc >= 4 && argv[1] == "ferrolo") return Ferrolo(argv[2], argv[3]);
  if (argc >= 3 && argv[1] == "keytap") return Keytap(argv[2]);
  return Fail("usage: package_smoke ferrolo DIR FILE | keytap DIR");
}
