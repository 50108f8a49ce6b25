#include "network_port.h"

#include <algorithm>

#include "line_settings.h"
#include "network_url.h"
#include "server_words.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Fixed and short: a server that does not answer within these is taken as
// absent, never waited for.
constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kAnswerTimeout{5000};
// A raw server that refuses a second client says so and closes at once; the
// loader gives it this long before it sends.
constexpr milliseconds kRefusalWindow{300};
// How long a Telnet server may take to greet, and the quiet that ends its greeting.
constexpr milliseconds kGreetingWait{300};
constexpr milliseconds kGreetingQuiet{50};
// Sending that makes no progress for this long means the server takes nothing.
constexpr milliseconds kStallTimeout{30000};
const char kStalled[] = "the server has taken nothing for 30 s";

// What a local serial port's driver holds ahead of its line.
constexpr std::uint64_t kLineBuffer = 4096;

// What a server may still hold when it has read everything: its own buffer
// and its device's driver queue. ser2net in front of a pseudo-terminal (a
// virtual board) was found holding about 6 KB; 4 KB lost bytes there.
constexpr std::uint64_t kServerHold = 8192;

}  // namespace

NetworkPort::NetworkPort(std::string url, bool telnet, Socket socket)
    : SerialPort(std::move(url)), telnet_(telnet), socket_(std::move(socket)), session_(true) {}

std::unique_ptr<NetworkPort> NetworkPort::Open(const std::string& url) {
  const NetworkAddress address = ParseNetworkUrl(url);
  std::unique_ptr<NetworkPort> port;
  try {
    port.reset(new NetworkPort(
        url, address.telnet,
        Socket::Connect(address.host, address.port, static_cast<int>(kConnectTimeout.count()))));
  } catch (const SocketError& error) {
    throw PortError(PortError::Stage::kOpen, url, error.what());
  }
  if (!address.telnet) {
    port->Exchange(
        PortError::Stage::kOpen, [] { return false; }, Clock::now() + kRefusalWindow);
    // A Telnet server greets with its options; sent raw, the load's 0xFF pad
    // bytes would be read in pairs as one escaped byte.
    if (SpeaksTelnet(port->raw_text_))
      throw PortError(PortError::Stage::kOpen, url,
                      "the server speaks Telnet (it greeted with Telnet commands): reach it as rfc2217://" +
                          url.substr(url.find("//") + 2));
    return port;
  }
  // A server that greets first, as ser2net does, says so first too when the
  // port is taken, and closes; anything sent to it before that close turns
  // the close into a reset, which loses its words. So it speaks first: until
  // it has been quiet a moment, or a moment passed without a word.
  port->hold_sending_ = true;
  port->Exchange(
      PortError::Stage::kOpen, [&] { return port->received_bytes_ > 0; }, Clock::now() + kGreetingWait);
  for (std::uint64_t heard = 0; heard != port->received_bytes_;) {
    heard = port->received_bytes_;
    port->Exchange(
        PortError::Stage::kOpen, [] { return false; }, Clock::now() + kGreetingQuiet);
  }
  port->hold_sending_ = false;
  port->replies_ = port->session_.Start() + port->replies_;
  if (!port->Exchange(
          PortError::Stage::kOpen, [&] { return port->session_.Ready(); }, Clock::now() + kAnswerTimeout))
    throw PortError(PortError::Stage::kOpen, url,
                    "no answer to the Telnet options within 5 s (is it an RFC 2217 server?)");
  return port;
}

void NetworkPort::SetLineSettings() {
  if (!telnet_) return;
  pending_ += line_settings::Requests();
  std::optional<std::string> answers[4];
  auto all_answered = [&] {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      if (!answers[i]) answers[i] = session_.TakeAnswer(line_settings::kCommands[i]);
      all = all && answers[i].has_value();
    }
    return all;
  };
  if (!Exchange(PortError::Stage::kConfigure, all_answered, Clock::now() + kAnswerTimeout))
    throw PortError(PortError::Stage::kConfigure, url_, "no answer to the line settings within 5 s");
  const std::string differs = line_settings::Differences({*answers[0], *answers[1], *answers[2], *answers[3]});
  if (!differs.empty())
    throw PortError(PortError::Stage::kConfigure, url_,
                    "the server's port does not take 19200 baud, 8 data bits, no parity, 1 stop bit "
                    "(it answered " +
                        differs + ")");
}

void NetworkPort::Queue(const void* bytes, std::size_t count) {
  const Clock::time_point now = Clock::now();
  if (!first_data_) first_data_ = now;
  if (pending_.empty()) last_progress_ = now;
  line_.Add(now, count);
  if (telnet_)
    telnet::AppendEscaped(pending_, bytes, count);
  else
    pending_.append(static_cast<const char*>(bytes), count);
}

bool NetworkPort::AllAcknowledged() const {
  const std::optional<std::size_t> unacknowledged = socket_.Unacknowledged();
  return !unacknowledged || *unacknowledged == 0;
}

std::size_t NetworkPort::LineRoom() const {
  return static_cast<std::size_t>(line_.Room(Clock::now(), kLineBuffer));
}

std::size_t NetworkPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  // What a local port takes without waiting is what its buffer has room for
  // while the line drains it. Here that buffer is modelled: no more than
  // kLineBuffer bytes that a 19200 baud line fed with everything so far
  // would still hold, and no new bytes while earlier ones still wait for the
  // connection. So the spinner follows the line, and little is left to wait
  // for at the close.
  const Clock::time_point until = Clock::now() + milliseconds(wait_ms);
  auto sent = [&] { return pending_.empty(); };
  if (!pending_.empty() && !Exchange(PortError::Stage::kWrite, sent, until)) {
    if (Clock::now() - last_progress_ > kStallTimeout)
      throw PortError(PortError::Stage::kWrite, url_, kStalled);
    return 0;
  }
  Exchange(
      PortError::Stage::kWrite, [&] { return LineRoom() > 0; }, until);
  const std::size_t taken = std::min(count, LineRoom());
  if (taken == 0) return 0;
  Queue(bytes, taken);
  Exchange(PortError::Stage::kWrite, sent, until);
  return taken;
}

void NetworkPort::ServerTook(std::uint64_t bytes) {
  if (first_data_ && bytes > 0) server_line_.Add(Clock::now(), bytes);
}

void NetworkPort::ClosePort() {
  // The line's end as modelled from the data given to it; what the server
  // shows while it takes the rest can only move it later.
  auto wire_end = [&] {
    if (!first_data_) return Clock::now();
    return std::max(line_.FreeAt(), server_line_.FreeAt()) + LineModel::ClockMargin(line_.total());
  };
  if (telnet_) {
    // The server reads the stream in order: its answer to a request sent
    // after the data shows that it has read all of the data. Asking for the
    // speed with the value 0 changes nothing. Only an answer that comes
    // after the request was made can be its answer.
    session_.DiscardAnswers();
    pending_ += telnet::ComPortRequest(telnet::kSetBaudRate, telnet::BaudRateValue(0));
    std::optional<std::string> answer;
    auto answered = [&] { return (answer = session_.TakeAnswer(telnet::kSetBaudRate)).has_value(); };
    if (!Exchange(PortError::Stage::kClose, answered, std::max(Clock::now(), wire_end()) + kAnswerTimeout,
                  kStallTimeout))
      throw PortError(PortError::Stage::kClose, url_, "no answer from the server after the data");
  } else if (!Exchange(
                 PortError::Stage::kClose, [&] { return pending_.empty() && AllAcknowledged(); },
                 Clock::now() + kStallTimeout, kStallTimeout)) {
    throw PortError(PortError::Stage::kClose, url_, kStalled);
  }
  // The server has read everything (rfc2217), or its system has it all
  // (socket): it may still hold up to kServerHold of it, which its line
  // sends from now on.
  if (first_data_) server_line_.Holds(Clock::now(), std::min(line_.total(), kServerHold));
  // The server passes the bytes on only as fast as the line takes them and
  // drops what it still holds when the client leaves: stay until the line
  // has had the time to carry them all.
  Exchange(
      PortError::Stage::kClose, [] { return false; }, wire_end());

  // An orderly end: the server sees the end of the stream, and anything it
  // still sends is read, so that the close is not taken as a reset.
  socket_.ShutdownSending();
  const Clock::time_point give_up = Clock::now() + milliseconds(1000);
  char buffer[4096];
  bool closed = false;
  try {
    while (!closed && Clock::now() < give_up)
      if (socket_.Wait(false, 50).readable) socket_.ReceiveSome(buffer, sizeof buffer, &closed);
  } catch (const SocketError&) {
    // Everything was delivered; how the server ends the connection is its own affair.
  }
  socket_.Close();
}

bool NetworkPort::Exchange(PortError::Stage stage, const std::function<bool()>& done,
                           Clock::time_point deadline, std::optional<Clock::duration> stall) {
  char buffer[4096];
  auto may_reply = [&] {
    return !replies_.empty() && !hold_sending_ && (replies_started_ || sent_state_ == Sent::kUnit);
  };
  // A unit begun before a suspend is finished, byte by byte, so that the
  // replies can follow it.
  auto finishing_unit = [&] {
    return !pending_.empty() && session_.Suspended() && !hold_sending_ && !replies_started_ &&
           sent_state_ != Sent::kUnit;
  };
  auto may_send = [&] {
    return may_reply() || finishing_unit() ||
           (!pending_.empty() && !session_.Suspended() && !hold_sending_ && !replies_started_);
  };
  try {
    for (;;) {
      if (may_reply()) {
        const std::size_t sent = socket_.SendSome(replies_.data(), replies_.size());
        replies_.erase(0, sent);
        replies_started_ = !replies_.empty() && (replies_started_ || sent > 0);
        sent_bytes_ += sent;
      } else if (may_send()) {
        const std::size_t sent = socket_.SendSome(pending_.data(), finishing_unit() ? 1 : pending_.size());
        TrackSent(pending_.data(), sent);
        pending_.erase(0, sent);
        sent_bytes_ += sent;
        if (!socket_.Unacknowledged()) ServerTook(sent);
        if (sent > 0) last_progress_ = Clock::now();
        if (sent > 0 && stall) deadline = std::max(deadline, Clock::now() + *stall);
      }
      // The server's progress: what its system acknowledged. A slow server
      // that still takes bytes is waited for; one that takes none stalls.
      if (const std::optional<std::size_t> unacknowledged = socket_.Unacknowledged()) {
        const std::uint64_t acknowledged = sent_bytes_ - std::min<std::uint64_t>(*unacknowledged, sent_bytes_);
        if (acknowledged > acknowledged_bytes_) {
          ServerTook(acknowledged - acknowledged_bytes_);
          acknowledged_bytes_ = acknowledged;
          last_progress_ = Clock::now();
          if (stall) deadline = std::max(deadline, Clock::now() + *stall);
        }
      }
      if (!session_.Refusal().empty()) throw PortError(stage, url_, session_.Refusal());
      if (done()) return true;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      const auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
      const Socket::Readiness ready =
          socket_.Wait(may_send(), static_cast<int>(std::min<long long>(wait, 50)));
      if (!ready.readable) continue;
      bool closed = false;
      const std::size_t n = socket_.ReceiveSome(buffer, sizeof buffer, &closed);
      received_bytes_ += n;
      if (closed) throw Ended(stage, "the server closed the connection");
      if (telnet_) {
        session_.Receive(buffer, n);
        replies_ += session_.TakeOutput();
      } else if (!first_data_) {
        raw_text_.append(buffer, n);
        if (raw_text_.size() > 400) raw_text_.erase(0, raw_text_.size() - 200);
      }
    }
  } catch (const SocketError& error) {
    throw Ended(stage, error.what());
  }
}

void NetworkPort::TrackSent(const char* bytes, std::size_t count) {
  if (!telnet_) return;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    switch (sent_state_) {
      case Sent::kUnit: if (b == telnet::kIac) sent_state_ = Sent::kIac; break;
      case Sent::kIac:
        sent_state_ = b == telnet::kSb                        ? Sent::kSub
                      : b >= telnet::kWill && b <= telnet::kDont ? Sent::kVerb
                                                                 : Sent::kUnit;
        break;
      case Sent::kVerb: sent_state_ = Sent::kUnit; break;
      case Sent::kSub: if (b == telnet::kIac) sent_state_ = Sent::kSubIac; break;
      case Sent::kSubIac: sent_state_ = b == telnet::kSe ? Sent::kUnit : Sent::kSub; break;
    }
  }
}

PortError NetworkPort::Ended(PortError::Stage stage, const std::string& reason) const {
  // Before any data the server's own words say why (a port in use), and
  // nothing of the load is lost; later they would be the board's output.
  if (first_data_) return PortError(stage, url_, reason);
  const std::string said = OneLine(telnet_ ? session_.Text() : raw_text_);
  return PortError(PortError::Stage::kOpen, url_,
                   said.empty() ? reason : "the server ended the connection, saying \"" + said + "\"");
}

}  // namespace serial
