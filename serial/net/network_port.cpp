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
    : SerialPort(url), telnet_(telnet), link_(std::move(url), telnet, std::move(socket)) {
  link_.on_taken = [this](std::uint64_t bytes) { server_line_.Add(Clock::now(), bytes); };
}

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
  HearGreeting(port->link_, url, address.telnet);
  if (!address.telnet) return port;
  port->link_.ReplyFirst(port->link_.session().Start());
  if (!port->link_.Exchange(
          PortError::Stage::kOpen, [&] { return port->link_.session().Ready(); }, Clock::now() + kAnswerTimeout))
    throw PortError(PortError::Stage::kOpen, url,
                    "no answer to the Telnet options within 5 s (is it an RFC 2217 server?)");
  return port;
}

void NetworkPort::SetLineSettings() {
  if (!telnet_) return;
  link_.QueueRequest(line_settings::Requests());
  std::optional<std::string> answers[4];
  auto all_answered = [&] {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      if (!answers[i]) answers[i] = link_.session().TakeAnswer(line_settings::kCommands[i]);
      all = all && answers[i].has_value();
    }
    return all;
  };
  if (!link_.Exchange(PortError::Stage::kConfigure, all_answered, Clock::now() + kAnswerTimeout))
    throw PortError(PortError::Stage::kConfigure, url_, "no answer to the line settings within 5 s");
  const std::string differs = line_settings::Differences({*answers[0], *answers[1], *answers[2], *answers[3]});
  if (!differs.empty())
    throw PortError(PortError::Stage::kConfigure, url_,
                    "the server's port does not take 19200 baud, 8 data bits, no parity, 1 stop bit "
                    "(it answered " +
                        differs + ")");
}

void NetworkPort::Queue(const void* bytes, std::size_t count) {
  line_.Add(Clock::now(), count);
  link_.QueueData(bytes, count);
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
  auto sent = [&] { return link_.AllSent(); };
  if (!link_.AllSent() && !link_.Exchange(PortError::Stage::kWrite, sent, until)) {
    if (Clock::now() - link_.last_progress() > kStallTimeout)
      throw PortError(PortError::Stage::kWrite, url_, kStalled);
    return 0;
  }
  link_.Exchange(
      PortError::Stage::kWrite, [&] { return LineRoom() > 0; }, until);
  const std::size_t taken = std::min(count, LineRoom());
  if (taken == 0) return 0;
  Queue(bytes, taken);
  link_.Exchange(PortError::Stage::kWrite, sent, until);
  return taken;
}

void NetworkPort::ClosePort() {
  // The line's end as modelled from the data given to it; what the server
  // shows while it takes the rest can only move it later.
  auto wire_end = [&] {
    if (!link_.DataBegan()) return Clock::now();
    return std::max(line_.FreeAt(), server_line_.FreeAt()) + LineModel::ClockMargin(line_.total());
  };
  if (telnet_) {
    // The server reads the stream in order: its answer to a request sent
    // after the data shows that it has read all of the data. Asking for the
    // speed with the value 0 changes nothing. Only an answer that comes
    // after the request was made can be its answer.
    link_.session().DiscardAnswers();
    link_.QueueRequest(telnet::ComPortRequest(telnet::kSetBaudRate, telnet::BaudRateValue(0)));
    std::optional<std::string> answer;
    auto answered = [&] { return (answer = link_.session().TakeAnswer(telnet::kSetBaudRate)).has_value(); };
    if (!link_.Exchange(PortError::Stage::kClose, answered, std::max(Clock::now(), wire_end()) + kAnswerTimeout,
                  kStallTimeout))
      throw PortError(PortError::Stage::kClose, url_, "no answer from the server after the data");
  } else if (!link_.Exchange(
                 PortError::Stage::kClose, [&] { return link_.AllSent() && link_.AllAcknowledged(); },
                 Clock::now() + kStallTimeout, kStallTimeout)) {
    throw PortError(PortError::Stage::kClose, url_, kStalled);
  }
  // The server has read everything (rfc2217), or its system has it all
  // (socket): it may still hold up to kServerHold of it, which its line
  // sends from now on.
  if (link_.DataBegan()) server_line_.Holds(Clock::now(), std::min(line_.total(), kServerHold));
  // The server passes the bytes on only as fast as the line takes them and
  // drops what it still holds when the client leaves: stay until the line
  // has had the time to carry them all.
  link_.Exchange(
      PortError::Stage::kClose, [] { return false; }, wire_end());

  link_.Close();
}

}  // namespace serial
