#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace loader {

std::string FormatBytes(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

std::string FormatDuration(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

ProgressDisplay::ProgressDisplay(std::optional<std::uint64_t> input_size, bool console, std::string line_end,
                                 std::size_t columns)
    : size_(input_size), console_(console), line_end_(std::move(line_end)), columns_(columns) {}

void ProgressDisplay::Record(const SentSoFar& sent, double seconds) {
  // What a port takes before it is found sending at the line's pace went
  // into its buffers, not onto the line, and some buffers fill a moment
  // after the first has: the rate is counted from a while after that on.
  if (sent.line_paced && !paced_) {
    paced_ = true;
    settled_at_ = seconds + kSettleSeconds;
  }
  if (paced_ && seconds < settled_at_) samples_.clear();
  latest_ = {seconds, sent.input_bytes, sent.wire_bytes};
  if (samples_.empty() || seconds - samples_.back().seconds >= 0.05) samples_.push_back(latest_);
  while (samples_.size() > 1 && seconds - samples_[1].seconds >= kRateWindow) samples_.pop_front();
}

std::string ProgressDisplay::Line(const SentSoFar& sent, double seconds, bool finished) const {
  std::string line;
  // A file that grew while it was read ends with what was read of it.
  const std::uint64_t input = finished && size_ ? std::max(*size_, sent.input_bytes) : sent.input_bytes;
  if (size_) {
    const std::uint64_t size = std::max(*size_, input);
    const std::uint64_t percent = size == 0 || finished ? 100 : std::min<std::uint64_t>(100, input * 100 / size);
    char text[8];
    std::snprintf(text, sizeof text, "%3u%%", static_cast<unsigned>(percent));
    line = std::string(text) + "  " + FormatBytes(input) + " of " + FormatBytes(size);
  } else {
    line = FormatBytes(input);
  }
  // The rate needs a stretch of time to mean anything; the time left comes
  // from the input's own rate over the same stretch.
  if (!samples_.empty()) {
    const Sample& first = samples_.front();
    const Sample& last = latest_;
    const double span = last.seconds - first.seconds;
    if (span >= 0.2 || (finished && span > 0)) {
      const double wire_rate = static_cast<double>(last.wire - first.wire) / span;
      const double input_rate = static_cast<double>(last.input - first.input) / span;
      line += "  " + FormatBytes(static_cast<std::uint64_t>(wire_rate)) + "/s";
      if (size_ && !finished && input_rate > 0 && *size_ > input)
        line += "  " + FormatDuration(static_cast<double>(*size_ - input) / input_rate) + " left";
    }
  }
  if (finished) line += "  in " + FormatDuration(seconds);
  return line;
}

std::string ProgressDisplay::Redraw(const std::string& full_line) {
  // A line as wide as the console would wrap onto a new row at each redraw.
  const std::string line =
      columns_ > 1 && full_line.size() >= columns_ ? full_line.substr(0, columns_ - 1) : full_line;
  // Blanks cover what a longer line before left on the console.
  std::string text = "\r" + line;
  if (line.size() < drawn_length_) text += std::string(drawn_length_ - line.size(), ' ');
  drawn_length_ = line.size();
  return text;
}

std::string ProgressDisplay::Update(const SentSoFar& sent, double seconds) {
  Record(sent, seconds);
  if (console_) {
    if (last_draw_ >= 0 && seconds - last_draw_ < 1 / kRedrawsPerSecond) return "";
    last_draw_ = seconds;
    return Redraw(Line(sent, seconds, false));
  }
  if (size_) {
    const int tenths =
        *size_ == 0 ? 10 : static_cast<int>(std::min<std::uint64_t>(10, sent.input_bytes * 10 / *size_));
    if (tenths <= tenths_logged_ || tenths == 10) return "";  // the last one comes with Finish
    tenths_logged_ = tenths;
  } else {
    if (seconds - std::max(0.0, last_draw_) < kLogSeconds) return "";
    last_draw_ = seconds;
  }
  return Line(sent, seconds, false) + line_end_;
}

std::string ProgressDisplay::Finish(const SentSoFar& sent, double seconds) {
  Record(sent, seconds);
  const std::string line = Line(sent, seconds, true);
  return (console_ ? Redraw(line) : line) + line_end_;
}

}  // namespace loader
