// The client side of a Telnet connection to a serial port server, with the
// COM-PORT-OPTION that lets the client set the far line's speed and format.
// Only bytes in and bytes out: it knows no sockets, so every rule is tested
// with plain byte sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace serial::telnet {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

constexpr unsigned char kBinary = 0;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPort = 44;

// COM-PORT-OPTION requests of a client; the server's answer to each carries
// the code plus 100 and the value now in force.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kNotifyLineState = 6;
constexpr unsigned char kNotifyModemState = 7;
constexpr unsigned char kFlowControlSuspend = 8;
constexpr unsigned char kFlowControlResume = 9;
constexpr unsigned char kServerOffset = 100;

// Appends data bytes, each 0xFF doubled so that it is not read as a command.
void AppendEscaped(std::string& out, const void* data, std::size_t count);

// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string ComPortRequest(unsigned char command, const std::string& value);
// A baud rate as the four bytes, most significant first, of SET-BAUDRATE.
std::string BaudRateValue(std::uint32_t baud);

class Session {
 public:
  // `com_port`: ask for the COM-PORT-OPTION as well as binary transmission.
  explicit Session(bool com_port);

  // What the session holds is bounded whatever the server sends: a
  // subnegotiation longer than kSubnegotiationCap (a COM port answer is a
  // few bytes) or more than kOutputCap of replies not taken (a server that
  // floods option requests and reads none of the answers) is a refusal.
  static constexpr std::size_t kSubnegotiationCap = 1024;
  static constexpr std::size_t kOutputCap = 16 * 1024;

  // The client's offers, to send first.
  std::string Start();

  // Bytes from the server, in any pieces: a command may be split anywhere.
  // Option requests are answered into the output; answers to COM port
  // requests are queued; data bytes are kept as the server's text.
  void Receive(const void* data, std::size_t count);

  // What the protocol has to send in reply, taken once.
  std::string TakeOutput();

  // True once the server has agreed to everything the client needs.
  bool Ready() const;
  // Why the server cannot be used (an option it refused); empty while none.
  const std::string& Refusal() const { return refusal_; }

  // The oldest unread answer to `command` (without the 100), if one came.
  std::optional<std::string> TakeAnswer(unsigned char command);
  // Forgets every answer not read yet: a server sends them unasked too (a
  // setting another client changed), and the next one taken must be the
  // answer to a request sent after this.
  void DiscardAnswers() { answers_.clear(); }

  // The server asked the client to stop sending data until it resumes.
  bool Suspended() const { return suspended_; }

  // The last data bytes the server sent (a notice such as a refusal, or the
  // board's own output), up to a few hundred.
  const std::string& Text() const { return text_; }

 private:
  enum class State { kNo, kYes, kWantYes };
  enum class Parse { kData, kIac, kVerb, kSub, kSubIac };

  void Verb(unsigned char verb, unsigned char option);
  void Subnegotiation();
  void Reply(unsigned char verb, unsigned char option);
  void AddToSub(unsigned char c);

  bool com_port_;
  std::map<unsigned char, State> ours_;    // options the client performs
  std::map<unsigned char, State> theirs_;  // options the server performs
  std::string output_;
  std::string refusal_;
  std::map<unsigned char, std::deque<std::string>> answers_;
  bool suspended_ = false;
  std::string text_;

  Parse parse_ = Parse::kData;
  unsigned char verb_ = 0;
  std::string sub_;
};

}  // namespace serial::telnet
