#include "transfer.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "console.h"
#include "port_wait.h"
#include "progress.h"
#include "record_stream.h"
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
  PortOffers(serial::SerialPort& port, TransferTally* tally) : port_(port), tally_(tally) {}
  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    const std::size_t taken = port_.WriteAvailable(bytes.data(), bytes.size(), wait_ms);
    if (tally_) Count(bytes.substr(0, taken));
    return taken;
  }

 private:
  // A line's CR LF is the only CR on the wire: a CR ends a line as it is read.
  void Count(std::string_view taken) {
    tally_->bytes += taken.size();
    for (char c : taken) {
      if (c == '\n' && after_cr_) ++tally_->records;
      after_cr_ = c == '\r';
    }
  }
  serial::SerialPort& port_;
  TransferTally* tally_;
  bool after_cr_ = false;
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
  PortOffers offers(*port, tally);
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
    SentSoFar last;
    LineProgress line;
    show(display.Update(last, 0));
    StreamRecords(options, input, console, offers, [&](const SentSoFar& sent) {
      last = sent;
      line.Took(sent);
      show(display.Update(line.OnLine(port->LineSent()), seconds()));
    });
    // The line still sends what its port holds: the display follows it.
    for (std::optional<std::uint64_t> on_line; (on_line = port->LineSent()) && *on_line < last.wire_bytes;) {
      show(display.Update(line.OnLine(on_line), seconds()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    port->ClosePort();  // the last byte has left: now it is all sent
    show(display.Finish(last, seconds()));
  }

  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write("\x07");
    console.Flush();
  }
}

}  // namespace loader
