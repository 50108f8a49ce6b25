// When the finished records go to the port and the spinner turns: as many
// records at once as the port takes without waiting while it keeps up, one
// record at a time while the line sets the pace, so that each spinner step
// shows as its record goes out. The writer (paced_writer.h) hands the bytes
// over; the counter (sent_counter.h) counts what the port took.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paced_writer.h"
#include "sent_counter.h"
#include "console_output.h"

namespace loader {

// Reads the input again at an offset (as a spool read by several boards
// can): up to `capacity` bytes, 0 only past its end. Throws IoError.
using InputReread = std::function<std::size_t(std::uint64_t offset, unsigned char* buffer, std::size_t capacity)>;

class RecordBatch {
 public:
  // Offers of at most this many bytes: the system calls of a write per line
  // are spared, and no more is handed on than a real port's own buffer holds.
  static constexpr std::size_t kBatchBytes = 4096;
  // Until a port has taken this much without making a write wait, it may be
  // a slow line still filling its buffer: batches stay small, so that when
  // it is full the spinner never stands waiting for a large batch to drain.
  static constexpr std::uint64_t kProvenBytes = 64 * 1024;
  static constexpr std::size_t kSmallBatchBytes = 256;
  // A write to a console costs as much as many records on a port that keeps
  // up: while one does, the records (each step before its record, as
  // always) go out together at most this often, in batches of up to
  // kConsoleBatchBytes.
  static constexpr std::chrono::milliseconds kConsoleInterval{40};
  static constexpr std::size_t kConsoleBatchBytes = 64 * 1024;
  // A line longer than this is held in blocks of this size: growing one
  // string would copy it and, for a moment, hold it twice.
  static constexpr std::size_t kBlockBytes = 1024 * 1024;

  // `on_sent`, when given, hears after each offer what the port has taken.
  RecordBatch(RecordPort& port, ConsoleOutput& console, std::function<void(const SentSoFar&)> on_sent = {},
              std::size_t block_bytes = kBlockBytes);

  // With `reread`, a line longer than a block is not held at all: once it
  // has been read whole, it is read again block by block from the input as
  // it goes out, so that boards that share one copy of the input hold none
  // of a giant line of their own. LineStartsAt() tells where each line
  // begins in the input.
  void RereadFrom(InputReread reread) { reread_ = std::move(reread); }
  void LineStartsAt(std::uint64_t offset) { line_start_ = offset; }
  // Appends to the next record's bytes (the line reader reads into it).
  void AppendLine(std::string_view bytes);
  // Ends the record begun by AppendLine() with `trailer`; `step` is shown on the
  // console right before the record goes out, `input_bytes` is what it took
  // of the input. The batch goes out once it is as large as the port has
  // lately taken at once.
  void FinishRecord(std::string_view trailer, std::string_view step, std::uint64_t input_bytes);
  // Every finished record goes out now: their steps, then their bytes, until
  // the port has taken all of them. Bytes of an unfinished line are dropped.
  // After a console failure nothing more is sent.
  void Send();
  // Counts input bytes that belong to no record of their own (the LF of the
  // last line end, read only once the input is found at its end) with the
  // last record, or with what was sent when that has gone out.
  void CountInput(std::uint64_t input_bytes);
  // Shows `text` on the console at once (the step of a line that failed to read).
  void Show(std::string_view text);

  const SentSoFar& sent() const { return counter_.sent(); }

 private:
  void ShowSteps();
  void Deliver(std::size_t end);
  // What the last run of `end` bytes showed of the port's pace.
  void NotePace(bool paced, std::size_t end);
  void AppendToBlocks(std::string_view bytes);
  void SendLongRecord(std::string_view trailer, std::string_view step, std::uint64_t input_bytes);

  PacedWriter writer_;
  ConsoleOutput& console_;
  SentCounter counter_;
  std::string bytes_;  // the records not yet offered, and the line being read
  const std::size_t block_bytes_;
  std::vector<std::string> blocks_;  // the line being read, once it is long
  // A long record going out: its blocks, then its trailer, offered apart.
  std::vector<std::string> long_record_;
  // The line being read is long (in blocks_, or counted for rereading).
  bool long_line_ = false;
  InputReread reread_;
  std::uint64_t line_start_ = 0;  // where the line being read begins in the input
  std::uint64_t long_length_ = 0;  // a long line's bytes, when it is to be read again
  // A long record going out read again from the input: where, how long, and its trailer.
  struct Reread {
    std::uint64_t start;
    std::uint64_t length;
    std::string trailer;
  };
  std::optional<Reread> reread_record_;
  std::string steps_;
  // The finished records in bytes_ (or the long record): where each ends,
  // on the wire and in the input, and where its step ends in steps_.
  std::vector<RecordEnd> records_;
  std::vector<std::size_t> step_ends_;
  std::uint64_t input_ = 0;  // input bytes of the records in bytes_
  std::size_t group_ = 1;    // records offered together
  std::uint64_t unwaited_ = 0;  // bytes taken since the port last made a write wait
  RecordPort::Clock::time_point last_send_{};
  bool failed_ = false;
};

}  // namespace loader
