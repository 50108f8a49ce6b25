#include "board_session.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "line_model.h"
#include "record_stream.h"
#include "shared_input.h"

namespace loader {

namespace {

// Ends a load on request (BoardSession::stop).
struct LoadStopped {};

// What the line has sent, counted as the records the port took count it:
// the port takes bytes ahead of its line (its driver's buffer), and the
// progress shows the line.
class LineProgress {
 public:
  void Took(const SentSoFar& sent) { taken_.push_back(sent); }
  // `line_bytes`: what the line has sent, where the port models it; without
  // a model, all the port took (and nothing more is kept).
  SentSoFar OnLine(std::optional<std::uint64_t> line_bytes) {
    if (taken_.empty()) return {};
    if (!line_bytes || *line_bytes >= taken_.back().wire_bytes) {
      taken_.erase(taken_.begin(), taken_.end() - 1);
      return taken_.back();
    }
    while (taken_.size() > 1 && taken_[1].wire_bytes <= *line_bytes) taken_.pop_front();
    SentSoFar at = taken_.front();
    if (taken_.size() > 1 && taken_[1].wire_bytes > at.wire_bytes && *line_bytes > at.wire_bytes) {
      const SentSoFar& next = taken_[1];
      at.input_bytes += (next.input_bytes - at.input_bytes) * (*line_bytes - at.wire_bytes) /
                        (next.wire_bytes - at.wire_bytes);
      at.wire_bytes = *line_bytes;
    } else {
      at.wire_bytes = std::min(at.wire_bytes, *line_bytes);
    }
    at.line_paced = taken_.back().line_paced;
    return at;
  }

 private:
  std::deque<SentSoFar> taken_;
};

class PortOffers : public RecordPort {
 public:
  PortOffers(serial::SerialPort& port, const std::function<bool()>& stop) : port_(port), stop_(stop) {}
  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    if (stop_ && stop_()) throw LoadStopped();
    const std::size_t taken = port_.WriteAvailable(bytes.data(), bytes.size(), wait_ms);
    // A line holds no CR: each CR taken ends a record.
    for (std::size_t i = 0; i < taken; ++i)
      if (bytes[i] == '\r') ends_.push_back(taken_ + i + 1);
    records_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + taken, '\r'));
    taken_ += taken;
    return taken;
  }
  std::uint64_t records() const { return records_; }
  // Where the next record not yet on the line ends, if one is.
  std::optional<std::uint64_t> NextRecordEnd() const {
    if (ends_.empty()) return std::nullopt;
    return ends_.front();
  }
  // The records whose CR is within the line's first `line_bytes` bytes; the
  // counts asked for never go back.
  std::uint64_t RecordsOnLine(std::uint64_t line_bytes) {
    while (!ends_.empty() && ends_.front() <= line_bytes) {
      ends_.pop_front();
      ++on_line_;
    }
    return on_line_;
  }

 private:
  serial::SerialPort& port_;
  const std::function<bool()>& stop_;
  std::uint64_t records_ = 0;
  std::uint64_t taken_ = 0;
  std::deque<std::uint64_t> ends_;  // where the records not yet on the line end
  std::uint64_t on_line_ = 0;
};

// A console for a load that shows nothing: the records' steps go nowhere.
class NoSink : public ByteSink {
 public:
  void Write(const char*, std::size_t) override {}
};

}  // namespace

int PortFailureStatus(const serial::PortError& error) {
  const bool before_sending =
      error.stage() == serial::PortError::Stage::kOpen || error.stage() == serial::PortError::Stage::kConfigure;
  return before_sending ? kExitPortUnavailable : kExitPortFailed;
}

void DescribeFailure(std::exception_ptr failure, BoardStatus& board) {
  board.state = BoardState::kFailed;
  board.failure = failure;
  try {
    std::rethrow_exception(failure);
  } catch (const serial::PortError& error) {
    board.reason = error.what();
    board.status = PortFailureStatus(error);
  } catch (const IoError& error) {
    board.reason = "Runtime error " + std::to_string(error.code()) + ": " + error.what();
    board.status = error.code();
  } catch (const BoardRefused& error) {
    board.reason = error.what();
    board.status = error.status();
  }
}

BoardStatus RunBoardSession(const BoardSession& session) {
  using Clock = std::chrono::steady_clock;
  const LoaderOptions& options = *session.options;
  BoardStatus board;
  board.port = session.port;
  Clock::time_point opened_at{};
  auto seconds = [&] { return board.opened ? std::chrono::duration<double>(Clock::now() - opened_at).count() : 0.0; };
  auto emit = [&](BoardEventKind kind) {
    if (session.events) session.events(kind, board);
  };
  const auto stopped = [&] { return session.stop && session.stop(); };

  std::unique_ptr<serial::SerialPort> port;
  std::optional<PortOffers> offers;
  LineProgress line;
  // What the line has sent by now, as the board's figures.
  auto show = [&](const SentSoFar& on_line, std::uint64_t records) {
    board.input_bytes = on_line.input_bytes;
    board.wire_bytes = on_line.wire_bytes;
    board.records = records;
    board.line_paced = on_line.line_paced;
    board.seconds = seconds();
    emit(BoardEventKind::kProgress);
  };
  auto report = [&](const SentSoFar& on_line) { show(on_line, offers->RecordsOnLine(on_line.wire_bytes)); };
  try {
    if (stopped()) throw LoadStopped();
    if (options.WaitMs >= 0) {
      PortWaitHooks wait = session.wait;
      auto sleep = wait.sleep;
      wait.sleep = [&stopped, sleep](std::chrono::milliseconds ms) {
        if (stopped()) throw LoadStopped();
        sleep(ms);
      };
      WaitForPort(session.port, options.WaitMs, options.SettleMs, wait);
    }
    port = session.open ? session.open(session.port)
                        : serial::SerialPort::OpenPort(session.port,
                                                       options.Unpaced ? serial::SerialPort::Pacing::kNone
                                                                       : serial::SerialPort::Pacing::kLine,
                                                       session.stop);
    port->StopWhen(session.stop);
    port->SetLineSettings();
    std::shared_ptr<const LinePatches> patches;
    if (session.prepare) patches = session.prepare(board);
    opened_at = Clock::now();
    board.opened = true;
    board.state = BoardState::kLoading;
    emit(BoardEventKind::kOpened);

    offers.emplace(*port, session.stop);
    NoSink nothing;
    ConsoleOutput no_console(nothing, false);
    SentSoFar last;
    StreamRecords(
        options, *session.input, session.spinner ? *session.spinner : no_console, *offers,
        [&](const SentSoFar& sent) {
          last = sent;
          line.Took(sent);
          report(line.OnLine(port->LineSent()));
        },
        RecordBatch::kBlockBytes, session.spinner != nullptr, session.reread, patches.get());
    // The line still sends what its port holds: the views follow it record
    // by record, and the last wait ends as the line would send its last byte.
    for (std::optional<std::uint64_t> on_line; (on_line = port->LineSent()) && *on_line < last.wire_bytes;) {
      if (stopped()) throw LoadStopped();
      report(line.OnLine(on_line));
      std::uint64_t until = last.wire_bytes;
      if (const std::optional<std::uint64_t> next = offers->NextRecordEnd(); next && *next > *on_line)
        until = std::min(until, *next);
      std::this_thread::sleep_for(std::min<serial::LineModel::Duration>(
          std::chrono::milliseconds(50),
          serial::LineModel::LineTime(until - *on_line) + std::chrono::milliseconds(1)));
    }
    port->ClosePort();  // the last byte has left: now it is all sent
    show(last, offers->records());
    board.state = BoardState::kDone;
  } catch (...) {
    // Stopped or failed mid-way: the board gets nothing more, neither the
    // rest of the file nor the run command; it has what the line had sent
    // by now.
    const std::exception_ptr failure = std::current_exception();
    bool recalled = true;
    if (port && offers) {
      const std::optional<std::uint64_t> on_line = port->LineSent();
      try {
        recalled = port->DiscardPending();
      } catch (...) {
        recalled = false;
      }
      if (recalled)
        report(line.OnLine(on_line));
      else if (const std::optional<std::uint64_t> kept = port->LineSent())
        report(line.OnLine(kept));  // what the port says the board still gets (a server: what it read)
      else
        show(line.OnLine(std::nullopt), offers->records());
    }
    board.recalled = recalled;
    try {
      std::rethrow_exception(failure);
    } catch (const LoadStopped&) {
      board.state = BoardState::kStopped;
    } catch (const InputAbandoned&) {
      board.state = BoardState::kStopped;
    } catch (const serial::PortError&) {
      // A port that waits on a server ends its wait so when stopped.
      if (stopped())
        board.state = BoardState::kStopped;
      else
        DescribeFailure(failure, board);
    } catch (const IoError&) {
      DescribeFailure(failure, board);
    } catch (const BoardRefused&) {
      DescribeFailure(failure, board);
    }
    if (board.state == BoardState::kStopped)
      board.reason = recalled ? "stopped" : "stopped; the server still sends what it had read";
  }
  port.reset();  // released before the end is told: the port is free for the next load
  board.seconds = seconds();
  emit(BoardEventKind::kEnded);
  return board;
}

}  // namespace loader
