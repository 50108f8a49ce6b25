// --wait and --log end to end: a port that appears late through a link to a
// pseudo-terminal, and the board log's lines after runs that finish, fail,
// share the log and are killed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "expected_wire.h"
#include "hex_load.h"
#include "log_fields.h"
#include "pty_harness.h"
#include "sha256.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

const std::string kLoad = MakeLoad(40);

class LoaderFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/wait-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every field in its place, and nothing else on the line.
const std::regex kWholeLine(
    "\\{\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\",\"port\":\"[^\"]*\","
    "\"usb_vendor_id\":null,\"usb_product_id\":null,\"usb_manufacturer\":null,\"usb_product\":null,"
    "\"usb_serial\":null,\"sha256\":(\"[0-9a-f]{64}\"|null),\"records\":\\d+,\"bytes\":\\d+,"
    "\"seconds\":\\d+\\.\\d{3},\"result\":\"(done|failed)\",\"reason\":(null|\"[^\"]*\")\\}");

std::string Sha256Of(const std::string& text) {
  loader::Sha256 hash;
  hash.Update(text);
  return hash.HexDigest();
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The board's adapter appears a second after the loader started.
TEST_F(LoaderFolder, WaitLoadsAPortThatAppearsLate) {
  FakePort port;
  const std::string link = Path("board");
  std::thread plug([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(symlink(port.path().c_str(), link.c_str()), 0);
  });
  ProcessOptions options;
  options.input = kLoad;
  const auto start = Clock::now();
  ProcessResult result = RunProcess({HEXPOUR_PATH, "-s", "--device=" + link, "--wait=10", "--settle=0.2"}, options);
  const double seconds = SecondsSince(start);
  plug.join();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "hexpour: waiting up to 10 s for " + link + " to appear\n");
  EXPECT_TRUE(port.Received() == WireOfInput(kLoad)) << "the port got other bytes";
  EXPECT_GE(seconds, 1.2);  // the second before the link, and the settling after
}

// Waited for in vain: the failure is the one without --wait.
TEST_F(LoaderFolder, WaitForAPortThatNeverAppearsEndsAsWithoutIt) {
  const std::string link = Path("never");
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult at_once = RunProcess({HEXPOUR_PATH, "--device=" + link}, options);
  const auto start = Clock::now();
  const ProcessResult waited = RunProcess({HEXPOUR_PATH, "--device=" + link, "--wait=1.5"}, options);
  const double seconds = SecondsSince(start);
  EXPECT_EQ(at_once.exit_status, 2);
  EXPECT_EQ(waited.exit_status, 2);
  EXPECT_EQ(waited.err, "hexpour: waiting up to 1.5 s for " + link + " to appear\n" + at_once.err);
  EXPECT_GE(seconds, 1.5);
}

// Several ports: each is waited for as a single load's port is, while the
// others load.
TEST_F(LoaderFolder, WaitWithSeveralPortsWaitsForEach) {
  FakePort there, late;
  const std::string late_link = Path("late"), never = Path("never");
  std::thread plug([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(symlink(late.path().c_str(), late_link.c_str()), 0);
  });
  ProcessOptions options;
  options.input = kLoad;
  const auto start = Clock::now();
  const ProcessResult result = RunProcess({HEXPOUR_PATH, "-s", "--wait=1.5", "--settle=0.2",
                                           "--device=" + there.path(), "--device=" + late_link,
                                           "--device=" + never},
                                          options);
  const double seconds = SecondsSince(start);
  plug.join();
  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  EXPECT_TRUE(there.Received() == WireOfInput(kLoad));
  EXPECT_TRUE(late.Received() == WireOfInput(kLoad)) << result.out;
  EXPECT_NE(result.out.find(late_link + ": done"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(never + ": failed: cannot open " + never + ": no such device"), std::string::npos)
      << result.out;
  EXPECT_GE(seconds, 1.5);  // the port that never came was waited for
}

// A port that is there is opened at once, with no word of waiting.
TEST_F(LoaderFolder, WaitForAPortThatIsThereLoadsAtOnce) {
  FakePort port;
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result =
      RunProcess({HEXPOUR_PATH, "-s", "--device=" + port.path(), "--wait=10", "--settle=30"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(port.Received() == WireOfInput(kLoad));
}

struct LogCase {
  const char* name;
  std::vector<std::string> options;
  std::string input;
  std::string sent;  // what the log's hash is of
  int records;
};

// A sound file, for --check.
const std::string kChecked = ":0400000001020304F2\r\n:00000001FF\r\n";

const LogCase kLogCases[] = {
    {"Plain", {}, kLoad, kLoad, 40},
    {"RunCommandIsNoRecord", {"-r"}, kLoad, kLoad, 40},
    // An editor's LF after the last CR LF is not sent, and not hashed.
    {"CheckedFileWithoutItsLastLf", {"--check"}, kChecked + "\n", kChecked, 2},
};

class LogLineTest : public LoaderFolder, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogLineTest, ALoadThatEndsWritesItsLine) {
  const LogCase& c = GetParam();
  FakePort port;
  const std::string log = Path("boards.jsonl");
  std::vector<std::string> argv = {HEXPOUR_PATH, "-s", "--device=" + port.path(), "--log=" + log};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  ProcessOptions options;
  options.input = c.input;
  const ProcessResult result = RunProcess(argv, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string wire = port.Received();
  const std::vector<std::string> lines = Lines(ReadAll(log));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kWholeLine)) << lines[0];
  EXPECT_EQ(Field(lines[0], "port"), "\"" + port.path() + "\"");
  EXPECT_EQ(Field(lines[0], "sha256"), "\"" + Sha256Of(c.sent) + "\"");
  EXPECT_EQ(Field(lines[0], "records"), std::to_string(c.records));
  EXPECT_EQ(Field(lines[0], "bytes"), std::to_string(wire.size()));
  EXPECT_EQ(Field(lines[0], "result"), "\"done\"");
  EXPECT_EQ(Field(lines[0], "reason"), "null");
}

INSTANTIATE_TEST_SUITE_P(Loads, LogLineTest, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

// A failed load has its line too, with the reason the message gives.
TEST_F(LoaderFolder, AFailedLoadLogsItsReason) {
  const std::string log = Path("boards.jsonl");
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult missing = RunProcess({HEXPOUR_PATH, "--device=" + Path("gone"), "--log=" + log}, options);
  options.input = ":0000000AF6\r\n";
  FakePort port;
  const ProcessResult refused =
      RunProcess({HEXPOUR_PATH, "--check", "--device=" + port.path(), "--log=" + log}, options);
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(refused.exit_status, 4);
  const std::vector<std::string> lines = Lines(ReadAll(log));
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const ProcessResult& run = i == 0 ? missing : refused;
    EXPECT_TRUE(std::regex_match(lines[i], kWholeLine)) << lines[i];
    EXPECT_EQ(Field(lines[i], "port"), "\"" + (i == 0 ? Path("gone") : port.path()) + "\"");
    EXPECT_EQ(Field(lines[i], "result"), "\"failed\"");
    // The message, without "hexpour: " and its line end.
    EXPECT_EQ("hexpour: " + Field(lines[i], "reason").substr(1, Field(lines[i], "reason").size() - 2) + "\n",
              run.err);
    EXPECT_EQ(Field(lines[i], "bytes"), "0");
  }
  EXPECT_EQ(port.Received(), "");
}

// Several ports end as one does when the run ends before any is opened: a
// file that --check refuses, and a log in a folder that is not there, found
// before the input is read.
TEST_F(LoaderFolder, SeveralPortsRefusedBeforeOpeningLogALineEach) {
  FakePort a, b;
  const std::string log = Path("boards.jsonl");
  ProcessOptions options;
  options.input = ":0000000AF6\r\n";
  const ProcessResult refused = RunProcess(
      {HEXPOUR_PATH, "--check", "--device=" + a.path(), "--device=" + b.path(), "--log=" + log}, options);
  EXPECT_EQ(refused.exit_status, 4) << refused.err;
  const std::vector<std::string> lines = Lines(ReadAll(log));
  ASSERT_EQ(lines.size(), 2u) << ReadAll(log);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kWholeLine)) << lines[i];
    EXPECT_EQ(Field(lines[i], "port"), "\"" + (i == 0 ? a.path() : b.path()) + "\"");
    EXPECT_EQ(Field(lines[i], "result"), "\"failed\"");
  }
  // Standard input is a pipe that never ends: refused all the same, at once.
  RunningProcess stuck({HEXPOUR_PATH, "--check", "--device=" + a.path(), "--device=" + b.path(),
                        "--log=" + Path("no-folder/boards.jsonl")});
  const auto start = Clock::now();
  while (!stuck.HasExited() && SecondsSince(start) < 10) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(stuck.HasExited()) << "the log's folder was looked for only after the input";
  EXPECT_EQ(stuck.Wait().exit_status, 6);
  EXPECT_EQ(a.Received(), "");
  EXPECT_EQ(b.Received(), "");
}

// --events=json: standard output holds the events alone, one object a line,
// for one port as for several, with what each board was sent.
const std::regex kEventLine(
    "\\{\"event\":\"(opened|progress|done|failed|stopped)\",\"board\":\\d+,\"port\":\"[^\"]*\""
    "(,\"bytes\":\\d+,\"input_bytes\":\\d+,\"input_size\":(\\d+|null),\"records\":\\d+,\"seconds\":\\d+\\.\\d{3}"
    "(,\"status\":\\d+,\"reason\":(null|\"[^\"]*\"))?)?\\}|"
    "\\{\"event\":\"end\",\"boards\":\\d+,\"done\":\\d+,\"failed\":\\d+,\"stopped\":\\d+,\"status\":\\d+\\}");

struct EventsCase {
  const char* name;
  int ports;
  bool missing;  // one more port, which is not there
  int exit_status;
};

class EventsTest : public LoaderFolder, public ::testing::WithParamInterface<EventsCase> {};

TEST_P(EventsTest, StandardOutputHoldsTheEventsAlone) {
  const EventsCase& c = GetParam();
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::string> argv = {HEXPOUR_PATH, "--events=json"};
  for (int i = 0; i < c.ports; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    ports.back()->PaceAt(19200);
    argv.push_back("--device=" + ports.back()->path());
  }
  if (c.missing) argv.push_back("--device=" + Path("gone"));
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result = RunProcess(argv, options);
  EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
  const std::string wire = WireOfInput(kLoad);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_FALSE(lines.empty());
  const std::size_t boards = ports.size() + (c.missing ? 1 : 0);
  std::vector<int> opened(boards), ended(boards);
  std::vector<std::uint64_t> last_bytes(boards);
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, kEventLine)) << line;
    if (line.find("\"event\":\"end\"") != std::string::npos) continue;
    const std::size_t board = std::stoul(Field(line, "board"));
    ASSERT_LT(board, boards) << line;
    const std::string event = Field(line, "event");
    EXPECT_EQ(ended[board], 0) << "an event after the board's end: " << line;
    if (event == "\"opened\"") ++opened[board];
    if (event == "\"done\"" || event == "\"failed\"") ++ended[board];
    if (event != "\"opened\"") {
      const std::uint64_t bytes = std::stoull(Field(line, "bytes"));
      EXPECT_GE(bytes, last_bytes[board]) << "bytes went back: " << line;
      last_bytes[board] = bytes;
    }
    if (event == "\"done\"") {
      EXPECT_EQ(Field(line, "bytes"), std::to_string(wire.size())) << line;
      EXPECT_EQ(Field(line, "records"), "40") << line;
      EXPECT_EQ(Field(line, "port"), "\"" + ports[board]->path() + "\"") << line;
    }
    if (event == "\"failed\"") {
      EXPECT_EQ(Field(line, "status"), "2") << line;
      EXPECT_NE(Field(line, "reason").find("no such device"), std::string::npos) << line;
    }
  }
  for (std::size_t board = 0; board < boards; ++board) {
    EXPECT_EQ(ended[board], 1) << "board " << board;
    EXPECT_EQ(opened[board], c.missing && board == boards - 1 ? 0 : 1) << "board " << board;
  }
  EXPECT_EQ(lines.back(), "{\"event\":\"end\",\"boards\":" + std::to_string(boards) + ",\"done\":" +
                              std::to_string(ports.size()) + ",\"failed\":" + (c.missing ? "1" : "0") +
                              ",\"stopped\":0,\"status\":" + std::to_string(c.exit_status) + "}");
  for (auto& port : ports) EXPECT_TRUE(port->Received() == wire) << port->path();
  // A failure is told on standard error too, as always.
  EXPECT_EQ(result.err.find("no such device") != std::string::npos, c.missing && c.ports == 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, EventsTest,
                         ::testing::Values(EventsCase{"OnePort", 1, false, 0}, EventsCase{"ThreePorts", 3, false, 0},
                                           EventsCase{"OnePortMissing", 0, true, 2},
                                           EventsCase{"TwoPortsAndOneMissing", 2, true, 5}),
                         [](const ::testing::TestParamInfo<EventsCase>& info) { return info.param.name; });

// Standard output that fails under --events=json (its reader went away)
// ends the events, not the loads: every board ends as it would, its log
// line written and its port put back, and the run ends with status 101.
TEST_F(LoaderFolder, EventsToABrokenPipeEndTheEventsNotTheLoads) {
  for (int ports_named : {1, 2}) {
    std::vector<std::unique_ptr<FakePort>> ports;
    const std::string log = Path("boards-" + std::to_string(ports_named) + ".jsonl");
    std::vector<std::string> argv = {HEXPOUR_PATH, "--events=json", "--unpaced", "--log=" + log};
    for (int i = 0; i < ports_named; ++i) {
      ports.push_back(std::make_unique<FakePort>());
      argv.push_back("--device=" + ports.back()->path());
    }
    ProcessOptions options;
    options.input = kLoad;
    options.stdout_broken_pipe = true;
    const ProcessResult result = RunProcess(argv, options);
    EXPECT_EQ(result.exit_status, 101) << ports_named << " ports: " << result.err;
    EXPECT_NE(result.err.find("Runtime error 101: cannot write standard output"), std::string::npos) << result.err;
    const std::vector<std::string> lines = Lines(ReadAll(log));
    ASSERT_EQ(lines.size(), ports.size()) << ReadAll(log);
    for (const std::string& line : lines) EXPECT_EQ(Field(line, "result"), "\"done\"") << line;
    for (auto& port : ports) EXPECT_TRUE(port->Received() == WireOfInput(kLoad)) << port->path();
  }
}

// A port's name is whatever its link is called: the line stays one JSON line.
TEST_F(LoaderFolder, AnOddPortNameIsEscapedInItsLine) {
  FakePort port;
  const std::string name = Path("board \"7\" \\ tab\there\nnext \xff\x01");
  ASSERT_EQ(symlink(port.path().c_str(), name.c_str()), 0);
  const std::string log = Path("boards.jsonl");
  ProcessOptions options;
  options.input = kLoad;
  const ProcessResult result = RunProcess({HEXPOUR_PATH, "-s", "--device=" + name, "--log=" + log}, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = Lines(ReadAll(log));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0], "port"), "\"" + Path("board \\\"7\\\" \\\\ tab\\there\\nnext \\ufffd\\u0001") + "\"");
  EXPECT_EQ(Field(lines[0], "result"), "\"done\"");
}

// Refused before the port is touched or the input read.
TEST_F(LoaderFolder, ALogThatCannotBeOpenedIsRefusedFirst) {
  FakePort port;
  ProcessOptions options;
  options.input = kLoad;
  const std::string log = Path("no-folder/boards.jsonl");
  const ProcessResult result = RunProcess({HEXPOUR_PATH, "--device=" + port.path(), "--log=" + log}, options);
  EXPECT_EQ(result.exit_status, 6);
  EXPECT_EQ(result.err, "hexpour: cannot open the log " + log + ": no such file or directory\n");
  EXPECT_EQ(port.Received(), "");
}

// Two loaders at once, each finishing load after load into one log: every
// line is whole, and each loader's lines are all there.
TEST_F(LoaderFolder, LoadersSharingALogNeverCutIntoEachOthersLines) {
  const std::string log = Path("boards.jsonl");
  constexpr int kRuns = 12;
  FakePort ports[2];
  // Long names make long lines, which a write split in two would show.
  const std::string names[2] = {Path("a-" + std::string(200, 'a')), Path("b-" + std::string(200, 'b'))};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(symlink(ports[i].path().c_str(), names[i].c_str()), 0);
  int failures[2] = {0, 0};
  auto loads = [&](int i) {
    ProcessOptions options;
    options.input = MakeLoad(5);
    for (int run = 0; run < kRuns; ++run)
      if (RunProcess({HEXPOUR_PATH, "-s", "--device=" + names[i], "--log=" + log}, options).exit_status != 0)
        ++failures[i];
  };
  std::thread first(loads, 0), second(loads, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  const std::string text = ReadAll(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  int per_port[2] = {0, 0};
  for (const std::string& line : Lines(text)) {
    EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
    for (int i = 0; i < 2; ++i) per_port[i] += Field(line, "port") == "\"" + names[i] + "\"";
  }
  EXPECT_EQ(per_port[0], kRuns);
  EXPECT_EQ(per_port[1], kRuns);
}

// Killed mid-load: the boards finished before keep their lines, and the
// killed load leaves no piece of one.
TEST_F(LoaderFolder, ALoaderKilledMidLoadLeavesTheFinishedLinesWhole) {
  const std::string log = Path("boards.jsonl");
  FakePort port;
  ProcessOptions options;
  options.input = kLoad;
  for (int run = 0; run < 3; ++run)
    ASSERT_EQ(RunProcess({HEXPOUR_PATH, "-s", "--device=" + port.path(), "--log=" + log}, options).exit_status, 0);
  const std::size_t before_bytes = port.Received().size();
  const std::string before = ReadAll(log);
  port.PaceAt(1920);
  RunningProcess loader({HEXPOUR_PATH, "-s", "--device=" + port.path(), "--log=" + log});
  loader.WriteInput(MakeLoad(400));
  loader.CloseInput();
  for (int i = 0; i < 500 && port.ByteCount() < before_bytes + 2000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  loader.Signal(SIGKILL);
  EXPECT_EQ(loader.Wait().exit_status, 128 + SIGKILL);
  EXPECT_EQ(ReadAll(log), before);
  ASSERT_EQ(Lines(before).size(), 3u);
  for (const std::string& line : Lines(before)) EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
}

}  // namespace
