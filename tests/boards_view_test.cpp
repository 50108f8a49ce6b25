// The rules of a load of several boards that need no port: which ports a
// command line names, what the console shows, and the exit status.
#include <gtest/gtest.h>

#include "boards_view.h"
#include "options.h"
#include "param_names.h"

namespace {

using loader::BoardState;
using loader::BoardStatus;
using testing_support::RowName;

BoardStatus Board(const std::string& port, BoardState state, int status = 0, std::uint64_t bytes = 0,
                  double seconds = 0, std::string reason = "") {
  BoardStatus board;
  board.port = port;
  board.state = state;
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
  friend void PrintTo(const PortsCase& c, std::ostream* os) { *os << c.name; }
};

class PortsOfRun : public ::testing::TestWithParam<PortsCase> {};

TEST_P(PortsOfRun, NamedPorts) {
  const PortsCase& c = GetParam();
  const loader::ParsedCommandLine parsed = loader::ParseArguments(c.arguments);
  if (c.ports.empty()) {
    EXPECT_NE(parsed.refused, "");
    return;
  }
  EXPECT_EQ(parsed.refused, "");
  EXPECT_EQ(loader::PortsOfRun(parsed.options), c.ports);
}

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
  loader::BoardsView view(false, "\n");
  std::vector<BoardStatus> boards = {Board("/dev/ttyUSB0", BoardState::kOpening),
                                     Board("/dev/ttyUSB1", BoardState::kOpening)};
  EXPECT_EQ(view.Update(boards, 1000), "");
  boards[0] = Board("/dev/ttyUSB0", BoardState::kLoading, 0, 100, 1);
  boards[1] = Board("/dev/ttyUSB1", BoardState::kFailed, 2, 0, 0, "cannot open /dev/ttyUSB1: no such device");
  EXPECT_EQ(view.Update(boards, 1000),
            "/dev/ttyUSB0: started\n/dev/ttyUSB1: failed: cannot open /dev/ttyUSB1: no such device\n");
  EXPECT_EQ(view.Update(boards, 1000), "");
  boards[0] = Board("/dev/ttyUSB0", BoardState::kDone, 0, 4764, 2.4);
  EXPECT_EQ(view.Update(boards, 1000), "/dev/ttyUSB0: done, 4764 bytes in 0:02\n");
  // A board that started and ended between two looks gets both lines.
  boards.push_back(Board("COM7", BoardState::kStopped, 0, 10, 1, "stopped"));
  EXPECT_EQ(view.Update(boards, 1000), "COM7: started\nCOM7: stopped\n");
}

TEST(BoardsViewConsole, RedrawsEveryLineInPlace) {
  loader::BoardsView view(true, "\r\n", 40);
  std::vector<BoardStatus> boards = {Board("COM3", BoardState::kLoading, 0, 500, 1),
                                     Board("COM12", BoardState::kOpening)};
  EXPECT_EQ(view.Update(boards, 1000),
            "\rCOM3        50%      500 B/s  loading\x1b[K\r\n"
            "\rCOM12        0%               opening\x1b[K\r\n");
  boards[0] = Board("COM3", BoardState::kDone, 0, 1000, 2);
  boards.push_back(Board("COM4", BoardState::kFailed, 3, 200, 1, "cannot write to COM4: the device is gone"));
  // Up over the two lines drawn, then three; a long line stops short of the width.
  EXPECT_EQ(view.Update(boards, 1000),
            "\x1b[2A"
            "\rCOM3       100%      500 B/s  done\x1b[K\r\n"
            "\rCOM12        0%               opening\x1b[K\r\n"
            "\rCOM4        20%      200 B/s  failed: c\x1b[K\r\n");
}

TEST(BoardsViewConsole, AfterANoticeTheLinesAreDrawnAnewBelowIt) {
  loader::BoardsView view(true, "\r\n");
  const std::vector<BoardStatus> boards = {Board("COM3", BoardState::kLoading, 0, 500, 1)};
  const std::string line = "\rCOM3       50%      500 B/s  loading\x1b[K\r\n";
  EXPECT_EQ(view.Update(boards, 1000), line);
  EXPECT_EQ(view.Update(boards, 1000), "\x1b[1A" + line);
  view.StartAfresh();
  EXPECT_EQ(view.Update(boards, 1000), line) << "no move up over the notice";
}

TEST(BoardsViewConsole, WithoutASizeShowsTheBytesSent) {
  loader::BoardsView view(true, "\r\n");
  EXPECT_EQ(view.Line(Board("COM3", BoardState::kLoading, 0, 2048, 1), std::nullopt, 4),
            "COM3    2.0 KB     2.0 KB/s  loading");
}

TEST(BoardsViewSummary, OneLinePerBoardWithTheCount) {
  loader::BoardsView view(false, "\n");
  const std::vector<BoardStatus> boards = {
      Board("/dev/ttyUSB0", BoardState::kDone, 0, 4764, 2.4),
      Board("rfc2217://rack:4001", BoardState::kFailed, 3, 120, 1, "cannot write to rfc2217://rack:4001: gone"),
      Board("COM7", BoardState::kStopped, 0, 10, 61, "stopped")};
  EXPECT_EQ(view.Summary(boards),
            "summary: 3 boards: 1 done, 1 failed, 1 stopped\n"
            "  /dev/ttyUSB0               4764 bytes     0:02  done\n"
            "  rfc2217://rack:4001         120 bytes     0:01  failed: cannot write to rfc2217://rack:4001: gone\n"
            "  COM7                         10 bytes     1:01  stopped\n");
}

}  // namespace
