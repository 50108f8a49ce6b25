// The loader under faults of its port and its console streams: each row says
// what must hold afterwards. Above all, a load that did not reach the port
// whole is never reported as done.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "param_names.h"
#include "hex_load.h"
#include "pty_harness.h"

namespace {

using namespace testing_support;

const std::string kTrailer = std::string(8, '\xFF') + "\r\n";

std::string WireOf(const std::string& hex, bool run) {
  std::string wire;
  for (std::size_t pos = 0; pos < hex.size();) {
    std::size_t end = hex.find("\r\n", pos);
    wire += hex.substr(pos, end - pos) + kTrailer;
    pos = end + 2;
  }
  return run ? wire + "*" : wire;
}

// A load larger than the pseudo-terminal's buffers, so that a loader is still
// writing when the device goes.
const std::string kLoad = MakeLoad(6000);
// More than a pseudo-terminal holds between its two sides.
const std::size_t kUnbuffered = 160 * 1024;

// The sanitizers' shadow memory makes any bound on the loader's memory moot.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kLongLineRssBoundKb = 0;
#else
constexpr long kLongLineRssBoundKb = 3 * (64 << 10) + 16 * 1024;
#endif
const std::string kWire = WireOf(kLoad, true);

void WaitForBytes(FakePort& port, std::size_t count) {
  for (int i = 0; i < 500 && port.ByteCount() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Outcome {
  ProcessResult result;
  std::string wire;  // what reached the port
};

enum class Wire {
  kNothing,       // not one byte
  kWhole,         // the whole load, exactly
  kPrefix,        // exactly the first `prefix` bytes of the load
  kWholeRecords,  // a prefix of the load ending after a whole record, short of the whole
  kSomePrefix,    // a prefix of the load, short of the whole (a killed loader may cut a record)
};

struct FaultCase {
  const char* name;
  std::function<Outcome()> run;
  int exit_status;
  std::string err_has;  // empty: standard error stays empty
  bool done;            // "done" on standard output
  Wire wire;
  std::size_t prefix = 0;
  long max_rss_kb = 0;  // when set, the loader's memory stays below it
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

Outcome LoadInto(FakePort& port, const std::string& input, ProcessOptions options = {},
                 std::vector<std::string> extra = {"-r"}) {
  std::vector<std::string> args = {HEXPOUR_PATH, "-s", "--device=" + port.path()};
  args.insert(args.end(), extra.begin(), extra.end());
  options.input = input;
  Outcome o;
  o.result = RunProcess(args, options);
  o.wire = port.Received();
  return o;
}

Outcome VanishAfter(std::size_t count) {
  FakePort port;
  port.VanishAfter(count);
  return LoadInto(port, kLoad);
}

Outcome Interrupted(int sig) {
  FakePort port;
  RunningProcess loader({HEXPOUR_PATH, "-s", "-r", "--device=" + port.path()});
  loader.WriteInput(kLoad.substr(0, 4000));
  WaitForBytes(port, 100);
  loader.Signal(sig);
  Outcome o;
  o.result = loader.Wait();
  // Released at once: the next loader opens the port and loads it all.
  ProcessOptions next_input;
  next_input.input = "NEXT\r\n";
  ProcessResult next = RunProcess({HEXPOUR_PATH, "-s", "--device=" + port.path()}, next_input);
  o.wire = port.Received();
  const std::string next_wire = "NEXT" + kTrailer;
  if (next.exit_status != 0 || o.wire.size() < next_wire.size() ||
      o.wire.compare(o.wire.size() - next_wire.size(), next_wire.size(), next_wire) != 0)
    o.result.err += "the next loader could not load: " + next.err;
  else
    o.wire.erase(o.wire.size() - next_wire.size());
  return o;
}

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases = {
      {"DeviceMissing",
       [] {
         ProcessOptions options;
         options.input = kLoad;
         Outcome o;
         o.result = RunProcess({HEXPOUR_PATH, "--device=/dev/pts/no-such"}, options);
         return o;
       },
       2, "hexpour: cannot open /dev/pts/no-such: no such device", false, Wire::kNothing},
      {"DeviceHeldByAnotherProgram",
       [] {
         FakePort port;
         int fd = open(port.path().c_str(), O_RDWR | O_NOCTTY);
         flock(fd, LOCK_EX | LOCK_NB);
         Outcome o = LoadInto(port, kLoad);
         close(fd);
         return o;
       },
       2, "in use by another program", false, Wire::kNothing},
      {"DeviceVanishesInTheFirstRecord", [] { return VanishAfter(5); }, 3, "hexpour: cannot", false,
       Wire::kPrefix, 5},
      {"DeviceVanishesInThePadRun", [] { return VanishAfter(46); }, 3, "hexpour: cannot", false,
       Wire::kPrefix, 46},
      {"DeviceVanishesMidLoad", [] { return VanishAfter(100000); }, 3, "hexpour: cannot", false,
       Wire::kPrefix, 100000},
      // The pseudo-terminal buffers what it has not yet handed on, and gives
      // no way to wait for it; the last vanish a loader can see comes while
      // it still writes its last batch, run command included.
      {"DeviceVanishesWhileTheLastBatchIsWritten", [] { return VanishAfter(kWire.size() - kUnbuffered); }, 3,
       "hexpour: cannot", false, Wire::kPrefix, kWire.size() - kUnbuffered},
      {"InputPipeClosedEarly",
       [] {
         FakePort port;
         return LoadInto(port, kLoad.substr(0, kLoad.size() / 2 / 45 * 45), {}, {});
       },
       0, "", true, Wire::kPrefix, WireOf(kLoad.substr(0, kLoad.size() / 2 / 45 * 45), false).size()},
      {"InputReadError",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdin_path = "/";  // reading a directory fails
         return LoadInto(port, "", options);
       },
       100, "", false, Wire::kNothing},
      {"InputEmpty",
       [] {
         FakePort port;
         return LoadInto(port, "");
       },
       0, "", true, Wire::kPrefix, 1},
      {"LineOf64MBWithoutCr",
       [] {
         FakePort port;
         return LoadInto(port, std::string(64 << 20, 'x'), {}, {});
       },
       0, "", true, Wire::kPrefix, (64u << 20) + kTrailer.size(), kLongLineRssBoundKb},
      {"OutputPipeClosed",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdout_broken_pipe = true;
         return LoadInto(port, kLoad, options);
       },
       101, "Runtime error 101: cannot write standard output: Broken pipe", false, Wire::kWholeRecords},
      {"OutputDeviceFull",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdout_path = "/dev/full";
         return LoadInto(port, kLoad, options);
       },
       101, "Runtime error 101: cannot write standard output: No space left on device", false,
       Wire::kWholeRecords},
      {"InterruptedBySigint", [] { return Interrupted(SIGINT); }, 128 + SIGINT, "", false, Wire::kSomePrefix},
      {"InterruptedBySigterm", [] { return Interrupted(SIGTERM); }, 128 + SIGTERM, "", false,
       Wire::kSomePrefix},
  };
  return cases;
}

class LoaderFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoaderFaultTest, EndsAsItMust) {
  const FaultCase& c = GetParam();
  Outcome o = c.run();
  EXPECT_EQ(o.result.exit_status, c.exit_status) << o.result.err;
  if (c.err_has.empty()) {
    EXPECT_EQ(o.result.err, "");
  } else {
    EXPECT_NE(o.result.err.find(c.err_has), std::string::npos) << o.result.err;
  }
  EXPECT_EQ(o.result.out.find("done") != std::string::npos, c.done) << o.result.out;
  switch (c.wire) {
    case Wire::kNothing: EXPECT_EQ(o.wire, ""); break;
    case Wire::kWhole: EXPECT_EQ(o.wire, kWire); break;
    case Wire::kPrefix:
      EXPECT_EQ(o.wire.size(), c.prefix);
      if (c.name == std::string("InputEmpty")) {
        EXPECT_EQ(o.wire, "*");
      } else if (c.name == std::string("LineOf64MBWithoutCr")) {
        EXPECT_EQ(o.wire.find_first_not_of('x'), 64u << 20);
        EXPECT_EQ(o.wire.substr(64u << 20), kTrailer);
      } else {
        EXPECT_TRUE(o.wire == kWire.substr(0, o.wire.size())) << "the port got other bytes than the load's";
      }
      break;
    case Wire::kSomePrefix:
      EXPECT_LT(o.wire.size(), kWire.size());
      EXPECT_TRUE(o.wire == kWire.substr(0, o.wire.size())) << "the port got other bytes than the load's";
      break;
    case Wire::kWholeRecords:
      EXPECT_LT(o.wire.size(), kWire.size());
      EXPECT_TRUE(o.wire == kWire.substr(0, o.wire.size())) << "the port got other bytes than the load's";
      EXPECT_TRUE(o.wire.empty() || o.wire.substr(o.wire.size() - 2) == "\r\n") << "a record was cut";
      break;
  }
  if (c.max_rss_kb) {
    EXPECT_LT(o.result.peak_rss_kb, c.max_rss_kb);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, LoaderFaultTest, ::testing::ValuesIn(Cases()),
                         testing_support::RowName());

TEST(LoaderRaceTest, TwoLoadersAtOnceOnOnePortSendOneWholeLoad) {
  for (int round = 0; round < 5; ++round) {
    FakePort port;
    RunningProcess a({HEXPOUR_PATH, "-s", "-r", "--device=" + port.path()});
    RunningProcess b({HEXPOUR_PATH, "-s", "-r", "--device=" + port.path()});
    // No input comes before one of them has given up on the port: the one
    // that got it waits for its input meanwhile.
    for (int i = 0; i < 1000 && !a.HasExited() && !b.HasExited(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread feed_a([&] { a.WriteInput(kLoad.substr(0, 45 * 500)); });
    std::thread feed_b([&] { b.WriteInput(kLoad.substr(0, 45 * 500)); });
    feed_a.join();
    feed_b.join();
    ProcessResult ra = a.Wait();
    ProcessResult rb = b.Wait();
    const bool a_won = ra.exit_status == 0;
    const ProcessResult& winner = a_won ? ra : rb;
    const ProcessResult& loser = a_won ? rb : ra;
    EXPECT_EQ(winner.exit_status, 0);
    EXPECT_EQ(loser.exit_status, 2);
    EXPECT_NE(loser.err.find("in use by another program"), std::string::npos) << loser.err;
    EXPECT_TRUE(port.Received() == WireOf(kLoad.substr(0, 45 * 500), true)) << "round " << round;
  }
}

}  // namespace
