// How keytap sends a character, the same under every window toolkit.
#pragma once

#include "keytap_state.h"

namespace keysender {

// Sends one byte to the state's port: open, set the line, write, drain and
// close, so that the port is held only for this byte. The outcome goes to
// the state (Sent or NotSent), which words the title.
void SendByte(KeytapState& state, unsigned char byte);

}  // namespace keysender
