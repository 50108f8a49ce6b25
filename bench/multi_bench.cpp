// Several boards at once: the loader's rows for loads to many ports in one
// run. Prints a table; called by bench/run.
//   multi_bench --loader PATH [--paced N] [--network N] [--unpaced N] [--records N] [--gangs N,N]
// Paced: N pseudo-terminals each read as a UART sends at 1920 B/s, and
// --network ports through ser2net in front of pseudo-terminals read so too,
// all loaded at once: each board's time (from the loader's start to its last
// byte at the device) against its wire time, the loader's CPU per board-MB,
// its peak memory against a single load's. Unpaced: --unpaced pseudo-
// terminals read at once, the total throughput against that many times a
// single load's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "expected_wire.h"
#include "hex_load.h"
#include "pty_harness.h"
#include "ser2net_harness.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

// The defaults hold unless an option replaces them. The wire times noted here follow from the
// record count: about 53,000 bytes at 1920 a second take 27.6 s, so a change of records changes
// how long the paced and gang rows run.
struct Settings {
  std::string loader;
  int paced = 32;
  int network = 4;
  int unpaced = 64;
  std::size_t records = 1000;         // paced: 53 kB of wire, 27.6 s at 1920 B/s
  std::size_t unpaced_records = 40000;  // 2.1 MB of wire
  // One run of the loader for each entry, in this order; each must be at least 1, since GangRows
  // starts its comparison from port 0.
  std::vector<int> gangs = {128, 256};
};

struct Timed {
  ProcessResult result;
  double seconds = 0;
  double cpu = 0;  // user + system
  long rss_kb = 0;
};

// The loader under /usr/bin/time, for its CPU and peak memory.
Timed RunTimed(const std::string& loader, const std::vector<std::string>& ports, const std::string& input_path,
               bool unpaced = false) {
  // mkstemp replaces the X's in place, so this must be a writable array. Only the name is wanted:
  // the descriptor is closed at once and time writes to the path itself.
  char times[] = "/tmp/multi-bench-time-XXXXXX";
  close(mkstemp(times));
  // The format's four fields (elapsed, user and system seconds, peak resident kB) must keep the
  // order in which they are read back below.
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%e %U %S %M", "-o", times, loader, "-s"};
  if (unpaced) args.push_back("--unpaced");
  // Every port goes to the same process, so the CPU and memory figures cover the whole set of
  // boards and not one of them.
  for (const std::string& port : ports) args.push_back("--device=" + port);
  ProcessOptions options;
  options.stdin_path = input_path;
  options.stdout_path = "/dev/null";
  Timed timed;
  timed.result = RunProcess(args, options);
  double user = 0, system = 0;
  // The file holds its figures only once the timed command has ended, so this read must stay after
  // RunProcess and before the unlink.
  std::ifstream(times) >> timed.seconds >> user >> system >> timed.rss_kb;
  timed.cpu = user + system;
  unlink(times);
  return timed;
}

// When each port took its first and its last byte, looked at every 2 ms.
class LastBytes {
 public:
  // Holds plain pointers and owns no port: the ports must outlive the watcher thread. Callers
  // declare the ports first, so that this object is destroyed, and its thread joined, before them.
  explicit LastBytes(std::vector<FakePort*> ports)
      : ports_(std::move(ports)), first_(ports_.size()), last_(ports_.size()), count_(ports_.size()) {
    watcher_ = std::thread([this] {
      while (!stop_) {
        // One time serves the whole sweep, so ports that begin within the same sweep count as
        // simultaneous.
        const auto now = Clock::now();
        for (std::size_t i = 0; i < ports_.size(); ++i) {
          const std::size_t n = ports_[i]->ByteCount();
          // Any growth moves the last time forward, so it settles at the sweep that saw the final
          // bytes. If a count reads 0, 64, 64, 128, the first time is set at 64 and the last at
          // 128.
          if (n != count_[i]) {
            if (count_[i] == 0) first_[i] = now;
            count_[i] = n;
            last_[i] = now;
          }
        }
        // The pause bounds the error without keeping a processor busy: 2 ms in a 27.6 s transfer
        // is under 0.01 %, while the goal of 1.005 leaves about 138 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~LastBytes() { Stop(); }
  // The times are written without a lock, so a caller must stop the watcher before it reads them;
  // the join makes the thread's writes visible. The joinable test lets the destructor call this
  // again after an explicit stop.
  void Stop() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
  }
  // The index is the port's place in the constructor's list. A port that took no byte keeps a
  // default time_point, the clock's epoch.
  Clock::time_point last(std::size_t i) const { return last_[i]; }
  Clock::time_point first(std::size_t i) const { return first_[i]; }

 private:
  // Must stay ahead of the three vectors below: members are initialised in the order of
  // declaration, and those take their size from this one.
  std::vector<FakePort*> ports_;
  std::vector<Clock::time_point> first_;
  std::vector<Clock::time_point> last_;
  std::vector<std::size_t> count_;
  // Set by the stopping thread while the watcher reads it, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

// Puts the load in a fresh temporary file and returns its path; the caller unlinks it. The unnamed
// stream closes at the end of its statement, so the bytes are written out before the path is
// handed back.
std::string WriteInput(const std::string& text) {
  char path[] = "/tmp/multi-bench-XXXXXX";
  close(mkstemp(path));
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Spread {
  double median, low, high;
};
// Takes a copy, so the caller's order survives the sort. With an even count the median is the
// upper of the middle two: of 1, 2, 3, 4 it is 3. No values give zeros.
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {0, 0, 0};
  return {values[values.size() / 2], values.front(), values.back()};
}

void PacedRows(const Settings& s) {
  const std::string load = MakeLoad(s.records);
  const std::string wire = WireOfInput(load, 1, false);
  const std::string input = WriteInput(load);
  // 1920 bytes a second is 19200 baud at ten bits a byte (8N1). This is the least time a board can
  // take, and the divisor of every ratio below.
  const double wire_seconds = static_cast<double>(wire.size()) / 1920;

  // A single load first: its memory is the measure.
  double single_ratio = 0;
  long single_rss = 0;
  double single_cpu = 0;
  {
    FakePort port;
    port.PaceAt(1920);
    LastBytes last({&port});
    // Taken before the process starts, so the ratio includes the loader's start-up: 27.7 s against
    // 27.6 s of wire gives 1.0036.
    const auto start = Clock::now();
    const Timed single = RunTimed(s.loader, {port.path()}, input);
    last.Stop();
    single_rss = single.rss_kb;
    single_cpu = single.cpu;
    single_ratio = std::chrono::duration<double>(last.last(0) - start).count() / wire_seconds;
    if (port.Received() != wire) std::printf("  the single load's port got other bytes\n");
  }

  // The first s.paced ports are opened by the loader directly and the rest stand behind ser2net.
  // The names, the servers and the sorting of results all rely on this order.
  std::vector<std::unique_ptr<FakePort>> ports;
  for (int i = 0; i < s.paced + s.network; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    ports.back()->PaceAt(1920);
  }
  // Declared after the ports, so that the servers are destroyed while the pseudo-terminals they
  // serve still exist.
  std::vector<std::unique_ptr<SerialServer>> servers;
  std::vector<std::string> names;
  for (int i = 0; i < s.paced; ++i) names.push_back(ports[i]->path());
  for (int i = 0; i < s.network; ++i) {
    // Even servers speak telnet and odd ones raw TCP; the results are told apart by the same
    // parity further down.
    servers.push_back(std::make_unique<SerialServer>(
        ports[s.paced + i]->path(), i % 2 ? SerialServer::Protocol::kRaw : SerialServer::Protocol::kTelnet));
    names.push_back(servers.back()->Url());
  }
  std::vector<FakePort*> watched;
  for (auto& port : ports) watched.push_back(port.get());
  // Watches the device side even for network boards, so their times include the passage through
  // ser2net.
  LastBytes last(watched);
  const auto start = Clock::now();
  const Timed run = RunTimed(s.loader, names, input);
  last.Stop();

  std::vector<double> local, telnet, raw;
  int exact = 0;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const double ratio = std::chrono::duration<double>(last.last(i) - start).count() / wire_seconds;
    // Below 0 the port is local; otherwise this is the server's number. With 32 paced ports, port
    // 31 gives -1 (local), 32 gives 0 (telnet) and 33 gives 1 (raw).
    const int server = static_cast<int>(i) - s.paced;
    (server < 0 ? local : server % 2 ? raw : telnet).push_back(ratio);
    // The comparison adds 1 for a board whose bytes equal the wire exactly, and 0 otherwise.
    exact += ports[i]->Received(50) == wire;
  }
  // Megabytes over all boards together, so that the CPU figure can be set beside a single load's:
  // 36 boards of 0.053 MB make about 1.9.
  const double board_mb = static_cast<double>(ports.size()) * static_cast<double>(wire.size()) / 1e6;
  std::printf("\nSeveral boards at once: %d pseudo-terminals read as a UART at 1920 B/s, %d ports through ser2net\n"
              "(RFC 2217 and raw TCP in turn) in front of pseudo-terminals read so too; %zu wire bytes a board\n"
              "(%.1f s at the line's speed). Time: from the loader's start to the board's last byte; goal within 1.005.\n",
              s.paced, s.network, wire.size(), wire_seconds);
  std::printf("%-28s %-8s %-28s %-10s\n", "boards", "count", "time / wire time", "status");
  // A group without boards prints no row, as with --network 0. The status is the same in each row
  // because one process served them all.
  auto row = [&](const char* label, const std::vector<double>& ratios) {
    if (ratios.empty()) return;
    const Spread spread = SpreadOf(ratios);
    char text[64];
    std::snprintf(text, sizeof text, "%.4f [%.4f-%.4f]", spread.median, spread.low, spread.high);
    std::printf("%-28s %-8zu %-28s %-10d\n", label, ratios.size(), text, run.result.exit_status);
  };
  row("local pseudo-terminals", local);
  row("ser2net rfc2217://", telnet);
  row("ser2net socket://", raw);
  char single_text[32];
  std::snprintf(single_text, sizeof single_text, "%.4f", single_ratio);
  std::printf("%-28s %-8d %-28s\n", "a single load, for scale", 1, single_text);
  std::printf("  byte-exact boards: %d of %zu; loader CPU %.2f s in all, %.3f s per board-MB (a single load: "
              "%.3f); peak memory %ld kB against %ld kB for a single load (%.2fx)\n",
              exact, ports.size(), run.cpu, run.cpu / board_mb, single_cpu / (wire.size() / 1e6), run.rss_kb,
              single_rss,
              single_rss ? static_cast<double>(run.rss_kb) / static_cast<double>(single_rss) : 0.0);
  unlink(input.c_str());
}

// Gangs: 128 and 256 paced boards from one process, started together. The
// spread of the boards' first bytes (goal: within 0.1 s) and the worst
// board's time against its wire time (goal: 1.005 at 256).
void GangRows(const Settings& s) {
  const std::string load = MakeLoad(s.records);
  const std::string wire = WireOfInput(load, 1, false);
  const std::string input = WriteInput(load);
  const double wire_seconds = static_cast<double>(wire.size()) / 1920;
  std::printf("\nGangs of paced boards from one process (pseudo-terminals read as a UART at 1920 B/s, %.1f s of wire\n"
              "each): the spread of their first bytes (goal within 0.1 s) and each board's time against its wire\n"
              "time (goal: the worst within 1.005 at 256).\n",
              wire_seconds);
  std::printf("%-8s %-22s %-28s %-10s %-12s %-8s\n", "boards", "first bytes within s", "time / wire time", "exact",
              "peak kB", "status");
  for (int count : s.gangs) {
    // New ports for each gang, gone at the end of the pass, so one size leaves nothing open for
    // the next.
    std::vector<std::unique_ptr<FakePort>> ports;
    std::vector<std::string> names;
    std::vector<FakePort*> watched;
    for (int i = 0; i < count; ++i) {
      // Each port is a separate allocation, so the pointers kept in watched stay valid when this
      // vector grows.
      ports.push_back(std::make_unique<FakePort>());
      ports.back()->PaceAt(1920);
      names.push_back(ports.back()->path());
      watched.push_back(ports.back().get());
    }
    LastBytes bytes(watched);
    const auto start = Clock::now();
    const Timed run = RunTimed(s.loader, names, input);
    bytes.Stop();
    std::vector<double> ratios;
    // Both ends start at port 0 and widen over the rest: first bytes at 0.100, 0.104 and 0.130 s
    // give a spread of 0.030.
    auto first = bytes.first(0), last_first = bytes.first(0);
    int exact = 0;
    for (int i = 0; i < count; ++i) {
      first = std::min(first, bytes.first(i));
      last_first = std::max(last_first, bytes.first(i));
      ratios.push_back(std::chrono::duration<double>(bytes.last(i) - start).count() / wire_seconds);
      exact += ports[i]->Received(50) == wire;
    }
    const Spread spread = SpreadOf(ratios);
    char text[64];
    std::snprintf(text, sizeof text, "%.4f [%.4f-%.4f]", spread.median, spread.low, spread.high);
    std::printf("%-8d %-22.3f %-28s %-10s %-12ld %-8d\n", count,
                std::chrono::duration<double>(last_first - first).count(), text,
                (std::to_string(exact) + "/" + std::to_string(count)).c_str(), run.rss_kb, run.result.exit_status);
  }
  unlink(input.c_str());
}

// Compares one unpaced load with many at once. Time here runs until the process has ended, not to
// the last byte, and is taken the same way for both sides, so start-up and exit weigh on each.
void UnpacedRows(const Settings& s) {
  const std::string load = MakeLoad(s.unpaced_records);
  const std::string wire = WireOfInput(load, 1, false);
  const std::string input = WriteInput(load);
  double single_seconds = 0;
  {
    FakePort port;
    const auto start = Clock::now();
    // Only the wall clock around this call is used; the returned figures are dropped.
    RunTimed(s.loader, {port.path()}, input, true);
    single_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::string> names;
  for (int i = 0; i < s.unpaced; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    names.push_back(ports.back()->path());
  }
  const auto start = Clock::now();
  const Timed run = RunTimed(s.loader, names, input, true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int exact = 0;
  for (auto& port : ports) exact += port->Received(50) == wire;
  const double total_mb = static_cast<double>(s.unpaced) * static_cast<double>(wire.size()) / 1e6;
  std::printf("\n%d unpaced pseudo-terminals read at once, %.2f MB of wire each, in one run:\n", s.unpaced,
              static_cast<double>(wire.size()) / 1e6);
  std::printf("%-28s %-10s %-12s %-34s\n", "", "seconds", "MB/s in all", "against N x a single load's");
  std::printf("%-28s %-10.2f %-12.1f %-34s\n", "a single load", single_seconds,
              static_cast<double>(wire.size()) / 1e6 / single_seconds, "");
  char versus[48];
  // The wire size and the board count cancel out, leaving the single load's seconds over the joint
  // run's. 1.00 would mean that all boards together took no longer than one; 0.5 s alone against 2
  // s together gives 0.25.
  std::snprintf(versus, sizeof versus, "%.2f", (total_mb / seconds) / (s.unpaced * (wire.size() / 1e6 / single_seconds)));
  std::printf("%-28s %-10.2f %-12.1f %-34s\n", "all at once", seconds, total_mb / seconds, versus);
  std::printf("  byte-exact boards: %d of %d; status %d; loader CPU %.2f s (%.3f s per board-MB); peak memory %ld kB\n",
              exact, s.unpaced, run.result.exit_status, run.cpu, run.cpu / total_mb, run.rss_kb);
  unlink(input.c_str());
}

}  // namespace

// The three groups run one after another, so that none competes with another for the machine while
// it is timed.
int main(int argc, char** argv) {
  Settings s;
  // Options are read as pairs of name and value; a last argument without a partner is not looked
  // at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--loader") s.loader = v;
    else if (a == "--paced") s.paced = std::atoi(v.c_str());
    else if (a == "--network") s.network = std::atoi(v.c_str());
    else if (a == "--unpaced") s.unpaced = std::atoi(v.c_str());
    else if (a == "--records") s.records = static_cast<std::size_t>(std::atol(v.c_str()));
    else if (a == "--unpaced-records") s.unpaced_records = static_cast<std::size_t>(std::atol(v.c_str()));
    else if (a == "--gangs") {
      // A given list replaces the default sizes and does not add to them.
      s.gangs.clear();
      // For "128,256" the first pass finds the comma at 3, takes 128 and moves to 4; the second
      // finds none, takes 256 and moves to the end, 7, which stops the loop.
      for (std::size_t at = 0; at < v.size();) {
        const std::size_t comma = v.find(',', at);
        const std::string one = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Empty pieces, zeros and text that is no number are dropped, which keeps the rule that a
        // gang has at least one board.
        if (!one.empty() && std::atoi(one.c_str()) > 0) s.gangs.push_back(std::atoi(one.c_str()));
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
    }
  }
  if (s.loader.empty()) {
    std::fprintf(stderr,
                 "usage: multi_bench --loader PATH [--paced N] [--network N] [--unpaced N] [--records N] "
                 "[--gangs N,N]\n");
    return 1;
  }
  PacedRows(s);
  GangRows(s);
  UnpacedRows(s);
  return 0;
}
