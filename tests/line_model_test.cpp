// The modelled 19200 8N1 line and the local port held to it, on simulated
// time: every rule is checked in microseconds, without waiting for a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line_model.h"
#include "paced_port.h"
#include "read_gaps.h"
#include "param_names.h"
#include "record_batch.h"
#include "record_port_fake.h"
#include "server_link.h"
#include "telnet_session.h"

namespace {

using serial::LineModel;
using serial::PacedPort;
using Time = LineModel::Time;
using std::chrono::microseconds;

Time At(long long us) {
  return Time(microseconds(us));
}
long long Us(Time t) {
  return std::chrono::duration_cast<microseconds>(t.time_since_epoch()).count();
}

struct Handover {
  long long at_us;
  std::uint64_t bytes;
  bool queue_report = false;  // a driver reports `bytes` queued instead
};

struct ModelCase {
  const char* name;
  std::vector<Handover> steps;
  long long ask_us;
  std::uint64_t held;     // at ask_us
  long long free_at_us;   // when the line has sent everything
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class LineModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(LineModelTest, SendsAtTheLinesRateAndLosesIdleTime) {
  const ModelCase& c = GetParam();
  LineModel line;
  for (const Handover& h : c.steps) {
    if (h.queue_report)
      line.Holds(At(h.at_us), h.bytes);
    else
      line.Add(At(h.at_us), h.bytes);
  }
  EXPECT_EQ(line.Held(At(c.ask_us)), c.held);
  EXPECT_NEAR(Us(line.FreeAt()), c.free_at_us, 1);
  EXPECT_EQ(line.Sent(At(c.ask_us)), line.total() - c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LineModelTest,
    ::testing::Values(
        // 10 bits at 19200 baud.
        ModelCase{"OneByteTakes521Microseconds", {{0, 1}}, 0, 1, 521},
        ModelCase{"ASecondSends1920Bytes", {{0, 1920}}, 1000000, 0, 1000000},
        ModelCase{"HalfwayHalfIsLeft", {{0, 1920}}, 500000, 960, 1000000},
        // What comes while the line is busy waits for it.
        ModelCase{"BytesWhileBusyGoAfterTheOthers", {{0, 1920}, {500000, 960}}, 500000, 1920, 1500000},
        // A line that ran dry does not send faster to make up for it.
        ModelCase{"IdleTimeIsLost", {{0, 192}, {1000000, 192}}, 1000000, 192, 1100000},
        ModelCase{"NothingHandedOverNothingHeld", {}, 0, 0, 0},
        // Input that pauses 12 s after its first records (a slow producer, a
        // person at a console): the 21,200 bytes after it take their whole
        // wire time from when they came, so the end waits for them.
        ModelCase{"AfterAPauseInTheInputTheRestTakesItsWireTime",
                  {{0, 212}, {12000000, 21200}},
                  12000000,
                  21200,
                  23041667},
        // A driver's queue that holds more than the model shows a slower
        // line; one that holds less changes nothing.
        ModelCase{"AFullerDriverQueueMovesTheEnd", {{0, 100}, {0, 1920, true}}, 0, 100, 1000000},
        ModelCase{"AnEmptierDriverQueueDoesNotShortenIt", {{0, 1920}, {0, 10, true}}, 0, 1920, 1000000}),
    testing_support::RowName());

TEST(LineModelTest, RoomIsTheBufferLessWhatTheLineHolds) {
  LineModel line;
  line.Add(At(0), 1000);
  EXPECT_EQ(line.Room(At(0), 4096), 3096u);
  EXPECT_EQ(line.Room(At(0), 512), 0u);
  EXPECT_EQ(line.Room(At(1000000), 512), 512u);
}

TEST(LineModelTest, TheClockMarginIsOnePercentWithinBounds) {
  EXPECT_EQ(LineModel::ClockMargin(0), std::chrono::milliseconds(20));
  // 19,200 bytes: 10 s of wire time.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(LineModel::ClockMargin(19200)).count(), 100);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(LineModel::ClockMargin(38400)).count(), 200);
  EXPECT_EQ(LineModel::ClockMargin(1u << 30), std::chrono::milliseconds(500));
}

// The far line fed as a server's system acknowledges the connection's
// bytes, for a load given at the line's pace, one record a sending: what it
// is fed is the line's bytes, so it ends with the device's line. Counted as
// the connection's bytes, the 0xFF pad bytes (doubled under Telnet) made a
// 192 KB load 14.6 % longer, and "done" came 18.7 s after the device had it.
struct ServerLineCase {
  const char* name;
  bool telnet;
  std::size_t pads;            // 0xFF bytes in each 47-byte record
  std::size_t replies;         // bytes of replies after each record
  std::uint64_t ack_piece;     // the system acknowledges in pieces of this many bytes (0: each sending)
  long long late_max_us;       // how much later than the device's line it may end
  friend void PrintTo(const ServerLineCase& c, std::ostream* os) { *os << c.name; }
};

class ServerLineTest : public ::testing::TestWithParam<ServerLineCase> {};

TEST_P(ServerLineTest, EndsWithTheDevicesLine) {
  const ServerLineCase& c = GetParam();
  constexpr std::size_t kRecord = 47;
  constexpr int kRecords = 4000;
  std::string record(kRecord - c.pads, ':');
  record.append(c.pads, '\xff');
  serial::SentStream sent(c.telnet);
  LineModel server_line;
  std::uint64_t fed = 0;
  const long long record_us = static_cast<long long>(kRecord * 1e6 / 1920);
  auto acknowledge = [&](long long at_us, std::uint64_t bytes) {
    const std::uint64_t data = sent.DataWithin(bytes);
    ASSERT_GE(data, fed);
    server_line.Add(At(at_us), data - fed);
    fed = data;
  };
  for (int i = 0; i < kRecords; ++i) {
    std::string units;
    if (c.telnet)
      serial::telnet::AppendEscaped(units, record.data(), record.size());
    else
      units = record;
    if (c.telnet && i % 100 == 99)  // a request now and then, as the drain's
      units += serial::telnet::ComPortRequest(serial::telnet::kSetBaudRate, serial::telnet::BaudRateValue(0));
    sent.Units(units.data(), units.size());
    if (c.replies > 0) sent.Replies(c.replies);
    const std::uint64_t upto = c.ack_piece == 0 ? sent.bytes() : sent.bytes() / c.ack_piece * c.ack_piece;
    acknowledge(i * record_us, upto);
  }
  acknowledge((kRecords - 1) * record_us, sent.bytes());
  EXPECT_EQ(server_line.total(), kRecord * kRecords);
  EXPECT_EQ(sent.data(), kRecord * kRecords);
  // The device's line took each record as it came, at the line's pace.
  LineModel device;
  for (int i = 0; i < kRecords; ++i) device.Add(At(i * record_us), kRecord);
  const long long late = Us(server_line.FreeAt()) - Us(device.FreeAt());
  EXPECT_GE(late, 0);
  EXPECT_LE(late, c.late_max_us);
}

INSTANTIATE_TEST_SUITE_P(
    Acknowledged, ServerLineTest,
    ::testing::Values(
        ServerLineCase{"RawBytesCountAsTheyAre", false, 8, 0, 0, 1},
        ServerLineCase{"EscapedPadBytesCountOnce", true, 8, 0, 0, 1},
        ServerLineCase{"RepliesAndRequestsAreNotForTheLine", true, 8, 9, 0, 1},
        // Acknowledgments that end inside a sending count its other bytes
        // first: never ahead of the server, late by what the system had not
        // yet acknowledged (under two records).
        ServerLineCase{"APartOfASendingCountsNoMoreThanItCouldHold", true, 8, 3, 100, 49000}),
    testing_support::RowName());

// A device on simulated time: a driver's buffer of `buffer` bytes that its
// line empties at `rate` bytes a second (0: a free reader takes everything
// at once); optionally a blocking write, as a Windows WriteFile, and a queue
// the system reports, as TIOCOUTQ does on a real UART, or reports empty
// whatever it holds, as on a pseudo-terminal.
struct Device {
  double rate = 0;
  std::uint64_t buffer = 0;
  bool blocking = false;
  bool reports_queue = false;
  bool queue_reads_empty = false;
};

class SimulatedPort : public serial::SerialPort {
 public:
  SimulatedPort(Device device, long long& now_us) : SerialPort("sim"), device_(device), now_us_(now_us) {}
  void SetLineSettings() override {}
  std::size_t WriteAvailable(const void*, std::size_t count, int wait_ms) override {
    ++writes;
    Drain();
    if (device_.rate == 0) return Take(count);
    if (device_.blocking) {
      // Waits until it all fits.
      const std::uint64_t over = queued_ + count > device_.buffer ? queued_ + count - device_.buffer : 0;
      Advance(static_cast<long long>(static_cast<double>(over) / device_.rate * 1e6) + 1);
      return Take(count);
    }
    std::size_t taken = Take(std::min<std::uint64_t>(count, device_.buffer - queued_));
    if (taken == 0 && wait_ms > 0) {
      Advance(std::min<long long>(wait_ms * 1000LL, 5000));
      taken = Take(std::min<std::uint64_t>(count, device_.buffer - queued_));
    }
    return taken;
  }
  void ClosePort() override {
    Drain();
    if (device_.rate > 0) Advance(static_cast<long long>(static_cast<double>(queued_) / device_.rate * 1e6) + 1);
    closed_at_us = now_us_;
  }
  std::optional<std::uint64_t> Queued() override {
    Drain();
    if (!device_.reports_queue) return std::nullopt;
    return device_.queue_reads_empty ? 0 : queued_;
  }
  // What the device's line has sent so far.
  std::uint64_t DeviceSent() {
    Drain();
    return taken_ - queued_;
  }
  // When the device had sent the last byte it was given.
  long long line_end_us = 0;
  long long closed_at_us = -1;
  std::uint64_t most_ahead = 0;  // the most it held at once
  long long writes = 0;          // calls of WriteAvailable

 private:
  std::size_t Take(std::uint64_t count) {
    taken_ += count;
    queued_ += count;
    most_ahead = std::max(most_ahead, queued_);
    if (device_.rate == 0) {
      queued_ = 0;
      line_end_us = now_us_;
    } else {
      // Summed unrounded: thousands of small writes would end the line early.
      line_end_ = std::max(line_end_, static_cast<double>(now_us_)) + static_cast<double>(count) / device_.rate * 1e6;
      line_end_us = static_cast<long long>(std::ceil(line_end_));
    }
    return static_cast<std::size_t>(count);
  }
  void Advance(long long us) {
    now_us_ += us;
    Drain();
  }
  void Drain() {
    if (device_.rate == 0) return;
    const double sent = (static_cast<double>(now_us_) - drained_at_us_) * device_.rate / 1e6;
    if (sent >= 1 || queued_ == 0) {
      const std::uint64_t whole = std::min<std::uint64_t>(queued_, static_cast<std::uint64_t>(sent));
      queued_ -= whole;
      drained_at_us_ = queued_ == 0 ? static_cast<double>(now_us_)
                                    : drained_at_us_ + static_cast<double>(whole) / device_.rate * 1e6;
    }
  }
  Device device_;
  long long& now_us_;
  std::uint64_t queued_ = 0;
  std::uint64_t taken_ = 0;
  double drained_at_us_ = 0;  // unrounded, as the line's end
  double line_end_ = 0;
};

// The port's clock on simulated time: a sleep moves it on (at least a
// microsecond), and is counted in `sleeps` when given.
PacedPort::Clock SimulatedClock(long long& now_us, long long* sleeps = nullptr) {
  return {[&now_us] { return At(now_us); },
          [&now_us, sleeps](LineModel::Duration d) {
            if (sleeps) ++*sleeps;
            now_us += std::max<long long>(1, std::chrono::duration_cast<microseconds>(d).count());
          }};
}

struct PortCase {
  const char* name;
  Device device;
  std::size_t load;
  bool gives_way;
  // "done" after the device's line sent the last byte, in microseconds.
  long long done_after_min_us;
  long long done_after_max_us;
  bool unpaced = false;
  friend void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
};

class PacedPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PacedPortTest, DoneFollowsTheLineAndAFasterDeviceIsNotHeldBack) {
  const PortCase& c = GetParam();
  long long now_us = 0;
  auto device = std::make_unique<SimulatedPort>(c.device, now_us);
  SimulatedPort& sim = *device;
  PacedPort port(std::move(device), SimulatedClock(now_us), c.unpaced);
  const std::string bytes(c.load, 'x');
  port.WriteBytes(bytes.data(), bytes.size());
  port.ClosePort();
  EXPECT_EQ(port.gave_way(), c.gives_way);
  const long long after = now_us - sim.line_end_us;
  EXPECT_GE(after, c.done_after_min_us);
  EXPECT_LE(after, c.done_after_max_us);
  // Never more on the device than a line or two beyond what the line (or,
  // where the driver tells its queue, the device) has sent, until it proved
  // itself faster.
  if (!c.gives_way) {
    EXPECT_LE(sim.most_ahead, PacedPort::kLeadBytes + PacedPort::kWriteChunk);
  }
}

// How often the port looks at a device whose line sets the pace: a wait
// for room lasts until the line could have freed a chunk (or until the
// caller's wait ends), not a couple of milliseconds at a time.
struct LookCase {
  const char* name;
  Device device;
  // At most this many sleeps and writes to the device a second of the line's time.
  double most_looks_per_second;
  friend void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }
};

class PacedPortLooksTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(PacedPortLooksTest, AFullLineIsLookedAtAsItFreesAChunk) {
  const LookCase& c = GetParam();
  long long now_us = 0;
  auto device = std::make_unique<SimulatedPort>(c.device, now_us);
  SimulatedPort& sim = *device;
  long long sleeps = 0;
  PacedPort port(std::move(device), SimulatedClock(now_us, &sleeps));
  const std::string bytes(96 * 1024, 'x');
  port.WriteBytes(bytes.data(), bytes.size());
  const double seconds = static_cast<double>(now_us) / 1e6;
  port.ClosePort();
  EXPECT_FALSE(port.gave_way());
  EXPECT_EQ(sim.DeviceSent(), bytes.size());
  EXPECT_LE(static_cast<double>(sleeps + sim.writes) / seconds, c.most_looks_per_second)
      << sleeps << " sleeps, " << sim.writes << " writes in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PacedPortLooksTest,
    ::testing::Values(
        // Held to the queue a UART's driver tells: a chunk is 67 ms of line,
        // the caller waits 20 ms at a time (a look every 2 ms is 500 a second).
        LookCase{"UartTellingItsQueue", {1920, 4096, false, true}, 150},
        LookCase{"FlowControlledUart", {960, 4096, false, true}, 150}),
    testing_support::RowName());

constexpr std::size_t k200Kb = 200 * 1024;

// The records' batching as the loader runs it, over the paced port; at each
// offer it notes how far the steps on the console are ahead of the line.
class PacedRecords : public loader::RecordPort {
 public:
  PacedRecords(PacedPort& port, SimulatedPort& device, const std::string& console, std::uint64_t record,
               const long long& now_us)
      : port_(port), device_(device), console_(console), record_(record), now_us_(now_us) {}
  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    const std::uint64_t shown = console_.size() / 2 * record_;  // each step is CR and a glyph
    const std::uint64_t sent = device_.DeviceSent();
    if (shown > sent) most_ahead = std::max(most_ahead, shown - sent);
    return port_.WriteAvailable(bytes.data(), bytes.size(), wait_ms);
  }
  Clock::time_point Now() const override { return At(now_us_); }
  std::uint64_t most_ahead = 0;  // bytes whose steps showed, beyond what the line sent

 private:
  PacedPort& port_;
  SimulatedPort& device_;
  const std::string& console_;
  const std::uint64_t record_;
  const long long& now_us_;
};

// A UART whose driver tells its queue: the steps stay a line or two ahead
// of the line all through a load long enough for the batching to take the
// port as one that keeps up (more than 64 KB taken without a wait).
TEST(PacedPortStepsTest, StepsStayWithALineThatTellsItsQueue) {
  long long now_us = 0;
  auto device = std::make_unique<SimulatedPort>(Device{1920, 4096, false, true}, now_us);
  SimulatedPort& sim = *device;
  PacedPort port(std::move(device), SimulatedClock(now_us));
  testing_support::ConsoleRecord sink;
  loader::ConsoleOutput console(sink, true);
  const std::string line(44, 'x');
  const std::uint64_t record = line.size() + 2;
  PacedRecords records(port, sim, sink.text, record, now_us);
  loader::RecordBatch batch(records, console);
  constexpr int kRecords = 2000;
  for (int i = 0; i < kRecords; ++i) {
    batch.AppendLine(line);
    batch.FinishRecord("\r\n", "\r<", line.size() + 1);
  }
  batch.Send();
  port.ClosePort();
  EXPECT_EQ(sink.text.size(), 2u * kRecords);
  EXPECT_EQ(sim.DeviceSent(), kRecords * record);
  EXPECT_LE(records.most_ahead, PacedPort::kLeadBytes + PacedPort::kWriteChunk + 2 * record);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PacedPortTest,
    ::testing::Values(
        // A pseudo-terminal read at once tells nothing of a line: it is held
        // to the modelled line, given at most a line or two ahead of it, so
        // that "done" comes as the line's last byte would (the lead's line
        // time after the device took it).
        PortCase{"FreeReaderIsHeldToTheLine", {0, 0}, k200Kb, false, 0, 134000},
        PortCase{"SmallLoadToAFreeReaderEndsWithTheModelledLine", {0, 0}, 5120, false, 0, 134000},
        // Unpaced (--unpaced): a free reader takes it all at once.
        PortCase{"UnpacedFreeReaderTakesItAllAtOnce", {0, 0}, k200Kb, true, 0, 0, true},
        // A pseudo-terminal read at the line's pace, its 18 KB buffer full.
        PortCase{"PseudoTerminalAtTheLinesPace", {1920, 18 * 1024}, 60 * 1024, false, 0, 2000},
        // A UART at 19200 whose driver holds 4 KB.
        PortCase{"UartWithAFourKilobyteQueue", {1920, 4096, false, true}, 30 * 1024, false, 0, 2000},
        // Flow control holds the line to half its speed: the device takes
        // less, and the model follows its queue.
        PortCase{"FlowControlledLineIsFollowed", {960, 4096, false, true}, 30 * 1024, false, 0, 51000},
        // A pseudo-terminal whose queue reads empty, as TIOCOUTQ has it: a
        // queue that never held anything tells nothing, and the model sets
        // the pace, read at the line's pace or at once.
        PortCase{"PseudoTerminalReadingEmptyAtTheLinesPace", {1920, 18 * 1024, false, true, true}, 60 * 1024,
                 false, 0, 134000},
        PortCase{"FreeReaderReadingEmptyIsHeldToTheLine", {0, 0, false, true, true}, k200Kb, false, 0, 134000},
        // A board with native USB that tells its queue and empties it far
        // faster than a line.
        PortCase{"FastDeviceTellingItsQueueGivesWay", {1e6, 4096, false, true}, k200Kb, true, 0, 2000},
        // A Windows WriteFile that returns once the driver has the bytes.
        PortCase{"BlockingWriteAtTheLinesPace", {1920, 4096, true}, 30 * 1024, false, 0, 2000}),
    testing_support::RowName());

// A server's pauses in reading while bytes waited, on simulated time: what
// the device may still need after the last byte is read.
struct GapRead {
  long long waited_from_ms;
  long long at_ms;
  std::uint64_t bytes;
};

struct GapCase {
  const char* name;
  std::vector<GapRead> reads;
  long long allowance_ms;
  friend void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }
};

class ReadGapsTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(ReadGapsTest, ThePauseThatStillCountsIsAllowedAgain) {
  const GapCase& c = GetParam();
  serial::ReadGaps gaps;
  for (const GapRead& r : c.reads) gaps.Read(At(r.waited_from_ms * 1000), At(r.at_ms * 1000), r.bytes);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(gaps.Allowance()).count(), c.allowance_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadGapsTest,
    ::testing::Values(
        // Answers every 100 ms: no pause.
        GapCase{"ReadAsGiven", {{0, 100, 192}, {100, 200, 192}, {200, 300, 192}}, 0},
        // Under 2 s is a request's way there and back.
        GapCase{"ShortPausesDoNotCount", {{0, 1900, 4000}, {1900, 2000, 192}}, 0},
        // Read at the line's pace, then nothing for 21 s (a full buffer
        // before a device at half the pace), then the rest.
        GapCase{"PauseBeforeTheLastRead", {{0, 100, 192}, {100, 21100, 5439}}, 21000},
        // A pause, then more than the line carries in it read without one:
        // the server had room all along.
        GapCase{"ReadingOnAfterwardsClearsIt",
                {{0, 5000, 8000}, {5000, 6900, 4000}, {6900, 8800, 4000}, {8800, 10700, 1700}}, 0},
        // Read on, but less than the line carries in the pause.
        GapCase{"ReadingOnLessKeepsIt", {{0, 5000, 8000}, {5000, 6900, 4000}, {6900, 8800, 4000}}, 5000},
        // The last pause is the one that counts.
        GapCase{"ALaterPauseReplacesAnEarlierOne", {{0, 21000, 8000}, {21000, 21100, 100}, {21100, 24100, 900}},
                3000}),
    testing_support::RowName());

}  // namespace
