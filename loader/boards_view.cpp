/*
 * Turns board statuses into text and an exit status; it returns strings and prints nothing itself.
 * On a console, Update redraws a block of one line per board in place. Elsewhere it adds a line
 * only when a board starts or ends, remembering by index what it has reported, so boards must keep
 * their order between calls. Summary gives the closing totals and a row per board.
 */
#include "boards_view.h"

#include <algorithm>
#include <cstdio>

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
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn of
  // a state left out.
  return "";
}

// Text longer than the width is kept whole, so a long value shifts its row rather than losing
// characters.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::size_t PortWidth(const std::vector<BoardStatus>& boards) {
  std::size_t width = 0;
  for (const BoardStatus& board : boards) width = std::max(width, board.port.size());
  return width;
}

std::string Result(const BoardStatus& board) {
  std::string text = StateWord(board.state);
  if (board.state == BoardState::kFailed) text += ": " + board.reason;
  return text;
}

}  // namespace

bool Ended(BoardState state) {
  return state == BoardState::kDone || state == BoardState::kFailed || state == BoardState::kStopped;
}

// Two boards that both failed with status 3 give 3; statuses 3 and 4, or one failed and one done,
// give kExitSomeBoardsFailed. A stopped board also rules out the shared status. An empty list
// counts as all done and gives 0.
int BoardsExitStatus(const std::vector<BoardStatus>& boards) {
  bool all_done = true;
  bool all_failed_alike = !boards.empty();
  for (const BoardStatus& board : boards) {
    all_done = all_done && board.state == BoardState::kDone;
    all_failed_alike = all_failed_alike && board.state == BoardState::kFailed && board.status == boards[0].status;
  }
  if (all_done) return 0;
  return all_failed_alike ? boards[0].status : kExitSomeBoardsFailed;
}

BoardsView::BoardsView(bool console, std::string line_end, std::size_t columns)
    : console_(console), line_end_(std::move(line_end)), columns_(columns) {}

// Shows progress as a percentage where the input size is known and not zero, else as a byte count.
// With 512 of 2048 bytes read it shows 25%. A done board shows 100% whatever its count, and the
// rate stays blank until both time and bytes are above zero. A width of 0 or 1 column means no
// cutting.
std::string BoardsView::Line(const BoardStatus& board, std::optional<std::uint64_t> input_size,
                             std::size_t port_width) const {
  std::string share;
  if (input_size && *input_size > 0) {
    const std::uint64_t percent = std::min<std::uint64_t>(100, board.input_bytes * 100 / *input_size);
    share = std::to_string(board.state == BoardState::kDone ? 100 : percent) + "%";
  } else {
    share = FormatBytes(board.input_bytes);
  }
  std::string rate = board.seconds > 0 && board.wire_bytes > 0
                         ? FormatBytes(static_cast<std::uint64_t>(board.wire_bytes / board.seconds)) + "/s"
                         : "";
  std::string line = Padded(board.port, port_width) + "  " + RightAligned(share, 8) + "  " +
                     RightAligned(rate, 11) + "  " + Result(board);
  // One column short of the width: a line that fills it wraps on some consoles.
  if (columns_ > 1 && line.size() >= columns_) line.resize(columns_ - 1);
  return line;
}

std::string BoardsView::Update(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size) {
  std::string text;
  if (console_) {
    // Moves the cursor up over the block drawn last time. The first call skips this, since
    // terminals take a count of 0 as 1. Anything else printed between two calls would make the
    // count wrong.
    if (lines_drawn_ > 0) text += "\x1b[" + std::to_string(lines_drawn_) + "A";
    const std::size_t width = PortWidth(boards);
    // The erase to the end of the line clears what a longer earlier text left behind. Each board
    // must fill exactly one screen row for the next move up to land right, which is why Line cuts
    // to the width.
    for (const BoardStatus& board : boards) text += "\r" + Line(board, input_size, width) + "\x1b[K" + line_end_;
    lines_drawn_ = boards.size();
    return text;
  }
  // Boards added since the last call get fresh entries and the earlier ones are kept. kOpening is
  // not an ended state, so a board's first end always differs from it.
  reported_.resize(boards.size(), BoardState::kOpening);
  started_reported_.resize(boards.size(), false);
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const BoardStatus& board = boards[i];
    // Tested before the end, so a board that opened and ended between two calls gets both lines in
    // order. One that failed without opening gets only its failed line.
    if (!started_reported_[i] && board.opened) {
      text += board.port + ": started" + line_end_;
      started_reported_[i] = true;
    }
    if (Ended(board.state) && reported_[i] != board.state) {
      reported_[i] = board.state;
      text += board.port + ": " + StateWord(board.state);
      if (board.state == BoardState::kDone)
        text += ", " + std::to_string(board.wire_bytes) + " bytes in " + FormatDuration(board.seconds);
      if (board.state == BoardState::kFailed) text += ": " + board.reason;
      text += line_end_;
    }
  }
  return text;
}

std::string BoardsView::Summary(const std::vector<BoardStatus>& boards) const {
  std::size_t done = 0, failed = 0, stopped = 0;
  for (const BoardStatus& board : boards) {
    // Each comparison adds 0 or 1. A board still opening or loading counts in the total but in
    // none of the three.
    done += board.state == BoardState::kDone;
    failed += board.state == BoardState::kFailed;
    stopped += board.state == BoardState::kStopped;
  }
  std::string text = "summary: " + std::to_string(boards.size()) + (boards.size() == 1 ? " board: " : " boards: ") +
                     std::to_string(done) + " done, " + std::to_string(failed) + " failed";
  // Stopped boards are named only if there are some: three boards may read "summary: 3 boards: 2
  // done, 1 failed".
  if (stopped) text += ", " + std::to_string(stopped) + " stopped";
  text += line_end_;
  const std::size_t width = PortWidth(boards);
  for (const BoardStatus& board : boards)
    text += "  " + Padded(board.port, width) + "  " + RightAligned(std::to_string(board.wire_bytes), 10) +
            " bytes  " + RightAligned(FormatDuration(board.seconds), 7) + "  " + Result(board) + line_end_;
  return text;
}

}  // namespace loader
