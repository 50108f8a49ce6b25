#include "port_watch.h"

#include <cctype>

#include "port_list.h"

namespace serial {
namespace port_watch_detail {

namespace {
bool Same(char a, char b, bool fold_case) {
  if (!fold_case) return a == b;
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}
}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name, bool fold_case) {
  // The last * seen and where in the name it was tried: on a mismatch it
  // takes one character more, which keeps the match linear in practice.
  std::size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Same(pattern[p], name[n], fold_case))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> UsbPorts(const std::string& root) {
  std::vector<std::string> names;
  for (const PortInfo& port : ListPorts(root))
    if (!port.usb.vendor_id.empty() || port.description.rfind("USB", 0) == 0) names.push_back(port.name);
  return names;
}

bool IsNetworkName(const std::string& name) {
  for (const char* scheme : {"rfc2217://", "socket://"}) {
    const std::string prefix = scheme;
    if (name.size() >= prefix.size() && WildcardMatch(prefix + "*", name, true)) return true;
  }
  return false;
}

}  // namespace port_watch_detail
}  // namespace serial
