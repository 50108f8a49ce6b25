// Where the boards' numbers come from (a counter, or a list file) and the
// state file that holds the next one, so that no number is given twice: a
// number is the board's only once the state file that no longer offers it
// is on the disk; a crash at any moment before leaves the number to the
// next board, at any moment after, spent. Loaders that share a state file
// take turns by a lock beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_session.h"
#include "exit_status.h"
#include "serial_field.h"

namespace loader {

// Its status: kExitSerialRefused, kExitSerialState or kExitSerialsRanOut. A
// board's reservation that fails refuses that board before its first byte.
class SerialError : public BoardRefused {
 public:
  using BoardRefused::BoardRefused;
};

// The file operations the state needs, one step at a time, so that a test
// can end the process (or the power) between any two of them.
class StateFiles {
 public:
  class Lock {
   public:
    virtual ~Lock() = default;
  };
  virtual ~StateFiles() = default;
  // The file's bytes, or nullopt when there is no such file. Throws SerialError.
  virtual std::optional<std::string> Read(const std::string& path) = 0;
  // Creates (or empties) `path` and writes all of `bytes`. Throws SerialError.
  virtual void Write(const std::string& path, const std::string& bytes) = 0;
  // The file's bytes on the disk. Throws SerialError.
  virtual void Sync(const std::string& path) = 0;
  // Puts `from` in the place of `to` at once. Throws SerialError.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // The folder that holds `path`, its names on the disk. Throws SerialError.
  virtual void SyncFolder(const std::string& path) = 0;
  // The lock named `path` (a file made for it), or nullptr while another
  // holds it. Throws SerialError when it cannot be made.
  virtual std::unique_ptr<Lock> TryLock(const std::string& path) = 0;
};

// This system's files (serial_files_posix.cpp, serial_files_win32.cpp).
std::unique_ptr<StateFiles> SystemStateFiles();

struct SerialSource {
  SerialField field;
  bool list = false;  // from the list's values, else a counter
  std::uint64_t start = 1;  // a counter's first number
  std::uint64_t step = 1;   // and how far each board's is from the one before
  std::string list_path;    // a list's file, for the messages
  std::vector<SerialValue> values;  // a list's values, in order
  // Station `offset` of `stride` that share a range or a list: it takes the
  // numbers offset, offset + stride, ... of the sequence.
  std::uint64_t stride = 1;
  std::uint64_t offset = 0;
  std::string state_path;
};

// Reads a list file (one value a line, serial_field.h), every line checked.
// Throws SerialError (kExitSerialRefused).
std::vector<SerialValue> ReadSerialList(const std::string& path, const SerialField& field);

class SerialNumbers {
 public:
  // How long a reservation waits for another loader's turn with the state
  // file: each turn takes a few writes, so a lock held longer is stuck.
  static constexpr int kLockWaitMs = 5000;

  SerialNumbers(SerialSource source, StateFiles& files, int lock_wait_ms = kLockWaitMs);

  // Before any port is touched: the state file is read (or made), its next
  // number checked and the file written again, so that a file that is not
  // the loader's, one that cannot be written, a full disk, a lock that is
  // not let go and a sequence that has run out are found now. Throws
  // SerialError.
  void Open();
  // The next board's number, reserved: the state file holds the one after
  // it, on the disk, when it returns. Throws SerialError (the sequence has
  // run out: kExitSerialsRanOut). May be called from several threads.
  SerialValue Reserve();
  // The next `count` numbers, without reserving any (fewer when the
  // sequence runs out first); without a state file, the first ones.
  // Throws SerialError.
  std::vector<SerialValue> Peek(std::size_t count);
  // A Reserve() found the sequence run out.
  bool ran_out() const;

 private:
  // The next position (a counter's number, or a list's line from 1) that
  // the state file holds, or the first of this station's.
  std::uint64_t ReadNext();
  // The value at a position, or nullopt past the sequence's end.
  std::optional<SerialValue> ValueAt(std::uint64_t position) const;
  std::optional<std::uint64_t> After(std::uint64_t position) const;
  std::uint64_t First() const;
  void WriteNext(std::uint64_t next);
  std::unique_ptr<StateFiles::Lock> TakeLock();
  [[noreturn]] void RanOut(std::uint64_t position);

  const SerialSource source_;
  StateFiles& files_;
  const int lock_wait_ms_;
  mutable std::mutex mutex_;
  bool ran_out_ = false;
};

}  // namespace loader
