// A serial line on another machine, reached through a serial port server
// (network_url.h names it): server_words.h hears its greeting, the link
// (server_link.h) moves the bytes and runs the Telnet session,
// line_settings.h says what to ask for, and the line model paces the
// sending and says when the far line is done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "line_model.h"
#include "serial_port.h"
#include "server_link.h"

namespace serial {

// The same four steps as a local port: open, set the line, write, close. Errors
// are PortErrors naming the URL.
class NetworkPort final : public SerialPort {
 public:
  // Connects and agrees on the Telnet options; a server that refuses the
  // port (one client at a time) is found here, before anything is sent.
  static std::unique_ptr<NetworkPort> Open(const std::string& url);

  // rfc2217: asks for 19200 baud, 8 data bits, no parity, 1 stop bit and
  // checks the server's answer to each. socket: sets nothing.
  void SetLineSettings() override;

  // Takes as many of the bytes as a local port's buffer would have room for
  // within `wait_ms`, while the line drains it, and sends them, 0xFF doubled
  // under Telnet; takes none while bytes of an earlier call still wait for
  // the connection.
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;

  // Returns once the server holds every byte and the time they need on a
  // 19200 baud line has passed, counted from the first, from when the
  // server took them, and, for rfc2217, from the drain's answer for what
  // the server may still hold; then closes.
  void ClosePort() override;
  std::optional<std::uint64_t> LineSent() override { return line_.Sent(Clock::now()); }
  // What the connection and the server have been given cannot be called
  // back: the board gets it all.
  bool DiscardPending() override { return false; }

 private:
  using Clock = std::chrono::steady_clock;
  NetworkPort(std::string url, bool telnet, Socket socket);

  // How many more bytes the modelled line buffer has room for now.
  std::size_t LineRoom() const;
  // Hands data to the link and to the modelled line.
  void Queue(const void* bytes, std::size_t count);

  const std::string& url_ = name();
  bool telnet_;
  ServerLink link_;
  LineModel line_;  // the far line, fed with the data as it is queued
  // The far line fed only as the server's system acknowledges bytes (where
  // the system does not tell, as they are given to the connection): the
  // server cannot pass a byte on before it has it, so a pause or a slow
  // path on the way puts the line's end later.
  LineModel server_line_;
};

}  // namespace serial
