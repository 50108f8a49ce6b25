#include <windows.h>

#include <string>

#include "spool.h"
#include "win32_error.h"

namespace loader {

namespace {
// The folder as UTF-16, so that one whose name the ANSI code page cannot
// hold (a user's name, say) still takes the copy.
std::wstring TempFolder() {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  return n > 0 && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring(L".\\");
}

// For the message, which goes out in the console's 8-bit text.
std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                      nullptr);
  return text;
}

[[noreturn]] void Fail(const std::string& what) {
  const DWORD error = GetLastError();
  throw IoError(IoError::kReadError, what + " (keeping a copy of standard input in " + Narrow(TempFolder()) +
                                         "): " + serial::DescribeWindowsError(error));
}

HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
}  // namespace

Spool::Spool() {
  wchar_t path[MAX_PATH + 1];
  if (!GetTempFileNameW(TempFolder().c_str(), L"hxp", 0, path)) Fail("cannot make a temporary file");
  // Deleted by the system when the last handle closes, however the program ends.
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    DeleteFileW(path);
    SetLastError(err);
    Fail("cannot make a temporary file");
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

Spool::~Spool() {
  CloseHandle(AsHandle(handle_));
}

void Spool::Append(const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    // At the end by its offset, not the file pointer, which ReadAt() moves.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size_);
    at.OffsetHigh = static_cast<DWORD>(size_ >> 32);
    if (!WriteFile(AsHandle(handle_), bytes, chunk, &written, &at) || written == 0)
      Fail("cannot write a temporary file");
    bytes += written;
    count -= written;
    size_ += written;
  }
}

void Spool::Rewind() {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN)) Fail("cannot read a temporary file");
  read_ = 0;
}

std::size_t Spool::Read(unsigned char* buffer, std::size_t capacity) {
  DWORD chunk = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &got, nullptr)) Fail("cannot read a temporary file");
  read_ += got;
  return got;
}

std::size_t Spool::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity) {
  DWORD chunk = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  DWORD got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    Fail("cannot read a temporary file");
  }
  return got;
}

}  // namespace loader
