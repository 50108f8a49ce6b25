/*
 * Finds a pattern's ports through the USB listing or glob(), then drops the system console and
 * sorts, whichever way they came. Nothing is kept between calls.
 */
#include <glob.h>
#include <sys/stat.h>

#include "port_list.h"
#include "port_watch.h"

namespace serial {

namespace {
bool LeadsToCharacterDevice(const std::string& path) {
  struct stat st;
  // stat() follows links, so a by-id link is judged by its target and a dangling one fails.
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
}  // namespace

std::vector<std::string> MatchingPorts(const std::string& pattern, const std::string& root) {
  std::vector<std::string> names;
  if (pattern == kUsbPatternWord) {
    names = port_watch_detail::UsbPorts(root);
  } else {
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i)
        if (LeadsToCharacterDevice(found.gl_pathv[i])) names.push_back(found.gl_pathv[i]);
    globfree(&found);
  }
  // SortByName takes PortInfo records, so the names are wrapped with empty details here and
  // unwrapped after sorting.
  std::vector<PortInfo> sorted;
  // A station never loads the machine's console, whatever its pattern.
  for (const std::string& name : names)
    if (!IsSystemConsole(name, root)) sorted.push_back({name, "", {}});
  port_list_detail::SortByName(sorted);
  names.clear();
  for (const PortInfo& port : sorted) names.push_back(port.name);
  return names;
}

bool PortPresent(const std::string& name) {
  struct stat st;
  return port_watch_detail::IsNetworkName(name) || stat(name.c_str(), &st) == 0;
}

}  // namespace serial
