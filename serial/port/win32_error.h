// The system's own text for a Windows error code, without its final period
// and line end, so that it fits inside a one-line report.
#pragma once

#include <windows.h>

#include <string>

namespace serial {

inline std::string DescribeWindowsError(DWORD err) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n ? std::string(text, n) : "error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  return reason;
}

}  // namespace serial
