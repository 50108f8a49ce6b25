#include <windows.h>

#include "serial_numbers.h"
#include "win32_error.h"

namespace loader {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error = GetLastError()) {
  const std::string reason =
      error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? "the disk is full" : serial::DescribeWindowsError(error);
  throw SerialError(kExitSerialState, "cannot " + what + " the serial state file " + path + ": " + reason);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

class FileLock : public StateFiles::Lock {
 public:
  explicit FileLock(HANDLE h) : h_(h) {}
  ~FileLock() override {
    OVERLAPPED at = {};
    UnlockFileEx(h_, 0, 1, 0, &at);
    CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WindowsStateFiles : public StateFiles {
 public:
  std::optional<std::string> Read(const std::string& path) override {
    Handle h(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
      Fail("read", path, error);
    }
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      bytes.append(buffer, n);
      if (bytes.size() > 65536) break;
    }
    return bytes;
  }

  void Write(const std::string& path, const std::string& bytes) override {
    Handle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) Fail("write", path);
    DWORD written = 0;
    if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) Fail("write", path);
    if (written != bytes.size()) Fail("write", path, ERROR_DISK_FULL);
  }

  void Sync(const std::string& path) override {
    Handle h(CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE || !FlushFileBuffers(h.get())) Fail("write", path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    // Write-through: the rename is on the disk when it returns.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      Fail("replace", to);
  }

  void SyncFolder(const std::string&) override {}  // the rename was written through

  std::unique_ptr<Lock> TryLock(const std::string& path) override {
    Handle h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) Fail("make the lock of", path);
    OVERLAPPED at = {};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
      Fail("lock", path, error);
    }
    return std::make_unique<FileLock>(h.release());
  }
};

}  // namespace

std::unique_ptr<StateFiles> SystemStateFiles() {
  return std::make_unique<WindowsStateFiles>();
}

}  // namespace loader
