// What a load of several boards shows: on a console one line per port,
// redrawn in place; elsewhere one plain line per event; at the end a summary,
// one line per board. Text only, from the boards' states, so that it is
// tested apart from the ports and the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"

namespace loader {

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
  std::uint64_t records = 0;      // records the line has sent
  bool line_paced = false;        // the port has been found sending at the line's own pace
  double seconds = 0;             // from the port's opening to now, or to the load's end
  std::string reason;             // kFailed: the message a single load gives, without "hexpour: "
  int status = 0;                 // kFailed: the exit status a single load would end with
  std::exception_ptr failure;     // kFailed: the error itself, for a single load's report
  bool recalled = true;           // stopped or failed mid-way: what the port held was thrown away
  std::string serial;             // --serial: the board's number, as the log names it; "": none
  std::string serial_hex;         // ... and the field's bytes in hex, in address order
};

bool Ended(BoardState state);

// 0 when every board was loaded (or there were none); the one status a
// single load would give when every board failed with it;
// kExitSerialsRanOut when the boards not loaded were refused for want of a
// serial number; else kExitSomeBoardsFailed (some failed, or were stopped).
int BoardsExitStatus(const std::vector<BoardStatus>& boards);

// `text` with its control bytes (and DEL) written as \n, \r, \t, \x1b...:
// a port's name is the user's or the file system's, and a newline or an ESC
// in it must neither split a line nor reach the terminal.
std::string Printable(const std::string& text);

// `name` in at most `width` columns: a longer one keeps its end (where the
// names of adapters differ: "...A50285BI-if00-port0"), behind "...".
std::string CutName(const std::string& name, std::size_t width);

class BoardsView {
 public:
  // `columns`, `rows`: the console's size (0: not known, no limit).
  BoardsView(bool console, std::string line_end, std::size_t columns = 0, std::size_t rows = 0);

  // The console's size as it is now, read before each Update: a console
  // resized between two redraws is drawn to its new size.
  void Resize(std::size_t columns, std::size_t rows);

  // Console: a board that has ended is written once, as a line that stays
  // (it scrolls up like a log); the boards still loading and the ports that
  // settle (`settling`, a station's) are redrawn in place below, in no more
  // lines than the console has rows ("... and N more loading" for the rest).
  // Empty while nothing drawn would change.
  // Elsewhere: a line for each event since the last call (settling, started,
  // done, failed, stopped). Empty when there is nothing new to write.
  std::string Update(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size,
                     const std::vector<std::string>& settling = {});

  // The text that takes the redrawn lines off the console, for something
  // else (a notice on standard error) to be written where they were; the
  // next Update draws them anew below it. Empty elsewhere.
  std::string Clear();

  // Something else was written below the lines: the next Update draws them
  // anew below it, leaving the ones drawn before as they are.
  void StartAfresh() { drawn_.clear(); }

  // A station's first line: what it waits for and how it is stopped.
  std::string Waiting(const std::string& pattern) const;

  // The board's line on the console: port (cut to `port_width`), share sent
  // (or bytes, the size unknown), rate, state; `fit`: cut one column short
  // of the console's width.
  std::string Line(const BoardStatus& board, std::optional<std::uint64_t> input_size, std::size_t port_width,
                   bool fit = true) const;

  // "summary: 3 boards: 2 done, 1 failed" and a line per board: port,
  // bytes, time, result and a failure's reason. On a console, a name too
  // long for its column is written whole on a line of its own, its figures
  // on the next.
  std::string Summary(const std::vector<BoardStatus>& boards) const;

 private:
  std::size_t Gap() const;
  std::string Row(const std::string& port, std::size_t port_width, const std::string& share,
                  const std::string& rate, const std::string& state, bool fit = true) const;
  std::string Redraw(const std::vector<BoardStatus>& boards, std::optional<std::uint64_t> input_size,
                     const std::vector<std::string>& settling);
  std::string Events(const std::vector<BoardStatus>& boards, const std::vector<std::string>& settling);

  bool console_;
  std::string line_end_;
  std::size_t columns_;
  std::size_t rows_;
  // Console: the redrawn lines on it now (as written, for the rows each
  // takes at the console's width), the boards written as lines that stay,
  // and the width of the last redraw.
  std::vector<std::string> drawn_;
  std::vector<bool> kept_;
  std::size_t drawn_columns_ = 0;
  std::size_t longest_name_ = 0;
  // Elsewhere: per board, what its last event line said.
  std::vector<BoardState> reported_;
  std::vector<bool> started_reported_;
  std::vector<std::string> settling_reported_;
};

}  // namespace loader
