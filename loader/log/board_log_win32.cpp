#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "board_log.h"
#include "win32_error.h"

namespace loader {
namespace board_log_detail {

std::intptr_t OpenForAppend(const std::string& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file, as O_APPEND does, whoever else appends. Others may read and
  // append meanwhile.
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw BoardLogError("cannot open the log " + path + ": " + serial::DescribeWindowsError(GetLastError()));
  return reinterpret_cast<std::intptr_t>(h);
}

namespace {

// Held by one loader of this machine at a time while it appends to the log
// at `path`: Wine carries out an append as a write at the end it last saw, so
// two loaders appending at once could write one line over the other (seen:
// 7 of 8 lines). Named for the full path, in any case.
class AppendTurn {
 public:
  explicit AppendTurn(const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string key = n > 0 && n < sizeof full ? std::string(full, n) : path;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    char name[64];
    std::snprintf(name, sizeof name, "Local\\hexpour-log-%016llx",
                  static_cast<unsigned long long>(std::hash<std::string>{}(key)));
    mutex_ = CreateMutexA(nullptr, FALSE, name);
    // Without the mutex the append still goes, as on a system that appends
    // whole; a loader that died holding it leaves it abandoned, and ours.
    if (mutex_ && WaitForSingleObject(mutex_, 30000) == WAIT_TIMEOUT) {
      CloseHandle(mutex_);
      mutex_ = nullptr;
    }
  }
  ~AppendTurn() {
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace

void AppendWhole(std::intptr_t handle, const std::string& line, const std::string& path) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  AppendTurn turn(path);
  DWORD written = 0;
  if (!WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    throw BoardLogError("cannot write the log " + path + ": " + serial::DescribeWindowsError(GetLastError()));
  if (written != line.size()) {
    // The cut line is taken out again (the turn keeps other loaders of this
    // machine from appending meanwhile): the log holds whole lines only.
    bool cut_back = false;
    HANDLE whole = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (whole != INVALID_HANDLE_VALUE) {
      if (GetFileSizeEx(whole, &size) && size.QuadPart >= written) {
        size.QuadPart -= written;
        cut_back = SetFilePointerEx(whole, size, nullptr, FILE_BEGIN) && SetEndOfFile(whole);
      }
      CloseHandle(whole);
    }
    throw BoardLogError("cannot write the log " + path + ": only " + std::to_string(written) + " of the line's " +
                        std::to_string(line.size()) + " bytes could be written (is the disk full?)" +
                        (cut_back ? "; the cut line was taken out again" : "; the log ends in a cut line"));
  }
  if (!FlushFileBuffers(h))
    throw BoardLogError("cannot write the log " + path + " to the disk: " +
                        serial::DescribeWindowsError(GetLastError()));
}

void Close(std::intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace board_log_detail
}  // namespace loader
