// Measures a loader against pseudo-terminals, as a user would meet it:
// throughput beside cat sending the very same wire bytes, the cost of a
// console on standard output, memory for long lines (8 MB, just under and at
// 64 MB; redirected and piped, with and without --check), and at the real line
// speed (a reader that models a UART: idle time is lost) the transfer against
// its wire time, the longest pause of the spinner and the rate that --progress
// shows against the reader's own. A deliberately stalling loader runs through
// the paced test too, to show that its figure can fail. The 1 MB row, short
// enough to scatter, is repeated until its spread is small.
// Every figure is taken over several rounds in rotating order and printed as
// the median with its min-max.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "expected_wire.h"
#include "line_pace.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLineRate = 1920;  // bytes per second at 19200 8N1

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    close(master);
  }
  // The loader refuses a port that another program has open.
  void LetGo() {
    close(slave);
    slave = -1;
  }
};

enum class Console { kDevNull, kPty };

struct Job {
  std::vector<std::string> argv;  // {} stands for the port's device path
  std::string input_path;
  const std::string* expected;
  bool stdout_is_port = false;  // cat: its standard output is the port
  Console console = Console::kDevNull;
  double pace = 0;
  bool quiet = false;  // standard error to /dev/null (Wine's own chatter)
  bool piped = false;  // standard input a pipe that this process fills
  bool progress = false;  // the console's progress lines are read for their rate
  int status = 0;      // the exit status expected
};

struct Result {
  double seconds = 0;
  // The loader's exit ("done" is its last word) after the reader had the
  // last byte; below 0, "done" came first.
  double exit_after_last_byte = 0;
  double cpu_seconds = 0;
  long peak_kb = 0;
  bool ok = false;
  double longest_step_pause = 0;  // between two spinner steps arriving on the console
  std::size_t console_writes = 0;
  std::size_t steps = 0;  // console reads that held a spinner step
  // For each progress line that shows a rate: that rate, and the reader's
  // own over the same stretch (the display's window, or since the first byte).
  std::vector<double> shown_rates, reader_rates;
};

// A progress line's rate ("1.9 KB/s") in bytes a second, or below 0.
double RateOf(const std::string& line) {
  const std::size_t per = line.find("/s");
  if (per == std::string::npos) return -1;
  const std::size_t unit_end = per;
  std::size_t unit_begin = line.rfind(' ', unit_end - 1);
  if (unit_begin == std::string::npos || unit_begin == 0) return -1;
  const std::string unit = line.substr(unit_begin + 1, unit_end - unit_begin - 1);
  const std::size_t number_begin = line.rfind(' ', unit_begin - 1);
  const double number = std::atof(line.substr(number_begin == std::string::npos ? 0 : number_begin + 1).c_str());
  const double scale = unit == "B" ? 1 : unit == "KB" ? 1024 : unit == "MB" ? 1024 * 1024 : -1;
  return scale < 0 ? -1 : number * scale;
}

bool IsStep(char c) {
  return c == '<' || c == '^' || c == '>' || c == 'v';
}

Result Measure(Job job) {
  Pty port;
  Pty console;
  for (auto& a : job.argv)
    for (std::size_t at; (at = a.find("{}")) != std::string::npos;) a.replace(at, 2, port.path);

  child::Streams streams;
  int pipe_fds[2] = {-1, -1};
  if (job.piped) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(1);
    streams.in = child::Stream::Descriptor(pipe_fds[0]);
  } else {
    streams.in = child::Stream::File(job.input_path, O_RDONLY);
  }
  if (!job.stdout_is_port) port.LetGo();
  if (job.stdout_is_port)
    streams.out = child::Stream::Descriptor(port.slave);
  else if (job.console == Console::kPty)
    streams.out = child::Stream::Descriptor(console.slave);
  else
    streams.out = child::Stream::File("/dev/null", O_WRONLY);
  if (job.quiet) streams.err = child::Stream::File("/dev/null", O_WRONLY);

  const std::string& expected = *job.expected;
  Result result;
  std::size_t received = 0;
  bool same = true;
  const auto start = Clock::now();
  pid_t pid;
  try {
    pid = child::Start(job.argv, streams);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
  }
  // Stopped at its exit, the process still has its memory's high-water mark;
  // its rusage would count what it shared with this process before exec.
  const bool traced = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;
  std::thread feeder;
  if (job.piped) {
    close(pipe_fds[0]);
    feeder = std::thread([fd = pipe_fds[1], bytes = ReadFile(job.input_path)] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;  // the loader stopped reading
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }

  std::vector<char> buf(1 << 16);
  LinePace pace(job.pace);
  bool exited = false;
  int status = 0;
  rusage usage{};
  auto last_byte = start;
  auto exit_time = start;
  auto last_step = Clock::time_point{};
  std::string console_line;  // a progress line not yet ended
  std::vector<std::pair<Clock::time_point, std::size_t>> taken;  // the reader's count as it grew
  auto reader_rate = [&](Clock::time_point now) {
    constexpr auto kWindow = std::chrono::seconds(5);  // the display's own window
    if (taken.empty()) return 0.0;
    auto from = std::lower_bound(taken.begin(), taken.end(), now - kWindow,
                                 [](const auto& a, Clock::time_point t) { return a.first < t; });
    if (from != taken.begin()) --from;
    const double span = Seconds(now - from->first);
    return span > 0 ? static_cast<double>(received - from->second) / span : 0.0;
  };
  while (true) {
    pollfd fds[2] = {{port.master, POLLIN, 0}, {console.master, POLLIN, 0}};
    const std::size_t due = pace.Due(Clock::now(), buf.size());
    if (due == 0) fds[0].fd = -1;
    int ready = poll(fds, 2, pace.paced() ? 1 : 5);
    // With no program on the port its master reports a hang-up at once.
    if (ready > 0 && (fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) usleep(1000);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      ssize_t n = read(console.master, buf.data(), buf.size());
      const auto now = Clock::now();
      if (n > 0 && std::any_of(buf.data(), buf.data() + n, IsStep)) {
        if (last_step != Clock::time_point{})
          result.longest_step_pause = std::max(result.longest_step_pause, Seconds(now - last_step));
        last_step = now;
        ++result.steps;
      }
      if (n > 0) ++result.console_writes;
      for (ssize_t i = 0; job.progress && i < n; ++i) {
        if (buf[i] != '\r' && buf[i] != '\n') {
          console_line += buf[i];
          continue;
        }
        const double shown = RateOf(console_line);
        console_line.clear();
        if (shown < 0 || taken.empty()) continue;
        result.shown_rates.push_back(shown);
        result.reader_rates.push_back(reader_rate(now));
      }
    }
    if (due > 0) {
      ssize_t n = (ready > 0 && (fds[0].revents & POLLIN)) ? read(port.master, buf.data(), due) : 0;
      pace.Took(Clock::now(), n > 0 ? static_cast<std::size_t>(n) : 0, due);
      if (n > 0) {
        const std::size_t count = static_cast<std::size_t>(n);
        if (received + count > expected.size() || std::memcmp(buf.data(), expected.data() + received, count) != 0)
          same = false;
        if (taken.empty()) taken.emplace_back(Clock::now(), 0);
        received += count;
        last_byte = Clock::now();
        if (job.progress) taken.emplace_back(last_byte, received);
        continue;
      }
    }
    if (!exited) {
      pid_t got = wait4(pid, &status, WNOHANG | __WALL, &usage);
      if (got == pid && WIFSTOPPED(status)) {
        const bool at_exit = (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8));
        if (at_exit) result.peak_kb = child::PeakRssKb(pid);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(at_exit ? 0L : long(WSTOPSIG(status))));
      } else if (got == pid) {
        exited = true;
        exit_time = Clock::now();
      } else if (!traced) {
        result.peak_kb = std::max(result.peak_kb, child::PeakRssKb(pid));
      }
    }
    if (exited && (received >= expected.size() || Clock::now() - last_byte > std::chrono::milliseconds(500)))
      break;
  }
  if (feeder.joinable()) feeder.join();
  // A load ends with its last byte on the line; one with none, at its exit.
  const auto end = expected.empty() ? exit_time : received >= expected.size() ? last_byte : Clock::now();
  result.seconds = Seconds(end - start);
  result.exit_after_last_byte = std::chrono::duration<double>(exit_time - last_byte).count();
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.ok = same && received == expected.size() && WIFEXITED(status) && WEXITSTATUS(status) == job.status;
  return result;
}

// A figure over the rounds: its median and its range.
struct Figure {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::string Text(const char* format) const {
    if (values.empty()) return "-";
    char med[32], lo[32], hi[32];
    std::snprintf(med, sizeof med, format, Median());
    std::snprintf(lo, sizeof lo, format, *std::min_element(values.begin(), values.end()));
    std::snprintf(hi, sizeof hi, format, *std::max_element(values.begin(), values.end()));
    if (values.size() == 1) return med;
    return std::string(med) + " [" + lo + "-" + hi + "]";
  }
};

std::string Label(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

std::string MakeHex(const std::string& makehex, std::size_t size, const std::string& dir) {
  std::string path = dir + "/bench-" + std::to_string(size) + ".hex";
  std::string cmd = makehex + " " + std::to_string(size) + " 7 > " + path;
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return path;
}

struct Settings {
  std::string loader, makehex, stalling, work, exe, wine_run;
  int rounds = 3;
  std::size_t paced_bytes = 24 * 1024;  // more than a pseudo-terminal buffers
  // Longer than the pseudo-terminal's buffer (about 20 KB) takes to drain at the line's speed.
  double stall_seconds = 15;
  bool big = true;  // the 200 MB row
  std::vector<std::string> only;  // measure only the keys that begin so (all when empty)
  // The 1 MB row: repeated until the middle half of its runs lies within
  // this share of their median, or after at most kMaxRepeats runs.
  double spread = 0.1;
};
constexpr int kMaxRepeats = 60;
constexpr std::size_t kMinRepeats = 9;

// The quartiles of `v`.
std::pair<double, double> Quartiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0};
  return {v[(v.size() - 1) / 4], v[(3 * (v.size() - 1) + 3) / 4]};
}

const char kUsage[] =
    "usage: loader_bench --loader PATH --makehex PATH --stalling PATH --work DIR\n"
    "                    [--exe PATH --wine-run PATH] [--rounds N] [--paced BYTES] [--stall SECONDS] [--no-200]\n"
    "                    [--only KEY,KEY...] [--spread SHARE]\n";

bool Parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-200") {
      s.big = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--loader") s.loader = v;
    else if (a == "--makehex") s.makehex = v;
    else if (a == "--stalling") s.stalling = v;
    else if (a == "--work") s.work = v;
    else if (a == "--exe") s.exe = v;
    else if (a == "--wine-run") s.wine_run = v;
    else if (a == "--rounds") s.rounds = std::max(1, std::atoi(v.c_str()));
    else if (a == "--paced") s.paced_bytes = std::strtoul(v.c_str(), nullptr, 10);
    else if (a == "--stall") s.stall_seconds = std::atof(v.c_str());
    else if (a == "--spread") s.spread = std::atof(v.c_str());
    else if (a == "--only") {
      std::stringstream list(v);
      for (std::string key; std::getline(list, key, ',');) s.only.push_back(key);
    }
    else return false;
  }
  return !s.loader.empty() && !s.makehex.empty() && !s.stalling.empty() && !s.work.empty();
}

// One input: its file, its wire and a file holding that wire for cat.
struct Input {
  std::string label, path, wire_path;
  std::size_t input_bytes = 0;
  std::string wire;
};

Input PrepareInput(const std::string& label, const std::string& path, const std::string& dir) {
  Input in;
  in.label = label;
  in.path = path;
  const std::string bytes = ReadFile(path);
  in.input_bytes = bytes.size();
  in.wire = testing_support::WireOfInput(bytes);
  in.wire_path = path + ".wire";
  WriteFile(in.wire_path, in.wire);
  (void)dir;
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!Parse(argc, argv, s)) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string loader_name = s.loader.substr(s.loader.rfind('/') + 1);

  std::vector<Input> inputs;
  std::vector<std::size_t> sizes = {std::size_t(1) << 20, std::size_t(20) << 20};
  if (s.big) sizes.push_back(std::size_t(200) << 20);
  for (std::size_t size : sizes) inputs.push_back(PrepareInput(Label(size), MakeHex(s.makehex, size, s.work), s.work));
  const std::size_t twenty = 1;  // the 20 MB input
  // Lines without a line end, at sizes where a string's doubling costs most
  // and least (64 MB less 1 KB: the pad and CR LF still fit its capacity).
  std::vector<Input> long_lines;
  for (std::size_t size : {std::size_t(8) << 20, (std::size_t(64) << 20) - 1024, std::size_t(64) << 20}) {
    const std::string path = s.work + "/line-" + std::to_string(size) + ".txt";
    WriteFile(path, std::string(size, 'x'));
    long_lines.push_back(PrepareInput(size % (1u << 20) ? "64 MB - 1 KB" : Label(size), path, s.work));
  }
  const std::string empty_wire;
  auto long_line_key = [](const Input& in, bool piped, bool check) {
    return "long " + in.label + (piped ? " piped" : " redirected") + (check ? " check" : "");
  };
  Input paced = PrepareInput(Label(s.paced_bytes), MakeHex(s.makehex, s.paced_bytes, s.work), s.work);
  Input empty = PrepareInput("empty", s.work + "/empty.hex", s.work);
  WriteFile(empty.path, "");

  // Every measurement of a round, keyed by what it measures.
  std::map<std::string, std::vector<Result>> results;
  std::vector<std::pair<std::string, Job>> jobs;
  auto add = [&](const std::string& key, Job job) { jobs.emplace_back(key, std::move(job)); };
  // The paced rows hold the port to the line; the throughput rows, into a
  // pseudo-terminal read at once, are the host's: unpaced.
  const std::vector<std::string> loader_args = {s.loader, "-s", "--device={}"};
  const std::vector<std::string> unpaced_args = {s.loader, "-s", "--unpaced", "--device={}"};
  for (const Input& in : inputs) {
    add("cat " + in.label, {{"cat"}, in.wire_path, &in.wire, true});
    add("loader " + in.label, {unpaced_args, in.path, &in.wire});
  }
  {
    Job on_console{unpaced_args, inputs[twenty].path, &inputs[twenty].wire};
    on_console.console = Console::kPty;
    add("console", on_console);
  }
  for (const Input& in : long_lines)
    for (bool piped : {false, true})
      for (bool check : {false, true}) {
        Job j{unpaced_args, in.path, check ? &empty_wire : &in.wire};
        // The check refuses a line that is no record (status 4) and sends nothing.
        if (check) {
          j.argv.push_back("--check");
          j.status = 4;
          j.quiet = true;
        }
        j.piped = piped;
        add(long_line_key(in, piped, check), j);
      }
  {
    Job j{loader_args, paced.path, &paced.wire};
    j.console = Console::kPty;
    j.pace = kLineRate;
    add("paced loader", j);
    Job progress{loader_args, paced.path, &paced.wire};
    progress.argv.push_back("--progress");
    progress.console = Console::kPty;
    progress.pace = kLineRate;
    progress.progress = true;
    add("paced progress", progress);
    Job stall{{s.stalling, std::to_string(s.stall_seconds), "--device={}"}, paced.path, &paced.wire};
    stall.pace = kLineRate;
    add("paced stalling", stall);
  }
  if (!s.exe.empty()) {
    const std::vector<std::string> exe_args = {s.wine_run, s.exe, "-s", "--device=COM60"};
    const std::vector<std::string> exe_unpaced = {s.wine_run, s.exe, "-s", "--unpaced", "--device=COM60"};
    add("wine " + inputs[twenty].label, {exe_unpaced, inputs[twenty].path, &inputs[twenty].wire});
    add("wine empty", {exe_args, empty.path, &empty.wire});
    Job wine_paced{exe_args, paced.path, &paced.wire};
    wine_paced.console = Console::kPty;
    wine_paced.pace = kLineRate;
    wine_paced.quiet = true;
    add("wine paced", wine_paced);
  }

  if (!s.only.empty()) {
    std::vector<std::pair<std::string, Job>> chosen;
    for (auto& job : jobs)
      if (std::any_of(s.only.begin(), s.only.end(), [&](const std::string& k) { return job.first.rfind(k, 0) == 0; }))
        chosen.push_back(std::move(job));
    jobs = std::move(chosen);
  }
  auto run_job = [&](const std::string& key, const Job& job) {
    Job run = job;
    if (key.rfind("wine", 0) == 0) {
      run.quiet = true;
      // The prefix's COM60 is this run's port; linked once Wine's server is
      // up, which points the low ports back at the machine's own.
      run.argv.insert(run.argv.begin(), {"/bin/sh", "-c",
                                         "ln -sfn \"$1\" \"$WINEPREFIX/dosdevices/com60\" && shift && exec \"$@\"",
                                         "sh", "{}"});
    }
    return Measure(run);
  };
  for (int round = 0; round < s.rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, s.rounds);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      auto& [key, job] = jobs[(i + static_cast<std::size_t>(round)) % jobs.size()];
      results[key].push_back(run_job(key, job));
    }
  }
  // The 1 MB row takes a few tens of milliseconds, where a busy machine's
  // scatter shows most: cat and the loader, one after the other, until the
  // middle half of the ratios lies within the spread (a stray slow run of
  // either would keep a full range wide).
  const Input& small = inputs[0];
  Figure repeated;  // cat's time / the loader's, run by run
  auto spread_of = [&](const Figure& f) {
    const auto [q1, q3] = Quartiles(f.values);
    return f.Median() > 0 ? (q3 - q1) / f.Median() : 1.0;
  };
  const bool repeat_small = std::any_of(jobs.begin(), jobs.end(), [&](const auto& j) {
    return j.first == "loader " + small.label;
  });
  while (repeat_small && static_cast<int>(repeated.values.size()) < kMaxRepeats &&
         (repeated.values.size() < kMinRepeats || spread_of(repeated) > s.spread)) {
    const Job cat{{"cat"}, small.wire_path, &small.wire, true};
    const Job load{loader_args, small.path, &small.wire};
    const Result c = run_job("cat", cat);
    const Result l = run_job("loader", load);
    if (c.ok && l.ok && l.seconds > 0) repeated.Add(c.seconds / l.seconds);
    else break;
  }

  auto figure = [&](const std::string& key, const std::function<double(const Result&)>& f) {
    Figure fig;
    for (const Result& r : results[key]) fig.Add(f(r));
    return fig;
  };
  auto all_ok = [&](const std::string& key) {
    return std::all_of(results[key].begin(), results[key].end(), [](const Result& r) { return r.ok; });
  };
  const char* ok_text[] = {"WRONG", "ok"};

  std::printf("loader: %s; %d rounds in rotating order; median [min-max]\n\n", s.loader.c_str(), s.rounds);
  std::printf("Unpaced, into a pseudo-terminal read at once; standard output to /dev/null.\n");
  std::printf("cat sends the same wire bytes (pads and CR LF included); ratio = cat's time / the loader's.\n");
  std::printf("%-8s %-10s %11s %-24s %-22s %-20s %-12s %-6s\n", "input", "program", "wire bytes", "seconds",
              "vs cat (same bytes)", "CPU s per wire MB", "peak RSS kB", "bytes");
  for (const Input& in : inputs) {
    const double mb = static_cast<double>(in.wire.size()) / 1e6;
    for (const char* who : {"cat", "loader"}) {
      const std::string key = std::string(who) + " " + in.label;
      Figure ratio;
      for (std::size_t r = 0; r < results[key].size() && r < results["cat " + in.label].size(); ++r)
        ratio.Add(results["cat " + in.label][r].seconds / results[key][r].seconds);
      std::printf("%-8s %-10s %11zu %-24s %-22s %-20s %-12s %-6s\n", in.label.c_str(),
                  who == std::string("cat") ? "cat" : loader_name.c_str(), in.wire.size(),
                  figure(key, [](const Result& r) { return r.seconds; }).Text("%.3f").c_str(),
                  ratio.Text("%.2f").c_str(),
                  figure(key, [&](const Result& r) { return r.cpu_seconds / mb; }).Text("%.4f").c_str(),
                  figure(key, [](const Result& r) { return double(r.peak_kb); }).Text("%.0f").c_str(),
                  ok_text[all_ok(key)]);
    }
  }

  if (!repeated.values.empty()) {
    const auto [q1, q3] = Quartiles(repeated.values);
    std::printf("%s repeated, cat and the loader in turn: %zu runs; vs cat %.2f, middle half %.2f-%.2f, "
                "all %s (middle half within %.0f %% of the median; goal %.0f %%)\n",
                small.label.c_str(), repeated.values.size(), repeated.Median(), q1, q3,
                repeated.Text("%.2f").c_str(), 100 * spread_of(repeated), 100 * s.spread);
  }

  {
    const std::string redirected = "loader " + inputs[twenty].label;
    Figure cost;
    for (std::size_t r = 0; r < results["console"].size() && r < results[redirected].size(); ++r)
      cost.Add(results["console"][r].seconds / results[redirected][r].seconds);
    std::printf("\nStandard output on a console (a pseudo-terminal read at once), %s input.\n",
                inputs[twenty].label.c_str());
    std::printf("%-26s %-24s %-22s %-18s %-6s\n", "", "seconds", "console / redirected", "console writes",
                "bytes");
    std::printf("%-26s %-24s %-22s %-18s %-6s\n", "stdout on a console",
                figure("console", [](const Result& r) { return r.seconds; }).Text("%.3f").c_str(),
                cost.Text("%.2f").c_str(),
                figure("console", [](const Result& r) { return double(r.console_writes); }).Text("%.0f").c_str(),
                ok_text[all_ok("console")]);
  }

  std::printf("\nLong lines without a line end: peak memory against the line's size (with --check the line\n"
              "is refused, status 4, nothing sent).\n");
  std::printf("%-14s %-11s %-6s %-24s %-22s %-6s\n", "line", "input", "check", "peak RSS kB", "peak / line",
              "bytes");
  for (const Input& in : long_lines)
    for (bool piped : {false, true})
      for (bool check : {false, true}) {
        const std::string key = long_line_key(in, piped, check);
        const double line = static_cast<double>(in.input_bytes);
        std::printf("%-14s %-11s %-6s %-24s %-22s %-6s\n", in.label.c_str(), piped ? "piped" : "redirected",
                    check ? "yes" : "no",
                    figure(key, [](const Result& r) { return double(r.peak_kb); }).Text("%.0f").c_str(),
                    figure(key, [&](const Result& r) { return r.peak_kb * 1024.0 / line; }).Text("%.2f").c_str(),
                    ok_text[all_ok(key)]);
      }

  const double wire_seconds = static_cast<double>(paced.wire.size()) / kLineRate;
  const double line_seconds = static_cast<double>(paced.wire.size()) / kLineRate /
                              static_cast<double>(std::count(paced.wire.begin(), paced.wire.end(), '\n'));
  std::printf("\nAt the line's speed: a reader taking 1920 bytes a second as a UART sends (idle time is lost),\n"
              "%s input, %zu wire bytes, %.2f s of wire time; one line's wire time %.4f s.\n",
              paced.label.c_str(), paced.wire.size(), wire_seconds, line_seconds);
  std::printf("%-26s %-24s %-22s %-24s %-24s %-6s\n", "program", "transfer s", "transfer / wire time",
              "longest spinner pause s", "exit - last byte s", "bytes");
  auto paced_row = [&](const std::string& label, const std::string& key) {
    std::printf("%-26s %-24s %-22s %-24s %-24s %-6s\n", label.c_str(),
                figure(key, [](const Result& r) { return r.seconds; }).Text("%.2f").c_str(),
                figure(key, [&](const Result& r) { return r.seconds / wire_seconds; }).Text("%.4f").c_str(),
                // --progress shows no spinner.
                (figure(key, [](const Result& r) { return double(r.steps); }).Median() > 0
                     ? figure(key, [](const Result& r) { return r.longest_step_pause; }).Text("%.3f")
                     : std::string("-"))
                    .c_str(),
                figure(key, [](const Result& r) { return r.exit_after_last_byte; }).Text("%.3f").c_str(),
                ok_text[all_ok(key)]);
  };
  paced_row(loader_name, "paced loader");
  paced_row(loader_name + " --progress", "paced progress");
  if (!s.exe.empty()) paced_row("hexpour.exe under Wine", "wine paced");
  const std::string stall_label = "stalling loader (" + std::to_string(int(s.stall_seconds)) + " s)";
  std::printf("%-26s %-24s %-22s %-24s %-24s %-6s\n", stall_label.c_str(),
              figure("paced stalling", [](const Result& r) { return r.seconds; }).Text("%.2f").c_str(),
              figure("paced stalling", [&](const Result& r) { return r.seconds / wire_seconds; })
                  .Text("%.4f")
                  .c_str(),
              "-", "-", ok_text[all_ok("paced stalling")]);
  Figure stalled = figure("paced stalling", [&](const Result& r) { return r.seconds / wire_seconds; });
  std::printf("  the paced test %s the stalling loader (ratio %.2f; a loader that keeps the line full is near 1).\n",
              stalled.Median() > 1.05 ? "catches" : "DOES NOT CATCH", stalled.Median());
  {
    // Every progress line of every round that shows a rate, against what the
    // reader took over the same stretch.
    Figure shown, reader, gap;
    for (const Result& r : results["paced progress"])
      for (std::size_t i = 0; i < r.shown_rates.size(); ++i) {
        shown.Add(r.shown_rates[i]);
        reader.Add(r.reader_rates[i]);
        if (r.reader_rates[i] > 0) gap.Add(100 * (r.shown_rates[i] - r.reader_rates[i]) / r.reader_rates[i]);
      }
    std::printf("\n--progress at the line's speed: the rate each line shows against the reader's over the same\n"
                "stretch (the display's 5 s, or since the first byte), every line of every round.\n");
    std::printf("%-26s %-24s %-26s %-24s\n", "progress lines", "shown B/s", "reader's B/s", "shown - reader %");
    std::printf("%-26zu %-24s %-26s %-24s\n", shown.values.size(), shown.Text("%.0f").c_str(),
                reader.Text("%.0f").c_str(), gap.Text("%+.1f").c_str());
  }

  if (!s.exe.empty()) {
    const std::string key = "wine " + inputs[twenty].label;
    Figure ratio;
    for (std::size_t r = 0; r < results[key].size() && r < results["cat " + inputs[twenty].label].size(); ++r)
      ratio.Add(results["cat " + inputs[twenty].label][r].seconds / results[key][r].seconds);
    std::printf("\nThe Windows build under Wine (%s), COM60 linked to the pseudo-terminal; standard output to /dev/null.\n",
                s.exe.c_str());
    std::printf("%-26s %-24s %-22s %-6s\n", "input", "seconds", "vs cat (same bytes)", "bytes");
    std::printf("%-26s %-24s %-22s %-6s\n", inputs[twenty].label.c_str(),
                figure(key, [](const Result& r) { return r.seconds; }).Text("%.3f").c_str(),
                ratio.Text("%.2f").c_str(), ok_text[all_ok(key)]);
    std::printf("%-26s %-24s %-22s %-6s\n", "empty (start-up alone)",
                figure("wine empty", [](const Result& r) { return r.seconds; }).Text("%.3f").c_str(), "-",
                ok_text[all_ok("wine empty")]);
  }
  return 0;
}
