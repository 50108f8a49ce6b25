#include "transfer.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "standard_streams.h"
#include "port_wait.h"
#include "progress.h"
#include "record_stream.h"
#include "line_model.h"
#include "serial_port.h"

namespace loader {

namespace {

// What the line has sent, counted as the records the port took count it:
// the port takes bytes ahead of its line (its driver's buffer), and the
// progress shows the line.
class LineProgress {
 public:
  void Took(const SentSoFar& sent) { taken_.push_back(sent); }
  SentSoFar OnLine(std::optional<std::uint64_t> line_bytes) {
    if (taken_.empty()) return {};
    if (!line_bytes || *line_bytes >= taken_.back().wire_bytes) return taken_.back();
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
  // `follow_line`: the records' ends are kept until the line has sent them
  // (RecordsOnLine).
  explicit PortOffers(serial::SerialPort& port, std::function<bool()> stop = {}, TransferTally* tally = nullptr,
                      bool follow_line = false)
      : port_(port), stop_(std::move(stop)), tally_(tally), follow_line_(follow_line) {}
  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    if (stop_ && stop_()) throw LoadStopped();
    const std::size_t taken = port_.WriteAvailable(bytes.data(), bytes.size(), wait_ms);
    // A line holds no CR: each CR taken ends a record.
    const auto ended = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + taken, '\r'));
    if (follow_line_)
      for (std::size_t i = 0; i < taken; ++i)
        if (bytes[i] == '\r') ends_.push_back(taken_ + i + 1);
    records_ += ended;
    taken_ += taken;
    if (tally_) {
      tally_->records += ended;
      tally_->bytes += taken;
    }
    return taken;
  }
  std::uint64_t records() const { return records_; }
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
  const std::function<bool()> stop_;
  TransferTally* tally_;
  const bool follow_line_;
  std::uint64_t records_ = 0;
  std::uint64_t taken_ = 0;
  std::deque<std::uint64_t> ends_;  // where the records not yet on the line end
  std::uint64_t on_line_ = 0;
};

// Every record to the port, with `on_line` hearing what its line has sent,
// then the line followed to its last byte, then the orderly close. What the
// port took.
SentSoFar StreamAndClose(serial::SerialPort& port, PortOffers& offers, LineProgress& line,
                         const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                         const std::function<void(const SentSoFar&)>& on_line, const std::function<bool()>& stop) {
  SentSoFar last;
  StreamRecords(options, input, console, offers, [&](const SentSoFar& sent) {
    last = sent;
    line.Took(sent);
    on_line(line.OnLine(port.LineSent()));
  });
  // The line still sends what its port holds: the display follows it, and
  // the last wait ends as the line would send its last byte.
  for (std::optional<std::uint64_t> on_line_now; (on_line_now = port.LineSent()) && *on_line_now < last.wire_bytes;) {
    if (stop && stop()) throw LoadStopped();
    on_line(line.OnLine(on_line_now));
    std::this_thread::sleep_for(std::min<serial::LineModel::Duration>(
        std::chrono::milliseconds(50),
        serial::LineModel::LineTime(last.wire_bytes - *on_line_now) + std::chrono::milliseconds(1)));
  }
  port.ClosePort();  // the last byte has left: now it is all sent
  return last;
}

// A console for a load that shows nothing: the records' steps go nowhere.
class NoSink : public ByteSink {
 public:
  void Write(const char*, std::size_t) override {}
};

// --wait says on standard error that it waits.
PortWaitHooks WaitHooks() {
  PortWaitHooks hooks = SystemPortWait();
  hooks.say = ReportError;
  return hooks;
}

}  // namespace

void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                 std::optional<std::uint64_t> input_size, TransferTally* tally) {
  if (options.WaitMs >= 0) WaitForPort(options.PortName, options.WaitMs, options.SettleMs, WaitHooks());
  const std::unique_ptr<serial::SerialPort> port = serial::SerialPort::OpenPort(options.PortName);
  port->SetLineSettings();
  if (tally) tally->opened = std::chrono::steady_clock::now();
  PortOffers offers(*port, {}, tally);
  if (!options.Progress) {
    StreamRecords(options, input, console, offers);
    port->ClosePort();
  } else {
    // On a console the line ends in CR LF, which every console shows as a new line.
    ProgressDisplay display(input_size, console.is_console(), console.is_console() ? "\r\n" : NativeLineEnd(),
                            console.is_console() ? ConsoleColumns() : 0);
    const auto start = offers.Now();
    auto seconds = [&] { return std::chrono::duration<double>(offers.Now() - start).count(); };
    auto show = [&](const std::string& text) {
      if (text.empty()) return;
      console.Write(text);
      console.FlushLine();
    };
    show(display.Update(SentSoFar{}, 0));
    LineProgress line;
    const SentSoFar last = StreamAndClose(
        *port, offers, line, options, input, console,
        [&](const SentSoFar& on_line) { show(display.Update(on_line, seconds())); }, {});
    show(display.Finish(last, seconds()));
  }

  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write("\x07");
    console.Flush();
  }
}

std::uint64_t LoadPort(const std::string& port_name, const LoaderOptions& options, LineReader& input,
                       const LoadHooks& hooks) {
  if (options.WaitMs >= 0) {
    // The single load's wait, silent (the board's line shows it has not
    // opened yet) and cut short by a stop.
    PortWaitHooks wait = SystemPortWait();
    wait.say = [](const std::string&) {};
    auto sleep = wait.sleep;
    wait.sleep = [&hooks, sleep](std::chrono::milliseconds ms) {
      if (hooks.stop && hooks.stop()) throw LoadStopped();
      sleep(ms);
    };
    WaitForPort(port_name, options.WaitMs, options.SettleMs, wait);
  }
  const std::unique_ptr<serial::SerialPort> port = serial::SerialPort::OpenPort(port_name);
  port->SetLineSettings();
  if (hooks.opened) hooks.opened();
  PortOffers offers(*port, hooks.stop, nullptr, true);
  NoSink nothing;
  ConsoleOutput no_console(nothing, false);
  LineProgress line;
  auto report = [&](const SentSoFar& on_line) {
    if (hooks.progress) hooks.progress(on_line, offers.RecordsOnLine(on_line.wire_bytes));
  };
  SentSoFar last;
  try {
    last = StreamAndClose(*port, offers, line, options, input, no_console, report, hooks.stop);
  } catch (...) {
    // Stopped or failed mid-way: the board gets nothing more, neither the
    // rest of the file nor the run command; it has what the line had sent
    // by now.
    const std::optional<std::uint64_t> on_line = port->LineSent();
    const bool recalled = port->DiscardPending();
    if (recalled) {
      report(line.OnLine(on_line));
    } else if (hooks.progress) {
      hooks.progress(line.OnLine(std::nullopt), offers.records());
    }
    try {
      throw;
    } catch (const LoadStopped&) {
      throw LoadStopped(recalled);
    }
  }
  if (hooks.progress) hooks.progress(last, offers.records());
  return offers.records();
}

}  // namespace loader
