/*
 * Splits a network port name into scheme, host and port, and builds a key under which different
 * names of one server port compare equal. IsNetworkUrl looks at the scheme alone; ParseNetworkUrl
 * relies on that scheme being there and reports a malformed rest as a kOpen PortError.
 * NetworkServerKey chains the parse, an address lookup and ServerKey, which looks nothing up
 * itself.
 */
#include "network_url.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "net_socket.h"
#include "serial_port.h"

namespace serial {

namespace {

// Only `text` is lowered, so `prefix` must already be in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

const char kTelnetScheme[] = "rfc2217://";
const char kRawScheme[] = "socket://";

// fe80::/10: the first group, of up to four hex digits, is FE80 to FEBF.
bool IsLinkLocal(const std::string& host) {
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 4) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(host[i]))) return false;
  // The mask keeps the top ten bits: FEBF gives FE80 and matches, FEC0 stays FEC0 and does not.
  // The checks above leave one to four hex digits, so stoul cannot throw.
  return (std::stoul(host.substr(0, colon), nullptr, 16) & 0xFFC0) == 0xFE80;
}

}  // namespace

bool IsNetworkUrl(const std::string& name) {
  return StartsWithNoCase(name, kTelnetScheme) || StartsWithNoCase(name, kRawScheme);
}

NetworkAddress ParseNetworkUrl(const std::string& url) {
  NetworkAddress address;
  address.telnet = StartsWithNoCase(url, kTelnetScheme);
  const std::string rest = url.substr(address.telnet ? sizeof kTelnetScheme - 1 : sizeof kRawScheme - 1);
  const std::string form = address.telnet ? "rfc2217://HOST:PORT" : "socket://HOST:PORT";
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      throw PortError(PortError::Stage::kOpen, url, "expected " + form + " (an IPv6 address in brackets)");
    address.host = rest.substr(1, close - 1);
    colon = close + 1;
    // Without its interface the system refuses such an address with a bare
    // "invalid argument".
    if (IsLinkLocal(address.host) && address.host.find('%') == std::string::npos)
      throw PortError(PortError::Stage::kOpen, url,
                      "a link-local IPv6 address needs its interface after %, as in [" + address.host +
                          "%eth0] (on Windows its number, [" + address.host + "%12])");
  } else {
    colon = rest.rfind(':');
    if (colon != std::string::npos) address.host = rest.substr(0, colon);
    // The split is at the last colon, so an unbracketed fe80::1:4000 leaves fe80::1 as host, and
    // the colon still in it gives it away.
    if (address.host.find(':') != std::string::npos)
      throw PortError(PortError::Stage::kOpen, url, "expected " + form + " (an IPv6 address in brackets)");
  }
  // Has to precede the cut below: npos + 1 wraps to 0, which would take the whole rest as the
  // port.
  if (colon == std::string::npos || address.host.empty())
    throw PortError(PortError::Stage::kOpen, url, "expected " + form);
  address.port = rest.substr(colon + 1);
  // At most five digits, so stoul cannot overflow.
  const bool digits =
      !address.port.empty() && address.port.size() <= 5 &&
      std::all_of(address.port.begin(), address.port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoul(address.port) == 0 || std::stoul(address.port) > 65535)
    throw PortError(PortError::Stage::kOpen, url, "expected " + form + " with a port number 1-65535");
  return address;
}

std::string ServerKey(const NetworkAddress& address, const std::vector<std::string>& addresses) {
  std::set<std::string> seen;
  for (std::string a : addresses) {
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a = a.substr(7);
    if (a.rfind("127.", 0) == 0 || a == "::1") a = "loopback";
    // The set sorts and drops duplicates, so the order of the lookup's results does not change the
    // key.
    seen.insert(a);
  }
  std::string host;
  for (const std::string& a : seen) host += (host.empty() ? "" : ",") + a;
  if (host.empty())
    for (char c : address.host) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Through a number, so that ports 04000 and 4000 give one key, such as "server:loopback port
  // 4000".
  return "server:" + host + " port " + std::to_string(std::stoul(address.port));
}

std::string NetworkServerKey(const std::string& url) {
  NetworkAddress address;
  try {
    address = ParseNetworkUrl(url);
  } catch (const PortError&) {
    // The different prefix keeps this from equalling a key made by ServerKey.
    return "url:" + url;
  }
  return ServerKey(address, Socket::Addresses(address.host, 2000));
}

}  // namespace serial
