// The character sender's real window, typed into with real key events and
// run through the program's own message loop, in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "keytap_form.h"
#include "win32_form.h"
#include "window_test_support.h"

namespace {

using window_test::ClientHeight96;
using window_test::Text;

class KeytapWindowTest : public window_test::FormTest<TForm1> {
 protected:
  // The program's message loop, for a while.
  void Loop(int milliseconds = 50) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) gui::DispatchFormMessage(form.Handle(), msg);
      Sleep(5);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
  }
  // Presses and releases the virtual key `key` (letters by their capital)
  // with the modifiers held, as the keyboard would.
  void Type(WORD key, std::vector<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = vk;
      in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
      in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(in);
    };
    for (WORD m : modifiers) add(m, false);
    add(key, false);
    add(key, true);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) add(*m, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Loop(400 + 250 * static_cast<int>(modifiers.size()));
  }
  void ChoosePort(int index) { window_test::ChoosePort(form.Handle(), form.ComboBox1, index); }
};

TEST_F(KeytapWindowTest, StartsReadyOnPortOneWithTheFocusInTheBox) {
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(form.state.PortName(), "COM1");
  // The outer height is the laid-out 62 with the system's frame, as far as
  // the client area keeps the row (down to 33) and cuts the about panel
  // (top 39) off.
  EXPECT_TRUE(window_test::OuterHeightAsLaidOut(form.Handle(), 62, 35, 38));
  EXPECT_TRUE(window_test::Centred(form.Handle()));  // as folded, not as built
  EXPECT_EQ(GetFocus(), form.Edit1);
  EXPECT_EQ(Text(form.Panel4), "19200bps");
  EXPECT_EQ(Text(form.Panel5), "N81");
}

TEST_F(KeytapWindowTest, ChoosingFourSelectsCom4AndPutsTheFocusBackInTheBox) {
  ChoosePort(3);
  EXPECT_EQ(form.state.PortName(), "COM4");
  EXPECT_EQ(GetFocus(), form.Edit1);
}

TEST_F(KeytapWindowTest, TabMovesBetweenTheBoxAndTheList) {
  Type(VK_TAB);
  EXPECT_EQ(GetFocus(), form.ComboBox1);
  Type(VK_TAB);
  EXPECT_EQ(GetFocus(), form.Edit1);
  Type(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetFocus(), form.ComboBox1);
  EXPECT_EQ(form.state.LastKey(), 0);
}

TEST_F(KeytapWindowTest, MissingPortIsSaidInTheTitleUntilACharacterIsSent) {
  ChoosePort(8);  // COM9 leads nowhere in the test prefix
  Type('A', {VK_SHIFT});
  EXPECT_EQ(Text(form.Edit1), "A");
  DWORD start = 9, end = 9;
  SendMessageA(form.Edit1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);  // the caret after the character, not over it
  EXPECT_EQ(end, 1u);
  EXPECT_EQ(Text(form.Handle()), "keytap | COM9: no such port");
  EXPECT_TRUE(window_test::TitleFits(form.Handle()));
  EXPECT_EQ(window_test::HintText(form.Edit1Hint, form.Handle(), form.Edit1),
            "not sent: cannot open COM9: no such port");
  Type(VK_LEFT);  // a key that types nothing sends nothing and changes nothing
  EXPECT_EQ(Text(form.Handle()), "keytap | COM9: no such port");
}

TEST_F(KeytapWindowTest, KeyReleasedBeforeAnyCharacterLeavesTheBoxEmpty) {
  Type(VK_SHIFT);
  EXPECT_EQ(Text(form.Edit1), "");
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
}

TEST_F(KeytapWindowTest, RightButtonReleaseRevealsTheAboutPanel) {
  std::atomic<int> height_during{0};
  std::thread watcher([&] {
    Sleep(1500);
    height_during = window_test::OuterHeight96(form.Handle());
  });
  SendMessageA(form.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
  watcher.join();
  EXPECT_NEAR(height_during, 113, 3);
  EXPECT_TRUE(window_test::OuterHeightAsLaidOut(form.Handle(), 62, 35, 38));
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
}

// keytap.exe --device=COM12, as a shortcut starts it.
class KeytapNamedPortTest : public KeytapWindowTest {
 protected:
  void BeforeCreate() override { form.Device = "COM12"; }
};

TEST_F(KeytapNamedPortTest, JoinsTheListSelectedAndIsThePortTypedTo) {
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(SendMessageA(form.ComboBox1, CB_GETCURSEL, 0, 0), 9);
  EXPECT_EQ(form.state.PortName(), "COM12");
  ChoosePort(3);
  EXPECT_EQ(form.state.PortName(), "COM4");
  ChoosePort(9);
  EXPECT_EQ(form.state.PortName(), "COM12");
}

TEST_F(KeytapNamedPortTest, TheClosedListShowsTwelveWholeAndTheHintItsName) {
  // Once "12" showed clipped, beside the arrow.
  EXPECT_TRUE(window_test::ClosedBoxShowsItsItemWhole(form.ComboBox1));
  EXPECT_EQ(window_test::HintText(form.PortHint, form.Handle(), form.ComboBox1), "COM12");
  const std::vector<COLORREF> twelve = window_test::Pixels(form.ComboBox1);
  ChoosePort(0);
  EXPECT_EQ(window_test::HintText(form.PortHint, form.Handle(), form.ComboBox1), "COM1");
  EXPECT_NE(window_test::Pixels(form.ComboBox1), twelve) << "COM12 looks like COM1";
}

// The typing halves of the Wine tests (keytap_wine_test), which link the port
// KEYTAP_TYPING_PORT names to a pseudo-terminal and check the bytes there;
// without it they skip. COM2 to COM9 are picked in the list; a port above
// COM9 is given as --device= is, the way a shortcut starts keytap.
class KeytapTypingTest : public KeytapWindowTest {
 protected:
  void BeforeCreate() override {
    port_ = window_test::NamedPort("KEYTAP_TYPING_PORT");
    if (port_ > 9) form.Device = "COM" + std::to_string(port_);
  }
  void SetUp() override {
    KeytapWindowTest::SetUp();
    if (port_ == 0) GTEST_SKIP() << "KEYTAP_TYPING_PORT names no port (COM2 or above) to type into";
    if (port_ <= 9) ChoosePort(port_ - 1);
  }
  int port_ = 0;
};

TEST_F(KeytapTypingTest, TypesOnTheNamedPort) {
  ASSERT_GT(port_, 9) << "a port above the list's nine, given as --device= is";
  EXPECT_EQ(form.state.PortName(), "COM" + std::to_string(port_));
  Type('Q', {VK_SHIFT});
  EXPECT_EQ(Text(form.Edit1), "Q");
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
}

TEST_F(KeytapTypingTest, TypesAThenB) {
  Type('A', {VK_SHIFT});
  EXPECT_EQ(Text(form.Edit1), "A");
  Type('B', {VK_SHIFT});
  EXPECT_EQ(Text(form.Edit1), "B");
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
}

TEST_F(KeytapTypingTest, SendsEnterEscapeBackspaceAndCtrlA) {
  Type(VK_RETURN);
  Type(VK_ESCAPE);
  Type(VK_BACK);
  Type('A', {VK_CONTROL});
  EXPECT_EQ(GetFocus(), form.Edit1);
  EXPECT_EQ(Text(form.Handle()), "keytap | ready");
  EXPECT_TRUE(IsWindow(form.Handle()));  // Escape closed nothing
}

TEST_F(KeytapTypingTest, TabAndArrowsSendNothing) {
  Type(VK_TAB);
  Type(VK_TAB);
  Type(VK_RIGHT);
  Type(VK_F5);
  Type('X');  // the X key without Shift types x
  EXPECT_EQ(Text(form.Edit1), "x");
}

}  // namespace
