// The line settings asked of an RFC 2217 server, and what its answers say:
// exactly those of a local port, 19200 baud, 8 data bits, no parity, 1 stop
// bit; flow control and the modem lines stay as the server has them.
#pragma once

#include <string>

#include "telnet_session.h"

namespace serial::line_settings {

// The settings' commands, in the order of the requests and of the answers.
inline constexpr unsigned char kCommands[4] = {telnet::kSetBaudRate, telnet::kSetDataSize, telnet::kSetParity,
                                               telnet::kSetStopSize};

// The four requests, in kCommands' order.
std::string Requests();

// A server that cannot set a value answers with the one in force: what
// differs from the settings asked for, in words ("9600 baud, 7 data bits"),
// or "" when every answer is the setting asked for.
std::string Differences(const std::string (&answers)[4]);

}  // namespace serial::line_settings
