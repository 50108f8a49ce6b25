// What a network server says before the data: its greeting, heard out
// before anything is sent, its words for a message, and whether it greets
// in Telnet.
#pragma once

#include <string>

#include "server_link.h"

namespace serial {

// The server's words on one line: controls become blanks, the ends trimmed,
// at most 80 characters.
std::string OneLine(const std::string& text);

// Whether `said` begins with IAC followed by a verb or a subnegotiation.
bool SpeaksTelnet(const std::string& said);

// Hears what the server says at connection. socket: a server that refuses a
// second client says so and closes (an error naming its words), and one that
// greets in Telnet is refused (`url` names it). rfc2217: waits until the
// server has had its say or a moment passed without a word. Errors are
// PortErrors of the open.
void HearGreeting(ServerLink& link, const std::string& url, bool telnet);

}  // namespace serial
