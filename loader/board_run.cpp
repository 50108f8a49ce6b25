#include "board_run.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "board_log.h"
#include "boards_view.h"
#include "standard_streams.h"
#include "multi_load.h"
#include "port_list.h"
#include "port_watch.h"
#include "shared_input.h"
#include "station_state.h"
#include "stop_requests.h"

namespace loader {

namespace {

// How often the console's lines are redrawn, and the events looked for.
constexpr int kConsoleRedrawMs = 250;
constexpr int kEventMs = 100;

BoardLogEntry EntryOf(const BoardStatus& board, const std::string& sha256) {
  BoardLogEntry entry = EntryEndingNow(board.port);
  entry.sha256 = sha256;
  entry.records = board.records;
  entry.bytes = board.wire_bytes;
  entry.seconds = board.seconds;
  entry.result = board.state == BoardState::kDone ? "done" : board.state == BoardState::kFailed ? "failed" : "stopped";
  if (board.state != BoardState::kDone) entry.reason = board.reason;
  return entry;
}

// One device under two names (a by-id and a by-path link to one adapter) is
// one board to a station: the name seen first stands for it while it is
// there, and the others are not loaded (they would find it held).
class OneNameEach {
 public:
  std::vector<std::string> Of(const std::vector<std::string>& present) {
    std::map<std::string, std::vector<std::string>> names;  // by device, in the order seen
    std::vector<std::string> order;
    for (const std::string& port : present) {
      const std::string key = DeviceKey(port);
      if (names[key].empty()) order.push_back(key);
      names[key].push_back(port);
    }
    std::map<std::string, std::string> chosen;
    std::vector<std::string> kept;
    for (const std::string& key : order) {
      const std::vector<std::string>& now = names[key];
      const auto was = chosen_.find(key);
      const bool stays = was != chosen_.end() && std::find(now.begin(), now.end(), was->second) != now.end();
      chosen[key] = stays ? was->second : now.front();
      kept.push_back(chosen[key]);
    }
    chosen_.swap(chosen);
    return kept;
  }

 private:
  std::map<std::string, std::string> chosen_;  // device -> the name that stands for it
};

}  // namespace

bool SeveralBoards(const LoaderOptions& options) {
  return !options.StationPattern.empty() || PortsOfRun(options).size() > 1;
}

int RunBoards(const LoaderOptions& options, LineReader::LineEnds ends, ByteSource& source, ConsoleOutput& console) {
  // As a port named twice: the second name would be opened as a port of its
  // own and found held by this very load.
  if (options.StationPattern.empty()) {
    const std::string twice = SameDeviceTwice(PortsOfRun(options));
    if (!twice.empty()) {
      ReportError(twice + " are one device: name each port once");
      return kExitCommandLine;
    }
  }
  // The log is opened before any port is: a log that cannot take lines
  // loads no board.
  std::unique_ptr<BoardLog> log;
  if (!options.LogPath.empty()) {
    try {
      log = std::make_unique<BoardLog>(options.LogPath);
    } catch (const BoardLogError& error) {
      ReportError(error.what());
      return kExitLogFailed;
    }
  }
  auto input = std::make_shared<SharedInput>(source, source.KnownSize());
  if (log) {
    // With a log the input is read whole first, as for a single load: no
    // port is opened for an input that cannot be read (status 100).
    input->Feed();
    try {
      input->ThrowFailure();
    } catch (const IoError& error) {
      // Each port named failed as a single load's would: a line of its own.
      if (options.StationPattern.empty())
        for (const std::string& port : PortsOfRun(options)) {
          BoardStatus board;
          board.port = port;
          board.state = BoardState::kFailed;
          board.reason = "Runtime error " + std::to_string(error.code()) + ": " + error.what();
          try {
            log->Append(EntryOf(board, ""));
          } catch (const BoardLogError& log_error) {
            ReportError(log_error.what());
          }
        }
      throw;
    }
  }
  CountStopRequests();
  if (console.is_console()) PrepareRedraw();

  // The feeder may still wait on a pipe when the run ends: it holds the
  // input, and the run ends without waiting for it.
  if (!log) std::thread([input] { input->Feed(); }).detach();

  std::atomic<bool> log_failed{false};
  auto on_end = [&](const BoardStatus& board) {
    if (!log) return;
    try {
      log->Append(EntryOf(board, input->Sha256()));
    } catch (const BoardLogError& error) {
      ReportError(error.what());
      log_failed = true;
    }
  };

  const bool station = !options.StationPattern.empty();
  const std::string line_end = console.is_console() ? "\r\n" : NativeLineEnd();
  BoardsView view(console.is_console(), line_end);
  if (station) {
    console.Write(view.Waiting(options.StationPattern));
    console.FlushLine();
  }
  int status = 0;
  {
    MultiLoad loads(options, ends, *input, on_end);
    StationState rules(std::chrono::milliseconds(options.SettleMs));
    OneNameEach names;
    if (!station)
      for (const std::string& port : PortsOfRun(options)) loads.Add(port);

    int requests_seen = 0;
    auto last_look = std::chrono::steady_clock::now() - serial::kPortWatchInterval;
    while (true) {
      const int requests = StopRequests();
      if (requests != requests_seen) {
        if (requests_seen == 0) {
          console.Write(view.Clear());
          console.FlushLine();
          ReportError(std::string("stopping: no new boards are taken; the loads that run finish") +
                      " (Ctrl+C again stops them)");
        }
        requests_seen = requests;
        rules.Stop();
        if (requests >= 2) loads.StopAll();
      }
      for (const std::string& port : loads.TakeEnded()) rules.LoadEnded(port);
      const auto now = std::chrono::steady_clock::now();
      if (station && !rules.Stopped() && now - last_look >= serial::kPortWatchInterval) {
        last_look = now;
        for (const std::string& port : rules.Look(names.Of(serial::MatchingPorts(options.StationPattern)), now))
          loads.Add(port);
      }
      // Read on every redraw: a console resized since is drawn to its new size.
      if (console.is_console()) view.Resize(ConsoleColumns(), ConsoleRows());
      const std::string text = view.Update(loads.Boards(), input->Size(), rules.Settling());
      if (!text.empty()) {
        console.Write(text);
        console.FlushLine();
      }
      // A station goes on until it is stopped; the ports named, until each has ended.
      if (loads.Running() == 0 && (station ? rules.Stopped() : true)) break;
      loads.WaitForEnd(console.is_console() ? kConsoleRedrawMs : kEventMs);
    }
    const std::vector<BoardStatus> boards = loads.Boards();
    if (console.is_console()) view.Resize(ConsoleColumns(), ConsoleRows());
    const std::string last = view.Update(boards, input->Size());
    console.Write(last + view.Summary(boards));
    console.FlushLine();
    // A board that failed says more than the log (whose failure is
    // reported all the same): the log's status only when every board was done.
    status = BoardsExitStatus(boards);
    if (status == 0 && log_failed) status = kExitLogFailed;
  }
  if (!options.SilentMode) {
    console.Write("\x07");
    console.Flush();
  }
  console.Finish();
  // A pipe that has not ended holds the feeder in its read: the process
  // ends here rather than wait for it, with its output written.
  if (!input->Finished()) std::_Exit(status);
  return status;
}

}  // namespace loader
