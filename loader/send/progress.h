// What --progress shows: how far a load has come, from what the port has
// taken, so that on a slow line the rate is the line's own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sent_counter.h"

namespace loader {

// "812 B", "20.1 KB", "3.40 MB" (1 KB = 1024 bytes).
std::string FormatBytes(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

class ProgressDisplay {
 public:
  // On a console the line is redrawn in place at most kRedrawsPerSecond
  // times a second; otherwise a plain line ending in `line_end` is written at
  // each tenth of a known size, or every kLogSeconds when the size is unknown.
  static constexpr double kRedrawsPerSecond = 4;
  static constexpr double kLogSeconds = 10;
  // The rate is taken over this many seconds at most, from this long after
  // the port was first found sending at the line's pace.
  static constexpr double kRateWindow = 5;
  static constexpr double kSettleSeconds = 1;

  // `columns`: the console's width, which a redrawn line stays within so
  // that it never wraps (0: no limit).
  ProgressDisplay(std::optional<std::uint64_t> input_size, bool console, std::string line_end,
                  std::size_t columns = 0);

  // What to write after `sent` at `seconds` since the load began; empty when
  // nothing is due.
  std::string Update(const SentSoFar& sent, double seconds);
  // The last text, once the whole input has gone to the port; it ends its line.
  std::string Finish(const SentSoFar& sent, double seconds);

  // The text of the line for this state, without CR or line end.
  std::string Line(const SentSoFar& sent, double seconds, bool finished) const;

 private:
  struct Sample {
    double seconds;
    std::uint64_t input;
    std::uint64_t wire;
  };
  void Record(const SentSoFar& sent, double seconds);
  std::string Redraw(const std::string& full_line);

  std::optional<std::uint64_t> size_;
  bool console_;
  std::string line_end_;
  std::size_t columns_;
  std::deque<Sample> samples_;  // at least 50 ms apart, over the rate's window
  Sample latest_{};
  bool paced_ = false;
  double settled_at_ = 0;
  double last_draw_ = -1;
  std::size_t drawn_length_ = 0;
  int tenths_logged_ = 0;
};

}  // namespace loader
