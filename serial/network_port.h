// A serial line on another machine, reached through a serial port server
// (network_url.h names it): the Telnet session (telnet_session.h) sets the
// line, the line model paces the sending, and Exchange moves the bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "line_model.h"
#include "net_socket.h"
#include "serial_port.h"
#include "telnet_session.h"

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

 private:
  using Clock = std::chrono::steady_clock;
  NetworkPort(std::string url, bool telnet, Socket socket);

  // Sends what is pending and reads what comes until `done()` holds. Fails
  // at `deadline`; progress in sending moves the deadline on by `stall` when
  // that is set.
  bool Exchange(PortError::Stage stage, const std::function<bool()>& done, Clock::time_point deadline,
                std::optional<Clock::duration> stall = std::nullopt);

  // Whether the server's system has acknowledged every byte sent, as far as
  // the system tells.
  bool AllAcknowledged() const;
  // How many more bytes the modelled line buffer has room for now.
  std::size_t LineRoom() const;
  // Adds data to what is to be sent, escaped under Telnet, and counts it.
  void Queue(const void* bytes, std::size_t count);
  // The error for a connection that the server ended or broke.
  PortError Ended(PortError::Stage stage, const std::string& reason) const;

  const std::string& url_ = name();
  bool telnet_;
  Socket socket_;
  telnet::Session session_;
  std::string pending_;   // bytes for the server: data and requests, in order
  // The session's replies to the server. They go out between two of
  // pending_'s units (a data byte, an escaped 0xFF, a command), also while
  // the server has suspended the data.
  std::string replies_;
  bool replies_started_ = false;  // part of replies_ went out: the rest comes first
  // Where what went out of pending_ stands in Telnet's syntax.
  enum class Sent { kUnit, kIac, kVerb, kSub, kSubIac } sent_state_ = Sent::kUnit;
  void TrackSent(const char* bytes, std::size_t count);
  std::string raw_text_;  // socket: what the server said before the data
  bool hold_sending_ = false;
  std::uint64_t received_bytes_ = 0;
  std::uint64_t sent_bytes_ = 0;          // given to the connection
  std::uint64_t acknowledged_bytes_ = 0;  // of those, acknowledged by the server's system
  std::optional<Clock::time_point> first_data_;
  LineModel line_;  // the far line, fed with the data as it is queued
  // The far line fed only as the server's system acknowledges bytes (where
  // the system does not tell, as they are given to the connection): the
  // server cannot pass a byte on before it has it, so a pause or a slow
  // path on the way puts the line's end later.
  LineModel server_line_;
  // Feeds server_line_ with `bytes` the server showed it has, once data began.
  void ServerTook(std::uint64_t bytes);
  Clock::time_point last_progress_;  // the server last took or acknowledged bytes, or began to be waited for
};

}  // namespace serial
