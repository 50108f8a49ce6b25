// The Windows build's station listing and --wait/--log under Wine, with the
// prefix's COM50 to COM55 linked to pseudo-terminals here (those numbers are
// these tests' own).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "expected_wire.h"
#include "hex_load.h"
#include "wine_support.h"

#include <cctype>

namespace {

using namespace testing_support;

// A COM link of the prefix's beside the one WineComPort makes.
class ExtraComLink {
 public:
  ExtraComLink(int number, const std::string& device)
      : link_(WinePrefix() + "/dosdevices/com" + std::to_string(number)) {
    unlink(link_.c_str());
    if (symlink(device.c_str(), link_.c_str()) != 0) ADD_FAILURE() << "cannot link " << link_;
  }
  ~ExtraComLink() { unlink(link_.c_str()); }

 private:
  std::string link_;
};

// The prefix's server (the fixture's, which stays, or one a program started)
// is ended, so that the registry can be changed with no server holding it.
// They have the prefix to themselves.
void AwaitServerEnd() {
  ProcessOptions options;
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  RunProcess({"wineserver", "-k"}, options);
  RunProcess({"timeout", "60", "wineserver", "-w"}, options);
}

// COM ports that Wine's mount manager makes when its server starts, from the
// prefix's registry: Wine's own lists (the object manager's names, the
// registry's map) hold only these, not links made by hand in dosdevices.
class WineRegistryPorts {
 public:
  explicit WineRegistryPorts(const std::vector<std::pair<int, std::string>>& ports) {
    AwaitServerEnd();
    for (const auto& [number, device] : ports) {
      names_.push_back("COM" + std::to_string(number));
      RunUnderWine({"reg", "add", kKey, "/v", names_.back(), "/d", device, "/f"});
    }
    // Its mount manager reads the prefix's ports as the server starts.
    EXPECT_EQ(RestartWineServer().exit_status, 0);
  }
  ~WineRegistryPorts() {
    AwaitServerEnd();
    for (const std::string& name : names_) RunUnderWine({"reg", "delete", kKey, "/v", name, "/f"});
    // The fixture's kind of server again for the tests after. One that the
    // next test's program started linked com1 to the machine's console
    // again, with nothing to make it safe, and ends whenever no program
    // runs.
    EXPECT_EQ(RestartWineServer().exit_status, 0);
    for (std::string name : names_) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      unlink((WinePrefix() + "/dosdevices/" + name).c_str());
    }
  }

 private:
  static constexpr const char* kKey = "HKLM\\Software\\Wine\\Ports";
  std::vector<std::string> names_;
};

TEST(PortWatchWineTest, ComNamesMatchThePatternInNumberOrder) {
  FakePort a, b, c;
  WineRegistryPorts ports({{51, a.path()}, {50, b.path()}, {55, c.path()}});
  const ProcessResult result = RunUnderWine({PORT_WATCH_PROBE_EXE, "com5?", "COM55", "\\\\.\\COM50", "COM54"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "COM50\r\nCOM51\r\nCOM55\r\nCOM55 present\r\n\\\\.\\COM50 present\r\nCOM54 absent\r\n");
  EXPECT_EQ(RunUnderWine({PORT_WATCH_PROBE_EXE, "COM5"}).out, "");
  EXPECT_EQ(RunUnderWine({PORT_WATCH_PROBE_EXE, "*51"}).out, "COM51\r\n");
  EXPECT_EQ(RunUnderWine({PORT_WATCH_PROBE_EXE, "\\\\.\\COM5*"}).out, "COM50\r\nCOM51\r\nCOM55\r\n");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// COM53 is linked three seconds after the loader started waiting for it.
TEST(PortWatchWineTest, WaitLoadsAComPortThatAppearsLateAndLogsIt) {
  FakePort port;
  const std::string log = std::filesystem::temp_directory_path() / ("wine-log-" + std::to_string(getpid()) + ".jsonl");
  std::filesystem::remove(log);
  // The prefix's server and services up first (the listing's case ends
  // them), so that the loader is waiting well before the link comes.
  RunUnderWine({"cmd", "/c", "exit"});
  std::optional<ExtraComLink> com53;
  std::thread plug([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    com53.emplace(53, port.path());
  });
  const std::string load = MakeLoad(30);
  ProcessOptions options;
  options.input = load;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = RunUnderWine(
      {HEXPOUR_EXE, "-s", "--device=COM53", "--wait=15", "--settle=0.2", "--log=" + WindowsPath(log)}, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  plug.join();
  // Found when it came, not opened after the time was up.
  EXPECT_LT(seconds, 14.0);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "hexpour: waiting up to 15 s for COM53 to appear\r\n");
  EXPECT_TRUE(port.Received() == WireOfInput(load)) << "the port got other bytes";
  const std::string text = ReadAll(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("\"port\":\"COM53\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"records\":30,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"result\":\"done\",\"reason\":null}\n"), std::string::npos) << text;
  std::filesystem::remove(log);
}

TEST(PortWatchWineTest, WaitForAComPortThatNeverAppearsFailsAsWithoutIt) {
  ProcessOptions options;
  options.input = MakeLoad(3);
  const ProcessResult result = RunUnderWine({HEXPOUR_EXE, "--device=COM54", "--wait=1"}, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "hexpour: waiting up to 1 s for COM54 to appear\r\nhexpour: cannot open COM54: no such port\r\n");
}

// Two hexpour.exe appending to one log at once, through FILE_APPEND_DATA:
// every line whole, and each loader's lines all there.
TEST(PortWatchWineTest, LoadersSharingALogNeverCutIntoEachOthersLines) {
  FakePort first, second;
  WineComPort com50{50, first.path()};
  ExtraComLink com51{51, second.path()};
  const std::string log = std::filesystem::temp_directory_path() / ("wine-shared-" + std::to_string(getpid()) + ".jsonl");
  std::filesystem::remove(log);
  constexpr int kRuns = 4;
  // Each failed run's status and standard error, which tell why.
  std::string failures[2];
  auto loads = [&](int i) {
    ProcessOptions options;
    options.input = MakeLoad(5);
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult result = RunUnderWine(
          {HEXPOUR_EXE, "-s", i == 0 ? "--device=COM50" : "--device=COM51", "--log=" + WindowsPath(log)}, options);
      if (result.exit_status != 0)
        failures[i] += "run " + std::to_string(run) + ": " + Describe(result) + "; standard output: " + result.out + "\n";
    }
  };
  std::thread a(loads, 0), b(loads, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], "") << "COM50";
  EXPECT_EQ(failures[1], "") << "COM51";
  const std::string text = ReadAll(log);
  std::istringstream lines(text);
  int per_port[2] = {0, 0};
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("{\"time\":\"", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - std::min<std::size_t>(line.size(), 31)),
              ",\"result\":\"done\",\"reason\":null}")
        << line;
    per_port[0] += line.find("\"port\":\"COM50\"") != std::string::npos;
    per_port[1] += line.find("\"port\":\"COM51\"") != std::string::npos;
  }
  EXPECT_EQ(count, 2 * kRuns);
  EXPECT_EQ(per_port[0], kRuns);
  EXPECT_EQ(per_port[1], kRuns);
  EXPECT_FALSE(text.empty() || text.back() != '\n');
  std::filesystem::remove(log);
}

}  // namespace
