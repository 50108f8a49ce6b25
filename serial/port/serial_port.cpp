#include "serial_port.h"

#include "network_port.h"
#include "network_url.h"
#include "paced_port.h"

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

// How long one offer of WriteBytes waits for room before it tries again.
constexpr int kWriteWaitMs = 20;
}  // namespace

PortError::PortError(Stage stage, const std::string& port, const std::string& reason)
    : std::runtime_error(std::string(StageText(stage)) + " " + port + ": " + reason),
      stage_(stage),
      port_(port),
      reason_(reason) {}

std::unique_ptr<SerialPort> SerialPort::OpenPort(const std::string& port_name, Pacing pacing,
                                                 std::function<bool()> stop) {
  if (IsNetworkUrl(port_name)) return NetworkPort::Open(port_name, std::move(stop));
  // The system's buffers are no measure of the line: the model is.
  return std::make_unique<PacedPort>(OpenLocalPort(port_name), PacedPort::SystemClock(), pacing == Pacing::kNone);
}

void SerialPort::WriteBytes(const void* bytes, std::size_t count) {
  auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const std::size_t taken = WriteAvailable(p, count, kWriteWaitMs);
    p += taken;
    count -= taken;
  }
}

}  // namespace serial
