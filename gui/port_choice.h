// The rules of the Linux windows' port list, apart from the toolkit: which
// ports it holds and which one it selects. The machine's ports come from a
// function given to it, so the rules are tried with any list.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gui {

struct PortEntry {
  std::string name;         // what the loader is given: a device path
  std::string description;  // what it is, for the list's tooltip
  bool console = false;     // one of the system's consoles: listed, never chosen for the user
};

// Lists the machine's serial ports, USB adapters and on-board UARTs alike.
using PortLister = std::function<std::vector<PortEntry>()>;

// Whether the port is a USB adapter (by its by-id name or its kernel name):
// the port a board on a desktop is wired to, as a rule, where an on-board
// UART may be wired to something else, or be the machine's console.
bool IsUsbAdapter(const std::string& name);

class PortChoice {
 public:
  explicit PortChoice(PortLister lister) : lister_(std::move(lister)) {}

  // A device named on the command line: listed from now on, even when the
  // machine's list does not hold it.
  void AddExtra(const std::string& device);
  // Reads the machine's ports again. `selected` is kept, and stays listed
  // even when it has gone, so the choice never changes behind the user's
  // back; with none, a USB adapter is selected when there is one, else the
  // first port that is not one of the system's consoles (a load there would
  // go to the machine's own terminal). Returns the selected index, -1 when
  // no port is chosen: the list is empty or holds only consoles.
  int Fill(const std::string& selected);

  const std::vector<PortEntry>& Items() const { return items_; }
  int Selected() const { return selected_; }

 private:
  PortLister lister_;
  std::vector<std::string> extra_;
  std::vector<PortEntry> items_;
  int selected_ = -1;
};

}  // namespace gui
