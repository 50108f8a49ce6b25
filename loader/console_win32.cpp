/*
 * Connects the loader's streams and command line to Win32. Data goes straight through ReadFile and
 * WriteFile on a standard handle looked up at each call, and a failure other than the end of the
 * input becomes an IoError with the system's description. Writing to standard error ignores
 * failure, as it is itself the way of reporting one.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "command_line.h"
#include "console.h"
#include "win32_error.h"

using serial::DescribeWindowsError;

namespace loader {

void PrepareProcess() {
  // No CR LF or Ctrl+Z translation anywhere: the lines are bytes.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> ProgramArguments(int, char**) {
  return SplitCommandLine(GetCommandLineA());
}

std::size_t StandardInput::Read(unsigned char* buffer, std::size_t capacity) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // DWORD has 32 bits, so a larger 64-bit capacity is capped at 256 MB before the cast; returning
  // less than asked is allowed.
  DWORD chunk = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (ReadFile(in, buffer, chunk, &got, nullptr)) return got;
  DWORD err = GetLastError();
  // The writer of a pipe closing its end is the end of the input.
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
  throw IoError(IoError::kReadError, "cannot read standard input: " + DescribeWindowsError(err));
}

std::optional<std::uint64_t> StandardInput::KnownSize() const {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size{}, at{}, zero{};
  // The read position is taken off the size: a 1000-byte file already read up to 200 gives 800.
  if (GetFileType(in) != FILE_TYPE_DISK || !GetFileSizeEx(in, &size) ||
      !SetFilePointerEx(in, zero, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart)
    return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
}

void StandardOutput::Write(const char* bytes, std::size_t count) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (count > 0) {
    DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    // A write that takes no bytes counts as a failure, since the loop would otherwise never end.
    if (!WriteFile(out, bytes, chunk, &written, nullptr) || written == 0)
      throw IoError(IoError::kWriteError,
                    "cannot write standard output: " + DescribeWindowsError(GetLastError()));
    bytes += written;
    count -= written;
  }
}

bool StandardOutputIsConsole() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void WriteStandardError(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace loader
