#include "server_words.h"

#include <algorithm>
#include <chrono>

#include "telnet_session.h"

namespace serial {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// A raw server that refuses a second client says so and closes at once; the
// loader gives it this long before it sends.
constexpr milliseconds kRefusalWindow{300};
// How long a Telnet server may take to greet, and the quiet that ends its greeting.
constexpr milliseconds kGreetingWait{300};
constexpr milliseconds kGreetingQuiet{50};
// The most the greeting is listened to, however the server goes on: one that
// never goes quiet (a byte every few ms, a stream of NOPs) is then given the
// options, and answers them or is refused for not answering.
constexpr milliseconds kGreetingLimit{1000};
}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (!(blank && (line.empty() || line.back() == ' '))) line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.size() > 80 ? line.substr(0, 80) + "..." : line;
}

bool SpeaksTelnet(const std::string& said) {
  return said.size() >= 2 && static_cast<unsigned char>(said[0]) == telnet::kIac &&
         static_cast<unsigned char>(said[1]) >= telnet::kSb && static_cast<unsigned char>(said[1]) <= telnet::kDont;
}

void HearGreeting(ServerLink& link, const std::string& url, bool telnet) {
  if (!telnet) {
    link.Exchange(
        PortError::Stage::kOpen, [] { return false; }, Clock::now() + kRefusalWindow);
    // A Telnet server greets with its options; sent raw, the load's 0xFF pad
    // bytes would be read in pairs as one escaped byte.
    if (SpeaksTelnet(link.raw_text()))
      throw PortError(PortError::Stage::kOpen, url,
                      "the server speaks Telnet (it greeted with Telnet commands): reach it as rfc2217://" +
                          url.substr(url.find("//") + 2));
    return;
  }
  // A server that greets first, as ser2net does, says so first too when the
  // port is taken, and closes; anything sent to it before that close turns
  // the close into a reset, which loses its words. So it speaks first: until
  // it has been quiet a moment, or a moment passed without a word.
  link.HoldSending(true);
  const Clock::time_point limit = Clock::now() + kGreetingLimit;
  link.Exchange(
      PortError::Stage::kOpen, [&] { return link.received() > 0; }, Clock::now() + kGreetingWait);
  for (std::uint64_t heard = 0; heard != link.received() && Clock::now() < limit;) {
    heard = link.received();
    link.Exchange(
        PortError::Stage::kOpen, [] { return false; }, std::min(limit, Clock::now() + kGreetingQuiet));
  }
  link.HoldSending(false);
}

}  // namespace serial
