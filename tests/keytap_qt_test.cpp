// keytap's Qt window in the test process: the real window and controls,
// key events delivered to the box, a pseudo-terminal as the port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTest>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "keytap_form_qt.h"
#include "pty_harness.h"
#include "qt_test_support.h"

namespace {

using namespace testing_support;

// The window is opened on the path of a pseudo-terminal, so what the box sends can be read back
// from port. A fatal failure in SetUp keeps the test body from running, so no test types into a
// window that never came up.
class KeytapQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(port.path());
    form->show();
    // QApplication::focusWidget() answers only for an active window, so the focus checks in these
    // tests depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  // A key pressed and released in the box, with the text the keyboard gave.
  void Key(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // sendEvent runs the handlers before it returns, so the events can live on the stack and the
    // title and box can be checked right after Key. The text is passed in, not worked out from the
    // key code, so a case may pair any key with any text.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(form->Edit1, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(form->Edit1, &release);
  }
  std::string Title() const { return form->windowTitle().toStdString(); }

  // Declared before form on purpose: members are destroyed in reverse order, so the window goes
  // first and its port outlives it.
  FakePort port;
  std::unique_ptr<TForm1> form;
};

TEST_F(KeytapQtTest, StartsReadyWithTheDeviceSelectedAndTheFocusInTheBox) {
  EXPECT_EQ(Title(), "keytap | ready");
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), port.path());
  EXPECT_EQ(form->state.PortName(), port.path());
  EXPECT_EQ(form->size(), QSize(gui::Scale(297), gui::Scale(38)));  // outer 62: the about panel cut off
  EXPECT_EQ(form->Edit1->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
  EXPECT_TRUE(ClearOf(form->Label3, form->ComboBox1, gui::Scale(4) - 1));
  // Two Tabs lead from the box to the list and back, so these two are the only stops in the focus
  // chain.
  QTest::keyClick(form->Edit1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->ComboBox1);
  QTest::keyClick(form->ComboBox1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
  EXPECT_EQ(port.Received(100), "");  // Tab sends nothing
}

// text and sent are kept apart because they can differ: Alt+X arrives with the text "x" and sends
// nothing. sent holds raw bytes, while box holds the characters as Qt shows them.
struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;       // what the keyboard gave for it
  std::string sent;   // what reaches the port
  QString box;        // what the box shows after the release
  std::string title;  // after the release
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one KeytapQtTest already has.
class KeytapKeyTest : public KeytapQtTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeytapKeyTest, SendsWhatTheKeyTyped) {
  const KeyCase& c = GetParam();
  Key(c.key, c.modifiers, c.text);
  EXPECT_EQ(port.Received(100), c.sent);
  EXPECT_EQ(form->Edit1->text(), c.box);
  EXPECT_EQ(Title(), c.title);
}

// Stands above the instantiation that copies it into its cases, since objects at namespace scope
// in one file are initialised in the order they are defined.
const std::string kReady = "keytap | ready";

// A character goes out as its single ISO 8859-1 byte: U+00E9 is sent as E9, not as the UTF-8 pair
// C3 A9, and Ctrl+Z as 0x1A, which is 'Z' (90) less 64. U+20AC lies above 0xFF and has no such
// byte, so the title names it instead. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeytapKeyTest,
    ::testing::Values(KeyCase{"Letter", Qt::Key_A, Qt::ShiftModifier, "A", "A", "A", kReady},
                      KeyCase{"Latin1", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), "\xE9",
                              QString(QChar(0xE9)), kReady},
                      KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, "\r", "\r", "\r", kReady},
                      KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b", "\x1b", kReady},
                      KeyCase{"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\b", "\b", kReady},
                      KeyCase{"CtrlZ", Qt::Key_Z, Qt::ControlModifier, "\x1a", "\x1a", "\x1a", kReady},
                      // Keys that type nothing send nothing; before any
                      // character the box stays empty.
                      KeyCase{"ShiftAlone", Qt::Key_Shift, Qt::ShiftModifier, "", "", "", kReady},
                      KeyCase{"Arrow", Qt::Key_Left, Qt::NoModifier, "", "", "", kReady},
                      KeyCase{"F1", Qt::Key_F1, Qt::NoModifier, "", "", "", kReady},
                      KeyCase{"AltX", Qt::Key_X, Qt::AltModifier, "x", "", "", kReady},
                      KeyCase{"Euro", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), "", "",
                              "keytap | not sent: U+20AC is not in ISO 8859-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeytapQtTest, ALaterCharacterReplacesTheFirstAndANonCharacterKeyShowsItAgain) {
  WindowRecorder recorder(form.get());
  Key(Qt::Key_A, Qt::ShiftModifier, "A");
  Key(Qt::Key_B, Qt::ShiftModifier, "B");
  EXPECT_EQ(form->Edit1->text(), "B");
  // Emptied by hand so that the "B" expected next can only have been put there by the release of
  // Shift.
  form->Edit1->clear();
  Key(Qt::Key_Shift, Qt::ShiftModifier, "");
  EXPECT_EQ(form->Edit1->text(), "B");
  EXPECT_EQ(port.Received(100), "AB");
  // Two titles for each character and none for Shift, which therefore never passes through the
  // waiting state.
  EXPECT_EQ(recorder.titles,
            (std::vector<std::string>{"keytap | wait...", kReady, "keytap | wait...", kReady}));
}

// A held key arrives as press and release pairs flagged as repeats. The first press has no flag (i
// > 0 is false), the later ones do, and so does each release in the loop. Three presses must give
// three bytes, while the title may leave "wait..." only at the release without the flag.
TEST_F(KeytapQtTest, ARepeatSendsEachTimeAndWaitsForTheRealRelease) {
  for (int i = 0; i < 3; ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x", i > 0);
    QApplication::sendEvent(form->Edit1, &press);
    QKeyEvent repeat_release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x", true);
    QApplication::sendEvent(form->Edit1, &repeat_release);
  }
  EXPECT_EQ(Title(), "keytap | wait...");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(form->Edit1, &release);
  EXPECT_EQ(port.Received(100), "xxx");
  EXPECT_EQ(Title(), kReady);
}

TEST_F(KeytapQtTest, ChoosingAPortPutsTheFocusBackIntoTheBox) {
  // The focus is moved away first, otherwise finding it in the box at the end would prove nothing.
  form->ComboBox1->setFocus();
  const int index = form->ComboBox1->count() - 1;
  form->ComboBox1->setCurrentIndex(index);
  // Qt emits activated only when the user picks an item, not for setCurrentIndex, so the signal is
  // raised here by hand.
  emit form->ComboBox1->activated(index);
  EXPECT_EQ(form->state.PortName(), form->ComboBox1->itemText(index).toStdString());
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
}

// A left release on the margin and a right release on a panel must both do nothing. The reveal and
// the restore are both over when the last mouseRelease returns, so only the recorder can show that
// the height went to 89 and back to 38.
TEST_F(KeytapQtTest, RightReleaseOnTheMarginRevealsTheAboutPanelThenRestores) {
  WindowRecorder recorder(form.get());
  QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(form->Panel4, Qt::RightButton);
  EXPECT_TRUE(recorder.titles.empty());
  QTest::mouseRelease(form.get(), Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_EQ(recorder.titles, (std::vector<std::string>{"Hello!", kReady}));
  EXPECT_EQ(recorder.heights, (std::vector<int>{gui::Scale(89), gui::Scale(38)}));
}

// The on-board port comes first in the list given here, so picking the second entry shows a
// preference for USB and not just the list's order.
TEST(KeytapQtPortTest, StartsOnAUsbAdapterRatherThanTheOnBoardPort) {
  TForm1 form("", [] {
    return std::vector<gui::PortEntry>{{"/dev/ttyS0", "on-board UART (16550A)"}, {"/dev/ttyACM0", "USB 2341:0043"}};
  });
  EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "/dev/ttyACM0");
  EXPECT_EQ(form.state.PortName(), "/dev/ttyACM0");
}

TEST(KeytapQtPortTest, APortThatCannotBeOpenedShowsInTheTitleAndTheHintAndLeavesTheBoxEmpty) {
  TForm1 form("/dev/no-such-serial-port");
  form.show();
  // Being exposed is enough here: the events go straight to the box and the focus is not checked.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(form.Edit1, &press);
  EXPECT_EQ(form.Edit1->text(), "");  // not even while the key is down
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(form.Edit1, &release);
  const std::string title = form.windowTitle().toStdString();
  // rfind with position 0 tests for a prefix. The text after the colon is the reason for the
  // failed open, which this test leaves free.
  EXPECT_EQ(title.rfind("keytap | /dev/no-such-serial-port: ", 0), 0u) << title;
  const std::string failure = form.state.FailureText();
  EXPECT_EQ(failure.rfind("not sent: cannot open /dev/no-such-serial-port: ", 0), 0u) << failure;
  EXPECT_EQ(form.Edit1->text(), "");
  // The whole message is the box's hint, shown when the pointer comes onto it.
  EXPECT_EQ(form.Edit1Hint->text().toStdString(), failure);
  QTest::mouseMove(form.Edit1);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
  EXPECT_EQ(QToolTip::text().toStdString(), failure);
}

// The counterpart of the failing port above: a character that was sent must leave the hint empty.
TEST_F(KeytapQtTest, NoHintWhileCharactersGoOut) {
  Key(Qt::Key_A, Qt::ShiftModifier, "A");
  EXPECT_EQ(port.Received(100), "A");
  EXPECT_EQ(form->Edit1Hint->text(), "");
}

TEST_F(KeytapQtTest, TypingAtTenASecondArrivesAsItIsTypedEveryByteInOrder) {
  // The keyboard does not wait for the window: its presses and releases
  // queue up at 10 a second whatever the window is doing, as the X server's
  // do. A pause after each release would let them pile up behind it.
  const std::string typed = "the quick brown fox!";
  ASSERT_EQ(typed.size(), 20u);
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> last_key{0};
  // The keyboard device the events name, made here: made by the first event,
  // on the keyboard's thread, it would belong to no thread Qt runs.
  ASSERT_NE(QInputDevice::primaryKeyboard(), nullptr);
  std::thread keyboard([&] {
    for (char c : typed) {
      const QString text(QChar::fromLatin1(c));
      QCoreApplication::postEvent(form->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text));
      QCoreApplication::postEvent(form->Edit1,
                                  new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text));
      last_key = Clock::now().time_since_epoch().count();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Clock::time_point all_there{};
  const bool arrived = QTest::qWaitFor(
      [&] {
        if (port.ByteCount() < typed.size()) return false;
        all_there = Clock::now();
        return true;
      },
      15000);
  keyboard.join();
  ASSERT_TRUE(arrived) << port.Received(100).size() << " bytes";
  const auto behind = all_there - Clock::time_point(Clock::duration(last_key.load()));
  // No backlog: a pause after each release leaves the last byte about 2 s
  // behind the last key; with none it comes within a few milliseconds. The
  // bound is wide, so that a loaded machine does not fail the test.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(behind).count(), 1000)
      << "the last byte trailed the last key";
  EXPECT_EQ(port.Received(100), typed);
  EXPECT_EQ(Title(), "keytap | ready");
}

TEST(KeytapQtPortTest, WithOnlyTheConsoleListedNoPortIsChosenAndNothingIsSent) {
  TForm1 form("", [] { return std::vector<gui::PortEntry>{{"/dev/ttyS0", "on-board UART (16550A)", true}}; });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form.ComboBox1->ClosedText().toStdString(), "-");
  EXPECT_NE(form.ComboBox1->toolTip().indexOf("no port chosen"), -1) << form.ComboBox1->toolTip().toStdString();
  EXPECT_EQ(form.state.PortName(), "");
  EXPECT_EQ(form.windowTitle().toStdString(), "keytap | no port chosen");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(form.Edit1, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(form.Edit1, &release);
  EXPECT_EQ(form.Edit1->text(), "");
  EXPECT_EQ(form.windowTitle().toStdString(), "keytap | no port chosen");
  // The console stays in the list, for a user who means it.
  EXPECT_EQ(form.ComboBox1->count(), 1);
  form.ComboBox1->setCurrentIndex(0);
  emit form.ComboBox1->activated(0);
  EXPECT_EQ(form.state.PortName(), "/dev/ttyS0");
  EXPECT_EQ(form.windowTitle().toStdString(), "keytap | ready");
}

}  // namespace
