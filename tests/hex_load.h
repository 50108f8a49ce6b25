// A HEX load of numbered 16-byte records, each record's line different.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

inline std::string MakeLoad(std::size_t records) {
  std::string hex;
  char line[64];
  for (std::size_t i = 0; i < records; ++i) {
    std::snprintf(line, sizeof line, ":10%04zX00000102030405060708090A0B0C0D0E0F%02zX\r\n", i * 16 & 0xFFFF,
                  i & 0xFF);
    hex += line;
  }
  return hex;
}

}  // namespace testing_support
