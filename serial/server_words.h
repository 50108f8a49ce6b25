// What a network server says before the data: its words for a message, and
// whether it greets in Telnet.
#pragma once

#include <string>

namespace serial {

// The server's words on one line: controls become blanks, the ends trimmed,
// at most 80 characters.
std::string OneLine(const std::string& text);

// Whether `said` begins with IAC followed by a verb or a subnegotiation.
bool SpeaksTelnet(const std::string& said);

}  // namespace serial
