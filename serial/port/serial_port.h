// The one way the tools talk to a serial line: open a port exclusively, force
// 19200 baud 8N1, write, drain and close. Nothing is ever read back from the
// line. Every kind of port (a local tty, a Windows COM port, a port on a
// serial port server) is a SerialPort made by OpenPort from its name. Use in
// this order: OpenPort, SetLineSettings, WriteBytes or WriteAvailable,
// ClosePort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace serial {

// The port name the user gave ("COM3", "COM12", "/dev/ttyUSB0") turned into
// what the platform opens: COM1..COM9 are the legacy ports /dev/ttyS0..8 on
// POSIX; on Windows any COMn is opened through the \\.\ device namespace so
// that COM10 and above work too. Anything else is taken as a device path.
std::string DevicePath(const std::string& port_name);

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

// An open, exclusively held port. Destroying it releases the port without
// waiting for the output to drain; ClosePort() is the orderly end of a
// transfer.
class SerialPort {
 public:
  // Opens the port named: a device (POSIX: a tty; Windows: a COM port) or,
  // for rfc2217://HOST:PORT and socket://HOST:PORT, a port on a serial port
  // server. Exclusively: while the port is held, every other attempt to
  // open it fails (POSIX: an flock() lock, which other tools that honour it
  // respect, and the tty's exclusive mode, which refuses every other opener
  // but root; Windows: share mode 0). A port that another program holds is
  // refused: locked, in exclusive mode (also for root), or, on Linux, open
  // in another process. On POSIX the descriptor is non-blocking, so that the
  // open does not wait for carrier detect, and stays so. While a POSIX port
  // is open, SIGINT, SIGTERM, SIGHUP and SIGQUIT first give every port held back as its
  // release does, then end the program as they would have. Call
  // SetLineSettings before writing.
  // `pacing`: kLine holds a local port to the modelled line (paced_port.h);
  // kNone hands it every byte at once (--unpaced).
  // `stop`: asked while the open waits on a server (its greeting, its
  // answers); true ends it with a PortError saying "stopped".
  enum class Pacing { kLine, kNone };
  static std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, Pacing pacing = Pacing::kLine,
                                              std::function<bool()> stop = {});

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  virtual ~SerialPort() = default;

  // Forces 19200 baud, 8 data bits, no parity, 1 stop bit; reads the settings
  // back and fails unless all four took. Flow control, time-outs and the
  // rest stay as the port had them, with two exceptions on POSIX, both
  // needed: output processing is turned off (OPOST, so that an LF is not
  // sent as CR LF) and CLOCAL is set (a write-only line must not wait for
  // modem lines).
  virtual void SetLineSettings() = 0;

  // Writes as many of the bytes as the port takes within `wait_ms`
  // milliseconds (0: only what it takes at once, without waiting for the
  // line) and returns that count: from 0, when its buffer stays full, to
  // `count`. The bytes taken are the first ones, in order; a failure throws.
  // This lets a caller keep a slow line full without handing it more than it
  // can send soon. A port that cannot tell how much would be taken writes
  // them all, blocking, and returns `count`.
  virtual std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms = 0) = 0;

  // Writes all of the bytes, waiting for the line as it needs.
  void WriteBytes(const void* bytes, std::size_t count);

  // Waits until every byte has left, then closes the port.
  virtual void ClosePort() = 0;

  // Throws away what the system still holds for the line, unsent, so that a
  // load stopped or failed mid-way sends the board nothing more (POSIX:
  // tcflush(TCOFLUSH); Windows: PurgeComm). False where nothing given can be
  // recalled (a port on a server sends what it has been given), and the
  // board gets all the port took. True for a port already closed.
  virtual bool DiscardPending() { return false; }

  // The bytes the driver still holds for its line, where the system tells
  // (a real UART's or USB adapter's queue: TIOCOUTQ; on Windows the count
  // ClearCommError gives, once the driver has shown one above 0), or nothing.
  virtual std::optional<std::uint64_t> Queued() { return std::nullopt; }

  // How many of the bytes taken the line has sent by now, where the port
  // models its line; nothing where it does not.
  virtual std::optional<std::uint64_t> LineSent() { return std::nullopt; }

  // Asked while the port waits on something other than its line (a server's
  // answers, its reading): true ends the wait with a PortError. A local port
  // waits only on its line, which its caller follows and stops.
  virtual void StopWhen(std::function<bool()> stop) { (void)stop; }

  const std::string& name() const { return name_; }

 protected:
  explicit SerialPort(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

// The platform's own port for a device name (not a network URL).
std::unique_ptr<SerialPort> OpenLocalPort(const std::string& port_name);

// Puts back every port this program holds (POSIX: the settings a load
// changed and exclusive mode), for a program that ends abnormally (a
// terminate); async-signal-safe. Nothing on Windows, whose ports the system
// closes.
void GiveBackHeldPorts() noexcept;

}  // namespace serial
