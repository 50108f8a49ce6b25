// The character sender's rules, apart from its window: which port, the last
// character typed and the title that tells what happened to it.
#pragma once

#include <optional>
#include <string>

namespace keysender {

class KeytapState {
 public:
  KeytapState() { FormCreate(); }

  void FormCreate();
  // The port list's selection; no selection keeps the port.
  void ComboBox1Change(int index);
  // A port named on the command line (--device=NAME, Windows): COM1 ... COM9
  // select their digit; any other port joins the list as a tenth item.
  // Returns the index to select.
  int DeviceNamed(const std::string& device);
  const std::string& NamedDevice() const { return named_device_; }
  // A character typed: remembered as LastKey, and the title says it is being
  // sent. The byte that goes out is LastKey, unchanged.
  void Edit1KeyPress(unsigned char character);
  // What became of the byte. A failure stays in the title until a later
  // character is sent: the port and the first words of the reason there, the
  // whole message in FailureText().
  void Sent();
  void NotSent(const std::string& port, const std::string& reason, const std::string& message);
  // Any key released: the text the box shows again (empty before the first
  // character), and, after the pause, the title.
  std::string Edit1KeyUpText() const;
  void KeyUpPauseEnded();
  // What the box shows after a release where the window follows each
  // character's fate (Linux): as Edit1KeyUpText, but empty when the latest
  // character typed was not sent, so that the box never shows a character
  // as if it had gone out.
  std::string BoxTextAfterRelease() const;
  bool LatestNotSent() const { return latest_not_sent_; }

  // A port picked by its device name from the machine's list (POSIX).
  void PortChosen(const std::string& name);
  // The machine lists no port the window may choose for the user (none, or
  // only its consoles): no port until the user picks one, and the title
  // says so (POSIX; the Windows list always holds COM1 ... COM9).
  void NoPortChosen();
  // A character typed while no port is chosen: nothing is sent, and the
  // title says why until a port is picked.
  void NotSentForNoPort();
  // The byte a typed character goes out as: its code in ISO 8859-1, which is
  // the character's own number up to 0xFF. Anything above has no byte.
  static std::optional<unsigned char> ByteFor(char32_t character);
  // A character typed that has no byte: nothing is sent, and the title says
  // so until a later character is sent.
  void NoByteFor(char32_t character);

  const std::string& Title() const { return title_; }
  // The last failure in full ("not sent: cannot open COM9: no such port"),
  // empty once a character went out.
  const std::string& FailureText() const { return failure_text_; }
  const std::string& PortName() const { return PortName_; }
  unsigned char LastKey() const { return LastKey_; }

 private:
  std::string PortName_;
  std::string named_device_;
  unsigned char LastKey_ = 0;
  std::string title_;
  std::string failure_title_;
  std::string failure_text_;
  bool latest_not_sent_ = false;
};

}  // namespace keysender
