/*
 * Turns a server's opening bytes into a short line for messages, and recognises a Telnet greeting
 * by its first two bytes.
 */
#include "server_words.h"

#include "telnet_session.h"

namespace serial {

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    // Leading controls vanish and runs shrink to one blank: "\r\nlogin\r\n\tok" becomes "login
    // ok".
    if (!(blank && (line.empty() || line.back() == ' '))) line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.size() > 80 ? line.substr(0, 80) + "..." : line;
}

bool SpeaksTelnet(const std::string& said) {
  return said.size() >= 2 && static_cast<unsigned char>(said[0]) == telnet::kIac &&
         static_cast<unsigned char>(said[1]) >= telnet::kSb && static_cast<unsigned char>(said[1]) <= telnet::kDont;
}

}  // namespace serial
