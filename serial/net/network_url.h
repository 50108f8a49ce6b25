// The names of ports on a serial port server: rfc2217://HOST:PORT (Telnet
// with the COM-PORT-OPTION, which sets the line) or socket://HOST:PORT (raw
// TCP, the line as the server has set it).
#pragma once

#include <string>

namespace serial {

struct NetworkAddress {
  bool telnet = false;  // rfc2217:// rather than socket://
  std::string host;     // without the brackets of an IPv6 address
  std::string port;
};

// Whether the name is meant as a network URL (by its scheme, in any case).
bool IsNetworkUrl(const std::string& name);
// The parts of rfc2217://HOST:PORT or socket://HOST:PORT; HOST may be a
// name, an IPv4 address or an IPv6 address in brackets. Throws PortError.
NetworkAddress ParseNetworkUrl(const std::string& url);

}  // namespace serial
