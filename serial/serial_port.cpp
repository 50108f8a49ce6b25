/*
 * Holds the part of SerialPort that does not depend on the platform: error texts, moves, and ports
 * reached over the network. A port counts as open while it has a handle other than -1 or a
 * network_ object, so a move empties both in its source.
 */
#include "serial_port.h"

#include <utility>

#include "network_port.h"

namespace serial {

namespace {
const char* StageText(PortError::Stage stage) {
  switch (stage) {
    case PortError::Stage::kOpen: return "cannot open";
    case PortError::Stage::kConfigure: return "cannot set up";
    case PortError::Stage::kWrite: return "cannot write to";
    case PortError::Stage::kClose: return "cannot finish sending to";
  }
  return "cannot use";
}
}  // namespace

PortError::PortError(Stage stage, const std::string& port, const std::string& reason)
    : std::runtime_error(std::string(StageText(stage)) + " " + port + ": " + reason),
      stage_(stage),
      port_(port),
      reason_(reason) {}

SerialPort::SerialPort(std::string name, std::intptr_t handle) : name_(std::move(name)), handle_(handle) {}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, -1)),
      found_settings_(std::move(other.found_settings_)),
      exclusive_set_(std::exchange(other.exclusive_set_, false)),
      network_(std::move(other.network_)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    // Release comes before the members are overwritten, since nothing would refer to the old port
    // afterwards. The self-check above keeps an object from giving up its own port.
    Release();
    name_ = std::move(other.name_);
    handle_ = std::exchange(other.handle_, -1);
    found_settings_ = std::move(other.found_settings_);
    exclusive_set_ = std::exchange(other.exclusive_set_, false);
    network_ = std::move(other.network_);
  }
  return *this;
}

SerialPort::~SerialPort() {
  Release();
}

bool SerialPort::is_open() const {
  return handle_ != -1 || network_ != nullptr;
}

SerialPort SerialPort::OpenNetworkPort(const std::string& url) {
  // The handle stays -1 for good here; network_ alone makes is_open() true.
  SerialPort port(url, -1);
  port.network_ = NetworkPort::Open(url);
  return port;
}

}  // namespace serial
