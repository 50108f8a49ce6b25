/*
 * Drives KeytapState by direct calls, with no window and no port, and checks the texts it gives
 * back. A character goes through Edit1KeyPress, then Sent or NotSent, then the text for the box,
 * and KeyUpPauseEnded last, which ends the wait in the title. Every test builds its own state, so
 * no port, key or failure carries over.
 */
#include <gtest/gtest.h>

#include "keytap_state.h"

namespace {

using keysender::KeytapState;

TEST(KeytapStateTest, PortNameFollowsTheListIndex) {
  KeytapState state;
  EXPECT_EQ(state.PortName(), "COM1");
  // The index counts from 0, so 3 gives COM4; -1, no selection, leaves the last port in place.
  state.ComboBox1Change(3);
  EXPECT_EQ(state.PortName(), "COM4");
  state.ComboBox1Change(8);
  EXPECT_EQ(state.PortName(), "COM9");
  state.ComboBox1Change(-1);
  EXPECT_EQ(state.PortName(), "COM9");
}

TEST(KeytapStateTest, APortNamedOnTheCommandLineJoinsTheListAsItsTenthItem) {
  KeytapState state;
  // The result is the item's index: the nine listed ports hold 0 to 8, so an added one gets 9.
  EXPECT_EQ(state.DeviceNamed("COM12"), 9);
  EXPECT_EQ(state.PortName(), "COM12");
  state.ComboBox1Change(1);
  EXPECT_EQ(state.PortName(), "COM2");
  state.ComboBox1Change(9);
  EXPECT_EQ(state.PortName(), "COM12");
  KeytapState own;
  EXPECT_EQ(own.DeviceNamed("com7"), 6);  // one of the nine: its digit
  EXPECT_EQ(own.PortName(), "COM7");
  // An empty name gives -1 and leaves COM7 as the port.
  EXPECT_EQ(own.DeviceNamed(""), -1);
  own.ComboBox1Change(9);  // no tenth item without a named port
  EXPECT_EQ(own.PortName(), "COM7");
}

TEST(KeytapStateTest, TitleWaitsWhileSendingAndIsReadyAfterTheRelease) {
  KeytapState state;
  EXPECT_EQ(state.Title(), "keytap | ready");
  state.Edit1KeyPress('A');
  EXPECT_EQ(state.LastKey(), 'A');
  EXPECT_EQ(state.Title(), "keytap | wait...");
  state.Sent();
  EXPECT_EQ(state.Title(), "keytap | wait...");  // until the key is released
  EXPECT_EQ(state.Edit1KeyUpText(), "A");
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | ready");
  // No outcome is reported for B: the key-up text follows the last key alone.
  state.Edit1KeyPress('B');
  EXPECT_EQ(state.Edit1KeyUpText(), "B");
  EXPECT_EQ(state.LastKey(), 'B');
}

TEST(KeytapStateTest, KeyReleasedBeforeAnyCharacterShowsNothing) {
  KeytapState state;
  EXPECT_EQ(state.Edit1KeyUpText(), "");
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | ready");
}

TEST(KeytapStateTest, HighAndControlBytesAreKeptAsTheyAre) {
  KeytapState state;
  // The byte must read back as 130; held in a signed char it would come out as -126.
  state.Edit1KeyPress(0x82);  // a lead byte of the code page
  EXPECT_EQ(state.LastKey(), 0x82);
  EXPECT_EQ(state.Edit1KeyUpText(), "\x82");
  state.Edit1KeyPress(0x0D);
  EXPECT_EQ(state.LastKey(), 0x0D);
  EXPECT_EQ(state.Edit1KeyUpText(), "\r");
}

TEST(KeytapStateTest, FailureStaysInTheTitleUntilACharacterIsSent) {
  KeytapState state;
  state.Edit1KeyPress('A');
  // The title joins the first two arguments, while FailureText puts "not sent: " before the third.
  state.NotSent("COM4", "no such port", "cannot open COM4: no such port");
  EXPECT_EQ(state.Title(), "keytap | COM4: no such port");
  EXPECT_EQ(state.FailureText(), "not sent: cannot open COM4: no such port");
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | COM4: no such port");
  state.KeyUpPauseEnded();  // keys that type nothing change nothing
  EXPECT_EQ(state.Title(), "keytap | COM4: no such port");
  // A new press hides the failure at once, and Sent then clears its text.
  state.Edit1KeyPress('B');
  EXPECT_EQ(state.Title(), "keytap | wait...");
  state.Sent();
  EXPECT_EQ(state.FailureText(), "");
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | ready");
}

TEST(KeytapStateTest, ABoxThatFollowsEachCharacterShowsOnlyOneThatWasSent) {
  KeytapState state;
  state.Edit1KeyPress('A');
  state.Sent();
  EXPECT_EQ(state.BoxTextAfterRelease(), "A");
  state.Edit1KeyPress('B');
  // The two box texts part here: BoxTextAfterRelease goes by the latest outcome, Edit1KeyUpText by
  // the latest key.
  state.NotSent("COM4", "no such port", "cannot open COM4: no such port");
  EXPECT_EQ(state.BoxTextAfterRelease(), "");
  EXPECT_EQ(state.Edit1KeyUpText(), "B");  // as specified, where the window does not follow it
  state.NoByteFor(0x20AC);
  EXPECT_EQ(state.BoxTextAfterRelease(), "");
  state.Edit1KeyPress('C');
  state.Sent();
  EXPECT_EQ(state.BoxTextAfterRelease(), "C");
}

TEST(KeytapStateTest, TitleKeepsThePortAndTheReasonBeforeItsExplanation) {
  KeytapState state;
  state.Edit1KeyPress('A');
  // The title drops the part in brackets; FailureText keeps the reason whole.
  const std::string reason = "access denied (the port is probably in use by another program)";
  state.NotSent("COM12", reason, "cannot open COM12: " + reason);
  EXPECT_EQ(state.Title(), "keytap | COM12: access denied");
  EXPECT_EQ(state.FailureText(), "not sent: cannot open COM12: " + reason);
}

TEST(KeytapStateTest, WithNoPortChosenNothingIsSentAndTheTitleSaysSoUntilOneIsPicked) {
  KeytapState state;
  state.NoPortChosen();
  EXPECT_EQ(state.PortName(), "");
  EXPECT_EQ(state.Title(), "keytap | no port chosen");
  // The refusal is reported with no key press before it, so the title never turns to waiting.
  state.NotSentForNoPort();
  EXPECT_TRUE(state.LatestNotSent());
  EXPECT_EQ(state.BoxTextAfterRelease(), "");
  state.KeyUpPauseEnded();
  EXPECT_EQ(state.Title(), "keytap | no port chosen");
  // Takes a name, not a list index, and clears both the title's message and the failure text.
  state.PortChosen("/dev/ttyS1");
  EXPECT_EQ(state.PortName(), "/dev/ttyS1");
  EXPECT_EQ(state.Title(), "keytap | ready");
  EXPECT_EQ(state.FailureText(), "");
}

}  // namespace
