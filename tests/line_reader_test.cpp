#include <gtest/gtest.h>

#include "console_output.h"
#include "line_reader.h"
#include "line_rules.h"
#include "memory_source.h"
#include "param_names.h"

namespace {

using testing_support::MemorySource;

using LineEnds = loader::LineReader::LineEnds;

std::vector<std::string> ReadLines(const std::string& input, std::size_t piece, std::size_t buffer,
                                   LineEnds ends = LineEnds::kCr) {
  MemorySource source(input, piece);
  loader::LineReader reader(source, ends, buffer);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    std::string line;
    reader.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  LineEnds ends = LineEnds::kCr;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

// Every case is read with several buffer and piece sizes, so that a line end,
// a CR LF pair or a Ctrl+Z split across two reads is covered.
TEST_P(LineReaderTest, SplitsLines) {
  const LineCase& c = GetParam();
  for (std::size_t buffer : {1u, 2u, 3u, 7u, 65536u})
    for (std::size_t piece : {1u, 2u, 5u, 65536u})
      EXPECT_EQ(ReadLines(c.input, piece, buffer, c.ends), c.lines)
          << "buffer " << buffer << " piece " << piece;
}

// The shared line rules, then the rules of --lf, under which an LF alone ends
// a line as CR does and CR LF stays one line end.
std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases;
  for (const testing_support::LineRule& rule : testing_support::LineRules())
    cases.push_back(LineCase{rule.name, rule.input, rule.lines});
  for (LineCase c : {LineCase{"LfEndsLine", "A\nB\nC\n", {"A", "B", "C"}},
                     LineCase{"LfModeCrLfIsOneEnd", "A\r\nB\r\n", {"A", "B"}},
                     LineCase{"LfModeMixedEnds", "A\rB\nC\r\nD", {"A", "B", "C", "D"}},
                     LineCase{"LfModeLfAfterCrLfIsEmptyLine", "A\r\n\nB", {"A", "", "B"}},
                     LineCase{"LfModeLfCrIsTwoEnds", "A\n\rB", {"A", "", "B"}},
                     LineCase{"LfModeCtrlZAfterLf", "X\n\x1AY\n", {"X"}}}) {
    c.ends = LineEnds::kCrOrLf;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, LineReaderTest, ::testing::ValuesIn(LineCases()), testing_support::RowName());

TEST(LineReaderTest, NothingAfterCtrlZIsRead) {
  MemorySource source("A\r\n\x1A" + std::string(100, 'z'), 4);
  loader::LineReader reader(source, 4);
  ASSERT_FALSE(reader.AtEnd());
  std::string line;
  reader.ReadLine(line);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(source.consumed(), 4u);
}

TEST(LineReaderTest, ReadingALineDoesNotWaitForTheByteAfterIt) {
  // A console or a slow pipe: the next byte may not exist yet when a line
  // ends in CR, so the line must be complete without asking for more.
  MemorySource source("AB\r\nC", 4);
  loader::LineReader reader(source, 64);
  ASSERT_FALSE(reader.AtEnd());
  std::string line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "AB");
  EXPECT_EQ(source.reads, 1);
}

TEST(LineReaderTest, LimitedReadKeepsThePrefixAndSkipsTheRestOfTheLine) {
  for (std::size_t buffer : {1u, 3u, 64u}) {
    MemorySource source(std::string(100, 'x') + "\r\nNEXT", 7);
    loader::LineReader reader(source, buffer);
    std::string line;
    ASSERT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(line, 10), 100u);
    EXPECT_EQ(line, std::string(10, 'x'));
    line.clear();
    ASSERT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(line, 10), 4u);
    EXPECT_EQ(line, "NEXT");
    EXPECT_TRUE(reader.AtEnd());
  }
}

class FailingSource : public loader::ByteSource {
 public:
  std::size_t Read(unsigned char*, std::size_t) override {
    throw loader::IoError(loader::IoError::kReadError, "read failed");
  }
};

TEST(LineReaderTest, ReadErrorsReachTheCaller) {
  FailingSource source;
  loader::LineReader reader(source);
  try {
    reader.AtEnd();
    FAIL() << "no error";
  } catch (const loader::IoError& e) {
    EXPECT_EQ(e.code(), 100);
  }
}

class RecordingSink : public loader::ByteSink {
 public:
  void Write(const char* bytes, std::size_t count) override { writes.emplace_back(bytes, count); }
  std::vector<std::string> writes;
};

TEST(ConsoleOutputTest, ConsoleShowsEachFlushAtOnce) {
  RecordingSink sink;
  loader::ConsoleOutput console(sink, true);
  console.Write("\r<");
  EXPECT_TRUE(sink.writes.empty());
  console.Flush();
  console.Write("\rdone");
  console.Flush();
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"\r<", "\rdone"}));
}

TEST(ConsoleOutputTest, FileOrPipeGetsBlocksOf128AndTheRestAtTheEnd) {
  RecordingSink sink;
  loader::ConsoleOutput console(sink, false);
  std::string all;
  for (int i = 0; i < 100; ++i) {
    std::string step{'\r', "<^>v"[i % 4]};
    all += step;
    console.Write(step);
    console.Flush();
  }
  console.Write("\rdone\x07");
  all += "\rdone\x07";
  console.Finish();
  ASSERT_EQ(sink.writes.size(), 2u);
  EXPECT_EQ(sink.writes[0].size(), 128u);
  EXPECT_EQ(sink.writes[0] + sink.writes[1], all);
}

}  // namespace

namespace {

// What ended each line, as the record check judges it, known once the next
// AtEnd() has looked past a CR for its LF; read in pieces of one byte too.
TEST(LineReaderEndsTest, TellsWhatEndedEachLine) {
  using End = loader::LineReader::LineEnd;
  for (std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
    MemorySource source("A\r\nB\rC\nD\r\r\nE\x1A", piece);
    loader::LineReader reader(source, LineEnds::kCrOrLf, 2);
    std::vector<End> ends;
    std::string line;
    EXPECT_EQ(reader.LastLineEnd(), End::kNone);
    while (!reader.AtEnd()) {
      if (!line.empty() || !ends.empty()) ends.push_back(reader.LastLineEnd());
      reader.ReadLine(line);
      line += '.';
    }
    ends.push_back(reader.LastLineEnd());
    EXPECT_EQ(line, "A.B.C.D..E.");
    EXPECT_EQ(ends, (std::vector<End>{End::kCrLf, End::kCr, End::kLf, End::kCr, End::kCrLf, End::kNone}))
        << "piece " << piece;
  }
}

}  // namespace
