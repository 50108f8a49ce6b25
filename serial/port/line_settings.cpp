/*
 * Builds the setting requests as one string and words the server's answers that differ, both by
 * the same index: 0 is the baud rate, 1 to 3 the one-byte settings.
 */
#include "line_settings.h"

#include <cstdint>

#include "line_model.h"

namespace serial::line_settings {

namespace {
// Entry 0 only keeps the indexes in step with kCommands; the loops start at 1, as the baud rate is
// compared apart.
const char kWanted[4] = {0, 8, 1, 1};  // data bits, parity (1 is none), stop bits

// An answer's value in words, as the settings asked for are named; a value
// the option does not define is named with its code.
std::string InWords(int i, const std::string& answer) {
  const bool one = answer.size() == 1;
  // The cast keeps a byte above 127 from turning negative; -1 marks an answer of the wrong length.
  const int value = one ? static_cast<unsigned char>(answer[0]) : -1;
  const std::string code = one ? std::to_string(value)
                           : answer.empty() ? "without a value"
                                            : "of " + std::to_string(answer.size()) + " bytes";
  switch (i) {
    case 1:
      return one && value >= 5 && value <= 8 ? code + " data bits" : "data bits " + code;
    case 2: {
      static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
      return one && value >= 1 && value <= 5 ? kParity[value - 1] : "parity " + code;
    }
    default: {
      static const char* const kStop[] = {"1 stop bit", "2 stop bits", "1.5 stop bits"};
      return one && value >= 1 && value <= 3 ? kStop[value - 1] : "stop bits " + code;
    }
  }
}
}  // namespace

std::string Requests() {
  std::string requests = telnet::ComPortRequest(kCommands[0], telnet::BaudRateValue(LineModel::kBaud));
  for (int i = 1; i < 4; ++i) requests += telnet::ComPortRequest(kCommands[i], std::string(1, kWanted[i]));
  return requests;
}

std::string Differences(const std::string (&answers)[4]) {
  std::string differs;
  const std::string& baud = answers[0];
  if (baud.size() != 4 || telnet::BaudRateValue(LineModel::kBaud) != baud) {
    std::uint32_t value = 0;
    // The high byte comes first: 00 00 25 80 gives 0x2580, 9600 baud. An empty answer reads as 0
    // baud.
    for (char c : baud) value = value << 8 | static_cast<unsigned char>(c);
    differs += ", " + std::to_string(value) + " baud";
  }
  for (int i = 1; i < 4; ++i)
    if (answers[i].size() != 1 || answers[i][0] != kWanted[i])
      differs += ", " + InWords(i, answers[i]);
  // Each difference was added with a leading ", ", so the first two characters are dropped.
  return differs.empty() ? differs : differs.substr(2);
}

}  // namespace serial::line_settings
