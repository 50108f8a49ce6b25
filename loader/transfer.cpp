#include "transfer.h"

#include "console.h"
#include "progress.h"
#include "record_stream.h"
#include "serial_port.h"

namespace loader {

namespace {

class PortOffers : public RecordPort {
 public:
  explicit PortOffers(serial::SerialPort& port) : port_(port) {}
  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    return port_.WriteAvailable(bytes.data(), bytes.size(), wait_ms);
  }

 private:
  serial::SerialPort& port_;
};

}  // namespace

void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                 std::optional<std::uint64_t> input_size) {
  const std::unique_ptr<serial::SerialPort> port = serial::SerialPort::OpenPort(options.PortName);
  port->SetLineSettings();
  PortOffers offers(*port);
  if (!options.Progress) {
    StreamRecords(options, input, console, offers);
    port->ClosePort();
  } else {
    // On a console the line ends in CR LF, which every console shows as a new line.
    ProgressDisplay display(input_size, console.is_console(), console.is_console() ? "\r\n" : NativeLineEnd());
    const auto start = offers.Now();
    auto seconds = [&] { return std::chrono::duration<double>(offers.Now() - start).count(); };
    auto show = [&](const std::string& text) {
      if (text.empty()) return;
      console.Write(text);
      console.Flush();
    };
    SentSoFar last;
    show(display.Update(last, 0));
    StreamRecords(options, input, console, offers, [&](const SentSoFar& sent) {
      last = sent;
      show(display.Update(sent, seconds()));
    });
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
