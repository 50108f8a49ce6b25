// Windows backend: the communications functions on a file HANDLE.
#include <windows.h>

#include <vector>

#include "network_port.h"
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

HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// Windows device names know no case: "com10" is COM10.
bool IsComName(const std::string& name) {
  if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
    return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return name[3] != '0';
}

}  // namespace

std::string DevicePath(const std::string& port_name) {
  // COM1..COM9 open by their plain names; COM10 and above exist only in the
  // device namespace.
  if (IsComName(port_name) && port_name.size() > 4) return "\\\\.\\COM" + port_name.substr(3);
  return port_name;
}

SerialPort SerialPort::OpenPort(const std::string& port_name) {
  if (IsNetworkUrl(port_name)) return OpenNetworkPort(port_name);
  // Read access as well: some drivers (and Wine) refuse the configuration
  // calls on a write-only handle. Share mode 0 makes the open exclusive.
  HANDLE h = CreateFileA(DevicePath(port_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw PortError(PortError::Stage::kOpen, port_name, Reason(GetLastError()));
  return SerialPort(port_name, reinterpret_cast<std::intptr_t>(h));
}

void SerialPort::SetLineSettings() {
  if (network_) return network_->SetLineSettings();
  HANDLE h = AsHandle(handle_);
  // The driver may keep data of its own behind the DCB; ask for the size first
  // so that all of it is read and written back unchanged.
  std::vector<unsigned char> scratch(sizeof(COMMCONFIG));
  DWORD size = 0;
  GetCommConfig(h, reinterpret_cast<COMMCONFIG*>(scratch.data()), &size);
  if (size < sizeof(COMMCONFIG)) size = sizeof(COMMCONFIG);

  std::vector<unsigned char> block(size);
  auto* config = reinterpret_cast<COMMCONFIG*>(block.data());
  if (!GetCommConfig(h, config, &size))
    throw PortError(PortError::Stage::kConfigure, name_, Reason(GetLastError()));

  config->dcb.BaudRate = CBR_19200;
  config->dcb.ByteSize = 8;
  config->dcb.Parity = NOPARITY;
  config->dcb.StopBits = ONESTOPBIT;
  if (!SetCommConfig(h, config, size))
    throw PortError(PortError::Stage::kConfigure, name_, Reason(GetLastError()));

  // A driver may accept the block and still not take a value; check.
  DCB back{};
  back.DCBlength = sizeof(back);
  if (!GetCommState(h, &back)) throw PortError(PortError::Stage::kConfigure, name_, Reason(GetLastError()));
  if (back.BaudRate != CBR_19200 || back.ByteSize != 8 || back.Parity != NOPARITY ||
      back.StopBits != ONESTOPBIT)
    throw PortError(PortError::Stage::kConfigure, name_,
                    "the port does not accept 19200 baud, 8 data bits, no parity, 1 stop bit");
}

void SerialPort::WriteBytes(const void* bytes, std::size_t count) {
  if (network_) return network_->WriteBytes(bytes, count);
  HANDLE h = AsHandle(handle_);
  auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    DWORD chunk = count > kMaxWriteChunk ? kMaxWriteChunk : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr))
      throw PortError(PortError::Stage::kWrite, name_, Reason(GetLastError()));
    // No time-outs are set by us; one left on the port by another program
    // can end a write early with nothing taken: the line is stuck.
    if (written == 0) throw PortError(PortError::Stage::kWrite, name_, "write timed out");
    p += written;
    count -= written;
  }
}

std::size_t SerialPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  if (network_) return network_->WriteAvailable(bytes, count, wait_ms);
  // A synchronous handle gives no way to ask how much the driver would take
  // (its queue size is commonly not reported), and time-outs are not ours to
  // set: everything goes, blocking.
  WriteBytes(bytes, count);
  return count;
}

void SerialPort::ClosePort() {
  if (network_) return std::exchange(network_, nullptr)->Close();
  HANDLE h = AsHandle(handle_);
  if (!FlushFileBuffers(h)) {
    DWORD err = GetLastError();
    Release();
    throw PortError(PortError::Stage::kClose, name_, Reason(err));
  }
  handle_ = -1;
  if (!CloseHandle(h)) throw PortError(PortError::Stage::kClose, name_, Reason(GetLastError()));
}

void SerialPort::Release() noexcept {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace serial
