// The ports that match a station's pattern, listed afresh at every look.
//
// A pattern is one of:
//   - the word "usb": every serial port on a USB adapter that the port
//     listing (ListPorts) finds, by the name it lists (on Linux the
//     /dev/serial/by-id link where udev made one);
//   - on POSIX, a glob(3) pattern over paths: /dev/serial/by-id/usb-FTDI_*,
//     /dev/ttyUSB*, or a folder of links that a test fills. A path counts
//     while it leads to a character device: a link whose device went away
//     (an adapter unplugged, a pseudo-terminal closed) is not listed;
//   - on Windows, a pattern over COM names, with * and ? and no case:
//     COM*, COM1?; \\.\ in front is allowed.
// The listing costs a directory read or two, or one look at the system's
// port list: a station looks every kPortWatchInterval.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace serial {

constexpr std::chrono::milliseconds kPortWatchInterval{200};

// The pattern word for every USB serial adapter.
constexpr const char* kUsbPatternWord = "usb";

// The ports present now that match `pattern`, sorted by name. `root`
// prefixes every path that the "usb" word reads (sysfs, /dev), as in
// ListPorts.
std::vector<std::string> MatchingPorts(const std::string& pattern, const std::string& root = "/");

// Whether the port that a single load names is there now: a path that leads
// to something (a file that is no device is there, and is refused as no
// port when opened, as without a wait), a COM name the system knows.
// Network ports (rfc2217://, socket://) always count as there: they are
// tried once.
bool PortPresent(const std::string& name);

// Shared by the platforms.
namespace port_watch_detail {
// `name` matches the wildcard `pattern`: * any run, ? one character, each
// character else itself, case known or not as `fold_case` says.
bool WildcardMatch(const std::string& pattern, const std::string& name, bool fold_case);
// The listed ports on USB adapters.
std::vector<std::string> UsbPorts(const std::string& root);
bool IsNetworkName(const std::string& name);
}  // namespace port_watch_detail

}  // namespace serial
