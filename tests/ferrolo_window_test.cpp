// The front-end's real window, driven with messages in this process.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>

#include "ferrolo_form.h"
#include "win32_form.h"
#include "window_test_support.h"

namespace {

using window_test::ClientHeight96;
using window_test::MakeDrop;
using window_test::Pump;
using window_test::Text;

class FerroloWindowTest : public window_test::FormTest<TForm1> {
 protected:
  void ChoosePort(int index) { window_test::ChoosePort(form.Handle(), form.ComboBox1, index); }
  void Drop(const std::vector<std::string>& paths) {
    SendMessageA(form.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
  }
  std::string HintText() { return window_test::HintText(form.DownloadHint, form.Handle(), form.Download); }
  void PointAtDownload() {
    SendMessageA(form.Download, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    Pump(60);
  }
  bool Checked(HWND box) { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // The stop question as the user meets it, from another thread while the
  // window's thread waits in it: what it says, where it stands, and then
  // `act` with it (answer it, or let the load end).
  struct Question {
    bool seen = false;
    std::string text;
    RECT rect{};
  };
  Question ClickDownloadAndMeetTheQuestion(const std::function<void(HWND)>& act) {
    Question question;
    std::thread user([&] {
      for (int i = 0; i < 200 && !question.seen; ++i) {
        Sleep(50);
        EnumThreadWindows(
            GetWindowThreadProcessId(form.Handle(), nullptr),
            [](HWND window, LPARAM found) -> BOOL {
              char name[16] = "";
              GetClassNameA(window, name, sizeof name);
              if (lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
              *reinterpret_cast<HWND*>(found) = window;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&box_));
        if (!box_) continue;
        question.seen = true;
        char text[512] = "";
        GetDlgItemTextA(box_, 0xFFFF, text, sizeof text);
        question.text = text;
        GetWindowRect(box_, &question.rect);
        act(box_);
      }
    });
    SendMessageA(form.Download, BM_CLICK, 0, 0);  // returns once the question has gone
    user.join();
    box_ = nullptr;
    return question;
  }
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (done()) return true;
      Pump(50);
    }
    return done();
  }
  HWND box_ = nullptr;
};

TEST_F(FerroloWindowTest, StartsCollapsedWithPortOneAndNothingTicked) {
  EXPECT_EQ(Text(form.Handle()), "Ferrolo");
  // List indexes count from zero and ports from one, so index 0 goes with "-c1" below.
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0), 9);
  EXPECT_EQ(form.state.PortOption(), "-c1");
  EXPECT_FALSE(Checked(form.QuickRun) || Checked(form.Silent) || Checked(form.StayOnTop));
  // The outer height is the laid-out 85 with the system's frame, as far as
  // the client area keeps the two rows (down to 58) and cuts the about
  // panel (top 61) off.
  EXPECT_TRUE(window_test::OuterHeightAsLaidOut(form.Handle(), 85, 58, 61));
  EXPECT_TRUE(window_test::Centred(form.Handle()));  // as folded, not as built
  EXPECT_EQ(GetFocus(), form.Open);
  EXPECT_TRUE(GetWindowLongA(form.Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_FALSE(GetWindowLongA(form.Handle(), GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX));
  // Only the two buttons take the focus by the Tab key.
  EXPECT_EQ(GetNextDlgTabItem(form.Handle(), form.Open, FALSE), form.Download);
  // The search wraps round at the end. Going from Open to Download and from Download back to Open
  // shows that no other control has a tab stop on the way.
  EXPECT_EQ(GetNextDlgTabItem(form.Handle(), form.Download, FALSE), form.Open);
}

TEST_F(FerroloWindowTest, PortListAndCheckBoxesSetTheOptionWords) {
  // Index 6 is the seventh item, hence "-c7".
  ChoosePort(6);
  EXPECT_EQ(form.state.PortOption(), "-c7");
  EXPECT_EQ(form.state.PortIndex(), 6);
  // BM_CLICK acts as a press and release, so the box toggles and the form is notified. The second
  // click must empty the word again, not leave the old "-r" behind.
  SendMessageA(form.QuickRun, BM_CLICK, 0, 0);
  EXPECT_EQ(form.state.RunOption(), "-r");
  SendMessageA(form.QuickRun, BM_CLICK, 0, 0);
  EXPECT_EQ(form.state.RunOption(), "");
  SendMessageA(form.Silent, BM_CLICK, 0, 0);
  EXPECT_EQ(form.state.SilentOption(), "-s");
  SendMessageA(form.Silent, BM_CLICK, 0, 0);
  EXPECT_EQ(form.state.SilentOption(), "");
}

TEST_F(FerroloWindowTest, StayOnTopKeepsPortTitleHintAndDrops) {
  // Port, file and position are set before the box is ticked, so that a change of the topmost
  // state that loses one of them shows up. Index 4 must still give "-c5" afterwards.
  ChoosePort(4);
  Drop({"C:\\work\\app.hex"});
  RECT before;
  GetWindowRect(form.Handle(), &before);
  SendMessageA(form.StayOnTop, BM_CLICK, 0, 0);
  // This handle and the later ones are read from form again after the click and not kept in
  // locals, so the checks hold even if the click gave the form new windows.
  EXPECT_TRUE(SendMessageA(form.StayOnTop, BM_GETCHECK, 0, 0) == BST_CHECKED);
  EXPECT_TRUE(window_test::IsTopmost(form.Handle()));
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(form.state.PortOption(), "-c5");
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex");
  EXPECT_EQ(HintText(), "C:\\work\\app.hex");
  RECT after;
  GetWindowRect(form.Handle(), &after);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_TRUE(GetWindowLongA(form.Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // The style bit alone would not show that a drop still reaches the form, so a second file is
  // dropped and must replace the first in the title.
  Drop({"C:\\work\\next.hex"});
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | next.hex");
  SendMessageA(form.StayOnTop, BM_CLICK, 0, 0);
  EXPECT_FALSE(window_test::IsTopmost(form.Handle()));
}

TEST_F(FerroloWindowTest, DropOfThreeFilesTakesTheFirst) {
  Drop({"C:\\work\\app.hex", "C:\\work\\b.hex", "C:\\work\\c.hex"});
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex");
  EXPECT_EQ(form.state.HexFilePath(), "C:\\work\\app.hex");
  EXPECT_EQ(HintText(), "C:\\work\\app.hex");
}

TEST_F(FerroloWindowTest, DroppedNameBeyondTheCodePageArrivesWhole) {
  const std::string name =
      "caf\xC3\xA9-\xCE\x94\xCE\xA3-\xE6\x97\xA5\xE6\x9C\xAC.hex";  // Latin, Greek, Japanese
  // The bytes are UTF-8: two for each accented or Greek letter, three for each Japanese one. A
  // trip through a Western code page would lose the last two scripts, so path and title are both
  // compared as UTF-8.
  Drop({"C:\\work\\" + name});
  EXPECT_EQ(form.state.HexFilePath(), "C:\\work\\" + name);
  EXPECT_EQ(window_test::TextUtf8(form.Handle()), "Ferrolo | " + name);
}

TEST_F(FerroloWindowTest, HintShowsTheFullPathOnlyWhenThereIsOne) {
  SendMessageA(form.Download, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  Pump(60);
  EXPECT_FALSE(IsWindowVisible(form.DownloadHint));  // no path, no hint
  // Ends the first hover, so that the move after the drop counts as a new arrival on the button.
  SendMessageA(form.Download, WM_MOUSELEAVE, 0, 0);

  Drop({"C:\\work\\app.hex"});
  SendMessageA(form.Download, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  Pump(60);
  EXPECT_TRUE(IsWindowVisible(form.DownloadHint));
  EXPECT_EQ(HintText(), "C:\\work\\app.hex");
  SendMessageA(form.Download, WM_MOUSELEAVE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(form.DownloadHint));
}

TEST_F(FerroloWindowTest, HintGoesOnAClickAndWhenTheWindowIsLeft) {
  Drop({"C:\\work\\app.hex"});
  PointAtDownload();
  ASSERT_TRUE(IsWindowVisible(form.DownloadHint));
  // The press by itself has to take the hint away. A complete click would also try to launch the
  // script with the dropped path.
  SendMessageA(form.Download, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(form.Download, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));  // released elsewhere: no click
  EXPECT_FALSE(IsWindowVisible(form.DownloadHint));
  SendMessageA(form.Download, WM_MOUSELEAVE, 0, 0);

  PointAtDownload();
  ASSERT_TRUE(IsWindowVisible(form.DownloadHint));
  // Deactivation is sent while the pointer still counts as over the button. No WM_MOUSELEAVE comes
  // first, so the form has to hide the hint on this message alone.
  SendMessageA(form.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(IsWindowVisible(form.DownloadHint));
}

TEST_F(FerroloWindowTest, ComLabelStaysClearOfThePortList) {
  RECT label, list;
  GetWindowRect(form.Label2, &label);
  GetWindowRect(form.ComboBox1, &list);
  // Both rectangles are in screen coordinates and can be compared directly. The comparison is
  // strict, so a label whose edge coincides with the list's also fails.
  EXPECT_LT(label.right, list.left) << "COM reaches " << label.right << ", the list starts at " << list.left;
}

TEST_F(FerroloWindowTest, RightButtonReleaseRevealsTheAboutPanelForFourSeconds) {
  Drop({"C:\\work\\app.hex"});
  PointAtDownload();
  ASSERT_TRUE(IsWindowVisible(form.DownloadHint));
  // The handler blocks this thread; look from another one meanwhile.
  std::atomic<int> height_during{0};
  // Starts at true, the value that fails the test, so the check below passes only if the watcher
  // really saw the hint hidden.
  std::atomic<bool> hint_during{true};
  std::string title_during;
  std::thread watcher([&] {
    // 1.5 seconds falls well inside the four for which the panel is shown, leaving time on both
    // sides for a slow start or a slow reading.
    Sleep(1500);
    hint_during = IsWindowVisible(form.DownloadHint);
    wchar_t wide[256] = L"";
    // Reads the title without sending WM_GETTEXT. A sent message would wait for the blocked window
    // thread and be answered only after the handler had put the old title back.
    InternalGetWindowText(form.Handle(), wide, 256);
    char narrow[256] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    title_during = narrow;
    height_during = window_test::OuterHeight96(form.Handle());
  });
  // The clock is read on both sides of the send, because SendMessageA does not return until the
  // handler is through. The bound of 3900 ms allows for the coarse steps of GetTickCount.
  const DWORD start = GetTickCount();
  SendMessageA(form.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
  const DWORD took = GetTickCount() - start;
  // title_during is a plain string, not an atomic. Joining first makes sure the watcher has
  // finished writing it before this thread reads it.
  watcher.join();
  EXPECT_EQ(title_during, "Hello!");
  EXPECT_NEAR(height_during, 131, 3);  // as folded: the frame the system draws
  EXPECT_FALSE(hint_during) << "the hint stays drawn over the about panel";
  EXPECT_GE(took, 3900u);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex");
  EXPECT_TRUE(window_test::OuterHeightAsLaidOut(form.Handle(), 85, 58, 61));

  // The left and middle buttons must not open the panel. A single reveal would take about four
  // seconds, so both messages being handled within one second rules it out.
  const DWORD start_left = GetTickCount();
  SendMessageA(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  SendMessageA(form.Handle(), WM_MBUTTONUP, 0, MAKELPARAM(2, 2));
  EXPECT_LT(GetTickCount() - start_left, 1000u);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex");
}

TEST_F(FerroloWindowTest, OpenDialogConfirmedTakesItsNameCancelKeepsTheFile) {
  Drop({"C:\\work\\dropped.hex"});
  // run_dialog stands in for the modal dialog, which would otherwise wait for a user. False means
  // cancelled, and the dropped file has to stay.
  form.run_dialog = [](TOpenDialog&, HWND) { return false; };
  SendMessageA(form.Open, BM_CLICK, 0, 0);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | dropped.hex");
  EXPECT_EQ(HintText(), "C:\\work\\dropped.hex");

  form.run_dialog = [](TOpenDialog& dialog, HWND) {
    // Fills in the name as a confirmed dialog would. The form must take it from the dialog object
    // once true comes back.
    dialog.FileName = "C:\\boards\\blink.hex";
    return true;
  };
  SendMessageA(form.Open, BM_CLICK, 0, 0);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | blink.hex");
  EXPECT_EQ(HintText(), "C:\\boards\\blink.hex");
}

TEST_F(FerroloWindowTest, DownloadWithoutFileDoesNothingAndMissingScriptIsSaid) {
  // No file has been dropped yet, so the click must end without a launch and without an error in
  // the title.
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo");

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // Set before the click, so the launch looks in a folder that does not exist and fails without
  // running a script.
  form.ProgramFolder = std::string(temp) + "no-such-folder-for-ferrolo\\";
  Drop({"C:\\work\\app.hex"});
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  // rfind with position 0 asks whether the text starts with the prefix. The reason after the colon
  // is left open, and the whole title is printed if the check fails.
  EXPECT_EQ(Text(form.Handle()).rfind("Ferrolo | ferrolo.bat: ", 0), 0u) << Text(form.Handle());
  EXPECT_TRUE(window_test::TitleFits(form.Handle())) << Text(form.Handle());
  EXPECT_EQ(HintText().rfind("cannot start ferrolo.bat: ", 0), 0u) << HintText();
}

TEST_F(FerroloWindowTest, EnterOnTheFocusedDownloadStartsTheDownloadAsSpaceDoes) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  form.ProgramFolder = std::string(temp) + "no-such-folder-for-ferrolo\\";
  Drop({"C:\\work\\app.hex"});
  SetFocus(form.Download);
  // Through the dialog keys, as the program's message loop hands them over.
  for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    // A push button does not act on Enter by itself; that is the work of the dialog key handling.
    // The messages therefore go through DispatchFormMessage, since sending them to the button
    // would bypass what is tested.
    MSG msg{form.Download, message, VK_RETURN, 0x001C0001, 0, {}};
    gui::DispatchFormMessage(form.Handle(), msg);
  }
  Pump();
  // The launch was tried: the script is not in that folder.
  EXPECT_EQ(Text(form.Handle()).rfind("Ferrolo | ferrolo.bat: ", 0), 0u) << Text(form.Handle());
}

TEST(FerroloOpenDialogTest, ItsFirstChoiceShowsEveryHexAndSRecordNameAndTheSecondAll) {
  // The filter's pairs: a choice's name, then its patterns.
  const wchar_t* first = TOpenDialog::kFilter + std::wcslen(TOpenDialog::kFilter) + 1;
  const wchar_t* second = first + std::wcslen(first) + 1;
  second += std::wcslen(second) + 1;
  for (const wchar_t* name : {L"a.hex", L"a.ihex", L"a.ihx", L"a.s19", L"a.s28", L"a.s37", L"a.srec", L"a.mot",
                              L"A.HEX"})
    EXPECT_TRUE(PathMatchSpecW(name, first)) << name;
  EXPECT_FALSE(PathMatchSpecW(L"a.bin", first));
  EXPECT_STREQ(second, L"*.*");
  EXPECT_EQ(TOpenDialog().FilterIndex, 1);  // the first choice first
}

TEST_F(FerroloWindowTest, PathWithPercentIsRefusedNotLaunched) {
  // The command interpreter expands percent signs even inside quotes, so quoting could not carry
  // this path to the script unchanged.
  Drop({"C:\\100%\\app.hex"});
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | % in path: rename it");
  EXPECT_TRUE(window_test::TitleFits(form.Handle()));
  // The tooltip hands back at most 80 characters of its text: the first line.
  EXPECT_EQ(HintText().rfind("ferrolo.bat cannot be handed a path with %; rename the file or folder\r\n", 0), 0u)
      << HintText();
}

TEST_F(FerroloWindowTest, TheFocusComesBackToTheButtonThatHadItWhenTheWindowIsActiveAgain) {
  // As after a Download, whose console takes the activation and gives it back.
  SetFocus(form.Download);
  HWND other = CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(other);
  SetActiveWindow(other);
  Pump(50);
  ASSERT_NE(GetActiveWindow(), form.Handle());
  DestroyWindow(other);
  SetForegroundWindow(form.Handle());
  SetActiveWindow(form.Handle());
  Pump(50);
  EXPECT_EQ(GetFocus(), form.Download) << "Enter would open the dialog instead of loading again";
}

// ferrolo.exe FILE, as "Open with" and a drop on its icon start it.
class FerroloFileArgumentTest : public FerroloWindowTest {
 protected:
  void BeforeCreate() override { form.File = "C:\\work\\caf\xC3\xA9.hex"; }
};

TEST_F(FerroloFileArgumentTest, IsTakenAsADroppedFile) {
  EXPECT_EQ(form.state.HexFilePath(), "C:\\work\\caf\xC3\xA9.hex");
  EXPECT_EQ(window_test::TextUtf8(form.Handle()), "Ferrolo | caf\xC3\xA9.hex");
  EXPECT_EQ(form.OpenDialog1.FileName, "");  // a drop leaves the dialog's name alone
}

// A stand-in launch script in a folder of its own: it notes each run, then
// starts a child that waits until the test lets it end, and notes that the
// child ended.
class FerroloLaunchTest : public FerroloWindowTest {
 protected:
  void SetUp() override {
    FerroloWindowTest::SetUp();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "ferrolo launch " + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    Write("ferrolo.bat", "@echo off\r\necho run>>\"%~dp0runs\"\r\ncmd /c \"%~dp0wait.bat\"\r\n");
    Write("wait.bat",
          "@echo off\r\n:wait\r\nif not exist \"%~dp0go\" goto wait\r\necho ended>>\"%~dp0child\"\r\n");
    form.ProgramFolder = folder_;
    Drop({"C:\\work\\app.hex"});
  }
  void TearDown() override {
    Write("go", "");
    for (int i = 0; i < 100 && form.state.Loading(); ++i) Pump(50);
    FerroloWindowTest::TearDown();
    for (const char* name : {"ferrolo.bat", "wait.bat", "runs", "child", "go"}) DeleteFileA((folder_ + name).c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  void Write(const char* name, const std::string& text) {
    HANDLE file = CreateFileA((folder_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  std::string Read(const char* name) {
    HANDLE file = CreateFileA((folder_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    char text[256];
    DWORD read = 0;
    ReadFile(file, text, sizeof text, &read, nullptr);
    CloseHandle(file);
    return std::string(text, read);
  }
  std::string folder_;
  std::atomic<bool> moot_stayed_{false};
};

TEST_F(FerroloLaunchTest, OneLoadAtATimeADownloadDuringItAsksToStopItBesideTheWindow) {
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  ASSERT_TRUE(form.state.Loading()) << Text(form.Handle());
  ASSERT_TRUE(WaitUntil([this] { return Read("runs") == "run\r\n"; }, 10000)) << Read("runs");
  const Question no = ClickDownloadAndMeetTheQuestion([](HWND box) { PostMessageA(box, WM_COMMAND, IDNO, 0); });
  ASSERT_TRUE(no.seen);
  EXPECT_EQ(no.text, frontend::FrontendState::StopQuestion());
  RECT window;
  GetWindowRect(form.Handle(), &window);
  RECT overlap;
  EXPECT_FALSE(IntersectRect(&overlap, &no.rect, &window)) << "the question covers the window";
  EXPECT_TRUE(form.state.Loading());
  // A file dropped meanwhile waits: the title still names the running load.
  Drop({"C:\\work\\next.hex"});
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex | next: next.hex");
  EXPECT_EQ(form.state.HexFilePath(), "C:\\work\\app.hex");
  // No second script was started.
  Pump(300);
  EXPECT_EQ(Read("runs"), "run\r\n");

  // The load ends while the question is up: it goes by itself.
  const Question moot = ClickDownloadAndMeetTheQuestion([this](HWND box) {
    Write("go", "");
    for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(50);
    if (IsWindow(box) && IsWindowVisible(box)) {
      moot_stayed_ = true;
      PostMessageA(box, WM_COMMAND, IDNO, 0);
    }
  });
  ASSERT_TRUE(moot.seen);
  EXPECT_FALSE(moot_stayed_) << "the question stayed after the load ended";
  EXPECT_FALSE(form.state.Loading());
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | next.hex");
  EXPECT_EQ(form.state.HexFilePath(), "C:\\work\\next.hex");
}

TEST_F(FerroloLaunchTest, YesStopsTheScriptAndEverythingItStarted) {
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  ASSERT_TRUE(form.state.Loading());
  ASSERT_TRUE(WaitUntil([this] { return Read("runs") == "run\r\n"; }, 10000));
  Pump(500);  // the child runs
  const Question yes = ClickDownloadAndMeetTheQuestion([](HWND box) { PostMessageA(box, WM_COMMAND, IDYES, 0); });
  ASSERT_TRUE(yes.seen);
  ASSERT_TRUE(WaitUntil([this] { return !form.state.Loading(); }, 10000));
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex | stopped");
  // The script's child went with it: it never sees the word to end.
  Write("go", "");
  Pump(1500);
  EXPECT_EQ(Read("child"), "");
  // The next Download starts a new load.
  DeleteFileA((folder_ + "go").c_str());
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  EXPECT_TRUE(form.state.Loading());
  EXPECT_EQ(Text(form.Handle()), "Ferrolo | app.hex");
  EXPECT_TRUE(WaitUntil([this] { return Read("runs") == "run\r\nrun\r\n"; }, 10000)) << Read("runs");
}

// ferrolo.exe --device=COM12, as a shortcut starts it.
class FerroloNamedPortTest : public FerroloWindowTest {
 protected:
  // Runs before the window exists, so the device is already named when the port list is built.
  void BeforeCreate() override { form.Device = "COM12"; }
};

TEST_F(FerroloNamedPortTest, JoinsTheListSelectedAndGoesToTheScriptAsItsOwnWord) {
  // The nine numbered ports plus the named one make ten items, which puts the named port at index
  // 9.
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 9);
  char item[16] = "";
  SendMessageA(form.ComboBox1, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(item));
  // The list shows just the number, while the option word below keeps the full device name.
  EXPECT_STREQ(item, "12");
  EXPECT_EQ(form.state.PortOption(), "--device=COM12");
  Drop({"C:\\work\\app.hex"});
  std::string parameters;
  ASSERT_TRUE(form.state.PrepareLaunch(parameters));
  // The two trailing blanks are the separators before the run and silent words, both empty here.
  EXPECT_EQ(parameters, "\"C:\\work\\app.hex\" \"--device=COM12\"  ");
  // Moving to a numbered port and back shows that the device name is kept while another item is
  // selected.
  ChoosePort(2);
  EXPECT_EQ(form.state.PortOption(), "-c3");
  ChoosePort(9);
  EXPECT_EQ(form.state.PortOption(), "--device=COM12");
  SendMessageA(form.StayOnTop, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 9);
  EXPECT_EQ(form.state.PortOption(), "--device=COM12");
}

TEST_F(FerroloNamedPortTest, TheClosedListShowsTwelveWholeAndTheHintItsName) {
  // Once "12" showed as "1", pixel for pixel the same as COM1.
  EXPECT_TRUE(window_test::ClosedBoxShowsItsItemWhole(form.ComboBox1));
  EXPECT_EQ(window_test::HintText(form.PortHint, form.Handle(), form.ComboBox1), "COM12");
  const std::vector<COLORREF> twelve = window_test::Pixels(form.ComboBox1);
  ChoosePort(0);
  EXPECT_EQ(window_test::HintText(form.PortHint, form.Handle(), form.ComboBox1), "COM1");
  EXPECT_TRUE(window_test::ClosedBoxShowsItsItemWhole(form.ComboBox1));
  EXPECT_NE(window_test::Pixels(form.ComboBox1), twelve) << "COM12 looks like COM1";
}

// The window's half of frontend_wine_test's named-port case, which links the
// prefix's COM12 to a pseudo-terminal, checks the bytes there and names the
// file to drop in FERROLO_E2E_FILE; without it this skips.
TEST_F(FerroloNamedPortTest, EndToEndDownload) {
  const char* file = std::getenv("FERROLO_E2E_FILE");
  if (!file) GTEST_SKIP() << "FERROLO_E2E_FILE names no file";
  Drop({file});
  SendMessageA(form.QuickRun, BM_CLICK, 0, 0);
  SetFocus(form.Download);
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  Pump(100);
  EXPECT_EQ(form.state.PortOption(), "--device=COM12");
  // A refused or failed launch would put its reason into the title, so the bare file name shows
  // that the script was started. The transfer itself is not seen here.
  EXPECT_EQ(Text(form.Handle()), std::string("Ferrolo | ") + frontend::FileNamePart(file));
}

// The window's half of the Wine test frontend_wine_test, which links the port
// FERROLO_E2E_PORT names to a pseudo-terminal, checks the bytes there and
// names the file to drop in FERROLO_E2E_FILE; without them it skips.
TEST_F(FerroloWindowTest, EndToEndDownload) {
  const int port = window_test::NamedPort("FERROLO_E2E_PORT");
  // Read as UTF-16: the ANSI environment would turn a name beyond the code page into '?'.
  wchar_t name[1024] = L"";
  const DWORD n = GetEnvironmentVariableW(L"FERROLO_E2E_FILE", name, 1024);
  // The call returns 0 for an unset or empty variable and the size it needs when the buffer is too
  // small, so both ends of the range skip. A port of 0 counts as none named.
  if (n == 0 || n >= 1024 || port == 0) GTEST_SKIP() << "FERROLO_E2E_FILE and FERROLO_E2E_PORT name no file and port";
  const std::string file = window_test::Utf8(name);
  Drop({file});
  // The variable holds a port number and the list wants an index: port 3 selects item 2 and gives
  // "-c3".
  ChoosePort(port - 1);
  SendMessageA(form.QuickRun, BM_CLICK, 0, 0);
  // A real click: press and release over the button.
  RECT r;
  GetWindowRect(form.Download, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageA(form.Download, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(form.Download, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump(100);
  EXPECT_EQ(form.state.PortOption(), "-c" + std::to_string(port));
  EXPECT_EQ(window_test::TextUtf8(form.Handle()), std::string("Ferrolo | ") + frontend::FileNamePart(file));
}

// The window's half of frontend_wine_test's stop case, which links the port
// FERROLO_E2E_PORT names to a paced pseudo-terminal and counts what the board
// gets: a long load starts, is stopped through the question once the file
// FERROLO_E2E_STOP_NOW exists, and the file FERROLO_E2E_STOPPED is made as
// the window tells of the stop. Without them it skips.
TEST_F(FerroloWindowTest, EndToEndStop) {
  const int port = window_test::NamedPort("FERROLO_E2E_PORT");
  wchar_t name[1024] = L"", stop_now[1024] = L"", stopped[1024] = L"";
  if (port == 0 || !GetEnvironmentVariableW(L"FERROLO_E2E_FILE", name, 1024) ||
      !GetEnvironmentVariableW(L"FERROLO_E2E_STOP_NOW", stop_now, 1024) ||
      !GetEnvironmentVariableW(L"FERROLO_E2E_STOPPED", stopped, 1024))
    GTEST_SKIP() << "FERROLO_E2E_* name no file, port and stop";
  const std::string file = window_test::Utf8(name);
  Drop({file});
  ChoosePort(port - 1);
  SendMessageA(form.Download, BM_CLICK, 0, 0);
  ASSERT_TRUE(form.state.Loading()) << Text(form.Handle());
  ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesW(stop_now) != INVALID_FILE_ATTRIBUTES; }, 30000));
  ASSERT_TRUE(form.state.Loading()) << "the load ended before the stop";
  const Question yes =
      ClickDownloadAndMeetTheQuestion([](HWND box) { PostMessageA(box, WM_COMMAND, IDYES, 0); });
  ASSERT_TRUE(yes.seen);
  // The mark follows the window's word closely: the board's count at the
  // mark is taken as its count at "stopped".
  const DWORD asked = GetTickCount();
  while (form.state.Loading() && GetTickCount() - asked < 10000) Pump(1);
  const DWORD took = GetTickCount() - asked;
  ASSERT_FALSE(form.state.Loading()) << Text(form.Handle());
  HANDLE mark = CreateFileW(stopped, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(mark, INVALID_HANDLE_VALUE);
  CloseHandle(mark);
  EXPECT_EQ(window_test::TextUtf8(form.Handle()),
            std::string("Ferrolo | ") + frontend::FileNamePart(file) + " | stopped");
  std::printf("the stop took %lu ms\n", static_cast<unsigned long>(took));
}

}  // namespace
