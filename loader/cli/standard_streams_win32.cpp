#include <windows.h>

#include "command_line.h"
#include "standard_streams.h"
#include "win32_error.h"

using serial::DescribeWindowsError;

namespace loader {

namespace {
// ReadFile and WriteFile take a DWORD count; 256 MiB a call stays well inside.
constexpr DWORD kMaxTransfer = 0x10000000;
}  // namespace

void PrepareProcess() {
  // Nothing to do: all console input and output goes through ReadFile and
  // WriteFile on the standard handles, which never translate CR LF or Ctrl+Z
  // (the C runtime's text mode does, but no stream of it is used), and a
  // closed pipe is an error code here, not a signal.
}

std::vector<std::string> ProgramArguments(int, char**) {
  return SplitCommandLine(GetCommandLineA());
}

StandardInput::StandardInput() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER zero{}, at{};
  if (GetFileType(in) == FILE_TYPE_DISK && SetFilePointerEx(in, zero, &at, FILE_CURRENT))
    start_ = at.QuadPart;
}

std::optional<std::uint64_t> StandardInput::KnownSize() const {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER zero{}, at{}, size{};
  if (start_ < 0 || !SetFilePointerEx(in, zero, &at, FILE_CURRENT) || !GetFileSizeEx(in, &size) ||
      at.QuadPart > size.QuadPart)
    return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
}

std::string StandardInput::Name() const {
  if (start_ < 0) return std::string();
  char path[MAX_PATH * 4];
  DWORD n =
      GetFinalPathNameByHandleA(GetStdHandle(STD_INPUT_HANDLE), path, sizeof path, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof path) return std::string();
  std::string name(path, n);
  if (name.rfind("\\\\?\\UNC\\", 0) == 0)
    name = "\\\\" + name.substr(8);
  else if (name.rfind("\\\\?\\", 0) == 0)
    name.erase(0, 4);
  char cwd[MAX_PATH * 4];
  DWORD m = GetCurrentDirectoryA(sizeof cwd, cwd);
  if (m > 0 && m < sizeof cwd) {
    std::string folder(cwd, m);
    if (folder.back() != '\\') folder += '\\';
    if (name.size() > folder.size() &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.data(), static_cast<int>(folder.size()),
                       folder.data(), static_cast<int>(folder.size())) == CSTR_EQUAL)
      name.erase(0, folder.size());
  }
  return name;
}

std::size_t StandardInput::Read(unsigned char* buffer, std::size_t capacity) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD chunk = capacity > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (ReadFile(in, buffer, chunk, &got, nullptr)) return got;
  DWORD err = GetLastError();
  // The writer of a pipe closing its end is the end of the input.
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
  throw IoError(IoError::kReadError, "cannot read standard input: " + DescribeWindowsError(err));
}

void StandardOutput::Write(const char* bytes, std::size_t count) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (count > 0) {
    DWORD chunk = count > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(out, bytes, chunk, &written, nullptr) || written == 0)
      throw IoError(IoError::kWriteError,
                    "cannot write standard output: " + DescribeWindowsError(GetLastError()));
    bytes += written;
    count -= written;
  }
}

bool StandardOutputIsConsole() {
  // NUL and a serial port are character devices too; only a console has a
  // console mode.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetFileType(out) == FILE_TYPE_CHAR && GetConsoleMode(out, &mode);
}

std::size_t ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::size_t ConsoleRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
}

void WriteStandardError(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

const char* ConsoleLastLineEnd() {
  return "";
}

bool ConsoleMovesCursor() {
  return true;
}

const char* NativeLineEnd() {
  return "\r\n";
}

void EndProcess(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

}  // namespace loader
