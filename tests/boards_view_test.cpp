// The rules of a load of several boards that need no port: which ports a
// command line names, what the console shows, and the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "boards_view.h"
#include "events_json.h"
#include "options.h"
#include "param_names.h"

namespace {

using loader::BoardState;
using loader::BoardStatus;
using testing_support::RowName;

// Builds a status for the view tests in one call. The one `bytes` figure fills both wire_bytes and
// input_bytes, so a share and a rate follow from it together: 500 bytes in 1 second against a size
// of 1000 reads as 50% and 500 B/s. A test that needs the two apart sets the field afterwards.
BoardStatus Board(const std::string& port, BoardState state, int status = 0, std::uint64_t bytes = 0,
                  double seconds = 0, std::string reason = "") {
  BoardStatus board;
  board.port = port;
  board.state = state;
  // A board counts as opened unless it is still opening or it failed with status 2, the status
  // these tests pair with a "cannot open" reason. The plain view tests below expect no "started"
  // line for such a failure, while a board stopped or failed with 3 did open.
  board.opened = state != BoardState::kOpening && !(state == BoardState::kFailed && status == 2);
  board.status = status;
  board.wire_bytes = bytes;
  board.input_bytes = bytes;
  board.seconds = seconds;
  board.reason = std::move(reason);
  return board;
}

// ---------------------------------------------------------------------------

struct PortsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> ports;  // empty: refused
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name when a
  // case fails; without it the struct would be dumped as raw bytes.
  friend void PrintTo(const PortsCase& c, std::ostream* os) { *os << c.name; }
};

class PortsOfRun : public ::testing::TestWithParam<PortsCase> {};

// An empty `ports` list stands for a refusal, so such a row ends after the check that some message
// was given; the wording of the message is left open. The other rows compare the ports in order as
// well as by name.
TEST_P(PortsOfRun, NamedPorts) {
  const PortsCase& c = GetParam();
  const loader::ParsedCommandLine parsed = loader::ParseArguments(c.arguments);
  if (c.ports.empty()) {
    EXPECT_NE(parsed.refused, "");
    return;
  }
  EXPECT_EQ(parsed.refused, "");
  // The `loader::` is needed: inside this test the bare name PortsOfRun means the fixture class,
  // not the function.
  EXPECT_EQ(loader::PortsOfRun(parsed.options), c.ports);
}

// With at most one --device, the last port word alone counts. From two on, the devices form a list
// and the last -cN joins it: in DevicesAndTheLastCom -c2 is dropped and -c4 comes third. The list
// must hold no port twice, also when one is spelled as -c3 and the other as --device=COM3. A
// station refuses a named port, a second pattern, an empty pattern and a wait, in either order.
INSTANTIATE_TEST_SUITE_P(
    Boards, PortsOfRun,
    ::testing::Values(
        PortsCase{"DefaultCom1", {}, {"COM1"}},
        PortsCase{"LastComWins", {"-c3", "-c5"}, {"COM5"}},
        // One --device and a -cN: the last port word wins, as it always has.
        PortsCase{"ComAfterDeviceWins", {"--device=/dev/ttyUSB0", "-c3"}, {"COM3"}},
        PortsCase{"DeviceAfterComWins", {"-c3", "--device=/dev/ttyUSB0"}, {"/dev/ttyUSB0"}},
        PortsCase{"TwoDevices", {"--device=/dev/ttyUSB0", "--device=COM12"}, {"/dev/ttyUSB0", "COM12"}},
        PortsCase{"DevicesAndTheLastCom",
                  {"-c2", "--device=/dev/ttyUSB0", "--device=rfc2217://h:1", "-c4"},
                  {"/dev/ttyUSB0", "rfc2217://h:1", "COM4"}},
        PortsCase{"SamePortTwice", {"--device=/dev/ttyUSB0", "--device=/dev/ttyUSB0"}, {}},
        PortsCase{"ComTwiceAmongDevices", {"--device=COM3", "--device=COM4", "-c3"}, {}},
        PortsCase{"StationWithDevice", {"--station=/dev/ttyUSB*", "--device=/dev/ttyUSB0"}, {}},
        PortsCase{"StationWithCom", {"-c2", "--station=COM*"}, {}},
        PortsCase{"StationWithoutPattern", {"--station="}, {}},
        PortsCase{"StationTwice", {"--station=/dev/ttyUSB*", "--station=/dev/ttyACM*"}, {}},
        PortsCase{"StationWithWait", {"--station=/dev/ttyUSB*", "--wait=5"}, {}},
        PortsCase{"WaitWithStation", {"--WAIT=5", "--station=/dev/ttyUSB*"}, {}},
        // Each port named is waited for as a single load's is.
        PortsCase{"WaitWithTwoDevices",
                  {"--wait=5", "--device=/dev/ttyUSB0", "--device=/dev/ttyUSB1"},
                  {"/dev/ttyUSB0", "/dev/ttyUSB1"}}),
    RowName());

// Only the option's own name is matched without regard to case. The pattern keeps its capitals,
// which matters where device paths are case-sensitive.
TEST(StationOption, TakesItsPatternInAnyCase) {
  const loader::ParsedCommandLine parsed = loader::ParseArguments({"--STATION=/dev/serial/by-id/usb-FTDI_*"});
  EXPECT_EQ(parsed.refused, "");
  EXPECT_EQ(parsed.options.StationPattern, "/dev/serial/by-id/usb-FTDI_*");
}

// ---------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  std::vector<BoardStatus> boards;
  int status;
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class BoardsExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BoardsExitStatus, SumsUpTheBoards) {
  EXPECT_EQ(loader::BoardsExitStatus(GetParam().boards), GetParam().status);
}

// A status shared by all the failed boards is passed on, and any mixture gives 5. Two stopped
// boards carry status 0 each and still give 5, so the state of a board has to be looked at and not
// its status alone. An empty list counts as success.
INSTANTIATE_TEST_SUITE_P(
    Boards, BoardsExitStatus,
    ::testing::Values(
        StatusCase{"NoBoards", {}, 0},
        StatusCase{"AllDone", {Board("a", BoardState::kDone), Board("b", BoardState::kDone)}, 0},
        StatusCase{"AllUnavailable", {Board("a", BoardState::kFailed, 2), Board("b", BoardState::kFailed, 2)}, 2},
        StatusCase{"AllFailedMidLoad", {Board("a", BoardState::kFailed, 3), Board("b", BoardState::kFailed, 3)}, 3},
        StatusCase{"AllInputError", {Board("a", BoardState::kFailed, 100), Board("b", BoardState::kFailed, 100)},
                   100},
        StatusCase{"FailedDifferently", {Board("a", BoardState::kFailed, 2), Board("b", BoardState::kFailed, 3)}, 5},
        StatusCase{"SomeDone", {Board("a", BoardState::kDone), Board("b", BoardState::kFailed, 2)}, 5},
        StatusCase{"Stopped", {Board("a", BoardState::kStopped), Board("b", BoardState::kStopped)}, 5},
        StatusCase{"FailedAndStopped", {Board("a", BoardState::kFailed, 3), Board("b", BoardState::kStopped)}, 5}),
    RowName());

// ---------------------------------------------------------------------------

TEST(BoardsViewPlain, OneLinePerEventEachOnce) {
  // The view remembers what it has said, so the calls of this test build on each other and their
  // order matters. Each call hands over the whole list, with new boards added at its end.
  loader::BoardsView view(false, "\n");
  std::vector<BoardStatus> boards = {Board("/dev/ttyUSB0", BoardState::kOpening),
                                     Board("/dev/ttyUSB1", BoardState::kOpening)};
  // A board that is still opening gets no line; the first news of it is that it started or failed.
  EXPECT_EQ(view.Update(boards, 1000), "");
  boards[0] = Board("/dev/ttyUSB0", BoardState::kLoading, 0, 100, 1);
  boards[1] = Board("/dev/ttyUSB1", BoardState::kFailed, 2, 0, 0, "cannot open /dev/ttyUSB1: no such device");
  EXPECT_EQ(view.Update(boards, 1000),
            "/dev/ttyUSB0: started\n/dev/ttyUSB1: failed: cannot open /dev/ttyUSB1: no such device\n");
  EXPECT_EQ(view.Update(boards, 1000), "");
  boards[0] = Board("/dev/ttyUSB0", BoardState::kDone, 0, 4764, 2.4);
  // Seconds are shown whole: 2.4 becomes 0:02. The share does not appear here, so the size of 1000
  // passed along has no effect on the line.
  EXPECT_EQ(view.Update(boards, 1000), "/dev/ttyUSB0: done, 4764 bytes in 0:02\n");
  // A board that started and ended between two looks gets both lines.
  boards.push_back(Board("COM7", BoardState::kStopped, 0, 10, 1, "stopped"));
  EXPECT_EQ(view.Update(boards, 1000), "COM7: started\nCOM7: stopped\n");
}

// The third argument lists the ports that are settling at this look. A port is announced when it
// enters the list, and a call without it makes the view forget it, which is why the last call says
// "settling" again although the board itself is still known.
TEST(BoardsViewPlain, APortThatSettlesIsSaidOncePerAppearance) {
  loader::BoardsView view(false, "\n");
  EXPECT_EQ(view.Update({}, 1000, {"/tmp/rack/b"}), "/tmp/rack/b: settling\n");
  EXPECT_EQ(view.Update({}, 1000, {"/tmp/rack/b"}), "");
  const std::vector<BoardStatus> started = {Board("/tmp/rack/b", BoardState::kLoading, 0, 10, 1)};
  EXPECT_EQ(view.Update(started, 1000, {}), "/tmp/rack/b: started\n");
  // Gone, and back: it settles anew.
  EXPECT_EQ(view.Update(started, 1000, {"/tmp/rack/b"}), "/tmp/rack/b: settling\n");
}

TEST(BoardsViewPlain, ControlBytesOfANameAreShownEscaped) {
  loader::BoardsView view(false, "\n");
  const std::vector<BoardStatus> boards = {
      Board("/tmp/a\nb", BoardState::kFailed, 2, 0, 0, "cannot open /tmp/a\nb: no such device"),
      Board("/tmp/\x1b[2Jc", BoardState::kDone, 0, 7, 1)};
  // Names, patterns and reasons can hold line ends or escape sequences, and a raw one would break
  // a line in two or drive the terminal. The expected text also fixes the order: settling ports
  // come before the boards.
  EXPECT_EQ(view.Update(boards, 1000, {"/tmp/\td"}),
            "/tmp/\\td: settling\n"
            "/tmp/a\\nb: failed: cannot open /tmp/a\\nb: no such device\n"
            "/tmp/\\x1b[2Jc: started\n/tmp/\\x1b[2Jc: done, 7 bytes in 0:01\n");
  // The name column is measured on the escaped text: the two names take 9 and 13 characters as
  // shown, so they are followed by 15 and 11 blanks and the byte counts end in the same column.
  EXPECT_EQ(view.Summary(boards),
            "summary: 2 boards: 1 done, 1 failed\n"
            "  /tmp/a\\nb               0 bytes     0:00  failed: cannot open /tmp/a\\nb: no such device\n"
            "  /tmp/\\x1b[2Jc           7 bytes     0:01  done\n");
}

struct PrintableCase {
  const char* name;
  std::string text;
  std::string shown;
  friend void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }
};

class PrintableName : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableName, EscapesControlBytesOnly) { EXPECT_EQ(loader::Printable(GetParam().text), GetParam().shown); }

// Newline, carriage return and tab have short forms, and the other control bytes become \x with
// two hex digits, DEL included. Backslashes stay single, and bytes from 0x80 up pass through so
// that UTF-8 names stay readable. The NUL row gives its length of 4, since the literal would
// otherwise end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Boards, PrintableName,
    ::testing::Values(PrintableCase{"Plain", "/dev/serial/by-id/usb-FTDI_A5-if00", "/dev/serial/by-id/usb-FTDI_A5-if00"},
                      PrintableCase{"WindowsDevice", "\\\\.\\COM10", "\\\\.\\COM10"},
                      PrintableCase{"LineEnds", "a\nb\rc\td", "a\\nb\\rc\\td"},
                      PrintableCase{"Escape", "x\x1b[31my", "x\\x1b[31my"},
                      PrintableCase{"NulAndDel", std::string("p\0q\x7f", 4), "p\\x00q\\x7f"},
                      PrintableCase{"Utf8Kept", "/dev/pl\xc3\xa4tte", "/dev/pl\xc3\xa4tte"}),
    RowName());

struct CutCase {
  const char* name;
  std::string port;
  // The width is in columns, not bytes, and includes the three dots of the mark.
  std::size_t width;
  std::string shown;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutName : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutName, KeepsTheEndBehindAMark) { EXPECT_EQ(loader::CutName(GetParam().port, GetParam().width), GetParam().shown); }

// "/dev/ttyUSB7" has 12 characters; at width 11 the mark takes 3 and the last 8 are kept. A
// two-byte character counts once and is not split. Below three columns only as many dots as fit
// remain. The literal before "e" is split because "\xa4e" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Boards, CutName,
    ::testing::Values(CutCase{"Fits", "/dev/ttyUSB7", 12, "/dev/ttyUSB7"},
                      CutCase{"OneTooLong", "/dev/ttyUSB7", 11, ".../ttyUSB7"},
                      CutCase{"ById", "/tmp/t16/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 22,
                              "...A50285BI-if00-port0"},
                      CutCase{"Utf8CountsAsOneColumn", "/dev/pl\xc3\xa4tte0", 8, "...\xc3\xa4tte0"},
                      CutCase{"Utf8KeptWhole", "abcd\xc3\xa4" "e", 5, "...\xc3\xa4" "e"},
                      CutCase{"OnlyTheMark", "/dev/ttyUSB7", 2, ".."}),
    RowName());

// Arguments of the view are whether it draws on a console, the line end and the width in columns.
// Ended boards are written once and leave the redrawn block, so the move up of a later update
// counts only the lines of boards that were still running.
TEST(BoardsViewConsole, EndedBoardsStayAboveTheRedrawnOnes) {
  loader::BoardsView view(true, "\r\n", 50);
  std::vector<BoardStatus> boards = {Board("COM3", BoardState::kLoading, 0, 500, 1),
                                     Board("COM12", BoardState::kOpening)};
  // Each line starts with a carriage return and ends by clearing the rest of its row (\x1b[K), so
  // a shorter text leaves nothing of the longer one it covers. The closing \x1b[J clears the rows
  // below the block. A board that is opening has a share but no rate yet.
  EXPECT_EQ(view.Update(boards, 1000),
            "\rCOM3    50%      500 B/s  loading\x1b[K\r\n"
            "\rCOM12    0%               opening\x1b[K\r\n"
            "\x1b[J");
  boards[0] = Board("COM3", BoardState::kDone, 0, 1000, 2);
  boards.push_back(Board("COM4", BoardState::kFailed, 3, 200, 1, "cannot write to COM4: the device is gone"));
  // Up over the two lines drawn; the ended boards once, as lines that stay
  // (whole: a failure's reason wraps rather than be lost), then the one
  // still running.
  EXPECT_EQ(view.Update(boards, 1000),
            "\x1b[2A"
            "\rCOM3   100%      500 B/s  done\x1b[K\r\n"
            "\rCOM4    20%      200 B/s  failed: cannot write to COM4: the device is gone\x1b[K\r\n"
            "\rCOM12    0%               opening\x1b[K\r\n"
            "\x1b[J");
  EXPECT_EQ(view.Update(boards, 1000), "") << "nothing changed: nothing written";
  boards[1] = Board("COM12", BoardState::kDone, 0, 1000, 2);
  // The last block held COM12 alone, so the move up is one line although three boards are in the
  // list.
  EXPECT_EQ(view.Update(boards, 1000), "\x1b[1A\rCOM12  100%      500 B/s  done\x1b[K\r\n\x1b[J");
  EXPECT_EQ(view.Update(boards, 1000), "") << "all ended: idle, silent";
}

// The usual layout spends 28 columns beside the name, and with this 12-character name it would
// fill all 40. Single blanks bring that down to 25, so the line takes 37 and the name stays whole.
TEST(BoardsViewConsole, ANarrowConsoleGetsSingleBlanks) {
  loader::BoardsView view(true, "\r\n", 40);
  EXPECT_EQ(view.Update({Board("/dev/ttyUSB7", BoardState::kLoading, 0, 500, 1)}, 1000),
            "\r/dev/ttyUSB7  50%     500 B/s loading\x1b[K\r\n\x1b[J");
}

TEST(BoardsViewConsole, AfterANoticeTheLinesAreDrawnAnewBelowIt) {
  loader::BoardsView view(true, "\r\n");
  std::vector<BoardStatus> boards = {Board("COM3", BoardState::kLoading, 0, 500, 1)};
  const std::string line = "\rCOM3   50%      500 B/s  loading\x1b[K\r\n\x1b[J";
  EXPECT_EQ(view.Update(boards, 1000), line);
  // Only the input count changes, so the share goes from 50% to 60% while the rate stays at 500
  // B/s: the share comes from input_bytes, the rate does not.
  boards[0].input_bytes = 600;
  EXPECT_EQ(view.Update(boards, 1000), "\x1b[1A\rCOM3   60%      500 B/s  loading\x1b[K\r\n\x1b[J");
  EXPECT_EQ(view.Clear(), "\x1b[1A\r\x1b[J") << "the lines taken off, for the notice to take their place";
  // Nothing is drawn any more after the first Clear, so a second one has no line to move over and
  // writes nothing.
  EXPECT_EQ(view.Clear(), "");
  boards[0].input_bytes = 500;
  EXPECT_EQ(view.Update(boards, 1000), line) << "no move up over the notice";
  // StartAfresh forgets the drawn lines without writing anything. The next update therefore draws
  // the same text again, with no move up, although no board has changed.
  view.StartAfresh();
  EXPECT_EQ(view.Update(boards, 1000), line);
}

TEST(BoardsViewConsole, WithoutASizeShowsTheBytesSent) {
  loader::BoardsView view(true, "\r\n");
  // Without a size there is no share to work out, so the bytes sent take its place. A KB is 1024
  // bytes here: 2048 show as 2.0 KB. The last argument is the width of the name column.
  EXPECT_EQ(view.Line(Board("COM3", BoardState::kLoading, 0, 2048, 1), std::nullopt, 4),
            "COM3     2.0 KB     2.0 KB/s  loading");
}

TEST(BoardsViewConsole, APortThatSettlesIsShownUntilItsLoadStarts) {
  loader::BoardsView view(true, "\r\n", 80);
  EXPECT_EQ(view.Update({}, 1000, {"/tmp/rack/b"}),
            "\r/tmp/rack/b                     settling\x1b[K\r\n\x1b[J");
  // The settling line belongs to the redrawn block: the board's own line moves up over it and
  // takes its place.
  EXPECT_EQ(view.Update({Board("/tmp/rack/b", BoardState::kOpening)}, 1000, {}),
            "\x1b[1A\r/tmp/rack/b    0%               opening\x1b[K\r\n\x1b[J");
}

// The visible lines of a console update: escapes and carriage returns taken out.
std::vector<std::string> VisibleLines(const std::string& text) {
  // Works byte by byte, so a UTF-8 character counts as its bytes in the sizes of these lines. Text
  // after the last line feed is dropped, which suits a console update, as only the closing clear
  // sequence stands there.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips from the escape byte to the first letter, which ends the sequences the view writes
    // (\x1b[2A, \x1b[K, \x1b[J); the loop's own step then passes that letter. The cast matters
    // because isalpha is undefined for a negative char.
    if (text[i] == '\x1b') {
      while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    if (text[i] == '\r') continue;
    if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += text[i];
  }
  return lines;
}

// 66 characters long: with the 28 columns beside the name it cannot stand whole in a line of 80,
// so the tests below force a cut or a line of its own.
const std::string kById = "/tmp/t16/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

struct FitCase {
  const char* name;
  std::size_t columns;
  std::vector<std::string> ports;
  std::optional<std::uint64_t> size;
  friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class BoardsViewFit : public ::testing::TestWithParam<FitCase> {};

// Each board has 512 of 1024 bytes after one second, so 50% and 512 B/s must be found in every
// line however far the names are cut. Without a size, the count of bytes is looked for instead of
// the share.
TEST_P(BoardsViewFit, ShareRateAndStateAlwaysShow) {
  const FitCase& c = GetParam();
  loader::BoardsView view(true, "\r\n", c.columns, 24);
  std::vector<BoardStatus> boards;
  for (const std::string& port : c.ports) boards.push_back(Board(port, BoardState::kLoading, 0, 512, 1));
  // The failed one is written first, as a line that stays.
  boards.front() = Board(c.ports.front(), BoardState::kFailed, 3, 512, 1, "cannot write to it: input/output error");
  const std::vector<std::string> lines = VisibleLines(view.Update(boards, c.size));
  ASSERT_EQ(lines.size(), boards.size());
  std::size_t state_column = std::string::npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    // The search includes the blank before the word, so the position found is the end of the
    // columns to its left. For the first line the limit is put on the end of " failed:", 8
    // characters on, because the reason behind it may run over.
    const std::size_t state = line.find(i == 0 ? " failed" : " loading");
    ASSERT_NE(state, std::string::npos);
    // A redrawn line fits; the one that stays may wrap, in its reason only.
    EXPECT_LT(i == 0 ? state + sizeof " failed:" - 1 : line.size(), c.columns);
    EXPECT_NE(line.find(c.size ? "50%" : "512 B"), std::string::npos);
    EXPECT_NE(line.find("512 B/s"), std::string::npos);
    // The name's distinctive end is kept, and the columns line up.
    const std::string& port = c.ports[i];
    // The min guards names shorter than five characters: for COM3 the subtraction would wrap below
    // zero and substr would throw.
    EXPECT_NE(line.find(port.substr(port.size() - std::min<std::size_t>(5, port.size()))), std::string::npos);
    // The first line sets the column that the others must match, so the line that stays and the
    // redrawn ones share one layout.
    if (state_column == std::string::npos) state_column = state;
    EXPECT_EQ(state, state_column);
  }
}

// At 40 columns a line must stay below 40, and the narrow layout uses 25 beside the name, so 14
// are left for it and the 66-character name has to be cut.
INSTANTIATE_TEST_SUITE_P(
    Boards, BoardsViewFit,
    ::testing::Values(FitCase{"TwoByIdNamesAt80", 80, {kById, kById + "x", "/dev/ttyUSB7"}, 1024},
                      FitCase{"ByIdAt40", 40, {kById, "/dev/ttyUSB7"}, 1024},
                      FitCase{"EightyCharacterNameAt80", 80, {std::string(75, 'n') + "port0", "COM3"}, 1024},
                      FitCase{"SizeUnknownAt40", 40, {kById, "/dev/ttyUSB7"}, std::nullopt},
                      FitCase{"ShortNamesUncut", 40, {"COM3", "COM12"}, 1024}),
    RowName());

struct RowsCase {
  const char* name;
  // Zero means that the height is not known, and then no line is held back.
  std::size_t rows;
  std::size_t running;
  std::size_t settling;
  std::size_t shown;  // board lines redrawn
  std::size_t more;   // in "... and N more loading"; 0: no such line
  friend void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }
};

class BoardsViewRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(BoardsViewRows, TheRedrawnLinesFitTheConsole) {
  const RowsCase& c = GetParam();
  loader::BoardsView view(true, "\r\n", 80, c.rows);
  std::vector<BoardStatus> boards;
  for (std::size_t i = 0; i < c.running; ++i)
    boards.push_back(Board("/dev/pts/" + std::to_string(i), BoardState::kLoading, 0, 100, 1));
  std::vector<std::string> settling;
  for (std::size_t i = 0; i < c.settling; ++i) settling.push_back("/tmp/rack/s" + std::to_string(i));
  const std::vector<std::string> lines = VisibleLines(view.Update(boards, 1000, settling));
  // The bool adds one for the "... and N more loading" line, which takes a row like the boards do.
  ASSERT_EQ(lines.size(), c.shown + (c.more > 0));
  if (c.rows > 0) {
    EXPECT_LT(lines.size(), c.rows) << "the cursor's line stays on the screen too";
  }
  if (c.more > 0) {
    EXPECT_EQ(lines.back(), "... and " + std::to_string(c.more) + " more loading");
  }
  // With no board line shown, the single line would read the same after the change below, so there
  // is no redraw to look at.
  if (c.shown == 0) return;
  // Redrawn, the same block moves up over itself only.
  boards[0].input_bytes = 200;
  const std::string again = view.Update(boards, 1000, settling);
  // Takes the text up to the first 'A', which must be the end of the move up. If the text holds
  // none, find gives npos, adding 1 wraps to 0, and the empty string fails the comparison.
  EXPECT_EQ(again.substr(0, again.find('A') + 1), "\x1b[" + std::to_string(lines.size()) + "A");
}

// A console of 8 rows has 7 to use. Seven boards fill them; of twelve, six are shown and the
// seventh row says "6 more". Settling ports take part in the count: 5 + 3 = 8 are one too many, so
// 6 show and 2 are left over. Of 2 rows one can be used, and it goes to the count alone.
INSTANTIATE_TEST_SUITE_P(Boards, BoardsViewRows,
                         ::testing::Values(RowsCase{"Fits", 8, 7, 0, 7, 0},
                                           RowsCase{"TwelveIn8Rows", 8, 12, 0, 6, 6},
                                           RowsCase{"SettlingCountToo", 8, 5, 3, 6, 2},
                                           RowsCase{"TwoRows", 2, 3, 0, 0, 3},
                                           RowsCase{"RowsUnknown", 0, 40, 0, 40, 0}),
                         RowName());

// Four rows leave three for the block: two boards and the line for the other three. The limit
// applies to the redrawn lines only, so the update after the three ends may write five lines.
TEST(BoardsViewRows, EndedBoardsScrollUpAndFreeTheirRows) {
  loader::BoardsView view(true, "\r\n", 80, 4);
  std::vector<BoardStatus> boards;
  for (int i = 0; i < 5; ++i) boards.push_back(Board("COM" + std::to_string(i + 1), BoardState::kLoading, 0, 100, 1));
  EXPECT_EQ(VisibleLines(view.Update(boards, 1000)).back(), "... and 3 more loading");
  // COM3 ends without having had a line of its own before, and must still get the one that stays.
  for (int i = 0; i < 3; ++i) boards[i] = Board("COM" + std::to_string(i + 1), BoardState::kDone, 0, 1000, 1);
  const std::string text = view.Update(boards, 1000);
  EXPECT_EQ(text.substr(0, 4), "\x1b[3A");
  const std::vector<std::string> lines = VisibleLines(text);
  ASSERT_EQ(lines.size(), 5u) << "three lines that stay, then the two still loading";
  EXPECT_EQ(lines[0].substr(0, 4), "COM1");
  EXPECT_EQ(lines[2].substr(0, 4), "COM3");
  EXPECT_EQ(lines[3].substr(0, 4), "COM4");
  EXPECT_EQ(lines[4].substr(0, 4), "COM5");
}

struct ResizeCase {
  const char* name;
  std::size_t before;
  std::size_t after;
  // Counted in rows of the console after the change, since a terminal may wrap a line already
  // drawn over more than one row.
  std::size_t rows_up;  // the move up over the two lines drawn before
  friend void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }
};

class BoardsViewResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(BoardsViewResize, TheMoveUpCoversTheLinesAsTheyWrapNow) {
  const ResizeCase& c = GetParam();
  loader::BoardsView view(true, "\r\n", c.before, 24);
  // Two lines of 24 + 28 = 52 columns.
  const std::vector<BoardStatus> boards = {Board(std::string(24, 'a'), BoardState::kLoading, 0, 500, 1),
                                           Board(std::string(24, 'b'), BoardState::kLoading, 0, 500, 1)};
  // Called for its effect on the view, which now remembers two lines and their widths; the text is
  // not needed.
  view.Update(boards, 1000);
  view.Resize(c.after, 24);
  const std::string text = view.Update(boards, 1000);
  EXPECT_EQ(text.substr(0, text.find('A') + 1), "\x1b[" + std::to_string(c.rows_up) + "A");
  // The redraw has to use the new width. At 52 columns the old lines of 52 would still fit a row,
  // but a line must stay shorter than the console, so even there they are drawn narrower.
  for (const std::string& line : VisibleLines(text)) EXPECT_LT(line.size(), c.after) << line;
  EXPECT_EQ(text.substr(text.size() - 3), "\x1b[J") << "what the wrapped lines left is cleared";
}

// A line of 52 columns takes one row at 52 and two at 51 or 30, hence a move of 2 or 4 for the two
// lines. The lines drawn at 30 columns were shorter than that and still take one row each at 100.
INSTANTIATE_TEST_SUITE_P(Boards, BoardsViewResize,
                         ::testing::Values(ResizeCase{"Narrowed100To30", 100, 30, 4},
                                           ResizeCase{"Narrowed100To52", 100, 52, 2},
                                           ResizeCase{"Narrowed100To51", 100, 51, 4},
                                           ResizeCase{"Widened30To100", 30, 100, 2}),
                         RowName());

// The pattern is escaped as port names are, and the line end is the one the view was given.
TEST(BoardsViewStation, SaysWhatItWaitsFor) {
  EXPECT_EQ(loader::BoardsView(false, "\n").Waiting("/tmp/rack/*"),
            "waiting for ports matching /tmp/rack/*; Ctrl+C stops\n");
  EXPECT_EQ(loader::BoardsView(true, "\r\n", 80).Waiting("/tmp/\n*"),
            "waiting for ports matching /tmp/\\n*; Ctrl+C stops\r\n");
}

TEST(BoardsViewSummary, OneLinePerBoardWithTheCount) {
  loader::BoardsView view(false, "\n");
  const std::vector<BoardStatus> boards = {
      Board("/dev/ttyUSB0", BoardState::kDone, 0, 4764, 2.4),
      Board("rfc2217://rack:4001", BoardState::kFailed, 3, 120, 1, "cannot write to rfc2217://rack:4001: gone"),
      Board("COM7", BoardState::kStopped, 0, 10, 61, "stopped")};
  // The head line counts the boards by how they ended. A failure carries its reason, while a stop
  // does not repeat "stopped". 61 seconds show as 1:01.
  EXPECT_EQ(view.Summary(boards),
            "summary: 3 boards: 1 done, 1 failed, 1 stopped\n"
            "  /dev/ttyUSB0               4764 bytes     0:02  done\n"
            "  rfc2217://rack:4001         120 bytes     0:01  failed: cannot write to rfc2217://rack:4001: gone\n"
            "  COM7                         10 bytes     1:01  stopped\n");
}

TEST(BoardsViewSummary, ColumnsLineUpWhateverTheNames) {
  // Not a console: no width, every name whole; a UTF-8 name by its characters.
  loader::BoardsView view(false, "\n");
  const std::vector<BoardStatus> boards = {Board(kById, BoardState::kDone, 0, 47164, 24),
                                           Board("/dev/pl\xc3\xa4tte", BoardState::kDone, 0, 47164, 24),
                                           Board("COM3", BoardState::kStopped, 0, 10, 1, "stopped")};
  const std::vector<std::string> lines = VisibleLines(view.Summary(boards));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "  " + kById + "       47164 bytes     0:24  done");
  // This name is 12 bytes but 11 columns wide, so the blanks are worked out from 11; padding by
  // bytes would put the count one column too far left.
  EXPECT_EQ(lines[2], "  /dev/pl\xc3\xa4tte" + std::string(kById.size() - 11, ' ') + "       47164 bytes     0:24  done");
  EXPECT_EQ(lines[3], "  COM3" + std::string(kById.size() - 4, ' ') + "          10 bytes     0:01  stopped");
}

TEST(BoardsViewSummary, OnAConsoleALongNameTakesALineOfItsOwn) {
  loader::BoardsView view(true, "\r\n", 60);
  const std::vector<BoardStatus> boards = {Board(kById, BoardState::kDone, 0, 47164, 24),
                                           Board("/dev/ttyUSB7", BoardState::kFailed, 2, 0, 0, "cannot open it")};
  // The 66-character name cannot fit in 60 columns, so it is written whole on its own line and
  // does not widen the column for the others. Its figures follow underneath, lined up with those
  // of the 12-character name: both counts end at column 26.
  EXPECT_EQ(view.Summary(boards),
            "summary: 2 boards: 1 done, 1 failed\r\n"
            "  " + kById + "\r\n"
            "                     47164 bytes     0:24  done\r\n"
            "  /dev/ttyUSB7           0 bytes     0:00  failed: cannot open it\r\n");
}

// --events=json's progress lines: each record of a slow line, a record in
// a fast run at most every 20 ms, and while no record comes (a long line, a
// drain) every 250 ms; nothing when nothing moved. Opened and ended are
// always written.
TEST(JsonEventsTest, ProgressIsWrittenAsOftenAsItSays) {
  using loader::BoardEventKind;
  loader::JsonEvents events(std::uint64_t{1000});
  BoardStatus board = Board("COM3", BoardState::kLoading, 0, 0, 0);
  // Feeds one event to the writer and tells whether a line came out. The time is an argument, so
  // the pauses are tested without a clock or a sleep; `board` is kept between calls and only its
  // counts move.
  auto line = [&](BoardEventKind kind, std::uint64_t bytes, std::uint64_t records, double at) {
    board.wire_bytes = bytes;
    board.records = records;
    return !events.Line(kind, 0, board, at).empty();
  };
  struct Step {
    BoardEventKind kind;
    std::uint64_t bytes, records;
    double at;
    bool written;
  };
  // The pauses count from the last line written, not from the last event. The record at 0.040 is
  // 10 ms after the line of 0.030 and is held back; the one at 0.061 is 31 ms after it and goes
  // out. Bytes without a record wait longer: 0.200 is 139 ms after 0.061, 0.320 is 259 ms after
  // it. The end follows 1 ms later and is written all the same.
  const Step steps[] = {
      {BoardEventKind::kOpened, 0, 0, 0.000, true},
      {BoardEventKind::kProgress, 0, 0, 0.001, false},     // nothing moved
      {BoardEventKind::kProgress, 55, 1, 0.030, true},     // a record on a slow line
      {BoardEventKind::kProgress, 110, 2, 0.040, false},   // the next only 10 ms later
      {BoardEventKind::kProgress, 165, 3, 0.061, true},
      {BoardEventKind::kProgress, 300, 3, 0.200, false},   // bytes of a long line, no record
      {BoardEventKind::kProgress, 400, 3, 0.320, true},    // ... a quarter of a second on
      {BoardEventKind::kEnded, 400, 3, 0.321, true},
  };
  // The steps must run in this order on the one writer, as each answer depends on the lines
  // written before it.
  for (const Step& step : steps)
    EXPECT_EQ(line(step.kind, step.bytes, step.records, step.at), step.written) << "at " << step.at;
  // The board number in the line is the index passed in, and an opened line carries neither counts
  // nor time.
  EXPECT_EQ(events.Line(BoardEventKind::kOpened, 1, Board("COM4", BoardState::kLoading, 0, 0, 0), 0.5),
            "{\"event\":\"opened\",\"board\":1,\"port\":\"COM4\"}\n");
}

}  // namespace
