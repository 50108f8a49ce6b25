// Serial numbers in a gang: what --serial costs a load of many boards at
// once. Prints a table; called by bench/run.
//   serial_bench --loader PATH [--boards N] [--records N]
// N paced pseudo-terminals (read as a UART sends, at 1920 B/s) loaded from
// one process: without the check, with --check, and with --serial (a
// counter, then a list); each board's last byte against its wire time
// (goal: the worst within 1.005 with --serial) and the loader's peak
// memory (goal: flat, as with --check alone).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expected_wire.h"
#include "pty_harness.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

// Records of 16 bytes from 0x0000 and the end record, checksums right.
std::string Load(std::size_t records) {
  std::string hex;
  char line[64];
  for (std::size_t r = 0; r < records; ++r) {
    // The address is 16 bits and no extended address record is written, so record 4096 starts
    // again at 0x0000; the default 1000 records end at 0x3E70.
    const unsigned address = static_cast<unsigned>(r * 16 & 0xFFFF);
    // Starts with the length byte, 16, and both address bytes; the record type is 00 and adds
    // nothing.
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    std::string data;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned byte = static_cast<unsigned>(r * 7 + i * 13) & 0xFF;
      std::snprintf(line, sizeof line, "%02X", byte);
      data += line;
      sum += byte;
    }
    // Two's complement of the sum. Record 0 sums to 0x628, so its checksum is 0x100 - 0x28 = D8.
    // The outer mask turns 0x100 back into 00 when the low byte is zero.
    std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", address, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
    hex += line;
  }
  return hex + ":00000001FF\r\n";
}

struct Run {
  std::vector<double> ratios;
  long rss_kb = 0;
  int status = -1;
  int exact = 0;
};

// Loads all boards with one loader process, while a thread notes when each port's byte count last
// changed, then compares what every port received with the expected wire text.
Run Gang(const std::string& loader, int boards, const std::string& input, const std::string& wire,
         const std::vector<std::string>& extra, bool numbered) {
  std::vector<std::unique_ptr<FakePort>> ports;
  char times[] = "/tmp/serial-bench-time-XXXXXX";
  close(mkstemp(times));
  // The loader runs under time, which writes its peak resident memory in kB to its own file, apart
  // from anything the loader prints.
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", times, loader, "-s"};
  args.insert(args.end(), extra.begin(), extra.end());
  for (int i = 0; i < boards; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    ports.back()->PaceAt(1920);
    args.push_back("--device=" + ports.back()->path());
  }
  // Only the watcher writes these two while it runs, and they are read after join(), so they need
  // no lock. The ports must all exist before the thread starts.
  std::vector<Clock::time_point> last(ports.size());
  std::vector<std::size_t> count(ports.size());
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop) {
      const auto now = Clock::now();
      for (std::size_t i = 0; i < ports.size(); ++i)
        if (const std::size_t n = ports[i]->ByteCount(); n != count[i]) {
          count[i] = n;
          last[i] = now;
        }
      // Sets the resolution of the timing: on 20 s of wire, the 0.005 margin is 100 ms, far above
      // 2 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ProcessOptions options;
  options.stdin_path = input;
  options.stdout_path = "/dev/null";
  const auto start = Clock::now();
  Run run;
  run.status = RunProcess(args, options).exit_status;
  stop = true;
  watcher.join();
  std::ifstream(times) >> run.rss_kb;
  unlink(times);
  const double wire_seconds = static_cast<double>(wire.size()) / 1920;
  std::set<std::string> numbers;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // The clock starts before the process does, so the loader's start-up counts in the ratio.
    run.ratios.push_back(std::chrono::duration<double>(last[i] - start).count() / wire_seconds);
    const std::string got = ports[i]->Received(50);
    if (!numbered) {
      run.exact += got == wire;
      continue;
    }
    // The field (0x0004, 4 bytes) in the first record; the rest as the file.
    const std::size_t field = 9 + 8, checksum = 9 + 32;
    // The size is tested first because compare() throws when its start lies past the end. The
    // checksum is left out, since it changes with the number.
    bool same = got.size() == wire.size() && got.compare(checksum + 2, std::string::npos, wire, checksum + 2) == 0 &&
                got.compare(0, field, wire, 0, field) == 0;
    // A number counts once: if two boards got the same one, only the first is exact.
    if (same && numbers.insert(got.substr(field, 8)).second) ++run.exact;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string loader;
  int boards = 32;
  std::size_t records = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--loader") loader = v;
    else if (a == "--boards") boards = std::atoi(v.c_str());
    else if (a == "--records") records = static_cast<std::size_t>(std::atol(v.c_str()));
  }
  if (loader.empty()) {
    std::fprintf(stderr, "usage: serial_bench --loader PATH [--boards N] [--records N]\n");
    return 1;
  }
  // The process id keeps the files of two benches running at once apart.
  const std::string folder = std::filesystem::temp_directory_path() / ("serial-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string load = Load(records);
  const std::string wire = WireOfInput(load, 1, false);
  const std::string input = folder + "/app.hex";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // loader reads it.
  std::ofstream(input, std::ios::binary) << load;
  {
    std::ofstream list(folder + "/list.txt");
    // One number per board, from DE:AD:10:10 for board 0 to DE:AD:10:2f for board 31.
    for (int i = 0; i < boards; ++i) list << "DE:AD:" << std::hex << 0x10 + i / 256 << ":" << 0x10 + i % 256 << "\n";
  }
  std::printf("\nSerial numbers in a gang: %d paced boards from one process (pseudo-terminals read as a UART at "
              "1920 B/s,\n%.1f s of wire each): each board's last byte against its wire time (goal: the worst within "
              "1.005\nwith --serial) and the loader's peak memory (goal: as with --check alone).\n",
              boards, static_cast<double>(wire.size()) / 1920);
  std::printf("%-30s %-28s %-10s %-10s %-8s\n", "run", "time / wire time", "exact", "peak kB", "status");
  struct Row {
    const char* name;
    std::vector<std::string> options;
    bool numbered;
  };
  // The two numbered runs keep separate state files, so neither continues the other's numbering.
  const Row rows[] = {
      {"no check", {}, false},
      {"--check", {"--check"}, false},
      {"--serial, a counter", {"--serial=0x0004:4", "--serial-start=1", "--serial-file=" + folder + "/counter"}, true},
      {"--serial, a list", {"--serial=0x0004:4", "--serial-list=" + folder + "/list.txt",
                            "--serial-file=" + folder + "/list.state"}, true},
  };
  for (const Row& row : rows) {
    const Run run = Gang(loader, boards, input, wire, row.options, row.numbered);
    std::vector<double> ratios = run.ratios;
    std::sort(ratios.begin(), ratios.end());
    char text[64];
    // Median, then best and worst; with 32 boards the median is the 17th smallest. The goal
    // concerns the last figure.
    std::snprintf(text, sizeof text, "%.4f [%.4f-%.4f]", ratios[ratios.size() / 2], ratios.front(), ratios.back());
    std::printf("%-30s %-28s %-10s %-10ld %-8d\n", row.name, text,
                (std::to_string(run.exact) + "/" + std::to_string(boards)).c_str(), run.rss_kb, run.status);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
