#include "port_choice.h"

#include <algorithm>

namespace gui {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool IsUsbAdapter(const std::string& name) {
  return StartsWith(name, "/dev/serial/by-id/usb-") || StartsWith(name, "/dev/ttyUSB") ||
         StartsWith(name, "/dev/ttyACM");
}

void PortChoice::AddExtra(const std::string& device) {
  if (!device.empty() && std::find(extra_.begin(), extra_.end(), device) == extra_.end())
    extra_.push_back(device);
}

int PortChoice::Fill(const std::string& selected) {
  items_ = lister_ ? lister_() : std::vector<PortEntry>();
  auto listed = [this](const std::string& name) {
    return std::any_of(items_.begin(), items_.end(), [&](const PortEntry& item) { return item.name == name; });
  };
  for (const std::string& device : extra_)
    if (!listed(device)) items_.push_back({device, "named on the command line"});
  if (!selected.empty() && !listed(selected)) items_.push_back({selected, "not found now"});

  selected_ = -1;
  auto first = [this](const std::function<bool(const PortEntry&)>& fits) {
    for (std::size_t at = 0; at < items_.size(); ++at)
      if (fits(items_[at])) return static_cast<int>(at);
    return -1;
  };
  if (!selected.empty()) return selected_ = first([&](const PortEntry& item) { return item.name == selected; });
  // The user's own choice may be a console; the window's never is.
  selected_ = first([](const PortEntry& item) { return !item.console && IsUsbAdapter(item.name); });
  if (selected_ < 0) selected_ = first([](const PortEntry& item) { return !item.console; });
  return selected_;
}

}  // namespace gui
