// The Telnet layer against byte sequences: what a server sends, what the
// client must answer, in every split of the server's bytes across reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "line_settings.h"
#include "network_url.h"
#include "param_names.h"
#include "serial_port.h"
#include "telnet_session.h"

namespace {

using namespace serial::telnet;

// Takes ints so that codes above 127, such as kIac, can be listed without a narrowing error, and
// appends byte by byte so that zeros count: B({kIac, kDo, 0}) is three bytes long, where a plain
// literal would end at the zero.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// One row: the whole stream a server sends and the state the session must be in once it has all
// arrived. PrintTo has a failing row shown by its name instead of by its raw bytes.
struct SessionCase {
  const char* name;
  std::string from_server;
  std::string reply;  // what the client answers, in order
  bool ready;
  std::string refusal;  // empty: none
  std::string text;     // the server's data bytes kept
  friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
};

class TelnetSessionTest : public ::testing::TestWithParam<SessionCase> {};

// The client has offered binary transmission and the COM port option (as a
// connection starts); the server's bytes come in pieces of every size.
TEST_P(TelnetSessionTest, AnswersTheServer) {
  const SessionCase& c = GetParam();
  // A piece of 1 cuts every command between its bytes, 2 and 5 drift across the three-byte option
  // commands, 3 falls in step with them, and 1000 is longer than any row, so the stream arrives in
  // one read. The outcome must not depend on the size.
  for (std::size_t piece : {1u, 2u, 3u, 5u, 1000u}) {
    // Options already agreed are remembered by a session, so each piece size needs a fresh one.
    Session session(true);
    // Start has to come first: DO 0 and DO 44 count as agreement, to be left unanswered, only
    // because these two offers went out. The offers are returned here and must not turn up again
    // in the replies gathered below.
    ASSERT_EQ(session.Start(), B({kIac, kWill, kBinary, kIac, kWill, kComPort}));
    std::string reply;
    for (std::size_t at = 0; at < c.from_server.size(); at += piece) {
      // substr shortens the last piece by itself: the 21 bytes of ServerGreeting in pieces of 5
      // are four full pieces and one byte.
      const std::string part = c.from_server.substr(at, piece);
      session.Receive(part.data(), part.size());
      // Output is taken after each read and joined, so the comparison covers the order of the
      // replies but not which read produced them.
      reply += session.TakeOutput();
    }
    EXPECT_EQ(reply, c.reply) << "piece " << piece;
    // Readiness, refusal and text are read once the whole stream is in. Text is not collected in
    // the loop, so the session itself must have kept the data bytes from every piece.
    EXPECT_EQ(session.Ready(), c.ready) << "piece " << piece;
    EXPECT_EQ(session.Refusal(), c.refusal) << "piece " << piece;
    EXPECT_EQ(session.Text(), c.text) << "piece " << piece;
  }
}

// ServerGreeting traced: WILL 3 gives DO 3, DO 3 gives WILL 3, WILL 1 gives DONT 1, and DONT 1
// gives nothing because echo is off already. DO 0 and DO 44 agree to the client's offers and get
// no reply, but WILL 0 is about the server's own direction and needs its own DO 0. That makes
// twelve bytes of reply.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetSessionTest,
    ::testing::Values(
        // What a serial port server sends on connect: it offers to suppress
        // go-aheads and to echo, wants binary and the COM port option.
        SessionCase{"ServerGreeting", B({kIac, kWill, 3,   kIac, kDo,  3,     kIac, kWill, 1,   kIac, kDont,
                                         1,    kIac,  kDo, 0,    kIac, kWill, 0,    kIac,  kDo, 44}),
                    B({kIac, kDo, 3, kIac, kWill, 3, kIac, kDont, 1, kIac, kDo, 0}), true, "", ""},
        // Agreement to what the client asked for is not answered again.
        SessionCase{"AgreementNeedsNoAnswer", B({kIac, kDo, 0, kIac, kDo, 44}), "", true, "", ""},
        SessionCase{"BinaryAloneIsNotEnough", B({kIac, kDo, 0}), "", false, "", ""},
        SessionCase{"UnknownOptionsRefused", B({kIac, kDo, 24, kIac, kWill, 31, kIac, kDo, 0, kIac, kDo, 44}),
                    B({kIac, kWont, 24, kIac, kDont, 31}), true, "", ""},
        // A refusal of what is not on is not answered: no loop.
        SessionCase{"RefusalOfWhatIsOffIgnored", B({kIac, kDont, 24, kIac, kWont, 1}), "", false, "", ""},
        SessionCase{"RepeatedRequestAnsweredOnce", B({kIac, kWill, 3, kIac, kWill, 3}), B({kIac, kDo, 3}),
                    false, "", ""},
        SessionCase{"BinaryRefused", B({kIac, kDont, 0, kIac, kDo, 44}), "", false,
                    "the server refuses binary transmission", ""},
        SessionCase{"ComPortRefused", B({kIac, kDo, 0, kIac, kDont, 44}), "", false,
                    "the server refuses the COM port option (RFC 2217)", ""},
        SessionCase{"BinaryWithdrawnLater", B({kIac, kDo, 0, kIac, kDo, 44, kIac, kDont, 0}),
                    B({kIac, kWont, 0}), false, "the server refuses binary transmission", ""},
        // A busy port: the server's words after the options, then it closes.
        SessionCase{"TextBetweenCommands", B({kIac, kDo, 0}) + "Port already in use\r\n" + B({kIac, kDo, 44}),
                    "", true, "", "Port already in use\r\n"},
        SessionCase{"DoubledIacIsOneDataByte", B({'a', kIac, kIac, 'b'}), "", false, "", B({'a', 0xFF, 'b'})},
        SessionCase{"NopAndGoAheadCarryNothing", B({kIac, 241, 'x', kIac, 249, 'y'}), "", false, "", "xy"},
        SessionCase{"SubnegotiationIsNotText",
                    B({kIac, kSb, kComPort, 107, 0x30, kIac, kSe, kIac, kSb, 24, 1, kIac, kSe}) + "z", "",
                    false, "", "z"}),
    testing_support::RowName());

// The command is the code the client sends, while the server's answer carries that code plus 100:
// kSetBaudRate goes out as 1 and its answer arrives as 101.
struct AnswerCase {
  const char* name;
  std::string from_server;
  unsigned char command;
  // The bare values, without framing and with doubled 0xFF bytes made single again. An empty list
  // means that nothing may be queued for the command.
  std::vector<std::string> answers;  // in order of arrival
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ComPortAnswerTest, QueuesAnswers) {
  const AnswerCase& c = GetParam();
  // A piece of 7 cuts the BaudRate row inside its four-byte value, and the EscapedValue row
  // exactly between the two 0xFF bytes of its pair, so the escape state has to survive from one
  // Receive to the next.
  for (std::size_t piece : {1u, 2u, 7u, 1000u}) {
    Session session(true);
    session.Start();
    for (std::size_t at = 0; at < c.from_server.size(); at += piece) {
      const std::string part = c.from_server.substr(at, piece);
      session.Receive(part.data(), part.size());
    }
    // Each TakeAnswer removes the oldest answer for the command, so the loop checks order as well
    // as content. The assertion must stop the test before the dereference, because reading an
    // empty optional is undefined.
    for (const std::string& expected : c.answers) {
      std::optional<std::string> answer = session.TakeAnswer(c.command);
      ASSERT_TRUE(answer.has_value()) << "piece " << piece;
      EXPECT_EQ(*answer, expected) << "piece " << piece;
    }
    // One more take must find nothing. For rows with no expected answers this is the whole check
    // of the queue; for the others it shows that no surplus answer was filed under the command.
    EXPECT_FALSE(session.TakeAnswer(c.command).has_value()) << "piece " << piece;
    // Neither the framing nor the value of a subnegotiation may leak into the text shown to the
    // user.
    EXPECT_EQ(session.Text(), "") << "piece " << piece;
  }
}

// Speeds are four bytes, highest first: 0x4B00 is 75 * 256 = 19200 and 0x2580 is 37 * 256 + 128 =
// 9600. In OtherAnswersApart the answers 103 and 104 carry the same value 1, so only the code
// tells them apart, and asking for parity (3) must yield the one from 103 and then nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ComPortAnswerTest,
    ::testing::Values(AnswerCase{"BaudRate",
                                 B({kIac, kSb, 44, 101, 0, 0, 0x4B, 0, kIac, kSe}),
                                 kSetBaudRate,
                                 {B({0, 0, 0x4B, 0})}},
                      AnswerCase{"DataSize", B({kIac, kSb, 44, 102, 8, kIac, kSe}), kSetDataSize, {"\x08"}},
                      // A 0xFF inside a value comes doubled.
                      AnswerCase{"EscapedValue",
                                 B({kIac, kSb, 44, 101, 0, 0, kIac, kIac, 0, kIac, kSe}),
                                 kSetBaudRate,
                                 {B({0, 0, 0xFF, 0})}},
                      AnswerCase{"TwoAnswersKeptInOrder",
                                 B({kIac, kSb, 44, 101, 0, 0, 0x4B, 0,    kIac, kSe,
                                    kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe}),
                                 kSetBaudRate,
                                 {B({0, 0, 0x4B, 0}), B({0, 0, 0x25, 0x80})}},
                      // Notices the client did not ask for and other commands' answers
                      // are not taken as this answer.
                      AnswerCase{"OtherAnswersApart",
                                 B({kIac, kSb,  44,  107,  0x30, kIac, kSe, kIac, kSb,  44, 103,
                                    1,    kIac, kSe, kIac, kSb,  44,   104, 1,    kIac, kSe}),
                                 kSetParity,
                                 {"\x01"}},
                      // Notices of the far line's state are read and dropped.
                      AnswerCase{"LineStateNoticesDropped",
                                 B({kIac, kSb, 44, 106, 0x60, kIac, kSe, kIac, kSb, 44, 106, 0x20, kIac, kSe}),
                                 kNotifyLineState,
                                 {}},
                      AnswerCase{"ModemStateNoticesDropped", B({kIac, kSb, 44, 107, 0x30, kIac, kSe}),
                                 kNotifyModemState, {}},
                      AnswerCase{"OtherOptionsSubnegotiation",
                                 B({kIac, kSb, 24, 101, 0, 0, 0x4B, 0, kIac, kSe}),
                                 kSetBaudRate,
                                 {}}),
    testing_support::RowName());

// The drain's answer must answer the drain's request: what came before it
// (a server repeats answers, and sends a setting another client changed)
// is forgotten first.
TEST(TelnetSessionTest, DiscardedAnswersAreNotTakenForTheNextOne) {
  // Start is not called: answers are expected to be queued even before any option has been
  // negotiated.
  Session session(true);
  const std::string stale = B({kIac, kSb, 44, 101, 0, 0, 0x4B, 0, kIac, kSe});
  // A hundred copies, so that dropping just the oldest answer, or one per command, would not be
  // enough to pass.
  for (int i = 0; i < 100; ++i) session.Receive(stale.data(), stale.size());
  // The discard has to come before the fresh answer is received; done afterwards it would throw
  // that one away too.
  session.DiscardAnswers();
  EXPECT_FALSE(session.TakeAnswer(kSetBaudRate).has_value());
  const std::string fresh = B({kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe});
  session.Receive(fresh.data(), fresh.size());
  // 9600 here, where the stale answers said 19200, so the value shows which one was taken. An
  // empty optional compares unequal to any string, so a missing answer fails here without a
  // separate check.
  EXPECT_EQ(session.TakeAnswer(kSetBaudRate), B({0, 0, 0x25, 0x80}));
  EXPECT_FALSE(session.TakeAnswer(kSetBaudRate).has_value());
}

TEST(TelnetSessionTest, FlowControlSuspendsAndResumes) {
  Session session(true);
  // Suspend (108) and resume (109) carry no value: the closing kIac kSe follows the code at once.
  // The suspend is sent first so that the later false shows a change and not merely the starting
  // state.
  const std::string suspend = B({kIac, kSb, 44, 108, kIac, kSe});
  const std::string resume = B({kIac, kSb, 44, 109, kIac, kSe});
  session.Receive(suspend.data(), suspend.size());
  EXPECT_TRUE(session.Suspended());
  session.Receive(resume.data(), resume.size());
  EXPECT_FALSE(session.Suspended());
}

// With false the COM port option is never offered, so DO 44 is a request to be turned down with
// WONT 44 and not an agreement. Binary alone then makes the session ready, whereas the same DO 0
// leaves a session built with true waiting, as in BinaryAloneIsNotEnough.
TEST(TelnetSessionTest, RawSessionOffersBinaryOnly) {
  Session session(false);
  EXPECT_EQ(session.Start(), B({kIac, kWill, kBinary}));
  const std::string agree = B({kIac, kDo, 0, kIac, kDo, 44});
  session.Receive(agree.data(), agree.size());
  EXPECT_EQ(session.TakeOutput(), B({kIac, kWont, 44}));
  EXPECT_TRUE(session.Ready());
}

struct EscapeCase {
  const char* name;
  std::string data;
  std::string wire;
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// The output starts out non-empty because AppendEscaped has to add to what is there and not
// replace it. Data goes in with its length, so a NUL inside it does not end it.
TEST_P(EscapeTest, DoublesOnlyIac) {
  std::string out = "prefix";
  AppendEscaped(out, GetParam().data.data(), GetParam().data.size());
  EXPECT_EQ(out, "prefix" + GetParam().wire);
}

// The counter is an int because a char could not reach 256 and the loop would not end. 0xFF comes
// last, so the escaped form is simply the same string with one more 0xFF: 257 bytes for 256.
std::string EveryByte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeTest,
                         ::testing::Values(EscapeCase{"Empty", "", ""},
                                           EscapeCase{"PadRun", std::string(8, '\xFF'),
                                                      std::string(16, '\xFF')},
                                           // CR, LF, NUL and the other commands' codes pass as they are.
                                           EscapeCase{"EveryByte", EveryByte(), EveryByte() + "\xFF"},
                                           EscapeCase{"CrNulLf", B({'\r', 0, '\n'}), B({'\r', 0, '\n'})}),
                         testing_support::RowName());

TEST(ComPortRequestTest, FramesAndEscapesTheValue) {
  // 19200 is 0x4B00, sent as the four bytes 0, 0, 0x4B, 0 with the highest first.
  EXPECT_EQ(ComPortRequest(kSetBaudRate, BaudRateValue(19200)),
            B({kIac, kSb, 44, 1, 0, 0, 0x4B, 0x00, kIac, kSe}));
  // Each 0xFF of the value is doubled, so four value bytes become six. Of the three kIac near the
  // end, the first two are the last data byte and the third opens the closing kIac kSe, which must
  // itself stay single.
  EXPECT_EQ(ComPortRequest(kSetBaudRate, BaudRateValue(0x00FF00FF)),
            B({kIac, kSb, 44, 1, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(ComPortRequest(kSetParity, "\x01"), B({kIac, kSb, 44, 3, 1, kIac, kSe}));
}

struct UrlCase {
  const char* name;
  std::string url;
  bool valid;
  bool telnet;
  std::string host;
  std::string port;
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NetworkUrlTest, Parses) {
  const UrlCase& c = GetParam();
  EXPECT_TRUE(serial::IsNetworkUrl(c.url));
  if (!c.valid) {
    EXPECT_THROW(serial::ParseNetworkUrl(c.url), serial::PortError);
    // Leaves before the parse below, which would throw again outside any expectation.
    return;
  }
  serial::NetworkAddress address = serial::ParseNetworkUrl(c.url);
  EXPECT_EQ(address.telnet, c.telnet);
  EXPECT_EQ(address.host, c.host);
  EXPECT_EQ(address.port, c.port);
}

// Ports run from 1 to 65535. Brackets are required round an IPv6 host, since in ::1:3333 the last
// group could belong to the address, and they are stripped from the result. Link-local means
// fe80::/10, which reaches up to febf: FE9A::1 therefore needs its interface, and fec0::1, just
// past the range, does not. The interface stays part of the host.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkUrlTest,
    ::testing::Values(UrlCase{"Telnet", "rfc2217://lab-rack.local:3333", true, true, "lab-rack.local",
                              "3333"},
                      UrlCase{"Raw", "socket://10.0.0.7:4001", true, false, "10.0.0.7", "4001"},
                      UrlCase{"SchemeInAnyCase", "RFC2217://h:1", true, true, "h", "1"},
                      UrlCase{"Ipv6InBrackets", "rfc2217://[::1]:3333", true, true, "::1", "3333"},
                      UrlCase{"HighestPort", "socket://h:65535", true, false, "h", "65535"},
                      UrlCase{"NoPort", "rfc2217://host", false, false, "", ""},
                      UrlCase{"EmptyPort", "rfc2217://host:", false, false, "", ""},
                      UrlCase{"NoHost", "socket://:3333", false, false, "", ""},
                      UrlCase{"PortZero", "socket://h:0", false, false, "", ""},
                      UrlCase{"PortTooHigh", "socket://h:65536", false, false, "", ""},
                      UrlCase{"PortNotANumber", "socket://h:telnet", false, false, "", ""},
                      UrlCase{"TrailingPath", "rfc2217://h:3333/", false, false, "", ""},
                      UrlCase{"Ipv6WithoutBrackets", "rfc2217://::1:3333", false, false, "", ""},
                      UrlCase{"Ipv6Unclosed", "rfc2217://[::1:3333", false, false, "", ""},
                      UrlCase{"LinkLocalWithItsInterface", "rfc2217://[fe80::1%eth0]:3333", true, true,
                              "fe80::1%eth0", "3333"},
                      UrlCase{"LinkLocalWithoutItsInterface", "rfc2217://[FE9A::1]:3333", false, false, "", ""},
                      UrlCase{"SiteAddressNeedsNoInterface", "socket://[fec0::1]:1", true, false, "fec0::1", "1"}),
    testing_support::RowName());

TEST(NetworkUrlTest, ALinkLocalAddressWithoutItsInterfaceSaysHowToGiveIt) {
  // A try block instead of EXPECT_THROW because the wording of the message is checked. FAIL is
  // reached only if the address was accepted.
  try {
    serial::ParseNetworkUrl("rfc2217://[fe80::1]:3333");
    FAIL() << "accepted";
  } catch (const serial::PortError& error) {
    EXPECT_NE(std::string(error.what()).find("[fe80::1%eth0]"), std::string::npos) << error.what();
  }
}

TEST(NetworkUrlTest, DevicesAreNotUrls) {
  for (const char* name : {"COM3", "/dev/ttyUSB0", "\\\\.\\COM12", "rfc2217:/host:1", "telnet://h:23"})
    EXPECT_FALSE(serial::IsNetworkUrl(name)) << name;
}

// The four answers are raw values in the form TakeAnswer returns them, without framing. differs is
// empty when all four match the settings asked for.
struct SettingsAnswerCase {
  const char* name;
  std::string baud, data, parity, stop;
  std::string differs;
  friend void PrintTo(const SettingsAnswerCase& c, std::ostream* os) { *os << c.name; }
};

class LineSettingsAnswerTest : public ::testing::TestWithParam<SettingsAnswerCase> {};

// A server answers a setting it cannot make with the one in force; the
// message names each that differs.
TEST_P(LineSettingsAnswerTest, NamesWhatDiffers) {
  const SettingsAnswerCase& c = GetParam();
  EXPECT_EQ(serial::line_settings::Differences({c.baud, c.data, c.parity, c.stop}), c.differs);
}

// The length must be given: the literal starts with a zero byte, and without the 4 the string
// would be empty.
const std::string k19200("\0\0\x4B\0", 4);

// In EmptyAndShort the two bytes 0, 0x4B are still read as a number, 75, and reported because it
// is not 19200; parity 1 matches and goes unmentioned. UndefinedCodes builds its stop value with
// std::string(1, '\0') because a "\0" literal would convert to an empty string, which is the
// different case of an answer without a value.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSettingsAnswerTest,
    ::testing::Values(SettingsAnswerCase{"AllTaken", k19200, "\x08", "\x01", "\x01", ""},
                      SettingsAnswerCase{"Speed", std::string("\0\0\x25\x80", 4), "\x08", "\x01", "\x01",
                                         "9600 baud"},
                      SettingsAnswerCase{"DataBitsAndParity", k19200, "\x07", "\x03", "\x01",
                                         "7 data bits, even parity"},
                      SettingsAnswerCase{"OddParityTwoStopBits", k19200, "\x08", "\x02", "\x02",
                                         "odd parity, 2 stop bits"},
                      SettingsAnswerCase{"MarkSpaceAndOneAndAHalf", k19200, "\x08", "\x04", "\x03",
                                         "mark parity, 1.5 stop bits"},
                      // Codes the option does not define are named as codes.
                      SettingsAnswerCase{"UndefinedCodes", k19200, "\x09", "\x09", std::string(1, '\0'),
                                         "data bits 9, parity 9, stop bits 0"},
                      // An answer without its value, or of the wrong length.
                      SettingsAnswerCase{"EmptyAndShort", std::string("\0\x4B", 2), "", "\x01", "\x02",
                                         "75 baud, data bits without a value, 2 stop bits"}),
    testing_support::RowName());

// Compared as one string, so the order (speed, data bits, parity, stop bits) is fixed along with
// the values. These are the same values that the AllTaken row above counts as no difference.
TEST(LineSettingsTest, RequestsAsksFor19200EightNoneOne) {
  EXPECT_EQ(serial::line_settings::Requests(),
            ComPortRequest(kSetBaudRate, BaudRateValue(19200)) + ComPortRequest(kSetDataSize, "\x08") +
                ComPortRequest(kSetParity, "\x01") + ComPortRequest(kSetStopSize, "\x01"));
}

}  // namespace

namespace {

using namespace serial::telnet;

struct FloodCase {
  const char* name;
  std::string begin;     // sent once
  std::string unit;      // then sent again and again
  // When false, nothing is taken until the stream has ended, as if the connection could not send,
  // and the replies pile up inside the session.
  bool replies_read;     // the client takes the replies as they come (they go out)
  std::string refusal;   // part of the refusal; empty: none
  friend void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }
};

class TelnetFloodTest : public ::testing::TestWithParam<FloodCase> {};

// A hostile server's endless stream, in pieces of every size: what the
// session holds stays bounded, and a stream that would pile up is refused.
TEST_P(TelnetFloodTest, HoldsLittleAndRefusesWhatPilesUp) {
  const FloodCase& c = GetParam();
  // Whole units are added until the stream holds at least 256 KiB, so it may run slightly over:
  // "boot> " is 6 bytes, and 43691 of them make 262146.
  std::string stream = c.begin;
  while (stream.size() < 256 * 1024) stream += c.unit;
  for (std::size_t piece : {1u, 7u, 4096u}) {
    Session session(true);
    session.Start();
    std::size_t most_output = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // std::min keeps the last read inside the stream: 262146 bytes in pieces of 4096 are 64 full
      // reads and one of 2 bytes.
      session.Receive(stream.data() + at, std::min(piece, stream.size() - at));
      // The largest single take is recorded, not the sum, since the bound is on what is held at
      // one time. A read of 4096 bytes carries about 1365 three-byte requests, and so about 4 KB
      // of replies.
      if (c.replies_read) most_output = std::max(most_output, session.TakeOutput().size());
    }
    // Picks up what is left, which for rows with unread replies is everything the session kept.
    most_output = std::max(most_output, session.TakeOutput().size());
    EXPECT_LE(most_output, Session::kOutputCap) << "piece " << piece;
    // TextFlood sends 256 KiB of text and expects no refusal, so the surplus has to be dropped
    // while the session carries on.
    EXPECT_LE(session.Text().size(), 400u) << "piece " << piece;
    // The empty case needs its own comparison: searching for an empty string succeeds in any text,
    // so an unexpected refusal would go unnoticed.
    if (c.refusal.empty())
      EXPECT_EQ(session.Refusal(), "") << "piece " << piece;
    else
      EXPECT_NE(session.Refusal().find(c.refusal), std::string::npos) << "piece " << piece << ": " << session.Refusal();
  }
}

// The same option flood appears twice and only the reading of replies differs: about 87000 answers
// of three bytes pile up if unread and must end in a refusal, while replies that go out leave the
// session running. In SubnegotiationOfEscapedBytes each pair counts as one byte, so the limit of
// 1024 is reached after about 2048 bytes on the wire.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetFloodTest,
    ::testing::Values(
        // Each request for an option the client refuses is answered.
        FloodCase{"OptionFloodRepliesUnread", "", B({kIac, kDo, 99}), false, "floods the connection"},
        FloodCase{"OptionFloodRepliesRead", "", B({kIac, kDo, 99}), true, ""},
        FloodCase{"SubnegotiationNeverEnds", B({kIac, 250, kComPort, 101}), "\x01\x02", true,
                  "subnegotiation longer than 1024 bytes"},
        // An escaped 0xFF inside it is one byte of it, still counted.
        FloodCase{"SubnegotiationOfEscapedBytes", B({kIac, 250, kComPort, 101}), B({kIac, kIac}), true,
                  "subnegotiation longer than 1024 bytes"},
        FloodCase{"NopFlood", "", B({kIac, 241}), true, ""},
        FloodCase{"TextFlood", "", "boot> ", true, ""}),
    testing_support::RowName());

}  // namespace

namespace {

// The looked-up addresses are given in the row, so no name is resolved and the outcome does not
// depend on the machine's network.
struct ServerKeyCase {
  const char* name;
  std::string url_a;
  std::vector<std::string> looked_up_a;
  std::string url_b;
  std::vector<std::string> looked_up_b;
  bool same;
  friend void PrintTo(const ServerKeyCase& c, std::ostream* os) { *os << c.name; }
};

class ServerKeyTest : public ::testing::TestWithParam<ServerKeyCase> {};

// Two names of one server port would be two connections to it, the second
// refused as in use: they are one port.
TEST_P(ServerKeyTest, OneServerUnderEveryName) {
  const ServerKeyCase& c = GetParam();
  const std::string a = serial::ServerKey(serial::ParseNetworkUrl(c.url_a), c.looked_up_a);
  const std::string b = serial::ServerKey(serial::ParseNetworkUrl(c.url_b), c.looked_up_b);
  // Only equality is checked, not the form of the key; both keys are printed if the row fails.
  EXPECT_EQ(a == b, c.same) << a << " / " << b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerKeyTest,
    ::testing::Values(
        ServerKeyCase{"LoopbackByNameAndAddress", "rfc2217://localhost:4001", {"::1", "127.0.0.1"},
                      "rfc2217://127.0.0.1:4001", {"127.0.0.1"}, true},
        ServerKeyCase{"BothUrlForms", "rfc2217://10.0.0.5:4001", {"10.0.0.5"}, "socket://10.0.0.5:4001",
                      {"10.0.0.5"}, true},
        ServerKeyCase{"MappedIpv4", "socket://[::ffff:10.0.0.5]:4001", {"::ffff:10.0.0.5"},
                      "socket://10.0.0.5:4001", {"10.0.0.5"}, true},
        ServerKeyCase{"NameInAnyCaseAndLeadingZeros", "rfc2217://Lab-Rack:04001", {}, "rfc2217://lab-rack:4001",
                      {}, true},
        ServerKeyCase{"OtherPort", "rfc2217://127.0.0.1:4001", {"127.0.0.1"}, "rfc2217://127.0.0.1:4002",
                      {"127.0.0.1"}, false},
        ServerKeyCase{"OtherHost", "rfc2217://10.0.0.5:4001", {"10.0.0.5"}, "rfc2217://10.0.0.6:4001",
                      {"10.0.0.6"}, false}),
    testing_support::RowName());

}  // namespace
