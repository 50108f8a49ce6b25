// The load engine in process, on fake ports: one board's session and the
// boards of a run tell the same events and end a stop, a failure and a
// success alike, with the figures of what the line had sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "board_session.h"
#include "expected_wire.h"
#include "memory_source.h"
#include "multi_load.h"
#include "param_names.h"
#include "shared_input.h"

namespace {

using loader::BoardEventKind;
using loader::BoardState;
using loader::BoardStatus;
using testing_support::WireOfInput;

// A port that takes what it is given at once; its line lags `lag` bytes
// behind what it took (what a driver's buffer would hold) until it has been
// asked three times with no write between (a drain), it can vanish once it
// has taken `fail_at` bytes, and it tells whether a discard came.
class FakeSerialPort : public serial::SerialPort {
 public:
  struct Wire {
    std::mutex mutex;
    std::string taken;
    bool discarded = false;
    bool closed = false;
  };
  FakeSerialPort(const std::string& name, Wire& wire, std::uint64_t lag, std::uint64_t fail_at)
      : SerialPort(name), wire_(wire), lag_(lag), fail_at_(fail_at) {}
  void SetLineSettings() override {}
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int) override {
    std::lock_guard<std::mutex> lock(wire_.mutex);
    if (wire_.taken.size() >= fail_at_)
      throw serial::PortError(serial::PortError::Stage::kWrite, name(), "the device vanished");
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fail_at_ - wire_.taken.size()));
    wire_.taken.append(static_cast<const char*>(bytes), n);
    asked_ = 0;
    return n;
  }
  void ClosePort() override {
    std::lock_guard<std::mutex> lock(wire_.mutex);
    wire_.closed = true;
  }
  bool DiscardPending() override {
    std::lock_guard<std::mutex> lock(wire_.mutex);
    wire_.discarded = true;
    return true;
  }
  std::optional<std::uint64_t> LineSent() override {
    std::lock_guard<std::mutex> lock(wire_.mutex);
    const std::uint64_t taken = wire_.taken.size();
    const bool drained = ++asked_ >= 3 && taken < fail_at_;
    return wire_.closed || drained ? taken : taken - std::min(taken, lag_);
  }

 private:
  Wire& wire_;
  const std::uint64_t lag_;
  const std::uint64_t fail_at_;
  int asked_ = 0;  // LineSent since the last write
};

// Records of 45 bytes: 55 on the wire each, with the pad run and CR LF.
std::string Records(int count) {
  std::string input;
  for (int i = 0; i < count; ++i) input += ":10" + std::string(40, '0') + "F0\r\n";
  return input;
}

struct SessionCase {
  const char* name;
  std::uint64_t fail_at;       // the port vanishes once it took this many bytes
  std::uint64_t stop_at;       // a stop is asked once the port took this many
  BoardState end;
  int status;
  bool discarded;              // what the port held was thrown away
  std::uint64_t board_bytes;   // what the end says the board can have
  std::uint64_t board_records;
  friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
};

constexpr std::uint64_t kNever = ~std::uint64_t{0};
constexpr std::uint64_t kLag = 110;  // two records still in the driver's buffer

const SessionCase kSessionCases[] = {
    {"Done", kNever, kNever, BoardState::kDone, 0, false, 40 * 55, 40},
    // The board has what the line had sent: the two records the driver held
    // were thrown away with the rest.
    {"VanishedMidLoad", 20 * 55, kNever, BoardState::kFailed, 3, true, 20 * 55 - kLag, 18},
    {"StoppedMidLoad", kNever, 10 * 55, BoardState::kStopped, 0, true, 0, 0},
};

class BoardSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(BoardSessionTest, EndsWithWhatTheLineHadSent) {
  const SessionCase& c = GetParam();
  const std::string input = Records(40);
  testing_support::MemorySource source(input, 4096);
  loader::LineReader reader(source, loader::LineReader::LineEnds::kCr);
  loader::LoaderOptions options;
  FakeSerialPort::Wire wire;
  std::vector<BoardEventKind> kinds;
  std::vector<BoardStatus> statuses;
  loader::BoardSession session;
  session.port = "FAKE";
  session.options = &options;
  session.input = &reader;
  session.open = [&](const std::string& name) { return std::make_unique<FakeSerialPort>(name, wire, kLag, c.fail_at); };
  session.stop = [&] {
    std::lock_guard<std::mutex> lock(wire.mutex);
    return wire.taken.size() >= c.stop_at;
  };
  session.events = [&](BoardEventKind kind, const BoardStatus& status) {
    kinds.push_back(kind);
    statuses.push_back(status);
  };
  const BoardStatus end = loader::RunBoardSession(session);

  EXPECT_EQ(end.state, c.end);
  EXPECT_EQ(end.status, c.status) << end.reason;
  EXPECT_EQ(wire.discarded, c.discarded);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), BoardEventKind::kOpened);
  EXPECT_EQ(kinds.back(), BoardEventKind::kEnded);
  for (std::size_t i = 1; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], BoardEventKind::kProgress);
  for (std::size_t i = 1; i < statuses.size(); ++i)
    EXPECT_GE(statuses[i].wire_bytes, statuses[i - 1].wire_bytes) << "what the line sent went back";
  // The stop comes at an offer, once the port took `stop_at`: the line had
  // sent what the port took less what its driver held.
  if (c.end == BoardState::kStopped) {
    EXPECT_GE(wire.taken.size(), c.stop_at);
    EXPECT_EQ(end.wire_bytes, wire.taken.size() - kLag);
    EXPECT_EQ(end.records, (wire.taken.size() - kLag) / 55);
    EXPECT_EQ(end.reason, "stopped");
    EXPECT_TRUE(end.recalled);
  } else {
    EXPECT_EQ(end.wire_bytes, c.board_bytes);
    EXPECT_EQ(end.records, c.board_records);
  }
  EXPECT_EQ(statuses.back().wire_bytes, end.wire_bytes);
  const std::string expected = WireOfInput(input);
  EXPECT_TRUE(expected.compare(0, wire.taken.size(), wire.taken) == 0) << "the port took other bytes";
  if (c.end == BoardState::kFailed) {
    EXPECT_EQ(end.reason, "cannot write to FAKE: the device vanished");
    ASSERT_TRUE(end.failure);
    EXPECT_THROW(std::rethrow_exception(end.failure), serial::PortError);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, BoardSessionTest, ::testing::ValuesIn(kSessionCases), testing_support::RowName());

// The spinner of a single load turns once per record on the console it is
// given, before the record goes out, also while the events follow the line.
TEST(BoardSessionSpinnerTest, TurnsOncePerRecord) {
  const std::string input = Records(5);
  testing_support::MemorySource source(input, 4096);
  loader::LineReader reader(source, loader::LineReader::LineEnds::kCr);
  loader::LoaderOptions options;
  FakeSerialPort::Wire wire;
  struct Text : loader::ByteSink {
    std::string text;
    void Write(const char* bytes, std::size_t count) override { text.append(bytes, count); }
  } out;
  loader::ConsoleOutput console(out, true);
  loader::BoardSession session;
  session.port = "FAKE";
  session.options = &options;
  session.input = &reader;
  session.spinner = &console;
  session.open = [&](const std::string& name) { return std::make_unique<FakeSerialPort>(name, wire, 0, kNever); };
  int progress = 0;
  session.events = [&](BoardEventKind kind, const BoardStatus&) { progress += kind == BoardEventKind::kProgress; };
  EXPECT_EQ(loader::RunBoardSession(session).state, BoardState::kDone);
  console.Flush();
  EXPECT_EQ(out.text, "\r<\r^\r>\rv\r<");
  EXPECT_GT(progress, 0);
  EXPECT_EQ(wire.taken, WireOfInput(input));
}

// Several boards, each a session of the engine: every one gets the load,
// its events carry its index, and a finished board's thread is joined once
// its end is taken (a station that runs a shift keeps none).
TEST(MultiLoadTest, EveryBoardIsASessionAndItsThreadIsJoined) {
  const std::string input = Records(40);
  testing_support::MemorySource source(input, 4096);
  loader::SharedInput shared(source, std::nullopt);
  shared.Feed();
  loader::LoaderOptions options;
  std::map<std::string, FakeSerialPort::Wire> wires;
  for (const char* name : {"A", "B", "C"}) wires[name];
  std::mutex mutex;
  std::map<std::size_t, std::vector<BoardEventKind>> events;
  loader::MultiLoad loads(
      options, loader::LineReader::LineEnds::kCr, shared,
      [&](BoardEventKind kind, std::size_t index, const BoardStatus&) {
        std::lock_guard<std::mutex> lock(mutex);
        events[index].push_back(kind);
      },
      [&](const std::string& name) {
        return std::make_unique<FakeSerialPort>(name, wires.at(name), 0, name == std::string("B") ? 550 : kNever);
      });
  for (int round = 0; round < 3; ++round) {
    for (const char* name : {"A", "B", "C"}) loads.Add(name);
    std::size_t ended = 0;
    for (int i = 0; i < 500 && ended < 3; ++i) {
      loads.WaitForEnd(10);
      ended += loads.TakeEnded().size();
    }
    EXPECT_EQ(ended, 3u);
    EXPECT_EQ(loads.Running(), 0u);
    EXPECT_EQ(loads.Threads(), 0u) << "the ended boards' threads were not joined";
    for (auto& [name, wire] : wires) {
      std::lock_guard<std::mutex> lock(wire.mutex);
      wire.taken.clear();
      wire.closed = false;
    }
  }
  const std::vector<BoardStatus> boards = loads.Boards();
  ASSERT_EQ(boards.size(), 9u);
  for (std::size_t i = 0; i < boards.size(); ++i) {
    EXPECT_EQ(boards[i].state, boards[i].port == "B" ? BoardState::kFailed : BoardState::kDone) << boards[i].port;
    EXPECT_EQ(events[i].front(), BoardEventKind::kOpened);
    EXPECT_EQ(events[i].back(), BoardEventKind::kEnded);
  }
}

#ifdef __linux__
std::size_t Mappings() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}
#endif

// A station's shift: 10,000 boards, a hundred at a time, leave no thread
// behind and (where the system tells) no mapping of a thread's stack.
TEST(MultiLoadTest, TenThousandBoardsLeaveNoThreadBehind) {
  const std::string input = Records(2);
  testing_support::MemorySource source(input, 4096);
  loader::SharedInput shared(source, std::nullopt);
  shared.Feed();
  loader::LoaderOptions options;
  std::mutex mutex;
  std::vector<std::unique_ptr<FakeSerialPort::Wire>> wires;
  loader::MultiLoad loads(options, loader::LineReader::LineEnds::kCr, shared, {}, [&](const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    wires.push_back(std::make_unique<FakeSerialPort::Wire>());
    return std::make_unique<FakeSerialPort>(name, *wires.back(), 0, kNever);
  });
#ifdef __linux__
  std::size_t mappings_after_first = 0;
#endif
  std::size_t done = 0;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 100; ++i) loads.Add("B" + std::to_string(round * 100 + i));
    std::size_t ended = 0;
    for (int wait = 0; wait < 2000 && ended < 100; ++wait) {
      loads.WaitForEnd(5);
      for (const BoardStatus& board : loads.TakeEnded()) {
        ++ended;
        done += board.state == BoardState::kDone;
      }
    }
    ASSERT_EQ(ended, 100u) << "round " << round;
    EXPECT_EQ(loads.Threads(), 0u) << "round " << round;
#ifdef __linux__
    if (round == 0) mappings_after_first = Mappings();
#endif
  }
  EXPECT_EQ(done, 10000u);
#ifdef __linux__
  // A thread not joined keeps two mappings: 9,900 boards more would add
  // 19,800. The allocator's arenas for threads (at most 8 a core) may add
  // a few hundred.
  EXPECT_LT(Mappings(), mappings_after_first + 1000);
#endif
}

}  // namespace
