// What a load of several boards shows: on a console one line per port,
// redrawn in place; elsewhere one plain line per event; at the end a summary,
// one line per board. Text only, from the boards' states, so that it is
// tested apart from the ports and the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loader {

// The exit status when some boards of several were loaded and some were not.
constexpr int kExitSomeBoardsFailed = 5;

enum class BoardState {
  kOpening,  // its port is being opened and set
  kLoading,  // records go out
  kDone,
  kFailed,
  kStopped,  // ended on the second interrupt
};

struct BoardStatus {
  std::string port;  // as the user named it
  BoardState state = BoardState::kOpening;
  bool opened = false;            // its port was opened and set: the load started
  std::uint64_t input_bytes = 0;  // of the input, as far as the line has sent
  std::uint64_t wire_bytes = 0;   // bytes the line has sent
  std::uint64_t records = 0;      // records the port took
  double seconds = 0;             // from the port's opening to now, or to the load's end
  std::string reason;             // kFailed: the message a single load gives, without "hexpour: "
  int status = 0;                 // kFailed: the exit status a single load would end with
};

bool Ended(BoardState state);

// 0 when every board was loaded (or there were none); the one status a
// single load would give when every board failed with it; else
// kExitSomeBoardsFailed (some failed, or were stopped).
int BoardsExitStatus(const std::vector<BoardStatus>& boards);

class BoardsView {
 public:
  // `columns`: the console's width, which no redrawn line reaches (0: no limit).
  BoardsView(bool console, std::string line_end, std::size_t columns = 0);

  // Console: the text that redraws every board's line in place (the cursor
  // goes back up over the lines drawn before, a new board adds a line).
  // Elsewhere: a line for each event since the last call (started, done,
  // failed, stopped). Empty when there is nothing new to write.
  std::string Update(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size);

  // The board's line on the console: port, share sent (or bytes, the size
  // unknown), rate, state.
  std::string Line(const BoardStatus& board, std::optional<std::uint64_t> input_size,
                   std::size_t port_width) const;

  // "summary: 3 boards: 2 done, 1 failed" and a line per board: port,
  // bytes, time, result and a failure's reason.
  std::string Summary(const std::vector<BoardStatus>& boards) const;

 private:
  bool console_;
  std::string line_end_;
  std::size_t columns_;
  std::size_t lines_drawn_ = 0;
  std::vector<BoardState> reported_;  // per board: what its last event line said
  std::vector<bool> started_reported_;
};

}  // namespace loader
