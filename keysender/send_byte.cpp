/*
 * Opens the port, writes and closes it in one pass; a PortError at any step skips the rest, so
 * Sent follows only a completed ClosePort.
 */
#include "send_byte.h"

#include "serial_port.h"

namespace keysender {

void SendByte(KeytapState& state, unsigned char byte) {
  try {
    const std::unique_ptr<serial::SerialPort> port = serial::SerialPort::OpenPort(state.PortName());
    port->SetLineSettings();
    port->WriteBytes(&byte, 1);
    port->ClosePort();
    state.Sent();
  } catch (const serial::PortError& error) {
    state.NotSent(error.port(), error.reason(), error.what());
  }
}

}  // namespace keysender
