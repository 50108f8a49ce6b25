#include <gtest/gtest.h>

#include "expected_wire.h"
#include "line_reader.h"
#include "record_stream.h"
#include "streams.h"

namespace {

using loader::IoError;

const std::string kTrailer = testing_support::LineTrailer();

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

class NullSink : public loader::ByteSink {
 public:
  explicit NullSink(int fail_on_write = -1) : fail_on_write_(fail_on_write) {}
  void Write(const char*, std::size_t) override {
    if (writes_++ == fail_on_write_) throw IoError(IoError::kWriteError, "write failed");
  }

 private:
  int fail_on_write_;
  int writes_ = 0;
};

struct StreamRun {
  std::string sent;
  int error = 0;
  std::vector<std::string> sent_at_read;
};

StreamRun Stream(std::vector<std::string> pieces, bool fail_at_end, int console_fails_on_write = -1) {
  StreamRun run;
  PieceSource source(std::move(pieces), fail_at_end, run.sent);
  loader::LineReader reader(source);
  NullSink sink(console_fails_on_write);
  loader::ConsoleOutput console(sink, true);
  loader::LoaderOptions options;
  options.RunAfterLoad = true;
  try {
    loader::StreamRecords(options, reader, console, [&](const std::string& bytes) { run.sent += bytes; });
  } catch (const IoError& e) {
    run.error = e.code();
  }
  run.sent_at_read = source.sent_at_read;
  return run;
}

TEST(StreamRecordsTest, LinesReadGoOutBeforeTheInputIsWaitedFor) {
  StreamRun run = Stream({"A\r\nB\r\n", "C\r\n"}, false);
  EXPECT_EQ(run.sent, "A" + kTrailer + "B" + kTrailer + "C" + kTrailer + "*");
  ASSERT_EQ(run.sent_at_read.size(), 3u);
  EXPECT_EQ(run.sent_at_read[0], "");
  EXPECT_EQ(run.sent_at_read[1], "A" + kTrailer + "B" + kTrailer);
  EXPECT_EQ(run.sent_at_read[2], "A" + kTrailer + "B" + kTrailer + "C" + kTrailer);
}

TEST(StreamRecordsTest, ReadErrorSendsTheWholeLinesBeforeItAndNothingOfItsOwn) {
  // "C" is half read when the input fails: it must not reach the port cut.
  StreamRun run = Stream({"A\r\nB\r\nC"}, true);
  EXPECT_EQ(run.error, IoError::kReadError);
  EXPECT_EQ(run.sent, "A" + kTrailer + "B" + kTrailer);
}

TEST(StreamRecordsTest, ConsoleErrorSendsTheLinesBeforeItAndNoRunCommand) {
  // The third spinner step fails, before the third line is read.
  StreamRun run = Stream({"A\r\nB\r\nC\r\n"}, false, 2);
  EXPECT_EQ(run.error, IoError::kWriteError);
  EXPECT_EQ(run.sent, "A" + kTrailer + "B" + kTrailer);
}

}  // namespace
