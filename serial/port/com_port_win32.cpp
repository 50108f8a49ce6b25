// Windows backend: the communications functions on a file HANDLE.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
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
// The longest one WriteFile may wait for a full device, in milliseconds:
// under one record line's wire time (28 ms at 19200 baud). Wine's COM port
// over a pseudo-terminal wakes a waiting write only once the pseudo-terminal
// has nearly emptied (about 9 s at the line's pace), but a new write finds
// the room freed meanwhile: short waits let the caller go on as room comes.
constexpr DWORD kWriteSliceMs = 10;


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
    if (handle_ == INVALID_HANDLE_VALUE) return;
    GiveBackTimeouts();
    CloseHandle(handle_);
  }
  void SetLineSettings() override;
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;
  void ClosePort() override;
  std::optional<std::uint64_t> Queued() override;
  bool DiscardPending() override {
    return handle_ == INVALID_HANDLE_VALUE || PurgeComm(handle_, PURGE_TXCLEAR | PURGE_TXABORT) != 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Reads the time-outs as found, once; false where the port has none (not
  // a communications device): its writes then block as they always did.
  bool FindTimeouts();
  // The write time-out for the next WriteFile.
  void SetWriteTimeout(DWORD ms);
  void GiveBackTimeouts() noexcept;
  // Fails a write that has taken nothing for longer than the port allows.
  void CheckStall(std::size_t count, Clock::time_point now) const;
  std::size_t WriteBlocking(const unsigned char* p, std::size_t count);

  HANDLE handle_;  // INVALID_HANDLE_VALUE once closed
  // The time-outs as found, read at the first write; put back at the close.
  std::optional<COMMTIMEOUTS> found_;
  bool timeouts_unknown_ = false;  // GetCommTimeouts failed: writes block
  DWORD slice_set_ = 0;            // the write time-out now set (0: none yet)
  // Since when every write has taken nothing (none while the port takes bytes).
  std::optional<Clock::time_point> taking_nothing_since_;
  // A driver that has once reported bytes in its queue tells it; one that
  // always reports 0 (Wine over a pseudo-terminal, a UART's driver once a
  // synchronous write returns) does not.
  bool queue_told_ = false;
};

}  // namespace

std::string DevicePath(const std::string& port_name) {
  // COM1..COM9 open by their plain names; COM10 and above exist only in the
  // device namespace.
  if (IsComName(port_name) && port_name.size() > 4) return "\\\\.\\COM" + port_name.substr(3);
  return port_name;
}

void GiveBackHeldPorts() noexcept {}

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

std::size_t ComPort::WriteBlocking(const unsigned char* p, std::size_t count) {
  for (std::size_t left = count; left > 0;) {
    DWORD chunk = left > kMaxWriteChunk ? kMaxWriteChunk : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle_, p, chunk, &written, nullptr))
      throw PortError(PortError::Stage::kWrite, name(), Reason(GetLastError()));
    // No time-outs could be set; one left on the port by another program
    // can end a write early with nothing taken: the line is stuck.
    if (written == 0) throw PortError(PortError::Stage::kWrite, name(), "write timed out");
    p += written;
    left -= written;
  }
  return count;
}

bool ComPort::FindTimeouts() {
  if (found_) return true;
  if (timeouts_unknown_) return false;
  COMMTIMEOUTS found{};
  if (!GetCommTimeouts(handle_, &found)) {
    timeouts_unknown_ = true;
    return false;
  }
  found_ = found;
  return true;
}

void ComPort::SetWriteTimeout(DWORD ms) {
  if (ms == slice_set_) return;
  // Only the write members change: nothing is read from the line.
  COMMTIMEOUTS timeouts = *found_;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = ms;
  if (!SetCommTimeouts(handle_, &timeouts)) throw PortError(PortError::Stage::kWrite, name(), Reason(GetLastError()));
  slice_set_ = ms;
}

void ComPort::GiveBackTimeouts() noexcept {
  if (found_ && slice_set_ != 0) SetCommTimeouts(handle_, &*found_);
  slice_set_ = 0;
}

std::size_t ComPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  auto* p = static_cast<const unsigned char*>(bytes);
  if (count == 0) return 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  if (!FindTimeouts()) return WriteBlocking(p, count);
  std::size_t done = 0;
  for (;;) {
    // A write ends at its time-out with what the driver took by then: a
    // full device is no failed one.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    SetWriteTimeout(static_cast<DWORD>(std::clamp<long long>(left, 1, kWriteSliceMs)));
    const DWORD chunk = count - done > kMaxWriteChunk ? kMaxWriteChunk : static_cast<DWORD>(count - done);
    DWORD written = 0;
    if (!WriteFile(handle_, p + done, chunk, &written, nullptr)) {
      const DWORD err = GetLastError();
      if (err != ERROR_TIMEOUT && err != ERROR_SEM_TIMEOUT) throw PortError(PortError::Stage::kWrite, name(), Reason(err));
    }
    done += written;
    const Clock::time_point now = Clock::now();
    if (written > 0) taking_nothing_since_.reset();
    if (done == count) return done;
    if (written == chunk) continue;  // a write beyond WriteFile's count goes on
    // Full. What was taken is enough for now; with nothing taken the wait
    // goes on to its end.
    if (done > 0) return done;
    if (!taking_nothing_since_) taking_nothing_since_ = now;
    CheckStall(count, now);
    if (now >= deadline) return 0;
  }
}

void ComPort::CheckStall(std::size_t count, Clock::time_point now) const {
  // Time-outs left on the port by another program bound how long a write
  // may take nothing, as they did before: beyond that the line is stuck.
  // With none (the usual), a line held by flow control is waited for. A
  // caller that gives up waiting comes back, so the time counts across calls.
  const auto stall = std::chrono::milliseconds(found_->WriteTotalTimeoutConstant +
                                               std::uint64_t{found_->WriteTotalTimeoutMultiplier} * count);
  if (stall.count() > 0 && now - *taking_nothing_since_ >= stall)
    throw PortError(PortError::Stage::kWrite, name(), "write timed out");
}

std::optional<std::uint64_t> ComPort::Queued() {
  DWORD errors = 0;
  COMSTAT status{};
  if (handle_ == INVALID_HANDLE_VALUE || !ClearCommError(handle_, &errors, &status)) return std::nullopt;
  if (status.cbOutQue > 0) queue_told_ = true;
  if (!queue_told_) return std::nullopt;
  return status.cbOutQue;
}

void ComPort::ClosePort() {
  const bool flushed = FlushFileBuffers(handle_);
  const DWORD flush_err = GetLastError();
  // The next user of the port finds its time-outs as this program found them.
  GiveBackTimeouts();
  HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
  if (!flushed) {
    CloseHandle(h);
    throw PortError(PortError::Stage::kClose, name(), Reason(flush_err));
  }
  if (!CloseHandle(h)) throw PortError(PortError::Stage::kClose, name(), Reason(GetLastError()));
}

}  // namespace serial
