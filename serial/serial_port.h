// The one way the tools talk to a serial line: open a port exclusively, force
// 19200 baud 8N1, write, drain and close. Nothing is ever read back from the
// line. Use in this order: OpenPort, SetLineSettings, WriteBytes or
// WriteAvailable, ClosePort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace serial {

// The port name the user gave ("COM3", "COM12", "/dev/ttyUSB0") turned into
// what the platform opens: COM1..COM9 are the legacy ports /dev/ttyS0..8 on
// POSIX; on Windows any COMn is opened through the \\.\ device namespace so
// that COM10 and above work too. Anything else is taken as a device path.
std::string DevicePath(const std::string& port_name);

class NetworkPort;

// What failed, on which port, and the operating system's own reason.
class PortError : public std::runtime_error {
 public:
  enum class Stage { kOpen, kConfigure, kWrite, kClose };
  PortError(Stage stage, const std::string& port, const std::string& reason);
  Stage stage() const { return stage_; }
  const std::string& port() const { return port_; }
  const std::string& reason() const { return reason_; }

 private:
  Stage stage_;
  std::string port_;
  std::string reason_;
};

// An open, exclusively held port. The destructor releases it without waiting
// for the output to drain; ClosePort() is the orderly end of a transfer.
class SerialPort {
 public:
  // Opens the device for writing, exclusively: while this object holds it,
  // every other attempt to open the port fails (POSIX: an flock() lock,
  // which other tools that honour it respect, and the tty's exclusive mode,
  // which refuses every other opener but root; Windows: share mode 0). A
  // port that another program holds is refused: locked, in exclusive mode
  // (also for root), or, on Linux, open in another process. On
  // POSIX the descriptor is non-blocking, so that the open does not wait for
  // carrier detect, and stays so: WriteBytes waits for room itself. While a
  // POSIX port is open, SIGINT, SIGTERM and SIGHUP first give the port back
  // as Release() does, then end the program as they would have. Call
  // SetLineSettings before writing. A name rfc2217://HOST:PORT or
  // socket://HOST:PORT is a port on a serial port server instead.
  static SerialPort OpenPort(const std::string& port_name);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Forces 19200 baud, 8 data bits, no parity, 1 stop bit; reads the settings
  // back and fails unless all four took. Flow control, time-outs and the
  // rest stay as the port had them, with two exceptions on POSIX, both
  // needed: output processing is turned off (OPOST, so that an LF is not
  // sent as CR LF) and CLOCAL is set (a write-only line must not wait for
  // modem lines).
  void SetLineSettings();

  // Writes all of the bytes, completing short and interrupted writes (on
  // Windows in chunks of at most 256 MiB, the most one WriteFile call is
  // given).
  void WriteBytes(const void* bytes, std::size_t count);

  // Writes as many of the bytes as the port takes within `wait_ms`
  // milliseconds (0: only what it takes at once, without waiting for the
  // line) and returns that count: from 0, when its buffer stays full, to
  // `count`. The bytes taken are the first ones, in order, as with
  // WriteBytes; a failure throws as WriteBytes does. This lets a caller keep
  // a slow line full without handing it more than it can send soon. A
  // backend that cannot tell how much would be taken writes them all,
  // blocking as WriteBytes does, and returns `count`.
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms = 0);

  // Waits until every byte has left, then closes the port.
  void ClosePort();

  bool is_open() const;
  const std::string& name() const { return name_; }

 private:
  SerialPort(std::string name, std::intptr_t handle);
  static SerialPort OpenNetworkPort(const std::string& url);
  void Release() noexcept;

  std::string name_;
  std::intptr_t handle_;  // file descriptor or HANDLE; -1 when closed
  // The platform's settings as found, where the backend had to change more
  // than the four line settings; put back when the port is released.
  std::vector<unsigned char> found_settings_;
  // Whether this program put the port in exclusive mode, and so clears it.
  bool exclusive_set_ = false;
  // A port on a serial port server; each step goes to it instead.
  std::unique_ptr<NetworkPort> network_;
};

}  // namespace serial
