// The connection to a serial port server, byte by byte: data and requests
// go out in order, the Telnet session's replies between them (also while
// the server has suspended the data), and what comes back feeds the
// session. It notes the server's progress: the bytes it acknowledged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net_socket.h"
#include "serial_port.h"
#include "telnet_session.h"

namespace serial {

class ServerLink {
 public:
  using Clock = std::chrono::steady_clock;
  // `url` names the server in errors; `telnet` escapes data and runs the session.
  ServerLink(std::string url, bool telnet, Socket socket);

  // Sends what is pending and reads what comes until `done()` holds. Fails
  // at `deadline`; progress in sending moves the deadline on by `stall` when
  // that is set. Errors are PortErrors of `stage`.
  bool Exchange(PortError::Stage stage, const std::function<bool()>& done, Clock::time_point deadline,
                std::optional<Clock::duration> stall = std::nullopt);

  // Data for the server, 0xFF doubled under Telnet; the first marks the
  // start of the load.
  void QueueData(const void* bytes, std::size_t count);
  // A framed request, after what is queued.
  void QueueRequest(const std::string& request) { pending_ += request; }
  // Replies that go out before the session's others.
  void ReplyFirst(const std::string& replies) { replies_ = replies + replies_; }
  // Nothing goes out while held: the server speaks first.
  void HoldSending(bool hold) { hold_sending_ = hold; }

  bool AllSent() const { return pending_.empty(); }
  // Whether the server's system has acknowledged every byte sent, as far as
  // the system tells.
  bool AllAcknowledged() const;
  bool DataBegan() const { return data_began_; }
  std::uint64_t received() const { return received_bytes_; }
  // socket: what the server said before the data.
  const std::string& raw_text() const { return raw_text_; }
  telnet::Session& session() { return session_; }
  // The server last took or acknowledged bytes, or data began to wait for it.
  Clock::time_point last_progress() const { return last_progress_; }
  // Called with the data's bytes as the server's system acknowledges them
  // (where it does not tell, as they are given to the connection).
  std::function<void(std::uint64_t)> on_taken;

  // An orderly end: the server sees the end of the stream, and anything it
  // still sends is read, so that the close is not taken as a reset.
  void Close();

 private:
  // Where what went out of pending_ stands in Telnet's syntax.
  enum class Sent { kUnit, kIac, kVerb, kSub, kSubIac };
  void TrackSent(const char* bytes, std::size_t count);
  void Took(std::uint64_t bytes) {
    if (data_began_ && bytes > 0 && on_taken) on_taken(bytes);
  }
  // The error for a connection that the server ended or broke.
  PortError Ended(PortError::Stage stage, const std::string& reason) const;

  std::string url_;
  bool telnet_;
  Socket socket_;
  telnet::Session session_;
  std::string pending_;  // bytes for the server: data and requests, in order
  // The session's replies to the server. They go out between two of
  // pending_'s units (a data byte, an escaped 0xFF, a command), also while
  // the server has suspended the data.
  std::string replies_;
  bool replies_started_ = false;  // part of replies_ went out: the rest comes first
  Sent sent_state_ = Sent::kUnit;
  std::string raw_text_;
  bool hold_sending_ = false;
  bool data_began_ = false;
  std::uint64_t received_bytes_ = 0;
  std::uint64_t sent_bytes_ = 0;          // given to the connection
  std::uint64_t acknowledged_bytes_ = 0;  // of those, acknowledged by the server's system
  Clock::time_point last_progress_;
};

}  // namespace serial
