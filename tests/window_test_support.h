// Helpers for tests that drive a real window in this process.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window_test {

// Handles what is queued for up to `milliseconds`.
void Pump(int milliseconds = 30);

// A fixture with the program's form created, shown and in front; it is
// destroyed after the test.
template <class Form>
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeforeCreate();
    ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr), SW_SHOW));
    SetForegroundWindow(form.Handle());
    Pump(50);
  }
  void TearDown() override {
    DestroyWindow(form.Handle());
    Pump(50);
  }
  // What a program's start sets on its form before creating it.
  virtual void BeforeCreate() {}
  Form form;
};

std::string Text(HWND window);

// Client height in pixels at 96 dpi.
int ClientHeight96(HWND window);
// Outer height, frame and title bar included, in pixels at 96 dpi.
int OuterHeight96(HWND window);
// Whether the window's outer height is `outer` (at 96 dpi) with the frame the
// system draws, or as near as a client area between `client_min` and
// `client_max` allows; to a pixel, for the rounding at other resolutions.
::testing::AssertionResult OuterHeightAsLaidOut(HWND window, int outer, int client_min, int client_max);
// Whether the window stands at the centre of the screen for its present size.
::testing::AssertionResult Centred(HWND window);

// A top-level window's title as UTF-8, whatever the ANSI code page holds
// (not for controls, which keep their text themselves).
std::string TextUtf8(HWND window);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// A drop handle as the shell makes one (UTF-16 names), for these paths in UTF-8.
HDROP MakeDrop(const std::vector<std::string>& paths);

// Picks item `index` of a form's port list as a user would: the list takes
// the focus, the item is selected and the form hears CBN_SELCHANGE.
void ChoosePort(HWND form, HWND list, int index);

// Whether the window's whole title fits its title bar, in the caption font,
// beside the icon and the caption buttons.
bool TitleFits(HWND window);

// The text of the tooltip `hint` for the tool `control` of `owner` (at most
// 80 characters: the common controls hand back no more).
std::string HintText(HWND hint, HWND owner, HWND control);

// The closed port list's item: whether it is drawn whole within the box, in
// the face the box draws it in.
::testing::AssertionResult ClosedBoxShowsItsItemWhole(HWND list);
// The closed box as it is on the screen, pixel by pixel, drawn anew.
std::vector<COLORREF> Pixels(HWND control);

// Whether the window is on top of the others.
bool IsTopmost(HWND window);

// The number of the COM port that the environment variable `name` names
// ("COM4": 4), or 0 when it names none or COM1 (the machine's console). The tests that send to a real port
// run only where the Wine tests of the native side have linked it to a
// pseudo-terminal and say so this way; elsewhere they skip.
int NamedPort(const char* name);

}  // namespace window_test
