/*
 * Opens, appends to and closes the board log through Win32 calls, with the handle passed around as
 * an integer. Failures to open, write or flush are thrown as BoardLogError with the path in the
 * text.
 */
#include <windows.h>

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
  // The caller now owns the handle and must give it to Close.
  return reinterpret_cast<std::intptr_t>(h);
}

// The line goes out in a single WriteFile, so that it is appended as one piece. A short count is
// an error even though the call succeeded, and the part already written stays in the file.
void AppendWhole(std::intptr_t handle, const std::string& line, const std::string& path) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  DWORD written = 0;
  if (!WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    throw BoardLogError("cannot write the log " + path + ": " + serial::DescribeWindowsError(GetLastError()));
  if (written != line.size())
    throw BoardLogError("cannot write the log " + path + ": only " + std::to_string(written) + " of the line's " +
                        std::to_string(line.size()) + " bytes were written (is the disk full?)");
  // A normal return means the flush has succeeded too, not just the write.
  if (!FlushFileBuffers(h))
    throw BoardLogError("cannot write the log " + path + " to the disk: " +
                        serial::DescribeWindowsError(GetLastError()));
}

void Close(std::intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace board_log_detail
}  // namespace loader
