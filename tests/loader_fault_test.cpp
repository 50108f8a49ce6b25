// The loader under faults of its port and its console streams: each row says
// what must hold afterwards. Above all, a load that did not reach the port
// whole is never reported as done.
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "expected_wire.h"
#include "param_names.h"
#include "hex_load.h"
#include "pty_harness.h"

// The ports here are pseudo-terminals read at once, fast virtual boards: the
// loads go unpaced, as the old give-way sent them; pacing is tested on ports
// read as a UART (loader_multi_test, loader_progress_test).
namespace {

using namespace testing_support;

const std::string kTrailer = LineTrailer();

std::string WireOf(const std::string& hex, bool run) {
  return WireOfInput(hex, 1, run);
}

// A load larger than the pseudo-terminal's buffers, so that a loader is still
// writing when the device goes.
const std::string kLoad = MakeLoad(6000);
// More than a pseudo-terminal holds between its two sides.
const std::size_t kUnbuffered = 160 * 1024;

// The sanitizers' shadow memory makes any bound on the loader's memory moot.
// Otherwise the line is held once, and twice only while its buffer grows.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kLongLineRssBoundKb = 0;
#else
constexpr long kLongLineRssBoundKb = 2 * (64 << 10) + 8 * 1024;
#endif
const std::string kWire = WireOf(kLoad, true);

struct Outcome {
  ProcessResult result;
  std::string wire;    // what reached the port
  std::string port;    // its path, for the messages that name it
  std::string holder;  // the program holding the port, as the loader names it
};

// What a row expects on the port, as a check of the bytes that reached it.
using WireCheck = std::function<void(const std::string& wire)>;

WireCheck Nothing() {
  return [](const std::string& wire) { EXPECT_EQ(wire, ""); };
}

WireCheck Exactly(std::string expected) {
  return [expected](const std::string& wire) {
    EXPECT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected) << "the port got other bytes";
  };
}

bool IsPrefixOfLoad(const std::string& wire) {
  return wire.size() <= kWire.size() && kWire.compare(0, wire.size(), wire) == 0;
}

// Exactly the first `size` bytes of the load.
WireCheck LoadPrefix(std::size_t size) {
  return [size](const std::string& wire) {
    EXPECT_EQ(wire.size(), size);
    EXPECT_TRUE(IsPrefixOfLoad(wire)) << "the port got other bytes than the load's";
  };
}

// A prefix of the load, short of the whole (a killed loader may cut a record).
WireCheck SomeLoadPrefix() {
  return [](const std::string& wire) {
    EXPECT_LT(wire.size(), kWire.size());
    EXPECT_TRUE(IsPrefixOfLoad(wire)) << "the port got other bytes than the load's";
  };
}

// A prefix of the load that ends after a whole record, short of the whole.
WireCheck WholeRecordsOfLoad() {
  return [](const std::string& wire) {
    SomeLoadPrefix()(wire);
    EXPECT_TRUE(wire.empty() || wire.substr(wire.size() - 2) == "\r\n") << "a record was cut";
  };
}

// Bytes that only the other program on the port wrote, none of the load.
WireCheck OnlyBytesOf(char other) {
  return [other](const std::string& wire) {
    EXPECT_EQ(wire.find_first_not_of(other), std::string::npos) << "the load reached a port held by another program";
  };
}

// What standard output shows.
enum class Console {
  kEmpty,   // not one byte
  kDone,    // "done" at the end
  kNoDone,  // neither "done" nor the bell: the load is not reported as complete
};

struct FaultCase {
  const char* name;
  std::function<Outcome()> run;
  int exit_status;
  std::string err;  // in standard error ({port}: the port's path); empty: standard error stays empty
  Console console;
  WireCheck wire;
  long max_rss_kb = 0;        // when set, the loader's memory stays below it
  std::string out_ends = {};  // when set, standard output ends with it
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

Outcome LoadInto(FakePort& port, const std::string& input, ProcessOptions options = {},
                 std::vector<std::string> extra = {"-r"}) {
  std::vector<std::string> args = {HEXPOUR_PATH, "--unpaced", "-s", "--device=" + port.path()};
  args.insert(args.end(), extra.begin(), extra.end());
  options.input = input;
  Outcome o;
  o.result = RunProcess(args, options);
  o.wire = port.Received();
  o.port = port.path();
  return o;
}

// A load into a device that is no port of ours.
Outcome LoadIntoPath(const std::string& device) {
  ProcessOptions options;
  options.input = kLoad;
  Outcome o;
  o.result = RunProcess({HEXPOUR_PATH, "--unpaced", "--device=" + device}, options);
  o.port = device;
  return o;
}

// A virtual port as socat makes one (a pty with a link to its device side,
// which socat holds open too), its bytes copied to a file.
Outcome LoadIntoSocatPort() {
  char dir[] = "/tmp/hexpour-socat-XXXXXX";
  Outcome o;
  if (!mkdtemp(dir)) return o;
  const std::string link = std::string(dir) + "/board", out = std::string(dir) + "/out";
  RunningProcess socat({"socat", "-u", "pty,link=" + link + ",raw,echo=0", "CREATE:" + out});
  for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i) usleep(10000);
  ProcessOptions options;
  options.input = kLoad;
  o.result = RunProcess({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + link}, options);
  o.port = link;
  // socat copies on as the pty hands the bytes over.
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(out, std::ios::binary);
    o.wire.assign(std::istreambuf_iterator<char>(in), {});
    if (o.wire.size() >= kWire.size()) break;
    usleep(10000);
  }
  socat.Signal(SIGTERM);
  socat.Wait();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return o;
}

// Standard input a pseudo-terminal that hangs up after `input`: the next
// read fails, in the middle of a line, after the spinner has turned.
Outcome InputFailsAfter(const std::string& input) {
  FakePort port;
  int master = -1, slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return {};
  // The loader must not hold the master itself, or it never hangs up.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  if (write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  // Hung up once the loader has read the input and sent its whole lines: a
  // hang-up before that discards what it has not read yet.
  const std::size_t whole = WireOf(input.substr(0, input.rfind('\n') + 1), false).size();
  std::thread hang_up([master, whole, &port] {
    port.WaitForCount(whole, 30000);
    close(master);
  });
  ProcessOptions options;
  options.stdin_path = name;
  Outcome o = LoadInto(port, "", options, {});
  hang_up.join();
  close(slave);
  return o;
}

// Standard input left non-blocking by a parent, and the input comes slowly.
Outcome NonBlockingInput() {
  FakePort port;
  RunningProcess loader({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()}, true);
  const std::size_t half = kLoad.size() / 2 / 45 * 45 + 20;
  loader.WriteInput(kLoad.substr(0, half));
  // The rest only once the loader has sent the whole lines it had, and so
  // has found the input empty.
  port.WaitForCount(WireOf(kLoad.substr(0, half / 45 * 45), false).size(), 30000);
  loader.WriteInput(kLoad.substr(half));
  loader.CloseInput();
  Outcome o;
  o.result = loader.Wait();
  o.wire = port.Received();
  o.port = port.path();
  return o;
}

Outcome VanishAfter(std::size_t count) {
  FakePort port;
  port.VanishAfter(count);
  return LoadInto(port, kLoad);
}

Outcome Interrupted(int sig) {
  FakePort port;
  // Settings the load must change, so that the signal finds them changed.
  termios found = port.Settings();
  found.c_oflag |= OPOST | ONLCR;
  found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  port.SetSettings(found);
  chmod(port.path().c_str(), 0666);
  RunningProcess loader({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()});
  loader.WriteInput(kLoad.substr(0, 4000));
  port.WaitForCount(100, 30000);
  loader.Signal(sig);
  Outcome o;
  o.result = loader.Wait();
  o.port = port.path();
  // What the next user of the port finds: output processing and the
  // modem-line rule as before, and no exclusive mode.
  const termios left = port.Settings();
  if (left.c_oflag != found.c_oflag) o.result.err += "output processing left changed; ";
  if ((left.c_cflag & CLOCAL) != (found.c_cflag & CLOCAL)) o.result.err += "CLOCAL left changed; ";
  if (CanActAsNobody()) {
    ProcessResult other = RunProcess(AsNobody({"sh", "-c", "exec 3>" + port.path()}));
    if (other.exit_status != 0) o.result.err += "the port stayed exclusive: " + other.err;
  }
  // Released at once: the next loader opens the port and loads it all.
  ProcessOptions next_input;
  next_input.input = "NEXT\r\n";
  ProcessResult next = RunProcess({HEXPOUR_PATH, "--unpaced", "-s", "--device=" + port.path()}, next_input);
  o.wire = port.Received();
  const std::string next_wire = "NEXT" + kTrailer;
  if (next.exit_status != 0 || o.wire.size() < next_wire.size() ||
      o.wire.compare(o.wire.size() - next_wire.size(), next_wire.size(), next_wire) != 0)
    o.result.err += "the next loader could not load: " + next.err;
  else
    o.wire.erase(o.wire.size() - next_wire.size());
  return o;
}

// A slow producer: a whole record, the start of the next, then a pause in
// which the finished record must already be on the port; an interrupt in the
// pause must not lose it.
const std::string kEndRecord = ":00000001FF";

Outcome InterruptedWhileTheNextLineIsAwaited() {
  FakePort port;
  RunningProcess loader({HEXPOUR_PATH, "--unpaced", "-s", "--device=" + port.path()});
  loader.WriteInput(kEndRecord + "\r\n:10");
  const std::string during_pause = port.WaitFor(kEndRecord.size() + kTrailer.size(), 20000);
  loader.Signal(SIGINT);
  Outcome o;
  o.result = loader.Wait();
  o.wire = port.Received();
  o.port = port.path();
  if (during_pause != kEndRecord + kTrailer) o.result.err += "the finished record was held back in the pause";
  return o;
}

// A program as the loader names it when it holds the port.
std::string HolderName(int pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name + " (pid " + std::to_string(pid) + ")";
}

bool HasOpen(int pid, const std::string& path) {
  for (int fd = 0; fd < 64; ++fd) {
    char target[256];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

// Whether the port is in the kernel's exclusive mode (an ordinary user's
// open is refused with EBUSY; root may open it and ask).
bool IsExclusive(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;
  int on = 0;
  ioctl(fd, TIOCGEXCL, &on);
  close(fd);
  return on != 0;
}

// Whether an ordinary user is refused the port, as exclusive mode refuses
// one; true where no ordinary user can be tried.
bool RefusesOrdinaryUsers(const std::string& path) {
  if (!CanActAsNobody()) return true;
  chmod(path.c_str(), 0666);
  ProcessResult other = RunProcess(AsNobody({"sh", "-c", "exec 3>" + path}));
  return other.exit_status != 0 && other.err.find("Device or resource busy") != std::string::npos;
}

// The port held, without a lock, by a program started with `script` (its
// {} the port's path) while a loader tries it.
Outcome WhileHeldBy(const std::string& script, const std::function<void(FakePort&)>& check = {}) {
  FakePort port;
  std::string command = script;
  for (std::size_t at; (at = command.find("{}")) != std::string::npos;) command.replace(at, 2, port.path());
  RunningProcess holder({"sh", "-c", command});
  for (int i = 0; i < 500 && !HasOpen(holder.pid(), port.path()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Outcome o = LoadInto(port, kLoad);
  o.holder = HolderName(holder.pid());
  if (check) check(port);
  holder.Signal(SIGTERM);
  holder.Wait();
  o.wire = port.Received();
  o.port = port.path();
  return o;
}

// A program that puts the port in exclusive mode and keeps it, as a
// terminal program does; a loader run as root passes that mode at open.
Outcome WhileHeldExclusively() {
  const std::string hold = "exec perl -MFcntl -e 'sysopen(F, $ARGV[0], O_RDWR|O_NOCTTY|O_NONBLOCK) or die; ioctl(F, " +
                           std::to_string(TIOCEXCL) + ", 0) or die; sleep 60' {}";
  std::string left;
  Outcome o = WhileHeldBy(hold, [&left](FakePort& port) {
    if (!IsExclusive(port.path())) left = "the holder's exclusive mode was cleared; ";
  });
  o.result.err += left;
  return o;
}

// A second loader, run as root, while the first loads: it is refused, and
// the port stays closed to ordinary users until the first has finished.
Outcome SecondLoaderWhileTheFirstLoads() {
  FakePort port;
  RunningProcess first({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()});
  first.WriteInput(kLoad.substr(0, 45 * 20));
  port.WaitForCount(100, 30000);
  Outcome o = LoadInto(port, kLoad);
  o.holder = HolderName(first.pid());
  if (!RefusesOrdinaryUsers(port.path())) o.result.err += "an ordinary user got the port during the load; ";
  first.WriteInput(kLoad.substr(45 * 20));
  first.CloseInput();
  if (first.Wait().exit_status != 0) o.result.err += "the first loader failed; ";
  o.wire = port.Received();
  o.port = port.path();
  return o;
}

// A loader ended by SIGKILL cannot give exclusive mode back; the pseudo-
// terminal keeps it while the program on its other side holds it.
Outcome LeftExclusiveByAKilledLoader() {
  FakePort port;
  RunningProcess loader({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()});
  loader.WriteInput(kLoad.substr(0, 4000));
  port.WaitForCount(100, 30000);
  loader.Signal(SIGKILL);
  loader.Wait();
  ProcessOptions options;
  options.input = kLoad;
  Outcome o;
  o.result = RunProcess({HEXPOUR_PATH, "--unpaced", "-s", "--device=" + port.path()}, options);
  if (CanActAsNobody()) {
    chmod(port.path().c_str(), 0666);
    const ProcessResult other = RunProcess(AsNobody({HEXPOUR_PATH, "--unpaced", "-s", "--device=" + port.path()}), options);
    if (other.exit_status != 2 ||
        other.err.find("or left in exclusive mode by one that ended (root can tell which)") == std::string::npos)
      o.result.err += "an ordinary user was told: " + other.err;
  }
  o.wire = port.Received();
  o.port = port.path();
  return o;
}

// One row a fault; a new fault is a new row.
std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases = {
      {"DeviceMissing", [] { return LoadIntoPath("/dev/pts/no-such"); },
       2, "hexpour: cannot open /dev/pts/no-such: no such device\n", Console::kEmpty, Nothing()},
      {"NotASerialDevice", [] { return LoadIntoPath("/dev/null"); },
       2, "hexpour: cannot open /dev/null: not a serial device\n", Console::kEmpty, Nothing()},
      {"DeviceLockedByAnotherTool",
       [] {
         FakePort port;
         int fd = open(port.path().c_str(), O_RDWR | O_NOCTTY);
         flock(fd, LOCK_EX | LOCK_NB);
         Outcome o = LoadInto(port, kLoad);
         o.holder = HolderName(getpid());
         close(fd);
         return o;
       },
       2, "hexpour: cannot open {port}: in use by another program: {holder}\n", Console::kEmpty, Nothing()},
      // Programs that hold the port without a lock, as terminal programs and
      // a cat of the device do, are found by their open descriptors.
      {"HeldByAWriterWithoutALock",
       [] { return WhileHeldBy("exec 3>{}; while :; do printf X >&3; sleep 0.2 3>&-; done"); }, 2,
       "hexpour: cannot open {port}: in use by another program: {holder}\n", Console::kEmpty, OnlyBytesOf('X')},
      {"HeldByAReaderWithoutALock", [] { return WhileHeldBy("exec cat {}"); }, 2,
       "hexpour: cannot open {port}: in use by another program: {holder}\n", Console::kEmpty, Nothing()},
      // A program that holds both sides of a pseudo-terminal made it as a
      // virtual port and is the board's side: the load goes ahead. socat's
      // pty links keep the device side open so.
      {"HeldByThePseudoTerminalsMaker",
       [] {
         FakePort port;
         const int fd = open(port.path().c_str(), O_RDWR | O_NOCTTY);
         Outcome o = LoadInto(port, kLoad);
         close(fd);
         return o;
       },
       0, "", Console::kDone, Exactly(kWire)},
      {"SocatVirtualPort", LoadIntoSocatPort, 0, "", Console::kDone, Exactly(kWire)},
      {"HeldInExclusiveModeLoaderRunAsRoot", WhileHeldExclusively, 2,
       "hexpour: cannot open {port}: in use by another program: {holder}\n", Console::kEmpty, Nothing()},
      {"SecondLoaderRunAsRootWhileTheFirstLoads", SecondLoaderWhileTheFirstLoads, 2,
       "hexpour: cannot open {port}: in use by another program: {holder}\n", Console::kEmpty, Exactly(kWire)},
      {"LeftExclusiveByALoaderEndedWithSigkill", LeftExclusiveByAKilledLoader, 2,
       "hexpour: cannot open {port}: left in exclusive mode by ", Console::kEmpty, SomeLoadPrefix()},
      {"DeviceVanishesInTheFirstRecord", [] { return VanishAfter(5); }, 3, "hexpour: cannot write to {port}: ",
       Console::kNoDone, LoadPrefix(5)},
      {"DeviceVanishesInThePadRun", [] { return VanishAfter(46); }, 3, "hexpour: cannot write to {port}: ",
       Console::kNoDone, LoadPrefix(46)},
      {"DeviceVanishesMidLoad", [] { return VanishAfter(100000); }, 3, "hexpour: cannot write to {port}: ",
       Console::kNoDone, LoadPrefix(100000)},
      // The pseudo-terminal buffers what it has not yet handed on, and gives
      // no way to wait for it; the last vanish a loader can see comes while
      // it still writes its last batch, run command included.
      {"DeviceVanishesWhileTheLastBatchIsWritten", [] { return VanishAfter(kWire.size() - kUnbuffered); }, 3,
       "hexpour: cannot", Console::kNoDone, LoadPrefix(kWire.size() - kUnbuffered)},
      {"DeviceVanishesWhileTheLoaderWaitsForInput",
       [] {
         FakePort port;
         RunningProcess loader({HEXPOUR_PATH, "--unpaced", "--device=" + port.path()});
         loader.WriteInput("A\r\n");
         port.WaitForCount(WireOfLines({"A"}).size(), 30000);
         port.Vanish();
         loader.WriteInput("B\r\n");
         Outcome o;
         o.result = loader.Wait();
         o.wire = port.Received();
         o.port = port.path();
         return o;
       },
       3, "hexpour: cannot write to {port}: ", Console::kNoDone, Exactly(WireOfLines({"A"}))},
      {"InputPipeClosedEarly",
       [] {
         FakePort port;
         return LoadInto(port, kLoad.substr(0, kLoad.size() / 2 / 45 * 45), {}, {});
       },
       0, "", Console::kDone, LoadPrefix(WireOf(kLoad.substr(0, kLoad.size() / 2 / 45 * 45), false).size())},
      {"InputReadError",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdin_path = "/";  // reading a directory fails
         return LoadInto(port, "", options);
       },
       100, "", Console::kNoDone, Nothing()},
      {"InputEmpty",
       [] {
         FakePort port;
         return LoadInto(port, "");
       },
       0, "", Console::kDone, Exactly("*")},
      {"LineOf64MBWithoutCr",
       [] {
         FakePort port;
         return LoadInto(port, std::string(64 << 20, 'x'), {}, {});
       },
       0, "", Console::kDone, Exactly(std::string(64 << 20, 'x') + kTrailer), kLongLineRssBoundKb},
      {"OutputPipeClosed",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdout_broken_pipe = true;
         return LoadInto(port, kLoad, options);
       },
       101, "Runtime error 101: cannot write standard output: Broken pipe", Console::kEmpty, WholeRecordsOfLoad()},
      {"OutputDeviceFull",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdout_path = "/dev/full";
         return LoadInto(port, kLoad, options);
       },
       101, "Runtime error 101: cannot write standard output: No space left on device", Console::kEmpty,
       WholeRecordsOfLoad()},
      // A closed standard output is no console, so its text waits for a block
      // of 128 bytes: the load goes out whole, then the failure is reported.
      // The port must not take the free descriptor number and get the spinner.
      {"OutputClosed",
       [] {
         FakePort port;
         ProcessOptions options;
         options.close_stdout = true;
         return LoadInto(port, "A\r\nB\r\n", options);
       },
       101, "Runtime error 101: cannot write standard output: ", Console::kEmpty,
       Exactly(WireOfLines({"A", "B"}, 1, true))},
      {"InterruptedWhileTheNextLineIsAwaited", InterruptedWhileTheNextLineIsAwaited, 128 + SIGINT, "hexpour: stopped",
       Console::kNoDone, Exactly(kEndRecord + kTrailer)},
      {"InterruptedBySigint", [] { return Interrupted(SIGINT); }, 128 + SIGINT, "hexpour: stopped", Console::kNoDone,
       SomeLoadPrefix()},
      {"InterruptedBySigterm", [] { return Interrupted(SIGTERM); }, 128 + SIGTERM, "hexpour: stopped", Console::kNoDone,
       SomeLoadPrefix()},
      {"InterruptedBySighup", [] { return Interrupted(SIGHUP); }, 128 + SIGHUP, "hexpour: stopped", Console::kNoDone,
       SomeLoadPrefix()},
      {"InputNonBlocking", NonBlockingInput, 0, "", Console::kDone, Exactly(kWire)},
      {"OutputNonBlockingAndFull",
       [] {
         FakePort port;
         ProcessOptions options;
         options.stdout_nonblocking_slow = true;
         return LoadInto(port, kLoad, options);
       },
       0, "", Console::kDone, Exactly(kWire)},
      // The report starts its own line: "\r<Runtime error" would read "<Runtime error".
      // Standard input is a terminal here, so the loader first says it reads the console.
      {"InputFailsMidLoad", [] { return InputFailsAfter(kLoad.substr(0, 2 * 45 + 10)); }, 100,
       "hexpour: reading the records from the console; end them with Ctrl+D. A file is given on standard "
       "input: hexpour -c3 < app.hex\n",
       Console::kNoDone, Exactly(WireOf(kLoad.substr(0, 2 * 45), false)), 0,
       "\r<\r^\r>\rRuntime error 100: cannot read standard input: Input/output error\r\n"},
  };
  return cases;
}

class LoaderFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoaderFaultTest, EndsAsItMust) {
  const FaultCase& c = GetParam();
  Outcome o = c.run();
  EXPECT_EQ(o.result.exit_status, c.exit_status) << o.result.err;
  std::string err = c.err;
  for (std::size_t at; (at = err.find("{port}")) != std::string::npos;) err.replace(at, 6, o.port);
  for (std::size_t at; (at = err.find("{holder}")) != std::string::npos;) err.replace(at, 8, o.holder);
  if (err.empty()) {
    EXPECT_EQ(o.result.err, "");
  } else {
    EXPECT_NE(o.result.err.find(err), std::string::npos) << o.result.err;
  }
  const std::string& out = o.result.out;
  switch (c.console) {
    case Console::kEmpty: EXPECT_EQ(out, ""); break;
    case Console::kDone: EXPECT_NE(out.find("done"), std::string::npos) << out; break;
    case Console::kNoDone:
      EXPECT_EQ(out.find("done"), std::string::npos) << out;
      EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
      break;
  }
  c.wire(o.wire);
  if (c.max_rss_kb) {
    EXPECT_LT(o.result.peak_rss_kb, c.max_rss_kb);
  }
  if (!c.out_ends.empty()) {
    EXPECT_GE(out.size(), c.out_ends.size());
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.out_ends.size())), c.out_ends);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, LoaderFaultTest, ::testing::ValuesIn(Cases()), testing_support::RowName());

TEST(LoaderRaceTest, TwoLoadersAtOnceOnOnePortSendOneWholeLoad) {
  for (int round = 0; round < 5; ++round) {
    FakePort port;
    RunningProcess a({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()});
    RunningProcess b({HEXPOUR_PATH, "--unpaced", "-s", "-r", "--device=" + port.path()});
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
