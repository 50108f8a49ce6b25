#include <windows.h>

#include "spool.h"
#include "win32_error.h"

namespace loader {

namespace {
std::string TempFolder() {
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string(".\\");
}

[[noreturn]] void Fail(const std::string& what) {
  throw IoError(IoError::kReadError, what + " (keeping a copy of standard input in " + TempFolder() +
                                         "): " + serial::DescribeWindowsError(GetLastError()));
}

HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
}  // namespace

Spool::Spool() {
  char path[MAX_PATH + 1];
  if (!GetTempFileNameA(TempFolder().c_str(), "hxp", 0, path)) Fail("cannot make a temporary file");
  // Deleted by the system when the last handle closes, however the program ends.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    DeleteFileA(path);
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
    if (!WriteFile(AsHandle(handle_), bytes, chunk, &written, nullptr) || written == 0)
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

}  // namespace loader
