#include "telnet_session.h"

#include <string>

namespace serial::telnet {

namespace {

// The server's text is kept only to explain a failure in one line.
constexpr std::size_t kTextKept = 200;

const char* RequiredName(unsigned char option) {
  return option == kBinary ? "binary transmission" : "the COM port option (RFC 2217)";
}

}  // namespace

void AppendEscaped(std::string& out, const void* data, std::size_t count) {
  auto* p = static_cast<const unsigned char*>(data);
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    out += static_cast<char>(p[i]);
    if (p[i] == kIac) out += static_cast<char>(kIac);
  }
}

std::string ComPortRequest(unsigned char command, const std::string& value) {
  std::string out = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                     static_cast<char>(command)};
  AppendEscaped(out, value.data(), value.size());
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
  return out;
}

std::string BaudRateValue(std::uint32_t baud) {
  return {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
          static_cast<char>(baud)};
}

Session::Session(bool com_port) : com_port_(com_port) {
  // Binary both ways so that CR and every other byte pass unchanged; the
  // server need not send go-aheads. Everything else is refused.
  ours_[kBinary] = State::kNo;
  ours_[kSuppressGoAhead] = State::kNo;
  theirs_[kBinary] = State::kNo;
  theirs_[kSuppressGoAhead] = State::kNo;
  if (com_port_) ours_[kComPort] = State::kNo;
}

std::string Session::Start() {
  std::string out;
  for (unsigned char option : {kBinary, kComPort}) {
    auto it = ours_.find(option);
    if (it == ours_.end() || it->second != State::kNo) continue;
    it->second = State::kWantYes;
    out += {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(option)};
  }
  return out;
}

void Session::Receive(const void* data, std::size_t count) {
  auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char c = p[i];
    switch (parse_) {
      case Parse::kData:
        if (c == kIac) {
          parse_ = Parse::kIac;
        } else {
          text_ += static_cast<char>(c);
          if (text_.size() > 2 * kTextKept) text_.erase(0, text_.size() - kTextKept);
        }
        break;
      case Parse::kIac:
        if (c == kIac) {
          text_ += static_cast<char>(c);
          parse_ = Parse::kData;
        } else if (c >= kWill && c <= kDont) {
          verb_ = c;
          parse_ = Parse::kVerb;
        } else if (c == kSb) {
          sub_.clear();
          parse_ = Parse::kSub;
        } else {
          parse_ = Parse::kData;  // NOP, go-ahead and the like carry nothing for us
        }
        break;
      case Parse::kVerb:
        Verb(verb_, c);
        parse_ = Parse::kData;
        break;
      case Parse::kSub:
        if (c == kIac)
          parse_ = Parse::kSubIac;
        else
          AddToSub(c);
        break;
      case Parse::kSubIac:
        if (c == kSe) {
          Subnegotiation();
          parse_ = Parse::kData;
        } else {
          // IAC IAC is a 0xFF of the value; anything else is malformed and
          // taken as a byte too, so that a stray IAC cannot swallow the stream.
          AddToSub(c);
          parse_ = Parse::kSub;
        }
        break;
    }
  }
}

void Session::AddToSub(unsigned char c) {
  if (sub_.size() < kSubnegotiationCap) {
    sub_ += static_cast<char>(c);
  } else if (refusal_.empty()) {
    // The rest is read and dropped: nothing of it is kept.
    refusal_ = "the server sent a Telnet subnegotiation longer than " + std::to_string(kSubnegotiationCap) +
               " bytes (it never ends)";
  }
}

void Session::Reply(unsigned char verb, unsigned char option) {
  if (output_.size() + 3 > kOutputCap) {
    if (refusal_.empty())
      refusal_ = "the server floods the connection with Telnet option requests (more than " +
                 std::to_string(kOutputCap / 1024) + " KB of replies waiting to go out)";
    return;
  }
  output_ += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Answers each request only when it changes an option's state, so that two
// sides that both ask never loop.
void Session::Verb(unsigned char verb, unsigned char option) {
  const bool about_ours = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  auto& table = about_ours ? ours_ : theirs_;
  const unsigned char yes = about_ours ? kWill : kDo;
  const unsigned char no = about_ours ? kWont : kDont;
  auto it = table.find(option);
  if (it == table.end()) {
    if (enable) Reply(no, option);  // not supported: refused, and it stays off
    return;
  }
  State& state = it->second;
  const bool required = about_ours && (option == kBinary || option == kComPort);
  if (enable) {
    if (state == State::kNo) Reply(yes, option);
    state = State::kYes;
  } else {
    if (state == State::kYes) Reply(no, option);
    if (state != State::kNo && required && refusal_.empty())
      refusal_ = std::string("the server refuses ") + RequiredName(option);
    state = State::kNo;
  }
}

namespace {
constexpr std::size_t kKeptAnswers = 16;
}  // namespace

void Session::Subnegotiation() {
  if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kComPort) return;
  const unsigned char code = static_cast<unsigned char>(sub_[1]);
  if (code == kServerOffset + kFlowControlSuspend) {
    suspended_ = true;
  } else if (code == kServerOffset + kFlowControlResume) {
    suspended_ = false;
  } else if (code == kServerOffset + kNotifyLineState || code == kServerOffset + kNotifyModemState) {
    // Notices of the far line's state, sent as it changes: read and dropped,
    // never queued for ever.
  } else if (code > kServerOffset) {
    std::deque<std::string>& queue = answers_[static_cast<unsigned char>(code - kServerOffset)];
    // A server that repeats an answer unasked fills no memory.
    if (queue.size() >= kKeptAnswers) queue.pop_front();
    queue.push_back(sub_.substr(2));
  }
}

std::string Session::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

bool Session::Ready() const {
  if (ours_.at(kBinary) != State::kYes) return false;
  return !com_port_ || ours_.at(kComPort) == State::kYes;
}

std::optional<std::string> Session::TakeAnswer(unsigned char command) {
  auto it = answers_.find(command);
  if (it == answers_.end() || it->second.empty()) return std::nullopt;
  std::string value = std::move(it->second.front());
  it->second.pop_front();
  return value;
}

}  // namespace serial::telnet
