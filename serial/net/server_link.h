// The connection to a serial port server, byte by byte: data and requests
// go out in order, the Telnet session's replies between them (also while
// the server has suspended the data), and what comes back feeds the
// session. It notes the server's progress: the bytes it acknowledged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "net_socket.h"
#include "serial_port.h"
#include "telnet_session.h"

namespace serial {

// What has gone out on a connection, as the server's line will have it:
// under Telnet an escaped 0xFF is two bytes on the connection and one on the
// line, and commands, requests and replies are none. Told how many of the
// connection's bytes the server's system has acknowledged, it says how many
// bytes for the line those hold.
class SentStream {
 public:
  explicit SentStream(bool telnet) : telnet_(telnet) {}
  // Bytes of the data and requests, in order, given to the connection.
  void Units(const char* bytes, std::size_t count);
  // Whole replies given to the connection between two units.
  void Replies(std::size_t count) { Piece(count, 0); }
  // Whether the last byte given ends a unit (a data byte, an escaped 0xFF, a
  // command), so that a reply may follow.
  bool BetweenUnits() const { return state_ == State::kUnit; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t data() const { return data_; }
  // The bytes for the line among the first `acknowledged` given, at least:
  // within one sending, its bytes that are not for the line are taken to
  // come first, so that the count never runs ahead of the server.
  std::uint64_t DataWithin(std::uint64_t acknowledged);
  // Where the system tells nothing acknowledged, no sendings are kept.
  void KeepPieces(bool keep) { keep_pieces_ = keep; }

 private:
  // Where the last byte given stands in Telnet's syntax.
  enum class State { kUnit, kIac, kVerb, kSub, kSubIac };
  struct Sending {
    std::uint64_t begin;     // the connection's bytes before it
    std::uint64_t end;       // the connection's bytes up to its end
    std::uint64_t data_end;  // the line's bytes up to its end
    std::uint64_t data;      // the line's bytes in it
  };
  void Piece(std::uint64_t count, std::uint64_t data);

  bool telnet_;
  bool keep_pieces_ = true;
  State state_ = State::kUnit;
  std::uint64_t bytes_ = 0;
  std::uint64_t data_ = 0;
  std::deque<Sending> sendings_;  // not yet wholly acknowledged
  std::uint64_t data_acknowledged_ = 0;  // in the sendings already dropped
};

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
  // One turn without waiting: sends what may go, reads what has come.
  void Poll(PortError::Stage stage);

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
  // Whether the server's system has acknowledged every byte sent and shows
  // none of it unread, as far as the system tells.
  bool AllAcknowledged();
  bool DataBegan() const { return data_began_; }
  std::uint64_t received() const { return received_bytes_; }
  // socket: what the server said before the data.
  const std::string& raw_text() const { return raw_text_; }
  telnet::Session& session() { return session_; }
  // The server last took or acknowledged bytes, or data began to wait for it.
  Clock::time_point last_progress() const { return last_progress_; }
  // Called with the bytes for the line (not the connection's: an escaped
  // 0xFF counts once, requests and replies not at all) as the server's
  // system acknowledges them (where it does not tell, as they are given to
  // the connection).
  std::function<void(std::uint64_t)> on_taken;
  // Asked at every turn of an exchange: true ends it with a PortError
  // saying "stopped".
  std::function<bool()> stop;

  // An orderly end: the server sees the end of the stream, and anything it
  // still sends is read, so that the close is not taken as a reset.
  void Close();
  // The end after a failure or a stop: a reset, so that nothing this side
  // still holds goes out.
  void Abort() { socket_.Abort(); }

 private:
  // The bytes the server's system shows it holds unread: how far its
  // advertised window has shrunk from the widest it showed. Where the system
  // tells no window, none.
  std::uint64_t UnreadByServer();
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
  SentStream sent_;  // what of pending_ and replies_ went out
  std::string raw_text_;
  bool hold_sending_ = false;
  bool data_began_ = false;
  std::uint64_t received_bytes_ = 0;
  std::uint64_t acknowledged_data_ = 0;  // bytes for the line the server's system acknowledged
  std::uint32_t widest_window_ = 0;      // the widest window the server's system advertised
  Clock::time_point last_progress_;
};

}  // namespace serial
