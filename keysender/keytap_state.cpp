/*
 * Keeps the port, the last character and the texts that tell its fate, without touching a window
 * or a port. A key press sets the waiting title, the sender then reports Sent or NotSent, and the
 * end of the key-up pause settles the title. The failure title is held apart from the shown one,
 * so it comes back after later key releases until something clears it.
 */
#include "keytap_state.h"

#include <cstdio>

#include "window_arguments.h"

namespace keysender {

namespace {
const char kReady[] = "keytap | ready";
const char kWait[] = "keytap | wait...";
const char kNoPort[] = "keytap | no port chosen";
}  // namespace

void KeytapState::FormCreate() {
  PortName_ = "COM1";
  LastKey_ = 0;
  title_ = kReady;
  failure_title_.clear();
  failure_text_.clear();
  latest_not_sent_ = false;
}

// Index 0 is COM1 and 4 is COM5. Index 9 counts only once a device has been named; otherwise it is
// ignored like -1, and the port stays as it was.
void KeytapState::ComboBox1Change(int index) {
  if (index == 9 && !named_device_.empty()) {
    PortName_ = named_device_;
    return;
  }
  if (index < 0 || index > 8) return;
  PortName_ = "COM" + std::to_string(index + 1);
}

int KeytapState::DeviceNamed(const std::string& device) {
  if (device.empty()) return -1;
  int index = gui::ComListIndex(device);
  if (index < 0) {
    // Must be stored before ComboBox1Change(9), which takes the port from it.
    named_device_ = device;
    index = 9;
  }
  ComboBox1Change(index);
  return index;
}

void KeytapState::Edit1KeyPress(unsigned char character) {
  LastKey_ = character;
  title_ = kWait;
}

// Leaves the title at waiting; KeyUpPauseEnded turns it to ready, now that no failure title is
// left.
void KeytapState::Sent() {
  failure_title_.clear();
  failure_text_.clear();
  latest_not_sent_ = false;
}

// With the reason "access denied (in use)" the title keeps "access denied"; with no bracket find
// gives npos and the whole reason stays.
void KeytapState::NotSent(const std::string& port, const std::string& reason, const std::string& message) {
  // The system's reasons may explain themselves in brackets; the title keeps
  // the words before them.
  std::string brief = reason.substr(0, reason.find(" ("));
  failure_title_ = "keytap | " + port + ": " + brief;
  failure_text_ = "not sent: " + message;
  title_ = failure_title_;
  latest_not_sent_ = true;
}

std::string KeytapState::Edit1KeyUpText() const {
  return LastKey_ ? std::string(1, static_cast<char>(LastKey_)) : std::string();
}

void KeytapState::KeyUpPauseEnded() {
  title_ = failure_title_.empty() ? kReady : failure_title_;
}

void KeytapState::PortChosen(const std::string& name) {
  if (name.empty()) return;
  const bool had_none = PortName_.empty();
  PortName_ = name;
  // Only the complaint about a missing port is answered by picking one. When one port replaces
  // another, an earlier send failure stays on show.
  if (had_none) {
    failure_title_.clear();
    failure_text_.clear();
    title_ = kReady;
  }
}

void KeytapState::NoPortChosen() {
  PortName_.clear();
  failure_title_ = kNoPort;
  failure_text_ = "no port chosen: pick the board's port in the list";
  title_ = failure_title_;
}

// Unlike NoPortChosen alone, this marks a typed character as lost, so BoxTextAfterRelease gives an
// empty box.
void KeytapState::NotSentForNoPort() {
  NoPortChosen();
  latest_not_sent_ = true;
}

std::optional<unsigned char> KeytapState::ByteFor(char32_t character) {
  if (character > 0xFF) return std::nullopt;
  return static_cast<unsigned char>(character);
}

void KeytapState::NoByteFor(char32_t character) {
  char code[16];
  // Pads to at least four digits: 0x20AC becomes U+20AC. Even eight digits fit the 16 bytes.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  failure_text_ = "not sent: " + std::string(code) + " is not in ISO 8859-1";
  failure_title_ = "keytap | " + failure_text_;
  title_ = failure_title_;
  latest_not_sent_ = true;
}

std::string KeytapState::BoxTextAfterRelease() const {
  return latest_not_sent_ ? std::string() : Edit1KeyUpText();
}

}  // namespace keysender
