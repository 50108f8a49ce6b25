#include "server_link.h"

#include <algorithm>

#include "server_words.h"

namespace serial {

using std::chrono::milliseconds;

ServerLink::ServerLink(std::string url, bool telnet, Socket socket)
    : url_(std::move(url)), telnet_(telnet), socket_(std::move(socket)), session_(true), sent_(telnet) {
  sent_.KeepPieces(socket_.Unacknowledged().has_value());
}

void ServerLink::QueueData(const void* bytes, std::size_t count) {
  data_began_ = true;
  if (pending_.empty()) last_progress_ = Clock::now();
  if (telnet_)
    telnet::AppendEscaped(pending_, bytes, count);
  else
    pending_.append(static_cast<const char*>(bytes), count);
}

bool ServerLink::AllAcknowledged() {
  const std::optional<std::size_t> unacknowledged = socket_.Unacknowledged();
  return (!unacknowledged || *unacknowledged == 0) && UnreadByServer() == 0;
}

std::uint64_t ServerLink::UnreadByServer() {
  const std::optional<std::uint32_t> window = socket_.PeerWindow();
  if (!window) return 0;
  widest_window_ = std::max(widest_window_, *window);
  // A receiver rounds its window to its scale: a shrink under a quarter of
  // the widest shows nothing for sure. One that it reopened by reading but
  // did not announce (Linux announces only a window that can double) is
  // told by its answer to the connection's keep-alive probes.
  const std::uint32_t shrunk = widest_window_ - *window;
  return shrunk >= widest_window_ / 4 ? shrunk : 0;
}

void ServerLink::Poll(PortError::Stage stage) {
  int turns = 0;
  Exchange(stage, [&] { return ++turns > 1; }, Clock::now() + milliseconds(1));
}

void ServerLink::Close() {
  socket_.ShutdownSending();
  // Everything has been delivered by now: what the server still says is
  // read for a moment, so that an orderly close is not turned into a reset,
  // but a server that closes late is not waited for.
  const Clock::time_point give_up = Clock::now() + milliseconds(100);
  char buffer[4096];
  bool closed = false;
  try {
    while (!closed && Clock::now() < give_up)
      if (socket_.Wait(false, 20).readable) socket_.ReceiveSome(buffer, sizeof buffer, &closed);
  } catch (const SocketError&) {
    // Everything was delivered; how the server ends the connection is its own affair.
  }
  socket_.Close();
}

bool ServerLink::Exchange(PortError::Stage stage, const std::function<bool()>& done,
                           Clock::time_point deadline, std::optional<Clock::duration> stall) {
  char buffer[4096];
  auto may_reply = [&] {
    return !replies_.empty() && !hold_sending_ && (replies_started_ || sent_.BetweenUnits());
  };
  // A unit begun before a suspend is finished, byte by byte, so that the
  // replies can follow it.
  auto finishing_unit = [&] {
    return !pending_.empty() && session_.Suspended() && !hold_sending_ && !replies_started_ &&
           !sent_.BetweenUnits();
  };
  auto may_send = [&] {
    return may_reply() || finishing_unit() ||
           (!pending_.empty() && !session_.Suspended() && !hold_sending_ && !replies_started_);
  };
  try {
    for (;;) {
      if (stop && stop()) throw PortError(stage, url_, "stopped");
      if (may_reply()) {
        const std::size_t sent = socket_.SendSome(replies_.data(), replies_.size());
        replies_.erase(0, sent);
        replies_started_ = !replies_.empty() && (replies_started_ || sent > 0);
        sent_.Replies(sent);
      } else if (may_send()) {
        const std::size_t sent = socket_.SendSome(pending_.data(), finishing_unit() ? 1 : pending_.size());
        const std::uint64_t data_before = sent_.data();
        sent_.Units(pending_.data(), sent);
        pending_.erase(0, sent);
        if (!socket_.Unacknowledged()) Took(sent_.data() - data_before);
        if (sent > 0) last_progress_ = Clock::now();
        if (sent > 0 && stall) deadline = std::max(deadline, Clock::now() + *stall);
      }
      // The server's progress: what its system acknowledged. A slow server
      // that still takes bytes is waited for; one that takes none stalls.
      if (const std::optional<std::size_t> unacknowledged = socket_.Unacknowledged()) {
        // Acknowledged but shown unread is not taken.
        const std::uint64_t held = std::min<std::uint64_t>(*unacknowledged + UnreadByServer(), sent_.bytes());
        const std::uint64_t acknowledged = sent_.DataWithin(sent_.bytes() - held);
        if (acknowledged > acknowledged_data_) {
          Took(acknowledged - acknowledged_data_);
          acknowledged_data_ = acknowledged;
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
        // Replies the server does not read stay with the session, which
        // refuses a server that piles them up.
        if (replies_.size() < telnet::Session::kOutputCap) replies_ += session_.TakeOutput();
      } else if (!data_began_) {
        raw_text_.append(buffer, n);
        if (raw_text_.size() > 400) raw_text_.erase(0, raw_text_.size() - 200);
      }
    }
  } catch (const SocketError& error) {
    throw Ended(stage, error.what());
  }
}

void SentStream::Units(const char* bytes, std::size_t count) {
  if (!telnet_) return Piece(count, count);
  std::uint64_t data = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::kUnit:
        if (b == telnet::kIac)
          state_ = State::kIac;
        else
          ++data;
        break;
      case State::kIac:
        if (b == telnet::kIac) ++data;  // an escaped 0xFF
        state_ = b == telnet::kSb                            ? State::kSub
                 : b >= telnet::kWill && b <= telnet::kDont ? State::kVerb
                                                            : State::kUnit;
        break;
      case State::kVerb: state_ = State::kUnit; break;
      case State::kSub: if (b == telnet::kIac) state_ = State::kSubIac; break;
      case State::kSubIac: state_ = b == telnet::kSe ? State::kUnit : State::kSub; break;
    }
  }
  Piece(count, data);
}

void SentStream::Piece(std::uint64_t count, std::uint64_t data) {
  if (count == 0) return;
  bytes_ += count;
  data_ += data;
  if (!keep_pieces_) return;
  // Runs of replies or requests add nothing for the line: one sending holds them.
  if (data == 0 && !sendings_.empty() && sendings_.back().data == 0)
    sendings_.back().end = bytes_;
  else
    sendings_.push_back({bytes_ - count, bytes_, data_, data});
}

std::uint64_t SentStream::DataWithin(std::uint64_t acknowledged) {
  while (!sendings_.empty() && sendings_.front().end <= acknowledged) {
    data_acknowledged_ = sendings_.front().data_end;
    sendings_.pop_front();
  }
  if (sendings_.empty()) return data_acknowledged_;
  const Sending& part = sendings_.front();
  const std::uint64_t in = acknowledged > part.begin ? acknowledged - part.begin : 0;
  const std::uint64_t other = part.end - part.begin - part.data;
  return part.data_end - part.data + (in > other ? in - other : 0);
}

PortError ServerLink::Ended(PortError::Stage stage, const std::string& reason) const {
  // Before any data the server's own words say why (a port in use), and
  // nothing of the load is lost; later they would be the board's output.
  if (data_began_) return PortError(stage, url_, reason);
  const std::string said = OneLine(telnet_ ? session_.Text() : raw_text_);
  return PortError(PortError::Stage::kOpen, url_,
                   said.empty() ? reason : "the server ended the connection, saying \"" + said + "\"");
}

}  // namespace serial
