#include "transfer.h"

#include "record_stream.h"
#include "serial_port.h"

namespace loader {

void RunTransfer(const LoaderOptions& options, LineReader& input, ConsoleOutput& console) {
  serial::SerialPort port = serial::SerialPort::OpenPort(options.PortName);
  port.SetLineSettings();
  StreamRecords(options, input, console,
                [&port](const std::string& bytes) { port.WriteBytes(bytes.data(), bytes.size()); });
  port.ClosePort();

  console.Write("\rdone");
  console.Flush();
  if (!options.SilentMode) {
    console.Write("\x07");
    console.Flush();
  }
}

}  // namespace loader
