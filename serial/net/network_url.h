// The names of ports on a serial port server: rfc2217://HOST:PORT (Telnet
// with the COM-PORT-OPTION, which sets the line) or socket://HOST:PORT (raw
// TCP, the line as the server has set it).
#pragma once

#include <string>
#include <vector>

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

// The server a URL reaches, the same under every name of it: its port and
// the addresses its host stands for (`addresses`, as looked up), every
// loopback address one, an IPv4-mapped IPv6 address as its IPv4 one; where
// nothing was looked up, the host's name in lower case. rfc2217:// and
// socket:// to one port are one server port.
std::string ServerKey(const NetworkAddress& address, const std::vector<std::string>& addresses);
// ServerKey of `url` with its host looked up now (briefly); a URL that does
// not parse is its own key.
std::string NetworkServerKey(const std::string& url);

}  // namespace serial
