#include "load_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "boards_view.h"
#include "events_json.h"
#include "multi_load.h"
#include "piped_input.h"
#include "port_list.h"
#include "port_watch.h"
#include "progress.h"
#include "shared_input.h"
#include "standard_streams.h"
#include "station_state.h"
#include "stop_requests.h"

namespace loader {

namespace {

// How often the console's lines are redrawn, and the events looked for.
constexpr int kConsoleRedrawMs = 250;
constexpr int kEventMs = 100;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
      // The name that stood for the device stands for it while any of its
      // names is there: a name gone is not a new board under the other.
      chosen[key] = was != chosen_.end() ? was->second : now.front();
      kept.push_back(chosen[key]);
    }
    chosen_.swap(chosen);
    return kept;
  }

 private:
  std::map<std::string, std::string> chosen_;  // device -> the name that stands for it
};

// The log's part: each board's line as its load ends, on the board's thread.
class LogLines {
 public:
  LogLines(BoardLog* log, std::string sha256) : log_(log), sha256_(std::move(sha256)) {}
  void Ended(const BoardStatus& board, const std::string& sha256) {
    if (!log_) return;
    try {
      log_->Append(EntryOf(board, sha256.empty() ? sha256_ : sha256));
    } catch (const BoardLogError& error) {
      ReportError(error.what());
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }

 private:
  BoardLog* log_;
  const std::string sha256_;
  std::atomic<bool> failed_{false};
};

// --events=json: the lines, from any board's thread, one at a time. Standard
// output that fails (a reader that went away) ends the lines, not the
// loads: each board ends as it would, its log line written, and the run
// ends with the failure (Rethrow).
class EventLines {
 public:
  EventLines(ConsoleOutput& console, std::optional<std::uint64_t> input_size)
      : console_(console), json_(input_size) {}
  void Event(BoardEventKind kind, std::size_t board, const BoardStatus& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked(json_.Line(kind, board, status, SteadySeconds()));
  }
  void Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked(text);
  }
  JsonEvents& json() { return json_; }
  // Throws the failure of standard output, if it failed.
  void Rethrow() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void WriteLocked(const std::string& text) {
    if (text.empty() || failure_) return;
    try {
      console_.Write(text);
      console_.FlushLine();
    } catch (const IoError&) {
      failure_ = std::current_exception();
    }
  }
  ConsoleOutput& console_;
  JsonEvents json_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// A single load: one board's session on this thread, with the spinner (or
// --progress) on the console, "done" and the bell.
int RunSingle(const LoadRun& run) {
  const LoaderOptions& options = *run.options;
  ConsoleOutput& console = *run.console;
  const bool events = options.EventsJson;
  // Standard input is read on a thread of its own, so that a load waiting
  // for a typed line or a pipe can be stopped. That thread holds it too: a
  // load that ends while it still waits on a pipe leaves it to the process's
  // end.
  std::shared_ptr<PipedInput> piped;
  if (!run.whole) piped = std::make_shared<PipedInput>(*run.source);
  ByteSource& source = piped ? static_cast<ByteSource&>(*piped) : *run.source;
  const std::optional<std::uint64_t> input_size = source.KnownSize();
  CountStopRequests();
  if (piped) {
    OnStopRequest([piped] { piped->Abandon(); });
    std::thread([piped] { piped->Feed(); }).detach();
  }
  LineReader reader(source, run.ends);

  std::optional<ProgressDisplay> display;
  if (options.Progress && !events)
    // On a console the line ends in CR LF, which every console shows as a new line.
    display.emplace(input_size, console.is_console(), console.is_console() ? "\r\n" : NativeLineEnd(),
                    console.is_console() ? ConsoleColumns() : 0);
  auto show = [&](const std::string& text) {
    if (text.empty()) return;
    console.Write(text);
    console.FlushLine();
  };
  auto sent = [](const BoardStatus& board) { return SentSoFar{board.input_bytes, board.wire_bytes, board.line_paced}; };
  LogLines log(run.log, run.sha256);
  std::optional<EventLines> event_lines;
  if (events) event_lines.emplace(console, input_size);

  BoardSession session;
  session.port = options.PortName;
  session.options = &options;
  session.input = &reader;
  session.spinner = options.Progress || events ? nullptr : &console;
  session.stop = [] { return StopRequests() > 0; };
  session.open = run.open;
  session.wait.say = ReportError;
  session.events = [&](BoardEventKind kind, const BoardStatus& board) {
    if (kind == BoardEventKind::kEnded) log.Ended(board, "");
    if (event_lines) event_lines->Event(kind, 0, board);
    if (!display) return;
    if (kind == BoardEventKind::kOpened) show(display->Update(SentSoFar{}, 0));
    if (kind == BoardEventKind::kProgress) show(display->Update(sent(board), board.seconds));
  };
  const BoardStatus end = RunBoardSession(session);
  OnStopRequest({});

  int status = 0;
  if (end.state == BoardState::kFailed) status = end.status;
  if (end.state == BoardState::kStopped) status = RequestedExitStatus();
  if (end.state == BoardState::kDone && log.failed()) status = kExitLogFailed;
  if (event_lines) {
    event_lines->Write(event_lines->json().End({end}, status));
    event_lines->Rethrow();
  }
  if (end.state == BoardState::kStopped) {
    console.Flush();
    // A port on a server could not call back what it was given.
    ReportError(end.recalled
                    ? "stopped: the board has " + std::to_string(end.wire_bytes) + " bytes; the rest was not sent"
                    : end.reason + " (" + std::to_string(end.wire_bytes) + " bytes)");
    EndAsRequested();
  }
  if (end.state == BoardState::kFailed) std::rethrow_exception(end.failure);
  if (events) return status;
  if (display) show(display->Finish(sent(end), end.seconds));
  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write("\x07");
    console.Flush();
  }
  if (console.is_console()) {
    console.Write(ConsoleLastLineEnd());
    console.Flush();
  }
  return status;
}

// Several ports, or a station: every board from one copy of the input.
int RunSeveral(const LoadRun& run) {
  const LoaderOptions& options = *run.options;
  ConsoleOutput& console = *run.console;
  const bool events = options.EventsJson;
  auto input = std::make_shared<SharedInput>(*run.source, run.source->KnownSize());
  CountStopRequests();
  // A terminal that cannot move its cursor (TERM=dumb) gets the plain lines.
  const bool redraw = console.is_console() && ConsoleMovesCursor();
  if (redraw && !events) PrepareRedraw();
  // The feeder may still wait on a pipe when the run ends: it holds the
  // input, and the run ends without waiting for it.
  if (run.whole)
    input->Feed();
  else
    std::thread([input] { input->Feed(); }).detach();

  LogLines log(run.log, run.sha256);
  std::optional<EventLines> event_lines;
  if (events) event_lines.emplace(console, input->Size());
  auto on_event = [&](BoardEventKind kind, std::size_t index, const BoardStatus& board) {
    if (kind == BoardEventKind::kEnded) log.Ended(board, input->Sha256());
    if (event_lines) event_lines->Event(kind, index, board);
  };

  const bool station = !options.StationPattern.empty();
  const std::string line_end = console.is_console() ? "\r\n" : NativeLineEnd();
  BoardsView view(redraw, line_end);
  auto write = [&](const std::string& text) {
    if (text.empty() || events) return;
    console.Write(text);
    console.FlushLine();
  };
  if (station) {
    write(view.Waiting(options.StationPattern));
    if (event_lines) event_lines->Write(event_lines->json().Waiting(options.StationPattern));
  }
  int status = 0;
  {
    MultiLoad loads(options, run.ends, *input, on_event, run.open);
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
          write(view.Clear());
          ReportError(std::string("stopping: no new boards are taken; the loads that run finish") +
                      " (Ctrl+C again stops them)");
        }
        requests_seen = requests;
        rules.Stop();
        if (requests >= 2) loads.StopAll();
      }
      for (const BoardStatus& board : loads.TakeEnded()) {
        if (board.state == BoardState::kFailed)
          rules.LoadFailed(board.port);
        else
          rules.LoadEnded(board.port);
      }
      const auto now = std::chrono::steady_clock::now();
      if (station && !rules.Stopped() && now - last_look >= serial::kPortWatchInterval) {
        last_look = now;
        for (const std::string& port : rules.Look(names.Of(serial::MatchingPorts(options.StationPattern)), now))
          loads.Add(port);
      }
      // Read on every redraw: a console resized since is drawn to its new size.
      if (redraw) view.Resize(ConsoleColumns(), ConsoleRows());
      write(view.Update(loads.Boards(), input->Size(), rules.Settling()));
      // A station goes on until it is stopped; the ports named, until each has ended.
      if (loads.Running() == 0 && (station ? rules.Stopped() : true)) break;
      loads.WaitForEnd(redraw ? kConsoleRedrawMs : kEventMs);
    }
    const std::vector<BoardStatus> boards = loads.Boards();
    // A board that failed says more than the log (whose failure is
    // reported all the same): the log's status only when every board was done.
    status = BoardsExitStatus(boards);
    if (status == 0 && log.failed()) status = kExitLogFailed;
    if (event_lines) {
      event_lines->Write(event_lines->json().End(boards, status));
      event_lines->Rethrow();
    } else {
      if (redraw) view.Resize(ConsoleColumns(), ConsoleRows());
      write(view.Update(boards, input->Size()) + view.Summary(boards));
    }
  }
  if (!options.SilentMode && !events) {
    console.Write("\x07");
    console.Flush();
  }
  console.Finish();
  return status;
}

}  // namespace

bool SeveralBoards(const LoaderOptions& options) {
  return !options.StationPattern.empty() || PortsOfRun(options).size() > 1;
}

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

void LogEachPortFailed(BoardLog& log, const LoaderOptions& options, const std::string& reason) {
  if (!options.StationPattern.empty()) return;
  for (const std::string& port : PortsOfRun(options)) {
    BoardStatus board;
    board.port = port;
    board.state = BoardState::kFailed;
    board.reason = reason;
    try {
      log.Append(EntryOf(board, ""));
    } catch (const BoardLogError& error) {
      ReportError(error.what());
    }
  }
}

int RunLoad(const LoadRun& run) {
  return SeveralBoards(*run.options) ? RunSeveral(run) : RunSingle(run);
}

}  // namespace loader
