// hexpour --progress against pseudo-terminals: a port drained at the real
// line speed and a console, or a log file.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line_pace.h"
#include "pty_harness.h"

namespace {

using namespace testing_support;

// A pseudo-terminal whose master side is read in a thread, at `pace` bytes a
// second (0: at once), as a UART would send them.
class DrainedPty {
 public:
  using Clock = LinePace::Clock;
  explicit DrainedPty(double pace) : pace_(pace) {
    char name[256];
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Not held here: the loader refuses a port another program has open.
    close(slave);
    reader_ = std::thread([this] { Drain(); });
  }
  ~DrainedPty() {
    stop_ = true;
    reader_.join();
    close(master_);
  }
  const std::string& path() const { return path_; }
  // What arrived, once nothing has come for a while.
  std::string Received() {
    for (std::size_t last = ~std::size_t{0};;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::lock_guard<std::mutex> lock(mutex_);
      if (bytes_.size() == last) return bytes_;
      last = bytes_.size();
    }
  }
  // When the byte at `offset` was read.
  Clock::time_point ReadAt(std::size_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Read& r : reads_)
      if (r.total > offset) return r.at;
    return reads_.empty() ? Clock::now() : reads_.back().at;
  }
  // How many bytes had been read by `when`.
  std::size_t TakenBy(Clock::time_point when) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t total = 0;
    for (const Read& r : reads_) {
      if (r.at > when) break;
      total = r.total;
    }
    return total;
  }

 private:
  void Drain() {
    LinePace pace(pace_);
    char buf[4096];
    while (!stop_) {
      const std::size_t due = pace.Due(LinePace::Clock::now(), sizeof buf);
      if (due == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      const bool readable = poll(&p, 1, 1) > 0 && (p.revents & POLLIN);
      // With no program on the port the master reports a hang-up at once.
      if (!readable && (p.revents & POLLHUP)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const ssize_t n = readable ? read(master_, buf, due) : 0;
      pace.Took(LinePace::Clock::now(), n > 0 ? static_cast<std::size_t>(n) : 0, due);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(buf, static_cast<std::size_t>(n));
        reads_.push_back({Clock::now(), bytes_.size()});
      }
    }
  }
  double pace_;
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string bytes_;
  struct Read {
    Clock::time_point at;
    std::size_t total;  // bytes read up to and with this one
  };
  std::vector<Read> reads_;
  std::thread reader_;
};

// Lines as long as a 16-byte Intel HEX record's.
std::string Records(std::size_t count) {
  std::string input;
  for (std::size_t i = 0; i < count; ++i) input += std::string(43, static_cast<char>('A' + i % 26)) + "\r\n";
  return input;
}

std::string TempFile(const std::string& bytes) {
  char path[] = "/tmp/hexpour-progress-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("temporary file");
  close(fd);
  return path;
}

// A segment of console text, between CRs and LFs, and the offset of its last
// byte in the text.
struct Segment {
  std::string text;
  std::size_t last;
};

std::vector<Segment> SegmentsAt(const std::string& text) {
  std::vector<Segment> out;
  std::string part;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (!part.empty()) out.push_back({part, i - 1});
      part.clear();
    } else {
      part += text[i];
    }
  }
  return out;
}

std::vector<std::string> Segments(const std::string& text) {
  std::vector<std::string> out;
  for (const Segment& s : SegmentsAt(text)) out.push_back(s.text);
  return out;
}

std::vector<int> Percentages(const std::vector<std::string>& segments) {
  std::vector<int> percent;
  for (const std::string& s : segments)
    if (s.find('%') != std::string::npos) percent.push_back(std::atoi(s.c_str()));
  return percent;
}

std::string WithoutProgress(const std::string& input_path) {
  FakePort port;
  ProcessOptions options;
  options.stdin_path = input_path;
  ProcessResult r = RunProcess({HEXPOUR_PATH, "-s", "-r", "--device=" + port.path()}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return port.Received();
}

// More than a pseudo-terminal buffers (about 20 KB), so that most of it goes
// at the line's pace.
const std::string kInput = Records(500);

TEST(LoaderProgressTest, OnAConsoleThePercentageRisesTo100AtTheLinesRate) {
  const std::string input_path = TempFile(kInput);
  DrainedPty port(1920);
  DrainedPty console(0);
  ProcessOptions options;
  options.stdin_path = input_path;
  options.stdout_path = console.path();
  const auto started = DrainedPty::Clock::now();
  ProcessResult r = RunProcess({HEXPOUR_PATH, "-s", "-r", "--progress", "--device=" + port.path()}, options);
  const double elapsed = std::chrono::duration<double>(DrainedPty::Clock::now() - started).count();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string shown = console.Received();
  const std::string wire = port.Received();

  EXPECT_TRUE(wire == WithoutProgress(input_path)) << "the port got other bytes than without --progress";
  const std::vector<std::string> segments = Segments(shown);
  const std::vector<int> percent = Percentages(segments);
  ASSERT_GE(percent.size(), 5u) << shown;
  EXPECT_TRUE(std::is_sorted(percent.begin(), percent.end())) << shown;
  EXPECT_EQ(percent.back(), 100) << shown;
  EXPECT_LT(percent.front(), 50) << shown;
  // Redrawn a few times a second, not once a line; a slowed machine makes
  // the run, and so the count, longer.
  EXPECT_LT(segments.size(), 4 * elapsed + 8) << segments.size() << " in " << elapsed << " s: " << shown;
  // Past the port's buffer, the rate is the line's: what the port's reader
  // took, from its first byte (the loader counts from a little later) over
  // the seconds the loader takes its rate over.
  const auto first_read = port.ReadAt(0);
  bool line_rate = false;
  std::string rates;
  for (const Segment& s : SegmentsAt(shown)) {
    std::size_t at = s.text.find(" KB/s");
    if (std::atoi(s.text.c_str()) < 70 || at == std::string::npos) continue;
    const double rate = std::atof(s.text.substr(s.text.rfind(' ', at - 1) + 1).c_str());
    const auto drawn = console.ReadAt(s.last);
    const auto from = std::max(first_read, drawn - std::chrono::seconds(5));
    const double seconds = std::chrono::duration<double>(drawn - from).count();
    if (seconds <= 0) continue;
    const double taken = static_cast<double>(port.TakenBy(drawn) - port.TakenBy(from)) / seconds / 1024;
    line_rate |= std::abs(rate - taken) <= 0.25 * taken;
    rates += " " + std::to_string(rate).substr(0, 4) + "/" + std::to_string(taken).substr(0, 4);
  }
  EXPECT_TRUE(line_rate) << "shown/taken KB/s:" << rates << "\n" << shown;
  EXPECT_EQ(segments.back(), "done");
  EXPECT_EQ(shown.find_first_of("<^>v"), std::string::npos) << "no spinner with --progress";
  std::remove(input_path.c_str());
}

TEST(LoaderProgressTest, InALogEachTenthIsAPlainLine) {
  // A port read at once, unpaced: the progress follows what the port takes.
  const std::string input_path = TempFile(Records(5000));
  char log_path[] = "/tmp/hexpour-log-XXXXXX";
  close(mkstemp(log_path));
  FakePort port;
  ProcessOptions options;
  options.stdin_path = input_path;
  options.stdout_path = log_path;
  ProcessResult r =
      RunProcess({HEXPOUR_PATH, "-s", "--progress", "--unpaced", "--device=" + port.path()}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::ifstream in(log_path, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<int> percent = Percentages(Segments(log));
  ASSERT_GE(percent.size(), 5u) << log;
  EXPECT_LE(percent.size(), 10u) << log;
  EXPECT_TRUE(std::adjacent_find(percent.begin(), percent.end(), std::greater_equal<int>()) == percent.end()) << log;
  EXPECT_EQ(percent.back(), 100);
  EXPECT_EQ(log.find("%\r"), std::string::npos) << "a log is not redrawn";
  EXPECT_NE(log.find("\n"), std::string::npos);
  std::remove(input_path.c_str());
  std::remove(log_path);
}

// A reader of a pipe (the Linux window reads the progress so) gets each
// line as it is written, not in blocks of several lines.
TEST(LoaderProgressTest, InAPipeEachLineArrivesAsItIsWritten) {
  const std::string input = Records(100);
  const std::string input_path = TempFile(input);
  char dir[] = "/tmp/hexpour-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  DrainedPty port(1920);
  std::string got;
  std::size_t port_bytes_at_first_line = 0;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
      if (got.empty()) port_bytes_at_first_line = port.TakenBy(DrainedPty::Clock::now());
      got.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
  });
  ProcessOptions options;
  options.stdin_path = input_path;
  options.stdout_path = fifo;
  ProcessResult r = RunProcess({HEXPOUR_PATH, "-s", "--progress", "--device=" + port.path()}, options);
  reader.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(std::atoi(got.c_str()), 10) << got;
  // The 10 % line alone is less than a block: it came while the first
  // fifth of the load was on the line.
  const std::size_t wire = port.Received().size();
  EXPECT_LT(port_bytes_at_first_line, wire / 5) << port_bytes_at_first_line << " of " << wire << ": " << got;
  std::remove(input_path.c_str());
  std::remove(fifo.c_str());
  rmdir(dir);
}

TEST(LoaderProgressTest, FromAPipeTheSizeIsUnknown) {
  DrainedPty console(0);
  FakePort port;
  ProcessOptions options;
  options.input = kInput;
  options.stdout_path = console.path();
  ProcessResult r = RunProcess({HEXPOUR_PATH, "-s", "--progress", "--device=" + port.path()}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string shown = console.Received();
  EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
  EXPECT_NE(shown.find(" KB"), std::string::npos) << shown;
  EXPECT_EQ(Segments(shown).back(), "done");
}

}  // namespace
