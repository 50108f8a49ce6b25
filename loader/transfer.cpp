#include "transfer.h"

#include "serial_port.h"

namespace loader {

namespace {
const std::string kPadBlock(8, '\xFF');
const std::string kLineEnd = "\r\n";
const char kRunCommand = '*';
const char kSpinnerGlyphs[] = "<^>v";
const char kBell = '\x07';
const std::size_t kBatchBytes = 4096;
}  // namespace

std::string LineTrailer(int pad_repeat) {
  std::string trailer;
  for (int i = 0; i < pad_repeat; ++i) trailer += kPadBlock;
  return trailer + kLineEnd;
}

void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console) {
  serial::SerialPort port = serial::SerialPort::OpenPort(options.PortName);
  port.SetLineSettings();

  const std::string trailer = LineTrailer(options.PadRepeat);
  // Lines that are already read in go out together, up to kBatchBytes, to
  // spare the system calls; nothing waits in here while the input waits.
  std::string pending;
  auto send_pending = [&] {
    port.WriteBytes(pending.data(), pending.size());
    pending.clear();
  };
  int spinner = 0;
  while (true) {
    if (input.WouldWait() && !pending.empty()) send_pending();
    if (input.AtEnd()) break;
    spinner = spinner % 4 + 1;
    console.Write(std::string{'\r', kSpinnerGlyphs[spinner - 1]});
    console.Flush();

    input.ReadLine(pending);
    pending += trailer;
    if (pending.size() >= kBatchBytes) send_pending();
  }
  if (options.RunAfterLoad) pending += kRunCommand;
  if (!pending.empty()) send_pending();
  port.ClosePort();

  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write(std::string(1, kBell));
    console.Flush();
  }
}

}  // namespace loader
