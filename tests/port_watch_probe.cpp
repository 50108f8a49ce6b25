// The Windows build's port listing for a station, driven from the native
// side under Wine: prints the ports matching the first argument, one a line,
// then for each further argument "NAME present" or "NAME absent".
#include <cstdio>

#include "port_watch.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: port_watch_probe PATTERN [PORT...]\n", stderr);
    return 1;
  }
  for (const std::string& port : serial::MatchingPorts(argv[1])) std::printf("%s\n", port.c_str());
  for (int i = 2; i < argc; ++i) std::printf("%s %s\n", argv[i], serial::PortPresent(argv[i]) ? "present" : "absent");
  return 0;
}
