#include "keytap_state.h"

#include <cstdio>

namespace keysender {

namespace {
const char kReady[] = "keytap | ready";
const char kWait[] = "keytap | wait...";
}  // namespace

void KeytapState::FormCreate() {
  PortName_ = "COM1";
  LastKey_ = 0;
  title_ = kReady;
  failure_.clear();
}

void KeytapState::ComboBox1Change(int index) {
  if (index < 0 || index > 8) return;
  PortName_ = "COM" + std::to_string(index + 1);
}

unsigned char KeytapState::Edit1KeyPress(unsigned char character) {
  LastKey_ = character;
  title_ = kWait;
  return character;
}

void KeytapState::Sent() {
  failure_.clear();
}

void KeytapState::NotSent(const std::string& reason) {
  failure_ = "keytap | not sent: " + reason;
  title_ = failure_;
}

std::string KeytapState::Edit1KeyUpText() const {
  return LastKey_ ? std::string(1, static_cast<char>(LastKey_)) : std::string();
}

void KeytapState::KeyUpPauseEnded() {
  title_ = failure_.empty() ? kReady : failure_;
}

void KeytapState::PortChosen(const std::string& name) {
  if (!name.empty()) PortName_ = name;
}

std::optional<unsigned char> KeytapState::ByteFor(char32_t character) {
  if (character > 0xFF) return std::nullopt;
  return static_cast<unsigned char>(character);
}

void KeytapState::NoByteFor(char32_t character) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  NotSent(std::string(code) + " is not in ISO 8859-1");
}

}  // namespace keysender
