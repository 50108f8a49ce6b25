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
// A server that shows nothing more read for this long, while bytes wait for
// it, takes nothing: the load fails.
constexpr milliseconds kStallTimeout{30000};

// What a local serial port's driver holds ahead of its line.
constexpr std::uint64_t kLineBuffer = 4096;
// The most given ahead of what the server has shown it has read: a path or
// device slower than the line holds the loader to its pace.
constexpr std::uint64_t kReadLead = 8192;
// rfc2217: how often, while data goes out ahead of the line, the server is
// asked to show what it has read.
constexpr milliseconds kProbeEvery{100};

// What a server may still hold when it has read everything: its own buffer
// and its device's driver queue. ser2net in front of a pseudo-terminal (a
// virtual board) was found holding about 6 KB; 4 KB lost bytes there.
constexpr std::uint64_t kServerHold = 8192;

}  // namespace

NetworkPort::NetworkPort(std::string url, bool telnet, Socket socket)
    : SerialPort(url), telnet_(telnet), link_(std::move(url), telnet, std::move(socket)) {
  // rfc2217 shows what the server read by its answers; raw TCP only by what
  // its system acknowledged.
  if (!telnet_) link_.on_taken = [this](std::uint64_t bytes) { Read(Clock::now(), ReadByServer() + bytes); };
}

std::unique_ptr<NetworkPort> NetworkPort::Open(const std::string& url, std::function<bool()> stop) {
  const NetworkAddress address = ParseNetworkUrl(url);
  std::unique_ptr<NetworkPort> port;
  try {
    port.reset(new NetworkPort(
        url, address.telnet,
        Socket::Connect(address.host, address.port, static_cast<int>(kConnectTimeout.count()))));
  } catch (const SocketError& error) {
    throw PortError(PortError::Stage::kOpen, url, error.what());
  }
  // The greeting and the answers are waited for: a stop ends those waits too.
  port->link_.stop = std::move(stop);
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
  const Clock::time_point now = Clock::now();
  if (ReadByServer() >= line_.total()) read_at_ = now;  // the stall is counted from here
  line_.Add(now, count);
  link_.QueueData(bytes, count);
}

std::size_t NetworkPort::LineRoom() const {
  const std::uint64_t ahead = line_.total() - ReadByServer();
  const std::uint64_t read_room = ahead >= kReadLead ? 0 : kReadLead - ahead;
  return static_cast<std::size_t>(std::min(line_.Room(Clock::now(), kLineBuffer), read_room));
}

void NetworkPort::Read(Clock::time_point now, std::uint64_t bytes) {
  if (bytes <= ReadByServer()) return;
  gaps_.Read(read_at_, now, bytes - ReadByServer());
  server_line_.Add(now, bytes - ReadByServer());
  read_at_ = now;
}

void NetworkPort::Probe(Clock::time_point now) {
  if (!telnet_ || probing_ || !link_.DataBegan() || ReadByServer() >= line_.total()) return;
  // Asked again at once where the proof holds the line back (the end of the
  // data, a path that stalls), otherwise every kProbeEvery.
  if (!closing_ && now - probe_sent_ < kProbeEvery && line_.Sent(now) < ReadByServer()) return;
  // The server reads the stream in order: its answer to a request sent
  // after the data shows that it has read all of the data. Asking for the
  // speed with the value 0 changes nothing. Only an answer that comes after
  // the request was made can be its answer.
  link_.session().DiscardAnswers();
  link_.QueueRequest(telnet::ComPortRequest(telnet::kSetBaudRate, telnet::BaudRateValue(0)));
  probing_ = true;
  probe_at_ = line_.total();
  probe_sent_ = now;
}

void NetworkPort::Note(PortError::Stage stage) {
  const Clock::time_point now = Clock::now();
  if (probing_ && link_.session().TakeAnswer(telnet::kSetBaudRate)) {
    probing_ = false;
    Read(now, probe_at_);
  }
  Probe(now);
  if (ReadByServer() < line_.total() && now - read_at_ > kStallTimeout) throw Stalled(stage);
}

void NetworkPort::Follow(PortError::Stage stage) {
  link_.Poll(stage);
  Note(stage);
}

PortError NetworkPort::Stalled(PortError::Stage stage) const {
  return PortError(stage, url_,
                   "the server has shown nothing more read for " +
                       std::to_string(kStallTimeout.count() / 1000) + " s");
}

PortError NetworkPort::MidLoad(const PortError& error) const {
  // Before the data nothing of the load is lost; a stop says so itself.
  if (!link_.DataBegan() || error.stage() == PortError::Stage::kOpen || error.reason() == "stopped")
    return error;
  return PortError(error.stage(), url_,
                   error.reason() + ": it had read " + std::to_string(ReadByServer()) + " of the " +
                       std::to_string(line_.total()) + " bytes sent");
}

std::exception_ptr NetworkPort::Failed() {
  failed_ = true;
  try {
    throw;
  } catch (const PortError& error) {
    return std::make_exception_ptr(MidLoad(error));
  } catch (...) {
    return std::current_exception();
  }
}

std::size_t NetworkPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  // What a local port takes without waiting is what its buffer has room for
  // while the line drains it. Here that buffer is modelled: no more than
  // kLineBuffer bytes that a 19200 baud line fed with everything so far
  // would still hold, no more than kReadLead beyond what the server has
  // shown it read, and no new bytes while earlier ones still wait for the
  // connection. So the spinner follows the line, and little is left to wait
  // for at the close.
  // The failure that LineSent() found, with its reason.
  if (error_) std::rethrow_exception(error_);
  if (failed_) throw PortError(PortError::Stage::kWrite, url_, "the connection has failed");
  try {
    const Clock::time_point until = Clock::now() + milliseconds(wait_ms);
    auto sent = [&] {
      Note(PortError::Stage::kWrite);
      return link_.AllSent();
    };
    if (!link_.AllSent() && !link_.Exchange(PortError::Stage::kWrite, sent, until)) return 0;
    link_.Exchange(
        PortError::Stage::kWrite,
        [&] {
          Note(PortError::Stage::kWrite);
          return LineRoom() > 0;
        },
        until);
    const std::size_t taken = std::min(count, LineRoom());
    if (taken == 0) return 0;
    Queue(bytes, taken);
    link_.Exchange(PortError::Stage::kWrite, sent, until);
    return taken;
  } catch (...) {
    std::rethrow_exception(Failed());
  }
}

std::optional<std::uint64_t> NetworkPort::LineSent() {
  if (!failed_) {
    try {
      Follow(PortError::Stage::kWrite);
    } catch (...) {
      // Told by the next write or the close, which end the load.
      error_ = Failed();
    }
  }
  if (failed_) return error_ ? std::nullopt : std::optional<std::uint64_t>(ReadByServer());
  const Clock::time_point now = Clock::now();
  return std::min(line_.Sent(now), server_line_.Sent(now));
}

bool NetworkPort::DiscardPending() {
  failed_ = true;
  error_ = nullptr;
  link_.Abort();
  return false;
}

void NetworkPort::ClosePort() {
  if (error_) std::rethrow_exception(error_);
  try {
    closing_ = true;
    // The server reads every byte: rfc2217 shows it by its answer to a
    // request after them, raw TCP by its system's acknowledgements. One that
    // reads nothing for the stall time-out fails the load; one that reads
    // slowly is waited for.
    link_.Exchange(
        PortError::Stage::kClose,
        [&] {
          Note(PortError::Stage::kClose);
          return link_.AllSent() && ReadByServer() >= line_.total() && (telnet_ || link_.AllAcknowledged());
        },
        Clock::time_point::max());
    // Raw TCP shows only that the server's system has it all: the server
    // may still hold up to kServerHold of it, which its line sends from the
    // moment the last of it was acknowledged.
    if (!telnet_ && link_.DataBegan()) server_line_.Holds(read_at_, std::min(line_.total(), kServerHold));
    // The server passes the bytes on only as fast as the line takes them and
    // drops what it still holds when the client leaves: stay until the line
    // has had the time to carry them all.
    // After a pause in the server's reading, a device slower than the line
    // may still be taking what the server holds (read_gaps.h).
    const Clock::time_point wire_end =
        link_.DataBegan()
            ? std::max({line_.FreeAt(), server_line_.FreeAt(), read_at_ + gaps_.Allowance()}) +
                  LineModel::ClockMargin(line_.total())
            : Clock::now();
    link_.Exchange(
        PortError::Stage::kClose, [] { return false; }, wire_end);
    link_.Close();
  } catch (...) {
    std::rethrow_exception(Failed());
  }
}

}  // namespace serial
