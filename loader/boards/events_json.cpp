/*
 * Turns board events into JSON Lines text and returns it; the caller does the writing. Line keeps,
 * per board index, the time and counts last written, and uses them to thin out progress events,
 * while opened and ended events always give a line. Because it changes that state, calls from
 * several threads must be serialized, as EventLines does with its mutex.
 */
#include "events_json.h"

#include <cstdio>

#include "board_log.h"

namespace loader {

namespace {
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

const char* EndName(BoardState state) {
  return state == BoardState::kDone ? "done" : state == BoardState::kFailed ? "failed" : "stopped";
}
}  // namespace

std::string JsonEvents::Line(BoardEventKind kind, std::size_t board, const BoardStatus& status, double now) {
  // Boards may join during a run, so the records grow to the highest index seen.
  if (shown_.size() <= board) shown_.resize(board + 1);
  Shown& shown = shown_[board];
  const char* name = "progress";
  if (kind == BoardEventKind::kOpened) {
    name = "opened";
  } else if (kind == BoardEventKind::kEnded) {
    name = EndName(status.state);
  } else {
    const bool moved = status.records != shown.records || status.wire_bytes != shown.wire_bytes;
    if (!moved) return "";
    const bool record_came = status.records != shown.records;
    // A negative time means nothing was written yet, so the first progress goes out at once. After
    // a line at 10.00 s, a new record at 10.01 s is held back, while bytes alone wait until 10.25
    // s.
    if (shown.at >= 0 && now - shown.at < (record_came ? kRecordSeconds : kQuietSeconds)) return "";
  }
  // Reached only when a line is written: a held-back event leaves the old counts, so a later call
  // still sees the change.
  shown.at = now;
  shown.records = status.records;
  shown.wire_bytes = status.wire_bytes;
  std::string line = std::string("{\"event\":\"") + name + "\",\"board\":" + std::to_string(board);
  line += ",\"port\":" + JsonString(status.port);
  if (!status.serial.empty())
    line += ",\"serial\":" + JsonString(status.serial) + ",\"serial_hex\":" + JsonString(status.serial_hex);
  if (kind != BoardEventKind::kOpened) {
    line += ",\"bytes\":" + std::to_string(status.wire_bytes);
    line += ",\"input_bytes\":" + std::to_string(status.input_bytes);
    line += ",\"input_size\":" + (input_size_ ? std::to_string(*input_size_) : std::string("null"));
    line += ",\"records\":" + std::to_string(status.records);
    line += ",\"seconds\":" + Seconds(status.seconds);
  }
  if (kind == BoardEventKind::kEnded) {
    line += ",\"status\":" + std::to_string(status.status);
    line += ",\"reason\":" + (status.reason.empty() ? std::string("null") : JsonString(status.reason));
  }
  return line + "}\n";
}

std::string JsonEvents::End(const std::vector<BoardStatus>& boards, int status) const {
  std::size_t done = 0, failed = 0, stopped = 0;
  // A board still opening or loading counts in "boards" alone.
  for (const BoardStatus& board : boards) {
    if (board.state == BoardState::kDone) ++done;
    else if (board.state == BoardState::kFailed) ++failed;
    else if (board.state == BoardState::kStopped) ++stopped;
  }
  return "{\"event\":\"end\",\"boards\":" + std::to_string(boards.size()) + ",\"done\":" + std::to_string(done) +
         ",\"failed\":" + std::to_string(failed) + ",\"stopped\":" + std::to_string(stopped) +
         ",\"status\":" + std::to_string(status) + "}\n";
}

std::string JsonEvents::Waiting(const std::string& pattern) const {
  return "{\"event\":\"waiting\",\"pattern\":" + JsonString(pattern) + "}\n";
}

}  // namespace loader
