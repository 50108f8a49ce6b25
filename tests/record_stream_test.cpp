#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "expected_wire.h"
#include "line_reader.h"
#include "line_rules.h"
#include "memory_source.h"
#include "record_port_fake.h"
#include "record_stream.h"
#include "console_output.h"

namespace {

using loader::IoError;
using testing_support::ConsoleRecord;
using testing_support::ExpectStream;
using testing_support::FakeRecordPort;
using testing_support::MemorySource;
using testing_support::PortKind;

const std::string kTrailer = testing_support::LineTrailer();

struct StreamCase {
  const char* name;
  std::string input;
  int pad_repeat = 1;
  bool run = false;
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

std::string Lines(std::size_t count, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += std::string(length, static_cast<char>('A' + i % 26)) + "\r\n";
  return s;
}

// The shared line rules, and what the stream adds: the pad, the run word, and
// loads that make batches grow, shrink and fill a port's buffer.
std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  for (const testing_support::LineRule& rule : testing_support::LineRules())
    cases.push_back(StreamCase{rule.name, rule.input});
  for (const StreamCase& c : {StreamCase{"EmptyWithRun", "", 1, true}, StreamCase{"DoublePad", "A\r\nB", 2},
                              StreamCase{"FiveLinesWithRun", "1\r\n2\r\n3\r\n4\r\n5\r\n", 1, true},
                              StreamCase{"ManyRecords", Lines(400, 43), 1, true},
                              StreamCase{"LineLongerThanABatch", "A\r\n" + std::string(10000, 'y') + "\r\nB\r\n"}})
    cases.push_back(c);
  return cases;
}

struct StreamRun {
  std::string wire;
  std::string console;
  std::string order_fault;
  double longest_pause = 0;  // between two steps, on the port's clock
};

StreamRun StreamThrough(const StreamCase& c, PortKind kind, std::size_t piece, std::size_t buffer,
                        std::function<void(const loader::SentSoFar&)> on_sent = {},
                        std::size_t block = loader::RecordBatch::kBlockBytes, bool reread = false) {
  MemorySource source(c.input, piece);
  loader::LineReader reader(source, buffer);
  ConsoleRecord sink;
  loader::ConsoleOutput console(sink, true);
  FakeRecordPort port(kind, sink.text);
  loader::LoaderOptions options;
  options.PadRepeat = c.pad_repeat;
  options.RunAfterLoad = c.run;
  // A long line read again from the input, as several boards' shared copy
  // is, a few bytes at a time.
  loader::InputReread again;
  if (reread)
    again = [&c](std::uint64_t offset, unsigned char* out, std::size_t capacity) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
          {capacity, 3, offset < c.input.size() ? c.input.size() - offset : 0}));
      std::copy(c.input.begin() + static_cast<long>(offset), c.input.begin() + static_cast<long>(offset + n), out);
      return n;
    };
  loader::StreamRecords(options, reader, console, port, std::move(on_sent), block, false, again);
  StreamRun run{port.wire, sink.text, CheckStepsLeadTheirLines(port, ExpectStream(c.input, c.pad_repeat, c.run))};
  // When each step showed: at the first offer after it was written.
  double shown_at = 0;
  std::size_t steps = 0;
  for (const auto& offer : port.offers) {
    if (offer.console_before / 2 > steps) {
      if (steps > 0) run.longest_pause = std::max(run.longest_pause, offer.seconds - shown_at);
      steps = offer.console_before / 2;
      shown_at = offer.seconds;
    }
  }
  return run;
}

class RecordStreamTest : public ::testing::TestWithParam<std::tuple<StreamCase, PortKind>> {};

// Every case through every kind of port, with the line reader's piece and
// buffer sizes: whatever the batching does, the port gets the specified bytes,
// the console the specified steps, and no line goes out before its step.
TEST_P(RecordStreamTest, BytesAndStepsAreAsSpecified) {
  const auto& [c, kind] = GetParam();
  const testing_support::ExpectedStream expected = ExpectStream(c.input, c.pad_repeat, c.run);
  for (std::size_t buffer : {1u, 2u, 3u, 7u, 65536u})
    for (std::size_t piece : {1u, 2u, 5u, 65536u}) {
      StreamRun run = StreamThrough(c, kind, piece, buffer);
      SCOPED_TRACE("buffer " + std::to_string(buffer) + " piece " + std::to_string(piece));
      EXPECT_TRUE(run.wire == expected.wire) << "the port got other bytes";
      EXPECT_EQ(run.console, expected.steps);
      EXPECT_EQ(run.order_fault, "");
    }
}

// What --progress counts: once the port has taken everything, the input
// bytes counted through its records are every byte read before the end,
// line ends included (the LF of a CR LF arrives only with what follows it).
TEST_P(RecordStreamTest, InputCountedThroughTheRecordsIsEveryByteBeforeTheEnd) {
  const auto& [c, kind] = GetParam();
  const std::uint64_t expected = std::min(c.input.find('\x1A'), c.input.size());
  for (std::size_t buffer : {1u, 3u, 65536u})
    for (std::size_t piece : {1u, 5u, 65536u}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + " piece " + std::to_string(piece));
      std::uint64_t counted = 0;
      StreamThrough(c, kind, piece, buffer, [&](const loader::SentSoFar& sent) { counted = sent.input_bytes; });
      EXPECT_EQ(counted, expected);
    }
}

// Lines longer than a block are held in blocks and offered block by block,
// their pad and CR LF apart, or, read again from the input, not held at all:
// with blocks this small nearly every line is long, and each still arrives
// whole and byte-exact after its step, with the input counted through it,
// under every piece and buffer size.
TEST_P(RecordStreamTest, LinesHeldInBlocksArriveAsSpecified) {
  const auto& [c, kind] = GetParam();
  const testing_support::ExpectedStream expected = ExpectStream(c.input, c.pad_repeat, c.run);
  const std::uint64_t input_bytes = std::min(c.input.find('\x1A'), c.input.size());
  for (bool reread : {false, true})
  for (std::size_t block : {1u, 2u, 7u, 300u})
    for (std::size_t buffer : {1u, 3u, 65536u})
      for (std::size_t piece : {1u, 5u, 65536u}) {
        SCOPED_TRACE(std::string(reread ? "read again, " : "") + "block " + std::to_string(block) + " buffer " +
                     std::to_string(buffer) + " piece " + std::to_string(piece));
        std::uint64_t counted = 0;
        StreamRun run = StreamThrough(
            c, kind, piece, buffer, [&](const loader::SentSoFar& sent) { counted = sent.input_bytes; }, block,
            reread);
        EXPECT_TRUE(run.wire == expected.wire) << "the port got other bytes";
        EXPECT_EQ(counted, input_bytes);
        run = StreamThrough(c, kind, piece, buffer, {}, block, reread);
        EXPECT_TRUE(run.wire == expected.wire) << "the port got other bytes";
        EXPECT_EQ(run.console, expected.steps);
        EXPECT_EQ(run.order_fault, "");
      }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<StreamCase, PortKind>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + testing_support::PortKindName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Table, RecordStreamTest,
                         ::testing::Combine(::testing::ValuesIn(StreamCases()),
                                            ::testing::Values(PortKind::kKeepsUp, PortKind::kTrickles,
                                                              PortKind::kLinePaced, PortKind::kBlocks)),
                         CaseName);

// At the line's pace the spinner turns with the line: no step waits much
// longer than a record's wire time (plus one wait for room), however the
// input arrives.
TEST(RecordStreamPaceTest, StepsFollowTheLineAtItsPace) {
  const StreamCase c{"Records", Lines(300, 43)};
  const double record_seconds = (43.0 + kTrailer.size()) / FakeRecordPort::kBytesPerSecond;
  const double bound = 3 * record_seconds + loader::PacedWriter::kWaitMs / 1000.0;
  for (PortKind kind : {PortKind::kLinePaced, PortKind::kBlocks})
    for (std::size_t piece : {1u, 45u, 65536u}) {
      StreamRun run = StreamThrough(c, kind, piece, 65536);
      EXPECT_LT(run.longest_pause, bound) << testing_support::PortKindName(kind) << " piece " << piece;
    }
}

TEST(RecordStreamPaceTest, AFastPortGetsBatchesNotOneWriteALine) {
  const StreamCase c{"Records", Lines(10000, 43)};
  MemorySource source(c.input, 65536);
  loader::LineReader reader(source);
  ConsoleRecord sink;
  loader::ConsoleOutput console(sink, true);
  FakeRecordPort port(PortKind::kKeepsUp, sink.text);
  loader::StreamRecords(loader::LoaderOptions{}, reader, console, port);
  // The console as well: several steps a write.
  EXPECT_LT(port.offers.size(), 10000u / 10);
}

// Hands out one piece a read, then fails or ends; tells what had been sent
// by the time of each read.
class PieceSource : public loader::ByteSource {
 public:
  PieceSource(std::vector<std::string> pieces, bool fail_at_end, const std::string& sent)
      : pieces_(std::move(pieces)), fail_at_end_(fail_at_end), sent_(sent) {}
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override {
    sent_at_read.push_back(sent_);
    if (next_ == pieces_.size()) {
      if (fail_at_end_) throw IoError(IoError::kReadError, "read failed");
      return 0;
    }
    const std::string& piece = pieces_[next_++];
    std::size_t n = std::min(capacity, piece.size());
    std::copy(piece.begin(), piece.begin() + static_cast<long>(n), buffer);
    return n;
  }
  std::vector<std::string> sent_at_read;

 private:
  std::vector<std::string> pieces_;
  bool fail_at_end_;
  std::size_t next_ = 0;
  const std::string& sent_;
};

// Records the console and fails on one of its writes.
class FailingConsole : public loader::ByteSink {
 public:
  explicit FailingConsole(int fail_on_write) : fail_on_write_(fail_on_write) {}
  void Write(const char* bytes, std::size_t count) override {
    if (writes_++ == fail_on_write_) throw IoError(IoError::kWriteError, "write failed");
    text.append(bytes, count);
  }
  std::string text;

 private:
  int fail_on_write_;
  int writes_ = 0;
};

struct FaultRun {
  std::string sent;
  std::string console;
  int error = 0;
  std::vector<std::string> sent_at_read;
};

FaultRun StreamPieces(std::vector<std::string> pieces, bool fail_at_end, int console_fails_on_write = -1,
                      bool is_console = true, std::size_t block = loader::RecordBatch::kBlockBytes) {
  FaultRun run;
  FailingConsole sink(console_fails_on_write);
  FakeRecordPort port(PortKind::kKeepsUp, sink.text);
  PieceSource source(std::move(pieces), fail_at_end, port.wire);
  loader::LineReader reader(source);
  loader::ConsoleOutput console(sink, is_console);
  loader::LoaderOptions options;
  options.RunAfterLoad = true;
  try {
    loader::StreamRecords(options, reader, console, port, {}, block);
    console.Finish();
  } catch (const IoError& e) {
    run.error = e.code();
  }
  run.sent = port.wire;
  run.console = sink.text;
  run.sent_at_read = source.sent_at_read;
  return run;
}

TEST(StreamRecordsTest, LinesReadGoOutBeforeTheInputIsWaitedFor) {
  FaultRun run = StreamPieces({"A\r\nB\r\n", "C\r\n"}, false);
  EXPECT_EQ(run.sent, "A" + kTrailer + "B" + kTrailer + "C" + kTrailer + "*");
  ASSERT_EQ(run.sent_at_read.size(), 3u);
  EXPECT_EQ(run.sent_at_read[0], "");
  EXPECT_EQ(run.sent_at_read[1], "A" + kTrailer + "B" + kTrailer);
  EXPECT_EQ(run.sent_at_read[2], "A" + kTrailer + "B" + kTrailer + "C" + kTrailer);
}

TEST(StreamRecordsTest, AFinishedLineGoesOutBeforeTheRestOfTheNextIsWaitedFor) {
  // A slow producer: records enough for a batch of several, the end record,
  // then the start of a line and a pause. Every finished record is on the
  // port before the read that waits for the rest of that line.
  const std::string records = Lines(10, 5) + ":00000001FF\r\n";
  FaultRun run = StreamPieces({records + ":10", "0000"}, false);
  ASSERT_GE(run.sent_at_read.size(), 2u);
  EXPECT_TRUE(run.sent_at_read[1] == ExpectStream(records, 1, false).wire) << "a finished record was held back";
  EXPECT_TRUE(run.sent == ExpectStream(records + ":100000", 1, true).wire);
}

TEST(StreamRecordsTest, ReadErrorSendsTheWholeLinesBeforeItAndNothingOfItsOwn) {
  // "C" is half read when the input fails: it must not reach the port cut.
  FaultRun run = StreamPieces({"A\r\nB\r\nC"}, true);
  EXPECT_EQ(run.error, IoError::kReadError);
  EXPECT_EQ(run.sent, "A" + kTrailer + "B" + kTrailer);
  // The failing line's step was shown before its read, as line by line.
  EXPECT_EQ(run.console, "\r<\r^\r>");
}

// A long line held in blocks goes out only once it is whole: none of it
// before its line end, nothing of it when the input fails inside it.
TEST(StreamRecordsTest, ALongLineInBlocksGoesOutOnlyWhole) {
  const std::string line(50, 'L');
  FaultRun whole = StreamPieces({"A\r\n" + line.substr(0, 20), line.substr(20), "\r\nB\r\n"}, false, -1, true, 8);
  ASSERT_EQ(whole.sent_at_read.size(), 4u);
  EXPECT_EQ(whole.sent_at_read[1], "A" + kTrailer);
  EXPECT_EQ(whole.sent_at_read[2], "A" + kTrailer);
  EXPECT_EQ(whole.sent, "A" + kTrailer + line + kTrailer + "B" + kTrailer + "*");

  FaultRun cut = StreamPieces({"A\r\n" + line.substr(0, 20), line.substr(20)}, true, -1, true, 8);
  EXPECT_EQ(cut.error, IoError::kReadError);
  EXPECT_EQ(cut.sent, "A" + kTrailer);
  EXPECT_EQ(cut.console, "\r<\r^");
}

// A console that fails: the lines whose steps were shown went out, whole, and
// nothing after; no run command. A console shows the steps of a batch in one
// write; a file or pipe takes them in blocks of 128 bytes, so the step that
// fills a block is the one that meets the failure.
TEST(StreamRecordsTest, ConsoleErrorSendsTheLinesWhoseStepsShowedAndNoRunCommand) {
  const std::string input = Lines(300, 5);
  const std::string record = "AAAAA" + kTrailer;
  for (bool is_console : {true, false})
    for (int fail_on : {0, 1, 2, 3}) {
      FaultRun run = StreamPieces({input}, false, fail_on, is_console);
      SCOPED_TRACE(std::string(is_console ? "console" : "pipe") + " failing on write " + std::to_string(fail_on));
      EXPECT_EQ(run.error, IoError::kWriteError);
      const std::size_t shown = run.console.size() / 2;
      const std::size_t lines = is_console ? shown : shown + 128 / 2 - 1;
      EXPECT_EQ(run.sent.size(), lines * record.size());
      EXPECT_TRUE(run.sent == ExpectStream(input, 1, false).wire.substr(0, run.sent.size()));
    }
}

}  // namespace
