// A serial line on another machine, reached through a serial port server
// (network_url.h names it): server_words.h hears its greeting, the link
// (server_link.h) moves the bytes and runs the Telnet session,
// line_settings.h says what to ask for, and the line model paces the
// sending and says when the far line is done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "line_model.h"
#include "read_gaps.h"
#include "serial_port.h"
#include "server_link.h"

namespace serial {

// The same four steps as a local port: open, set the line, write, close. Errors
// are PortErrors naming the URL.
class NetworkPort final : public SerialPort {
 public:
  // Connects and agrees on the Telnet options; a server that refuses the
  // port (one client at a time) is found here, before anything is sent.
  // `stop`, asked while it waits on the server, ends the open with a
  // PortError saying "stopped".
  static std::unique_ptr<NetworkPort> Open(const std::string& url, std::function<bool()> stop = {});

  // rfc2217: asks for 19200 baud, 8 data bits, no parity, 1 stop bit and
  // checks the server's answer to each. socket: sets nothing.
  void SetLineSettings() override;

  // Takes as many of the bytes as a local port's buffer would have room for
  // within `wait_ms`, while the line drains it, and sends them, 0xFF doubled
  // under Telnet; takes none while bytes of an earlier call still wait for
  // the connection.
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;

  // Returns once the server has read every byte (rfc2217: its answer to a
  // request sent after them; socket: its system acknowledged them all and
  // shows none unread) and the time they need on a 19200 baud line has
  // passed, counted from the first, from when the server read them, and
  // from then for what the server may still hold (after a pause in its
  // reading, as long again: a slow device may have held it); then closes. A server
  // that reads nothing for the stall time-out fails the load.
  void ClosePort() override;
  // What the board can have by now: no more than the modelled line has sent
  // of the bytes given, nor than a line fed as the server read them has.
  // After a failure or a stop: what the server had read, which it passes on.
  std::optional<std::uint64_t> LineSent() override;
  // Ends the connection with a reset, so that nothing more goes out; what
  // the server had read cannot be called back.
  bool DiscardPending() override;
  void StopWhen(std::function<bool()> stop) override { link_.stop = std::move(stop); }

 private:
  using Clock = std::chrono::steady_clock;
  NetworkPort(std::string url, bool telnet, Socket socket);

  // How many more bytes the modelled line buffer has room for now.
  std::size_t LineRoom() const;
  // Hands data to the link and to the modelled line.
  void Queue(const void* bytes, std::size_t count);
  // Takes the server's answer to a probe, sends the next, and fails a
  // server that shows nothing more read for the stall time-out.
  void Note(PortError::Stage stage);
  // Sends and reads what may go now; notes what the server has read; fails
  // a server that shows nothing more read for the stall time-out.
  void Follow(PortError::Stage stage);
  // rfc2217: a request after the data given so far, whose answer shows that
  // the server has read them; one at a time.
  void Probe(Clock::time_point now);
  // The server read up to `bytes` of the data by `now`.
  void Read(Clock::time_point now, std::uint64_t bytes);
  // The data the server has shown it has read.
  std::uint64_t ReadByServer() const { return server_line_.total(); }
  PortError Stalled(PortError::Stage stage) const;
  // A failure mid-load, with how much of the data the server had read.
  PortError MidLoad(const PortError& error) const;
  // Called while a failure is handled: nothing more is exchanged, and the
  // failure comes back as MidLoad() has it.
  std::exception_ptr Failed();

  const std::string& url_ = name();
  bool telnet_;
  ServerLink link_;
  LineModel line_;  // the far line, fed with the data as it is queued
  // The far line fed only as the server shows it has read bytes: rfc2217,
  // by its answers; socket, as its system acknowledges them and shows them
  // read (where the system tells nothing, as they are given to the
  // connection). The server cannot pass a byte on before it has it, so a
  // pause or a slow path on the way puts the line's end later.
  LineModel server_line_;
  Clock::time_point read_at_{};  // the server last showed more read, or data began
  ReadGaps gaps_;                 // its pauses in reading while bytes waited
  bool failed_ = false;           // failed or stopped: nothing more is exchanged
  std::exception_ptr error_;      // a failure found while following the line, for the close
  bool closing_ = false;
  // The request in flight, and the data before it.
  bool probing_ = false;
  std::uint64_t probe_at_ = 0;
  Clock::time_point probe_sent_{};
};

}  // namespace serial
