#include "transfer.h"

#include "serial_port.h"

namespace loader {

namespace {
const std::string kPadBlock(8, '\xFF');
const std::string kLineEnd = "\r\n";
const char kRunCommand = '*';
const char kSpinnerGlyphs[] = "<^>v";
const char kBell = '\x07';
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
  std::string record;
  int spinner = 0;
  while (!input.AtEnd()) {
    spinner = spinner % 4 + 1;
    console.Write(std::string{'\r', kSpinnerGlyphs[spinner - 1]});
    console.Flush();

    // One write per line: the line, its pad run and CR LF leave together.
    record.clear();
    input.ReadLine(record);
    record += trailer;
    port.WriteBytes(record.data(), record.size());
  }
  if (options.RunAfterLoad) port.WriteBytes(&kRunCommand, 1);
  port.ClosePort();

  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write(std::string(1, kBell));
    console.Flush();
  }
}

}  // namespace loader
