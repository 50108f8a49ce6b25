// One load to several ports, and the station that loads every board whose
// port appears: every board that is reported done got the load byte for
// byte, a port that fails is reported with a single load's words while the
// others go on, and the exit status sums them up.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "expected_wire.h"
#include "hex_load.h"
#include "param_names.h"
#include "pty_harness.h"
#include "ser2net_harness.h"

namespace {

using namespace testing_support;

// Larger than a pseudo-terminal's buffers: a port that vanishes does so
// while the loader still writes.
const std::string kLoad = MakeLoad(6000);

bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::vector<std::string> DeviceArgs(const std::vector<std::unique_ptr<FakePort>>& ports) {
  std::vector<std::string> args;
  for (const auto& port : ports) args.push_back("--device=" + port->path());
  return args;
}

std::vector<std::unique_ptr<FakePort>> MakePorts(std::size_t count) {
  std::vector<std::unique_ptr<FakePort>> ports;
  for (std::size_t i = 0; i < count; ++i) ports.push_back(std::make_unique<FakePort>());
  return ports;
}

std::string TempFile(const std::string& contents) {
  char path[] = "/tmp/hexpour-multi-XXXXXX";
  const int fd = mkstemp(path);
  std::ofstream(path, std::ios::binary) << contents;
  close(fd);
  return path;
}

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// Eight ports at once, each byte-exact, under the options every port obeys.

struct EightCase {
  const char* name;
  std::vector<std::string> options;
  std::string input;
  bool from_file;  // standard input a regular file; otherwise a pipe, which is spooled
  std::string wire;
  friend void PrintTo(const EightCase& c, std::ostream* os) { *os << c.name; }
};

class EightPorts : public ::testing::TestWithParam<EightCase> {};

TEST_P(EightPorts, EveryPortGetsTheLoadByteForByte) {
  const EightCase& c = GetParam();
  auto ports = MakePorts(8);
  // Read at once: the loads go unpaced, each port at its own pace.
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--unpaced"};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  args.insert(args.end(), c.options.begin(), c.options.end());
  ProcessOptions options;
  std::string file;
  if (c.from_file) {
    file = TempFile(c.input);
    options.stdin_path = file;
  } else {
    options.input = c.input;
  }
  const ProcessResult result = RunProcess(args, options);
  if (!file.empty()) unlink(file.c_str());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (const auto& port : ports) {
    const std::string wire = port->Received();
    EXPECT_EQ(wire.size(), c.wire.size()) << port->path();
    EXPECT_TRUE(wire == c.wire) << port->path() << " got other bytes";
    EXPECT_NE(result.out.find(port->path() + ": started\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(port->path() + ": done, " + std::to_string(c.wire.size()) + " bytes in "),
              std::string::npos)
        << result.out;
  }
  EXPECT_NE(result.out.find("summary: 8 boards: 8 done, 0 failed\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\x07'), std::string::npos) << "-s rings no bell";
}

const std::string kSmall = MakeLoad(300);

// Records that --check takes: sound checksums, no address twice, an end record.
std::string SoundLoad(std::size_t records) {
  std::string hex;
  char line[64];
  for (std::size_t i = 0; i < records && i < 4096; ++i) {
    const std::size_t address = i * 16;
    const unsigned sum = 0x10 + (address >> 8) + (address & 0xFF) + 120;  // data bytes 0 ... 15
    std::snprintf(line, sizeof line, ":10%04zX00000102030405060708090A0B0C0D0E0F%02X\r\n", address,
                  (0x100 - (sum & 0xFF)) & 0xFF);
    hex += line;
  }
  return hex + ":00000001FF\r\n";
}
const std::string kSound = SoundLoad(300);
const std::string kLfLoad = ":020000040000FA\n:0400000001020304F2\n:00000001FF\n";

INSTANTIATE_TEST_SUITE_P(
    Multi, EightPorts,
    ::testing::Values(EightCase{"PipeRunCommand", {"-r"}, kLoad, false, WireOfInput(kLoad, 1, true)},
                      EightCase{"FileDoublePads", {"-d"}, kLoad, true, WireOfInput(kLoad, 2, false)},
                      EightCase{"CheckedPipe", {"--check"}, kSound, false, WireOfInput(kSound, 1, false)},
                      EightCase{"PadAndLineFeeds",
                                {"--lf", "--pad=3"},
                                kLfLoad,
                                false,
                                ":020000040000FA\xFF\xFF\xFF\r\n:0400000001020304F2\xFF\xFF\xFF\r\n"
                                ":00000001FF\xFF\xFF\xFF\r\n"}),
    RowName());

// ---------------------------------------------------------------------------
// Faults of single ports, and of all of them.

TEST(MultiFaults, MissingBusyAndVanishingPortsAreReportedWhileTheOthersFinish) {
  auto good = MakePorts(3);
  FakePort busy, vanishing;
  const int holder = open(busy.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  flock(holder, LOCK_EX | LOCK_NB);
  vanishing.VanishAfter(20000);
  const std::string missing = "/dev/pts/no-such";

  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "-r", "--unpaced", "--device=" + missing, "--device=" + busy.path(),
                                   "--device=" + vanishing.path()};
  for (const std::string& arg : DeviceArgs(good)) args.push_back(arg);
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result = RunProcess(args, options);
  close(holder);

  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  const std::string wire = WireOfInput(kLoad, 1, true);
  for (const auto& port : good) {
    EXPECT_TRUE(port->Received() == wire) << port->path() << " got other bytes";
    EXPECT_NE(result.out.find(port->path() + ": done"), std::string::npos);
  }
  const std::string cut = vanishing.Received();
  EXPECT_LT(cut.size(), wire.size());
  EXPECT_TRUE(wire.compare(0, cut.size(), cut) == 0) << "the vanishing port got other bytes than the load's";
  EXPECT_EQ(busy.Received(), "");
  // The reasons in a single load's words, in the events and the summary alike.
  EXPECT_EQ(Count(result.out, "failed: cannot open " + missing + ": no such device\n"), 2u) << result.out;
  EXPECT_EQ(Count(result.out, "failed: cannot open " + busy.path() + ": in use by another program: "), 2u)
      << result.out;
  EXPECT_EQ(Count(result.out, vanishing.path() + ": started"), 1u) << result.out;
  EXPECT_TRUE(result.out.find("failed: cannot write to " + vanishing.path() + ": ") != std::string::npos ||
              result.out.find("failed: cannot finish sending to " + vanishing.path() + ": ") != std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("summary: 6 boards: 3 done, 3 failed\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(MultiFaults, CheckRefusesTheFileBeforeAnyPortIsOpened) {
  auto ports = MakePorts(2);
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--check"};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  ProcessOptions options;
  options.input = kSmall;  // checksums that do not add up
  const ProcessResult result = RunProcess(args, options);
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.err, "hexpour: line 1: checksum is 00, the record's bytes need 78\n");
  EXPECT_EQ(result.out, "");
  for (const auto& port : ports) {
    EXPECT_EQ(port->Received(), "");
    // Never opened: the settings are still the ones the port was left with.
    EXPECT_NE(port->Settings().c_oflag & OPOST, 0u);
  }
}

// --log: a line for every board, done or failed, with the input's hash.
TEST(MultiLog, OneLinePerBoardWithItsResult) {
  auto ports = MakePorts(2);
  const std::string log = TempFile("");
  const std::string input = TempFile(kSmall);
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--log=" + log, "--device=/dev/pts/no-such"};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  ProcessOptions options;
  options.stdin_path = input;
  const ProcessResult result = RunProcess(args, options);
  EXPECT_EQ(result.exit_status, 5) << result.err;
  const ProcessResult hash = RunProcess({"sha256sum", input});
  const std::string sha = hash.out.substr(0, 64);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  unlink(log.c_str());
  unlink(input.c_str());
  ASSERT_EQ(lines.size(), 3u);
  const std::string records = "\"records\":300,\"bytes\":" + std::to_string(WireOfInput(kSmall).size());
  std::size_t done = 0;
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("\"sha256\":\"" + sha + "\""), std::string::npos) << line;
    if (line.find("\"port\":\"/dev/pts/no-such\"") != std::string::npos) {
      EXPECT_NE(line.find("\"result\":\"failed\",\"reason\":\"cannot open /dev/pts/no-such: no such device\""),
                std::string::npos)
          << line;
    } else {
      ++done;
      EXPECT_NE(line.find(records), std::string::npos) << line;
      EXPECT_NE(line.find("\"result\":\"done\",\"reason\":null"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(done, 2u);
}

// With a log the input is read whole first: a read error ends the run
// before any port is opened, and each port named gets a failed line.
TEST(MultiLog, AReadErrorTouchesNoPort) {
  auto ports = MakePorts(2);
  const std::string log = TempFile("");
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--log=" + log};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  ProcessOptions options;
  options.stdin_path = "/";
  const ProcessResult result = RunProcess(args, options);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  unlink(log.c_str());
  EXPECT_EQ(result.exit_status, 100) << result.out << result.err;
  EXPECT_EQ(result.out.find("started"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Runtime error 100: "), std::string::npos) << result.out;
  for (const auto& port : ports) EXPECT_NE(port->Settings().c_oflag & OPOST, 0u) << port->path() << " was set";
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines)
    EXPECT_NE(line.find("\"result\":\"failed\",\"reason\":\"Runtime error 100: "), std::string::npos) << line;
}

// A log that cannot be written: its own status only when every board was
// done; boards that failed say more. The log's failure is reported either way.
struct LogFailCase {
  const char* name;
  bool missing_port;
  int exit_status;
  friend void PrintTo(const LogFailCase& c, std::ostream* os) { *os << c.name; }
};

class MultiLogFails : public ::testing::TestWithParam<LogFailCase> {};

TEST_P(MultiLogFails, TheBoardsStatusComesFirst) {
  const LogFailCase& c = GetParam();
  auto ports = MakePorts(2);
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--log=/dev/full"};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  if (c.missing_port) args.push_back("--device=/dev/pts/no-such");
  ProcessOptions options;
  options.input = kSmall;
  const ProcessResult result = RunProcess(args, options);
  EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
  EXPECT_NE(result.err.find("/dev/full"), std::string::npos) << result.err;
  for (const auto& port : ports) EXPECT_TRUE(port->Received() == WireOfInput(kSmall)) << port->path();
}

INSTANTIATE_TEST_SUITE_P(Multi, MultiLogFails,
                         ::testing::Values(LogFailCase{"EveryBoardDone", false, 6},
                                           LogFailCase{"ABoardFailed", true, 5}),
                         RowName());

// One device under two names (a link beside the device) is refused as a
// port named twice is.
TEST(MultiFaults, OneDeviceUnderTwoNamesIsRefused) {
  FakePort port, other;
  const std::string link = TempFile("");
  unlink(link.c_str());
  ASSERT_EQ(symlink(port.path().c_str(), link.c_str()), 0);
  ProcessOptions options;
  options.input = kSmall;
  const ProcessResult result = RunProcess(
      {HEXPOUR_PATH, "-s", "--device=" + port.path(), "--device=" + other.path(), "--device=" + link}, options);
  unlink(link.c_str());
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  EXPECT_EQ(result.err, "hexpour: " + port.path() + " and " + link + " are one device: name each port once\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(port.Received(), "");
  EXPECT_EQ(other.Received(), "");
}

// Every port failed alike: the status a single load would end with.
struct AllFailCase {
  const char* name;
  std::function<std::vector<std::string>(std::vector<std::unique_ptr<FakePort>>&)> ports;
  std::string stdin_path;
  int exit_status;
  std::string reason;  // in every board's summary line
  friend void PrintTo(const AllFailCase& c, std::ostream* os) { *os << c.name; }
};

class MultiAllFail : public ::testing::TestWithParam<AllFailCase> {};

TEST_P(MultiAllFail, TheStatusIsASingleLoads) {
  const AllFailCase& c = GetParam();
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::string> args = {HEXPOUR_PATH, "-s"};
  for (const std::string& arg : c.ports(ports)) args.push_back(arg);
  ProcessOptions options;
  options.input = kLoad;
  options.stdin_path = c.stdin_path;
  const ProcessResult result = RunProcess(args, options);
  EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
  EXPECT_EQ(Count(result.out, c.reason), 6u) << result.out;  // three events, three summary lines
  EXPECT_NE(result.out.find("summary: 3 boards: 0 done, 3 failed\n"), std::string::npos) << result.out;
  for (const auto& port : ports) EXPECT_EQ(port->Received(), "") << port->path();
}

INSTANTIATE_TEST_SUITE_P(
    Multi, MultiAllFail,
    ::testing::Values(
        AllFailCase{"AllMissing",
                    [](std::vector<std::unique_ptr<FakePort>>&) {
                      return std::vector<std::string>{"--device=/dev/pts/no-a", "--device=/dev/pts/no-b",
                                                      "--device=/dev/null"};
                    },
                    "", 2, "failed: cannot open /dev/"},
        // A fault of the input ends every port's load.
        AllFailCase{"InputReadError",
                    [](std::vector<std::unique_ptr<FakePort>>& ports) {
                      ports = MakePorts(3);
                      return DeviceArgs(ports);
                    },
                    "/", 100, "failed: Runtime error 100: "}),
    RowName());

// A giant line is held by no board: each reads it again from the one shared
// copy of the input as it goes out, so four boards of a 64 MB line take far
// less than one copy of it (each board held the whole line before: 268 MB).
TEST(MultiMemory, AGiantLineIsNotCopiedPerBoard) {
  auto ports = MakePorts(4);
  const std::string line(64 << 20, 'x');
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--unpaced"};
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  ProcessOptions options;
  options.stdin_path = TempFile(line + "\r\n");
  const ProcessResult result = RunProcess(args, options);
  unlink(options.stdin_path.c_str());
  EXPECT_EQ(result.exit_status, 0) << result.err;
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow memory makes any bound moot
  EXPECT_LT(result.peak_rss_kb, 32 * 1024) << "kB at the peak";
#endif
  const std::string wire = line + std::string(8, '\xff') + "\r\n";
  for (auto& port : ports) EXPECT_TRUE(port->Received() == wire) << port->path();
}

// ---------------------------------------------------------------------------
// The two-step stop: the first interrupt lets the loads finish, the second
// stops them.

struct StopCase {
  const char* name;
  int signal;
  int count;
  int exit_status;
  bool whole;  // every port got the whole load
  std::size_t pace = 19200;  // ten times a UART: a load of a few seconds
  std::size_t records = 1500;
  bool run = false;  // -r
  bool ignored = false;  // started with the signal ignored, as a script's background job is
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class MultiStop : public ::testing::TestWithParam<StopCase> {};

std::uint64_t LogNumber(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(line.substr(at + key.size() + 3));
}

TEST_P(MultiStop, Interrupts) {
  const StopCase& c = GetParam();
  auto ports = MakePorts(3);
  // Settings the load must change, so that the end finds them changed
  // unless every port was put back.
  termios found = ports[0]->Settings();
  found.c_oflag |= OPOST | ONLCR;
  found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  for (auto& port : ports) {
    port->SetSettings(found);
    port->PaceAt(c.pace);
    chmod(port->path().c_str(), 0666);
  }
  const std::string load = MakeLoad(c.records);
  const std::string wire = WireOfInput(load, 1, c.run);
  const std::string log = TempFile("");
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--log=" + log};
  if (c.run) args.push_back("-r");
  // Loads that run to their end are about the stop's two steps, not the
  // pace: the ports (ten times a UART) take them as fast as they read.
  if (c.whole) args.push_back("--unpaced");
  for (const std::string& arg : DeviceArgs(ports)) args.push_back(arg);
  // An ignored signal stays ignored across exec.
  struct sigaction before {};
  if (c.ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(c.signal, &ignore, &before);
  }
  RunningProcess loader(args);
  if (c.ignored) sigaction(c.signal, &before, nullptr);
  loader.WriteInput(load);
  loader.CloseInput();
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& port : ports)
      if (port->ByteCount() < 4000) return false;
    return true;
  }));
  std::size_t at_stop = 0;  // the most any board had at the last signal
  for (int i = 0; i < c.count; ++i) {
    loader.Signal(c.signal);
    for (auto& port : ports) at_stop = std::max(at_stop, port->ByteCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const ProcessResult result = loader.Wait();
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  unlink(log.c_str());
  ASSERT_EQ(lines.size(), ports.size());
  const std::size_t margin = c.pace + 4096;
  EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
  EXPECT_EQ(result.err.find("stopping: no new boards are taken") != std::string::npos, !c.ignored) << result.err;
  for (auto& port : ports) {
    // Whatever ended the load, the next user finds the port as it was.
    const termios left = port->Settings();
    EXPECT_EQ(left.c_oflag, found.c_oflag) << port->path() << ": output processing left changed";
    EXPECT_EQ(left.c_cflag & CLOCAL, found.c_cflag & CLOCAL) << port->path() << ": CLOCAL left changed";
    if (CanActAsNobody()) {
      const ProcessResult other = RunProcess(AsNobody({"sh", "-c", "exec 3>" + port->path()}));
      EXPECT_EQ(other.exit_status, 0) << port->path() << " stayed exclusive: " << other.err;
    }
    const std::string got = port->Received();
    if (c.whole) {
      EXPECT_TRUE(got == wire) << port->path() << ": " << got.size() << " of " << wire.size();
    } else {
      EXPECT_LT(got.size(), wire.size()) << port->path();
      EXPECT_TRUE(wire.compare(0, got.size(), got) == 0) << port->path() << " got other bytes";
      // What the system held when the loads were stopped was thrown away:
      // no more than the line sends while the stop is heard (a second at
      // most) and what the pseudo-terminal's reader side already holds (its
      // 4 KB line buffer, which no flush of the writer's side reaches).
      EXPECT_LE(got.size(), at_stop + margin) << port->path() << " went on after the stop";
    }
    // The log counts what the board can have; the records are the ones
    // whose line end that reached.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("\"port\":\"" + port->path() + "\"") != std::string::npos;
    });
    ASSERT_NE(line, lines.end()) << port->path();
    const std::uint64_t bytes = LogNumber(*line, "bytes");
    if (c.whole) {
      EXPECT_EQ(bytes, wire.size()) << *line;
    } else if (c.pace <= 1920) {
      // (A reader faster than a UART is no line the model can follow: the
      // port then counts what it took.)
      EXPECT_LE(bytes, got.size() + margin) << *line;
      EXPECT_GE(bytes + margin, got.size()) << *line;
    }
    const auto records = static_cast<std::uint64_t>(std::count(wire.begin(), wire.begin() + bytes, '\r'));
    EXPECT_EQ(LogNumber(*line, "records"), records - (c.run && bytes == wire.size() ? 1 : 0)) << *line;
  }
  EXPECT_NE(result.out.find(c.whole ? "summary: 3 boards: 3 done, 0 failed\n"
                                    : "summary: 3 boards: 0 done, 0 failed, 3 stopped\n"),
            std::string::npos)
      << result.out;
  if (!c.whole) {
    EXPECT_EQ(Count(result.out, ": stopped\n"), 3u) << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Multi, MultiStop,
                         ::testing::Values(StopCase{"FirstInterruptLetsThemFinish", SIGINT, 1, 0, true},
                                           StopCase{"FirstTerminateLetsThemFinish", SIGTERM, 1, 0, true},
                                           StopCase{"SecondInterruptStopsThem", SIGINT, 2, 5, false},
                                           // A terminal closed, an SSH session dropped, Ctrl+\.
                                           StopCase{"FirstHangupLetsThemFinish", SIGHUP, 1, 0, true},
                                           StopCase{"SecondHangupStopsThem", SIGHUP, 2, 5, false},
                                           StopCase{"SecondQuitStopsThem", SIGQUIT, 2, 5, false},
                                           // The whole load and the run command fit in the system's
                                           // buffers: the port had taken them all by the stop.
                                           StopCase{"SecondInterruptDiscardsWhatThePortHolds", SIGINT, 2, 5, false,
                                                    1920, 300, true},
                                           StopCase{"IgnoredInterruptsStayIgnored", SIGINT, 2, 0, true, 19200, 1500,
                                                    false, true}),
                         RowName());

// A single load ends a stop as several do, at the first request: what the
// system held is thrown away, the port is put back, the log says stopped
// with what the board can have, and the signal ends the process as before.
struct SingleStopCase {
  const char* name;
  int signal;
  // How fast the board reads: a UART's pace, or at once (a virtual board,
  // whose pseudo-terminal tells nothing of a line: the loader holds it to
  // the line all the same, so that a stop leaves it no more).
  std::size_t pace = 1920;
  friend void PrintTo(const SingleStopCase& c, std::ostream* os) { *os << c.name; }
};

class SingleStop : public ::testing::TestWithParam<SingleStopCase> {};

TEST_P(SingleStop, EndsLikeABoardOfSeveral) {
  const SingleStopCase& c = GetParam();
  FakePort port;
  termios found = port.Settings();
  found.c_oflag |= OPOST | ONLCR;
  found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  port.SetSettings(found);
  port.PaceAt(c.pace);
  const std::string load = MakeLoad(600);
  const std::string wire = WireOfInput(load, 1, true);
  const std::string log = TempFile("");
  RunningProcess loader({HEXPOUR_PATH, "-s", "-r", "--log=" + log, "--device=" + port.path()});
  loader.WriteInput(load);
  loader.CloseInput();
  port.WaitForCount(2000, 30000);
  loader.Signal(c.signal);
  const std::size_t at_stop = port.ByteCount();
  const ProcessResult result = loader.Wait();
  const std::string got = port.Received(300);
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  unlink(log.c_str());
  EXPECT_EQ(result.exit_status, 128 + c.signal) << result.err;
  EXPECT_NE(result.err.find("hexpour: stopped"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("done"), std::string::npos) << result.out;
  EXPECT_TRUE(wire.compare(0, got.size(), got) == 0) << "other bytes than the load's";
  // A second of the line while the stop is heard, and the pseudo-terminal
  // reader's own 4 KB (see MultiStop).
  const std::size_t margin = 1920 + 4096;
  EXPECT_LE(got.size(), at_stop + margin) << "the board went on getting bytes after the stop";
  EXPECT_NE(line.find("\"result\":\"stopped\""), std::string::npos) << line;
  const std::uint64_t bytes = LogNumber(line, "bytes");
  EXPECT_LE(bytes, got.size() + margin) << line;
  EXPECT_GE(bytes + margin, got.size()) << line;
  const termios left = port.Settings();
  EXPECT_EQ(left.c_oflag, found.c_oflag) << "output processing left changed";
  EXPECT_EQ(left.c_cflag & CLOCAL, found.c_cflag & CLOCAL) << "CLOCAL left changed";
}

INSTANTIATE_TEST_SUITE_P(Single, SingleStop,
                         ::testing::Values(SingleStopCase{"Interrupt", SIGINT}, SingleStopCase{"Terminate", SIGTERM},
                                           SingleStopCase{"Hangup", SIGHUP}, SingleStopCase{"Quit", SIGQUIT},
                                           SingleStopCase{"TerminateAVirtualBoard", SIGTERM, 0}),
                         RowName());

// ---------------------------------------------------------------------------
// Local ports and ports on a real serial port server, in one run.

TEST(MultiNetwork, LocalAndServerPortsTogether) {
  auto local = MakePorts(2);
  FakePort telnet_port, raw_port;
  SerialServer telnet(telnet_port.path(), SerialServer::Protocol::kTelnet);
  SerialServer raw(raw_port.path(), SerialServer::Protocol::kRaw);
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "-r", "--device=" + telnet.Url(), "--device=" + raw.Url()};
  for (const std::string& arg : DeviceArgs(local)) args.push_back(arg);
  ProcessOptions options;
  options.input = kSmall;
  const ProcessResult result = RunProcess(args, options);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err << telnet.Log() << raw.Log();
  const std::string wire = WireOfInput(kSmall, 1, true);
  for (FakePort* port : {local[0].get(), local[1].get(), &telnet_port, &raw_port})
    EXPECT_TRUE(port->Received(300) == wire) << port->path() << " got other bytes";
  EXPECT_NE(result.out.find("summary: 4 boards: 4 done, 0 failed\n"), std::string::npos) << result.out;
}

// ---------------------------------------------------------------------------
// The station: boards appear as links in a folder, to pseudo-terminals.

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/hexpour-station-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string& link : links_) unlink(link.c_str());
    rmdir(dir_.c_str());
  }
  std::string Plug(const std::string& name, const FakePort& port) {
    const std::string link = dir_ + "/" + name;
    unlink(link.c_str());
    EXPECT_EQ(symlink(port.path().c_str(), link.c_str()), 0);
    links_.push_back(link);
    return link;
  }
  void Unplug(const std::string& name) { unlink((dir_ + "/" + name).c_str()); }
  std::string dir_;
  std::vector<std::string> links_;
};

TEST_F(Station, BoardsAppearStayGoAndComeBack) {
  const std::string wire = WireOfInput(kSmall, 1, true);
  RunningProcess station({HEXPOUR_PATH, "-s", "-r", "--settle=0.2", "--station=" + dir_ + "/board*"});
  station.WriteInput(kSmall);
  station.CloseInput();

  // A board that appears is loaded, and one that stays is loaded once.
  FakePort first;
  const std::string first_link = Plug("board1", first);
  ASSERT_TRUE(WaitUntil([&] { return first.ByteCount() >= wire.size(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(first.Received() == wire) << "a board that stayed was loaded again";

  // One that goes mid-load (its adapter unplugged) fails; plugged back in,
  // it is loaded anew.
  auto going = std::make_unique<FakePort>();
  going->PaceAt(1920);
  const std::string going_link = Plug("board2", *going);
  ASSERT_TRUE(WaitUntil([&] { return going->ByteCount() >= 2000; }));
  Unplug("board2");
  going->Vanish();
  FakePort back;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Plug("board2", back);
  ASSERT_TRUE(WaitUntil([&] { return back.ByteCount() >= wire.size(); }));

  // The first board goes and comes back: a second load.
  Unplug("board1");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Plug("board1", first);
  ASSERT_TRUE(WaitUntil([&] { return first.ByteCount() >= 2 * wire.size(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  station.Signal(SIGINT);
  const ProcessResult result = station.Wait();
  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  EXPECT_TRUE(first.Received() == wire + wire);
  EXPECT_TRUE(back.Received() == wire);
  EXPECT_EQ(Count(result.out, first_link + ": done, "), 2u) << result.out;
  EXPECT_EQ(Count(result.out, going_link + ": done, "), 1u) << result.out;
  EXPECT_EQ(Count(result.out, going_link + ": failed: "), 1u) << result.out;
  EXPECT_NE(result.out.find("summary: 4 boards: 3 done, 1 failed\n"), std::string::npos) << result.out;
}

TEST_F(Station, SecondInterruptStopsTheLoadThatRuns) {
  RunningProcess station({HEXPOUR_PATH, "-s", "--settle=0", "--station=" + dir_ + "/*"});
  station.WriteInput(kLoad);
  station.CloseInput();
  FakePort board;
  board.PaceAt(1920);
  Plug("slow", board);
  ASSERT_TRUE(WaitUntil([&] { return board.ByteCount() >= 1000; }));
  station.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Not stopped yet: the load goes on after the first.
  const std::size_t after_first = board.ByteCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_GT(board.ByteCount(), after_first);
  EXPECT_FALSE(station.HasExited());
  // A board that appears now is not taken.
  FakePort late;
  Plug("late", late);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(late.ByteCount(), 0u);
  station.Signal(SIGINT);
  const ProcessResult result = station.Wait();
  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  EXPECT_NE(result.out.find(dir_ + "/slow: stopped\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("summary: 1 board: 0 done, 0 failed, 1 stopped\n"), std::string::npos) << result.out;
}

TEST_F(Station, StoppedBeforeAnyBoardEndsWithNothingToLoad) {
  RunningProcess station({HEXPOUR_PATH, "--station=" + dir_ + "/*"});
  station.WriteInput(kSmall);
  station.CloseInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  station.Signal(SIGTERM);
  const ProcessResult result = station.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // What it waited for, said at its start, also to a pipe.
  EXPECT_EQ(result.out, "waiting for ports matching " + dir_ + "/*; Ctrl+C stops\n"
                        "summary: 0 boards: 0 done, 0 failed\n\x07");
}

// A board seen under two names (a by-id and a by-path link) is loaded once,
// under the name seen first, and the other is no failure.
TEST_F(Station, OneBoardUnderTwoNamesIsLoadedOnce) {
  const std::string wire = WireOfInput(kSmall);
  RunningProcess station({HEXPOUR_PATH, "-s", "--settle=0.2", "--station=" + dir_ + "/*"});
  station.WriteInput(kSmall);
  station.CloseInput();
  FakePort board;
  const std::string first = Plug("by-id", board);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string second = Plug("by-path", board);
  ASSERT_TRUE(WaitUntil([&] { return board.ByteCount() >= wire.size(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  station.Signal(SIGINT);
  const ProcessResult result = station.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_TRUE(board.Received() == wire) << "loaded more than once";
  EXPECT_EQ(Count(result.out, first + ": done"), 1u) << result.out;
  EXPECT_EQ(result.out.find(second), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("summary: 1 board: 1 done, 0 failed\n"), std::string::npos) << result.out;
}

}  // namespace
