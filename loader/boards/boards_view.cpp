#include "boards_view.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "progress.h"

namespace loader {

namespace {

const char* StateWord(BoardState state) {
  switch (state) {
    case BoardState::kOpening: return "opening";
    case BoardState::kLoading: return "loading";
    case BoardState::kDone: return "done";
    case BoardState::kFailed: return "failed";
    case BoardState::kStopped: return "stopped";
  }
  return "";
}

const char kSettlingWord[] = "settling";
const char kCutMark[] = "...";

// The widths of a console line's columns after the port, and the room kept
// for the state's word (the longest, "settling"), so that share, rate and
// state fit whatever the port's name.
constexpr std::size_t kGap = 2;
// Below this width a console line's columns are one blank apart, so that a
// name's end still shows beside them.
constexpr std::size_t kNarrowConsole = 50;
constexpr std::size_t kRateWidth = 11;  // "1023.9 KB/s"
constexpr std::size_t kStateRoom = sizeof kSettlingWord - 1;
// The summary's: bytes, " bytes", time, and its longest result word.
constexpr std::size_t kSummaryBytesWidth = 10;
constexpr std::size_t kSummaryTimeWidth = 7;
constexpr std::size_t kSummaryTail = kGap + kSummaryBytesWidth + 6 + kGap + kSummaryTimeWidth + kGap + 7;
// A port column never narrower: the mark and a name's last five characters.
constexpr std::size_t kLeastPortWidth = 8;

// The share's column: "100%", or the bytes sent while the size is unknown.
std::size_t ShareWidth(std::optional<std::uint64_t> input_size) {
  return input_size && *input_size > 0 ? 4 : 9;
}

bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// Columns on the console: a UTF-8 character takes one, whatever its bytes.
std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char byte : text) width += StartsCharacter(static_cast<unsigned char>(byte));
  return width;
}

// The first `width` columns of `text`, never a character cut in two.
std::string FirstColumns(const std::string& text, std::size_t width) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (StartsCharacter(static_cast<unsigned char>(text[i])) && columns++ == width) return text.substr(0, i);
  return text;
}

std::string Padded(const std::string& text, std::size_t width) {
  const std::size_t have = DisplayWidth(text);
  return have >= width ? text : text + std::string(width - have, ' ');
}

std::string RightAligned(const std::string& text, std::size_t width) {
  const std::size_t have = DisplayWidth(text);
  return have >= width ? text : std::string(width - have, ' ') + text;
}

std::string Result(const BoardStatus& board) {
  std::string text = StateWord(board.state);
  if (board.state == BoardState::kFailed) text += ": " + Printable(board.reason);
  return text;
}

// The console's rows a line written before takes at the console's width
// now: one that has become wider than the console wraps (the consoles that
// re-flow their lines on a resize), and the move back up must cover it.
std::size_t RowsTaken(const std::string& line, std::size_t columns) {
  const std::size_t width = DisplayWidth(line);
  return columns == 0 || width <= columns ? 1 : (width + columns - 1) / columns;
}

std::string MoveUp(const std::vector<std::string>& drawn, std::size_t columns) {
  std::size_t rows = 0;
  for (const std::string& line : drawn) rows += RowsTaken(line, columns);
  return rows == 0 ? "" : "\x1b[" + std::to_string(rows) + "A";
}

}  // namespace

bool Ended(BoardState state) {
  return state == BoardState::kDone || state == BoardState::kFailed || state == BoardState::kStopped;
}

int BoardsExitStatus(const std::vector<BoardStatus>& boards) {
  bool all_done = true;
  bool all_failed_alike = !boards.empty();
  bool rest_ran_out = true;  // every board not done found no number left
  for (const BoardStatus& board : boards) {
    all_done = all_done && board.state == BoardState::kDone;
    all_failed_alike = all_failed_alike && board.state == BoardState::kFailed && board.status == boards[0].status;
    rest_ran_out = rest_ran_out && (board.state == BoardState::kDone ||
                                    (board.state == BoardState::kFailed && board.status == kExitSerialsRanOut));
  }
  if (all_done) return 0;
  if (all_failed_alike) return boards[0].status;
  return rest_ran_out ? kExitSerialsRanOut : kExitSomeBoardsFailed;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char byte : text) {
    if (byte >= 0x20 && byte != 0x7F) {
      shown += static_cast<char>(byte);
      continue;
    }
    switch (byte) {
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
      }
    }
  }
  return shown;
}

std::string CutName(const std::string& name, std::size_t width) {
  const std::size_t have = DisplayWidth(name);
  if (have <= width) return name;
  const std::size_t mark = sizeof kCutMark - 1;
  if (width <= mark) return FirstColumns(kCutMark, width);
  // Skip the columns that do not fit, from the front.
  std::size_t skip = have - (width - mark);
  std::size_t at = 0;
  while (at < name.size() && (skip > 0 || !StartsCharacter(static_cast<unsigned char>(name[at])))) {
    if (StartsCharacter(static_cast<unsigned char>(name[at]))) --skip;
    ++at;
  }
  while (at < name.size() && !StartsCharacter(static_cast<unsigned char>(name[at]))) ++at;
  return kCutMark + name.substr(at);
}

BoardsView::BoardsView(bool console, std::string line_end, std::size_t columns, std::size_t rows)
    : console_(console), line_end_(std::move(line_end)), columns_(columns), rows_(rows) {}

void BoardsView::Resize(std::size_t columns, std::size_t rows) {
  columns_ = columns;
  rows_ = rows;
}

std::size_t BoardsView::Gap() const { return columns_ > 0 && columns_ < kNarrowConsole ? 1 : kGap; }

std::string BoardsView::Row(const std::string& port, std::size_t port_width, const std::string& share,
                            const std::string& rate, const std::string& state, bool fit) const {
  const std::string gap(Gap(), ' ');
  std::string line =
      Padded(CutName(port, port_width), port_width) + gap + share + gap + RightAligned(rate, kRateWidth) + gap + state;
  // One column short of the width: a line that fills it wraps on some consoles.
  if (fit && columns_ > 1 && DisplayWidth(line) >= columns_) line = FirstColumns(line, columns_ - 1);
  return line;
}

std::string BoardsView::Line(const BoardStatus& board, std::optional<std::uint64_t> input_size,
                             std::size_t port_width, bool fit) const {
  std::string share;
  if (input_size && *input_size > 0) {
    const std::uint64_t percent = std::min<std::uint64_t>(100, board.input_bytes * 100 / *input_size);
    share = std::to_string(board.state == BoardState::kDone ? 100 : percent) + "%";
  } else {
    share = FormatBytes(board.input_bytes);
  }
  const std::string rate = board.seconds > 0 && board.wire_bytes > 0
                               ? FormatBytes(static_cast<std::uint64_t>(board.wire_bytes / board.seconds)) + "/s"
                               : "";
  return Row(Printable(board.port), port_width, RightAligned(share, ShareWidth(input_size)), rate, Result(board),
             fit);
}

std::string BoardsView::Redraw(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size,
                               const std::vector<std::string>& settling) {
  // The port column is as wide as the longest name seen, so that the lines
  // that stay line up with each other and with the redrawn ones; a console
  // too narrow for it cuts the names, never the share, rate or state.
  for (const BoardStatus& board : boards) longest_name_ = std::max(longest_name_, DisplayWidth(Printable(board.port)));
  for (const std::string& port : settling) longest_name_ = std::max(longest_name_, DisplayWidth(Printable(port)));
  std::size_t port_width = longest_name_;
  const std::size_t tail = 3 * Gap() + ShareWidth(input_size) + kRateWidth + kStateRoom;
  if (columns_ > 0 && port_width + tail + 1 > columns_)
    port_width = std::max(kLeastPortWidth, columns_ > tail + 1 ? columns_ - tail - 1 : 0);

  kept_.resize(boards.size(), false);
  std::vector<std::string> kept_now;
  std::vector<std::string> live;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    if (kept_[i]) continue;
    // A line that stays is never redrawn: it may wrap, and shows a failure's
    // whole reason.
    const bool ended = Ended(boards[i].state);
    const std::string line = Line(boards[i], input_size, port_width, !ended);
    if (ended) {
      kept_[i] = true;
      kept_now.push_back(line);
    } else {
      live.push_back(line);
    }
  }
  for (const std::string& port : settling)
    live.push_back(Row(Printable(port), port_width, std::string(ShareWidth(input_size), ' '), "", kSettlingWord));
  // The redrawn lines and the cursor's line below them stay on the screen:
  // lines that scrolled up could not be redrawn and would pile up.
  const std::size_t room = rows_ >= 2 ? rows_ - 1 : std::numeric_limits<std::size_t>::max();
  if (live.size() > room) {
    const std::size_t shown = room - 1;
    const std::string more = "... and " + std::to_string(live.size() - shown) + " more loading";
    live.resize(shown);
    live.push_back(columns_ > 1 ? FirstColumns(more, columns_ - 1) : more);
  }
  if (kept_now.empty() && live == drawn_ && columns_ == drawn_columns_) return "";

  std::string text = MoveUp(drawn_, columns_);
  for (const std::string& line : kept_now) text += "\r" + line + "\x1b[K" + line_end_;
  for (const std::string& line : live) text += "\r" + line + "\x1b[K" + line_end_;
  // Below: what a taller block, or a wider one wrapped, left.
  text += "\x1b[J";
  drawn_ = live;
  drawn_columns_ = columns_;
  return text;
}

std::string BoardsView::Events(const std::vector<BoardStatus>& boards, const std::vector<std::string>& settling) {
  std::string text;
  for (const std::string& port : settling)
    if (std::find(settling_reported_.begin(), settling_reported_.end(), port) == settling_reported_.end())
      text += Printable(port) + ": " + kSettlingWord + line_end_;
  settling_reported_ = settling;
  reported_.resize(boards.size(), BoardState::kOpening);
  started_reported_.resize(boards.size(), false);
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const BoardStatus& board = boards[i];
    const std::string port = Printable(board.port);
    if (!started_reported_[i] && board.opened) {
      text += port + ": started" + line_end_;
      started_reported_[i] = true;
    }
    if (Ended(board.state) && reported_[i] != board.state) {
      reported_[i] = board.state;
      text += port + ": " + StateWord(board.state);
      if (board.state == BoardState::kDone)
        text += ", " + std::to_string(board.wire_bytes) + " bytes in " + FormatDuration(board.seconds);
      if (board.state == BoardState::kFailed) text += ": " + Printable(board.reason);
      text += line_end_;
    }
  }
  return text;
}

std::string BoardsView::Update(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size,
                               const std::vector<std::string>& settling) {
  return console_ ? Redraw(boards, input_size, settling) : Events(boards, settling);
}

std::string BoardsView::Clear() {
  if (!console_ || drawn_.empty()) return "";
  const std::string text = MoveUp(drawn_, columns_) + "\r\x1b[J";
  drawn_.clear();
  return text;
}

std::string BoardsView::Waiting(const std::string& pattern) const {
  return "waiting for ports matching " + Printable(pattern) + "; Ctrl+C stops" + line_end_;
}

std::string BoardsView::Summary(const std::vector<BoardStatus>& boards) const {
  std::size_t done = 0, failed = 0, stopped = 0;
  for (const BoardStatus& board : boards) {
    done += board.state == BoardState::kDone;
    failed += board.state == BoardState::kFailed;
    stopped += board.state == BoardState::kStopped;
  }
  std::string text = "summary: " + std::to_string(boards.size()) + (boards.size() == 1 ? " board: " : " boards: ") +
                     std::to_string(done) + " done, " + std::to_string(failed) + " failed";
  if (stopped) text += ", " + std::to_string(stopped) + " stopped";
  text += line_end_;
  // As wide as the longest name that fits beside the figures: two columns
  // of indent, one short of the console's width.
  const std::size_t room = columns_ == 0                                       ? std::numeric_limits<std::size_t>::max()
                           : columns_ > 2 + kSummaryTail + 1 + kLeastPortWidth ? columns_ - 2 - kSummaryTail - 1
                                                                               : kLeastPortWidth;
  std::size_t width = 0;
  for (const BoardStatus& board : boards) {
    const std::size_t name = DisplayWidth(Printable(board.port));
    if (name <= room) width = std::max(width, name);
  }
  for (const BoardStatus& board : boards) {
    std::string port = Printable(board.port);
    if (DisplayWidth(port) > width) {
      // Whole, for the user to find the board by; the figures below it.
      text += "  " + port + line_end_;
      port.clear();
    }
    text += "  " + Padded(port, width) + std::string(kGap, ' ') +
            RightAligned(std::to_string(board.wire_bytes), kSummaryBytesWidth) + " bytes" + std::string(kGap, ' ') +
            RightAligned(FormatDuration(board.seconds), kSummaryTimeWidth) + std::string(kGap, ' ') + Result(board) +
            line_end_;
  }
  return text;
}

}  // namespace loader
