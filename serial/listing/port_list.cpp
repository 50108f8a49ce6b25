#include <algorithm>

#include "port_list.h"

namespace serial {
namespace port_list_detail {

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t i_end = i, j_end = j;
      while (i_end < a.size() && IsDigit(a[i_end])) ++i_end;
      while (j_end < b.size() && IsDigit(b[j_end])) ++j_end;
      // Leading zeros aside, the longer run is the larger number.
      std::size_t i_first = i, j_first = j;
      while (i_first + 1 < i_end && a[i_first] == '0') ++i_first;
      while (j_first + 1 < j_end && b[j_first] == '0') ++j_first;
      const std::string x = a.substr(i_first, i_end - i_first), y = b.substr(j_first, j_end - j_first);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end;
      j = j_end;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal as numbers ("COM01", "COM1"): any fixed order
}
}  // namespace

std::string DescribeUsb(const std::string& vendor_id, const std::string& product_id,
                        const std::string& manufacturer, const std::string& product,
                        const std::string& serial) {
  std::string text = "USB";
  if (!vendor_id.empty() || !product_id.empty()) text += " " + vendor_id + ":" + product_id;
  // Many devices repeat the maker's name at the start of the product's.
  if (!manufacturer.empty() && product.compare(0, manufacturer.size(), manufacturer) != 0)
    text += " " + manufacturer;
  if (!product.empty()) text += " " + product;
  if (!serial.empty()) text += ", serial " + serial;
  return text;
}

void SortByName(std::vector<PortInfo>& ports) {
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.name, b.name); });
}

}  // namespace port_list_detail

UsbFacts UsbFactsOf(const std::string& name, const std::string& root) {
  const std::string identity = port_list_detail::PortIdentity(name, root);
  for (const PortInfo& port : ListPorts(root))
    if (port.name == name || port_list_detail::PortIdentity(port.name, root) == identity) return port.usb;
  return {};
}

}  // namespace serial
