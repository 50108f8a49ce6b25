// Windows backend: the communications functions on a file HANDLE.
#include <windows.h>

#include <utility>
#include <vector>

#include "serial_port.h"
#include "win32_error.h"

namespace serial {

namespace {

std::string Reason(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such port";
    case ERROR_ACCESS_DENIED: return "access denied (the port is probably in use by another program)";
    default: break;
  }
  return DescribeWindowsError(err);
}

// WriteFile takes a DWORD count; larger writes go out in chunks of this.
constexpr DWORD kMaxWriteChunk = 0x10000000;


// Windows device names know no case: "com10" is COM10.
bool IsComName(const std::string& name) {
  if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
    return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return name[3] != '0';
}

// A COM port: a synchronous file HANDLE and its DCB.
class ComPort final : public SerialPort {
 public:
  ComPort(std::string name, HANDLE handle) : SerialPort(std::move(name)), handle_(handle) {}
  ~ComPort() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  void SetLineSettings() override;
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;
  void ClosePort() override;
  bool DiscardPending() override {
    return handle_ == INVALID_HANDLE_VALUE || PurgeComm(handle_, PURGE_TXCLEAR | PURGE_TXABORT) != 0;
  }

 private:
  HANDLE handle_;  // INVALID_HANDLE_VALUE once closed
};

}  // namespace

std::string DevicePath(const std::string& port_name) {
  // COM1..COM9 open by their plain names; COM10 and above exist only in the
  // device namespace.
  if (IsComName(port_name) && port_name.size() > 4) return "\\\\.\\COM" + port_name.substr(3);
  return port_name;
}

std::unique_ptr<SerialPort> OpenLocalPort(const std::string& port_name) {
  // Read access as well: some drivers (and Wine) refuse the configuration
  // calls on a write-only handle. Share mode 0 makes the open exclusive.
  HANDLE h = CreateFileA(DevicePath(port_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw PortError(PortError::Stage::kOpen, port_name, Reason(GetLastError()));
  return std::make_unique<ComPort>(port_name, h);
}

void ComPort::SetLineSettings() {
  HANDLE h = handle_;
  // The driver may keep data of its own behind the DCB; ask for the size first
  // so that all of it is read and written back unchanged.
  std::vector<unsigned char> scratch(sizeof(COMMCONFIG));
  DWORD size = 0;
  GetCommConfig(h, reinterpret_cast<COMMCONFIG*>(scratch.data()), &size);
  if (size < sizeof(COMMCONFIG)) size = sizeof(COMMCONFIG);

  std::vector<unsigned char> block(size);
  auto* config = reinterpret_cast<COMMCONFIG*>(block.data());
  if (!GetCommConfig(h, config, &size))
    throw PortError(PortError::Stage::kConfigure, name(), Reason(GetLastError()));

  config->dcb.BaudRate = CBR_19200;
  config->dcb.ByteSize = 8;
  config->dcb.Parity = NOPARITY;
  config->dcb.StopBits = ONESTOPBIT;
  if (!SetCommConfig(h, config, size))
    throw PortError(PortError::Stage::kConfigure, name(), Reason(GetLastError()));

  // A driver may accept the block and still not take a value; check.
  DCB back{};
  back.DCBlength = sizeof(back);
  if (!GetCommState(h, &back)) throw PortError(PortError::Stage::kConfigure, name(), Reason(GetLastError()));
  if (back.BaudRate != CBR_19200 || back.ByteSize != 8 || back.Parity != NOPARITY ||
      back.StopBits != ONESTOPBIT)
    throw PortError(PortError::Stage::kConfigure, name(),
                    "the port does not accept 19200 baud, 8 data bits, no parity, 1 stop bit");
}

std::size_t ComPort::WriteAvailable(const void* bytes, std::size_t count, int) {
  // A synchronous handle gives no way to ask how much the driver would take
  // (its queue size is commonly not reported), and time-outs are not ours to
  // set: everything goes, blocking.
  HANDLE h = handle_;
  auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t left = count; left > 0;) {
    DWORD chunk = left > kMaxWriteChunk ? kMaxWriteChunk : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr))
      throw PortError(PortError::Stage::kWrite, name(), Reason(GetLastError()));
    // No time-outs are set by us; one left on the port by another program
    // can end a write early with nothing taken: the line is stuck.
    if (written == 0) throw PortError(PortError::Stage::kWrite, name(), "write timed out");
    p += written;
    left -= written;
  }
  return count;
}

void ComPort::ClosePort() {
  HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
  if (!FlushFileBuffers(h)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    throw PortError(PortError::Stage::kClose, name(), Reason(err));
  }
  if (!CloseHandle(h)) throw PortError(PortError::Stage::kClose, name(), Reason(GetLastError()));
}

}  // namespace serial
