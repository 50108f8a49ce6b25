// --events=json: what the load engine tells, as JSON Lines on standard
// output, one object per event, for scripts, test racks and the windows.
// The fields are listed in the manual page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board_session.h"

namespace loader {

class JsonEvents {
 public:
  // Progress of a board is written at most this often while its records
  // come (each record on a slow line), and at least this often while they
  // do not (a long line, or a port that drains).
  static constexpr double kRecordSeconds = 0.02;
  static constexpr double kQuietSeconds = 0.25;

  explicit JsonEvents(std::optional<std::uint64_t> input_size) : input_size_(input_size) {}

  // The event's line (LF-ended), or "" for a progress event due later.
  // `now`: seconds on a steady clock.
  std::string Line(BoardEventKind kind, std::size_t board, const BoardStatus& status, double now);
  // The last line of the run: the boards' counts and the exit status.
  std::string End(const std::vector<BoardStatus>& boards, int status) const;
  // A station waits for boards matching `pattern`.
  std::string Waiting(const std::string& pattern) const;

 private:
  struct Shown {
    double at = -1;
    std::uint64_t records = 0;
    std::uint64_t wire_bytes = 0;
  };
  std::optional<std::uint64_t> input_size_;
  std::vector<Shown> shown_;
};

}  // namespace loader
