#include "line_settings.h"

#include <cstdint>

#include "line_model.h"

namespace serial::line_settings {

namespace {
const char kWanted[4] = {0, 8, 1, 1};  // data bits, parity (1 is none), stop bits
const char* const kNames[4] = {nullptr, " data bits", " for parity", " for stop bits"};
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
    for (char c : baud) value = value << 8 | static_cast<unsigned char>(c);
    differs += ", " + std::to_string(value) + " baud";
  }
  for (int i = 1; i < 4; ++i)
    if (answers[i].size() != 1 || answers[i][0] != kWanted[i])
      differs += ", " + std::to_string(answers[i].empty() ? 0 : static_cast<unsigned char>(answers[i][0])) +
                 kNames[i];
  return differs.empty() ? differs : differs.substr(2);
}

}  // namespace serial::line_settings
