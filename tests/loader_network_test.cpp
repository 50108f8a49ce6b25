// hexpour through a real serial port server (ser2net) on the loopback
// interface, in front of a pseudo-terminal that the test reads. Built twice:
// for the native loader and, with HEXPOUR_EXE, for the Windows loader under
// Wine, which reaches the same server over loopback.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "expected_wire.h"
#include "hex_load.h"
#include "loader_run.h"
#include "param_names.h"
#include "pty_harness.h"
#include "ser2net_harness.h"

namespace {

using namespace testing_support;
using Protocol = SerialServer::Protocol;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every byte value a line can hold: all but CR, which ends it, and Ctrl+Z,
// which ends the input. 0xFF, IAC to a Telnet server, among them.
// After a record: the LF in it is data once the first line has ended in CR.
std::string EveryByteLine() {
  std::string line;
  for (int b = 0; b < 256; ++b)
    if (b != '\r' && b != 0x1A) line += static_cast<char>(b);
  return line + "\r\n";
}

// Compares long byte strings without printing them whole.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "received " << got.size() << " bytes of " << want.size()
                                       << ", the first difference at byte " << at;
}

const std::string kHex =
    ":020000040000FA\r\n"
    ":10000000214601360121470136007EFE09D2190140\r\n"
    ":00000001FF\r\n";

struct ExactCase {
  const char* name;
  Protocol protocol;
  std::vector<std::string> args;
  std::string input;
  int pad_repeat;
  bool run;
  const char* host = "127.0.0.1";  // the server listens there; a name must resolve to it
  friend void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkLoadTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(NetworkLoadTest, DeviceReceivesExactlyTheLoad) {
  const ExactCase& c = GetParam();
  FakePort port;
  SerialServer server(port.path(), c.protocol);
  std::vector<std::string> args = c.args;
  const std::string url = std::string(c.protocol == Protocol::kTelnet ? "rfc2217://" : "socket://") + c.host +
                          ":" + std::to_string(server.port());
  args.insert(args.begin(), {"-s", "--device=" + url});
  ProcessResult result = RunLoader(args, c.input);
  EXPECT_EQ(result.exit_status, 0) << result.err << server.Log();
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(EndsWith(result.out, "\rdone")) << result.out;
  EXPECT_TRUE(SameBytes(port.Received(), WireOfInput(c.input, c.pad_repeat, c.run)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkLoadTest,
    ::testing::Values(ExactCase{"DoublePads", Protocol::kTelnet, {"-d"}, kHex, 2, false},
                      ExactCase{"RunCommand", Protocol::kTelnet, {"-r"}, kHex, 1, true},
                      ExactCase{"EveryByte", Protocol::kTelnet, {}, kHex + EveryByteLine(), 1, false},
                      ExactCase{"RawEveryByte", Protocol::kRaw, {"-r"}, kHex + EveryByteLine(), 1, true},
                      ExactCase{"RawDoublePads", Protocol::kRaw, {"-d"}, kHex, 2, false},
                      // Where the name also has an IPv6 address, that one is refused first.
                      ExactCase{"HostName", Protocol::kTelnet, {}, kHex, 1, false, "localhost"}),
    testing_support::RowName());

struct DrainCase {
  const char* name;
  std::size_t records;
  std::size_t pace;  // bytes a second the device takes
  Protocol protocol = Protocol::kTelnet;
  friend void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkDrainTest : public ::testing::TestWithParam<DrainCase> {};

// The server passes the load on only as fast as the device takes it and
// drops what it holds when the client leaves: "done" must come only after
// the device has had every byte. Meanwhile the line is at 19200 8N1 (the
// server puts its own settings back afterwards).
TEST_P(NetworkDrainTest, DoneOnlyOnceTheDeviceHasEverything) {
  const DrainCase& c = GetParam();
  FakePort port;
  port.PaceAt(c.pace);
  SerialServer server(port.path(), c.protocol);
  const std::string input = MakeLoad(c.records);
  const std::string wire = WireOfInput(input, 1, true);

  LoaderProcess loader(LoaderCommand({"-s", "-r", "--device=" + server.Url()}));
  ASSERT_TRUE(loader.WriteInput(input));
  loader.CloseInput();
  std::optional<termios> during;
  while (!loader.HasExited()) {
    if (!during && port.ByteCount() > 200) during = port.Settings();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::size_t at_exit = port.ByteCount();
  ProcessResult result = loader.Wait();

  EXPECT_EQ(result.exit_status, 0) << result.err << server.Log();
  EXPECT_TRUE(EndsWith(result.out, "\rdone")) << result.out;
  EXPECT_EQ(at_exit, wire.size());
  EXPECT_TRUE(SameBytes(port.Received(), wire));
  // Raw TCP sets nothing: the line is as the server has set it.
  if (c.protocol == Protocol::kRaw) return;
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(cfgetospeed(&*during), B19200);
  EXPECT_EQ(during->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(during->c_cflag & PARENB);
  EXPECT_FALSE(during->c_cflag & CSTOPB);
}

// A few KB at line speed; the size that a close right after the last
// write lost when the device drained at ten times line speed; and a device
// at half the line's pace, seen only as a pause in the server's reading
// (the close used to come 2.6 KB before the device had them all); and raw
// TCP, whose server's system acknowledges the whole of a small load at once.
INSTANTIATE_TEST_SUITE_P(Table, NetworkDrainTest,
                         ::testing::Values(DrainCase{"AtLineSpeed", 80, 1920},
                                           DrainCase{"AtTenTimesLineSpeed", 250, 19200},
                                           DrainCase{"AtHalfLineSpeed", 800, 960},
                                           DrainCase{"RawAtLineSpeed", 80, 1920, Protocol::kRaw}),
                         testing_support::RowName());

// Input that pauses (a slow producer, a person at a console): the line runs
// dry meanwhile, which must not count as time in which the bytes after the
// pause were sent; "done" still comes only once the device has them all.
TEST(NetworkPauseTest, DoneOnlyOnceTheDeviceHasWhatCameAfterAPause) {
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), Protocol::kTelnet);
  const std::string before = MakeLoad(4);
  const std::string after = MakeLoad(400);
  const std::string wire = WireOfInput(before + after, 1, false);

  LoaderProcess loader(LoaderCommand({"-s", "--device=" + server.Url()}));
  ASSERT_TRUE(loader.WriteInput(before));
  std::this_thread::sleep_for(std::chrono::seconds(12));
  ASSERT_TRUE(loader.WriteInput(after));
  loader.CloseInput();
  while (!loader.HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::size_t at_exit = port.ByteCount();
  ProcessResult result = loader.Wait();

  EXPECT_EQ(result.exit_status, 0) << result.err << server.Log();
  EXPECT_EQ(at_exit, wire.size()) << "out: " << result.out << "\nerr: " << result.err;
  EXPECT_TRUE(SameBytes(port.Received(), wire));
}

// The drain's answer is the answer to the drain's request, not one the
// server sent before (here: a repeated answer to the line settings), so
// "done" comes only once the server has read every byte.
TEST(NetworkStaleAnswerTest, DoneOnlyOnceASlowServerHasReadEverything) {
  SlowComPortServer server(600);
  const std::string input = MakeLoad(40);
  ProcessResult result = RunLoader({"-s", "--device=" + server.Url()}, input);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("done"), std::string::npos) << result.out;
  EXPECT_EQ(server.DataRead(), WireOfInput(input, 1, false).size()) << "read when the loader said done";
}

// Replies and data share the connection, but a suspend from the server
// holds back only the data: a request the server makes meanwhile is
// answered, and the load goes on once it resumes.
TEST(NetworkSuspendTest, RepliesGoOutWhileTheDataWaits) {
  SlowComPortServer server(1e6, true);
  const std::string input = MakeLoad(40);
  ProcessResult result = RunLoader({"-s", "--device=" + server.Url()}, input);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(server.ResumedAfterTheReply());
  EXPECT_EQ(server.DataWhileSuspended(), 0u);
  EXPECT_EQ(server.DataRead(), WireOfInput(input, 1, false).size());
}

// What a fault case needs around the loader: the device, and whatever
// server (or none) the case sets up.
struct FaultScene {
  FakePort port;
  std::unique_ptr<SerialServer> server;
  std::unique_ptr<IdleClient> first_client;
  std::unique_ptr<ScriptedServer> scripted;
  std::unique_ptr<RefusingPort> refusing;
  std::unique_ptr<FloodingServer> flooding;
};

struct OpenFaultCase {
  const char* name;
  std::function<std::string(FaultScene&)> url;  // sets the scene, gives the URL
  std::string reason;
  const char* step = "open";  // "hexpour: cannot <step> URL: ..."
  friend void PrintTo(const OpenFaultCase& c, std::ostream* os) { *os << c.name; }
};

std::string Scripted(FaultScene& scene, const std::string& script) {
  scene.scripted = std::make_unique<ScriptedServer>(script);
  return scene.scripted->Url();
}

constexpr int kIac = 255, kNop = 241, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;

// Pairs of verb and option, each after IAC.
std::string Iac(std::initializer_list<int> pairs) {
  std::string s;
  for (auto it = pairs.begin(); it != pairs.end(); it += 2)
    s += {static_cast<char>(kIac), static_cast<char>(it[0]), static_cast<char>(it[1])};
  return s;
}

// A COM port answer: IAC SB 44 code value IAC SE.
std::string Answer(int code, std::initializer_list<int> value) {
  std::string s = {static_cast<char>(kIac), static_cast<char>(kSb), 44, static_cast<char>(code)};
  for (int v : value) s += static_cast<char>(v);
  return s + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}

std::string Flooding(FaultScene& scene, std::string begin, std::string unit, int every_ms, bool reads) {
  scene.flooding = std::make_unique<FloodingServer>(std::move(begin), std::move(unit), every_ms, reads);
  return scene.flooding->Url();
}

std::string BusyServer(FaultScene& scene, Protocol protocol) {
  scene.server = std::make_unique<SerialServer>(scene.port.path(), protocol);
  scene.first_client = std::make_unique<IdleClient>(scene.server->port());
  return scene.server->Url();
}

// Refused before anything is sent: by the network, by ser2net, or by a
// stand-in server at the negotiation.
class NetworkOpenFaultTest : public ::testing::TestWithParam<OpenFaultCase> {};

TEST_P(NetworkOpenFaultTest, StatusTwoOneLineNothingSent) {
  const OpenFaultCase& c = GetParam();
  FaultScene scene;
  const std::string url = c.url(scene);
  const auto began = std::chrono::steady_clock::now();
  ProcessResult result = RunLoader({"-s", "-r", "--device=" + url}, kHex);
  // However the server goes on: the greeting and each answer have a deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_EQ(result.err.rfind("hexpour: cannot " + std::string(c.step) + " " + url + ": ", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.out.find("done"), std::string::npos);
  EXPECT_EQ(scene.port.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkOpenFaultTest,
    ::testing::Values(
        OpenFaultCase{"PortInUse", [](FaultScene& s) { return BusyServer(s, Protocol::kTelnet); },
                      "Port already in use"},
        OpenFaultCase{"RawPortInUse", [](FaultScene& s) { return BusyServer(s, Protocol::kRaw); },
                      "Port already in use"},
        // A Telnet server reached raw would take the load's pad bytes in
        // pairs, as escaped bytes: refused at its greeting.
        OpenFaultCase{"RawUrlToATelnetServer",
                      [](FaultScene& s) {
                        s.server = std::make_unique<SerialServer>(s.port.path(), Protocol::kTelnet);
                        return "socket://127.0.0.1:" + std::to_string(s.server->port());
                      },
                      "the server speaks Telnet (it greeted with Telnet commands): reach it as rfc2217://127.0.0.1:"},
        OpenFaultCase{"ConnectionRefused",
                      [](FaultScene& s) {
                        s.refusing = std::make_unique<RefusingPort>();
                        return "rfc2217://127.0.0.1:" + std::to_string(s.refusing->port());
                      },
                      "connection refused"},
        OpenFaultCase{"UnknownHost",
                      [](FaultScene&) { return std::string("rfc2217://no-such-host.invalid:3333"); },
                      "unknown host"},
        // Connected, but nobody answers the options: a short wait, not a hang.
        OpenFaultCase{"SilentServer", [](FaultScene& s) { return Scripted(s, ""); }, "no answer"},
        OpenFaultCase{"BinaryRefused",
                      [](FaultScene& s) {
                        return Scripted(s, Iac({kDont, 0, kDo, 44}));
                      },
                      "refuses binary transmission"},
        OpenFaultCase{"ComPortRefused",
                      [](FaultScene& s) {
                        return Scripted(s, Iac({kDo, 0, kWont, 44, kDont, 44}));
                      },
                      "refuses the COM port option"},
        // A server answers a setting it cannot make with the one in force.
        OpenFaultCase{"SpeedRefused",
                      [](FaultScene& s) {
                        return Scripted(s, Iac({kDo, 0, kDo, 44}) + Answer(101, {0, 0, 0x25, 0x80}) +
                                               Answer(102, {8}) + Answer(103, {1}) + Answer(104, {1}));
                      },
                      "does not take 19200 baud, 8 data bits, no parity, 1 stop bit (it answered 9600 baud)",
                      "set up"},
        // Servers that never have their say: the greeting is heard for a
        // while, the options then go out and wait for their answer, and
        // whatever the server piles up is refused.
        OpenFaultCase{"GreetingNeverEnds", [](FaultScene& s) { return Flooding(s, "", "x", 20, true); },
                      "no answer to the Telnet options"},
        OpenFaultCase{"NopFlood", [](FaultScene& s) { return Flooding(s, "", {static_cast<char>(kIac), static_cast<char>(kNop)}, 0, true); },
                      "no answer to the Telnet options"},
        OpenFaultCase{"OptionFloodUnread", [](FaultScene& s) { return Flooding(s, "", Iac({kDo, 99}), 0, false); },
                      "floods the connection with Telnet option requests"},
        OpenFaultCase{"OptionFloodRead", [](FaultScene& s) { return Flooding(s, "", Iac({kDo, 99}), 0, true); },
                      "floods the connection with Telnet option requests"},
        OpenFaultCase{"SubnegotiationNeverEnds",
                      [](FaultScene& s) {
                        return Flooding(s, Iac({kDo, 0, kDo, 44}) + std::string{static_cast<char>(kIac),
                                                                                 static_cast<char>(kSb), 44, 101},
                                        "\x01", 0, true);
                      },
                      "subnegotiation longer than 1024 bytes"},
        OpenFaultCase{"SettingsUnanswered",
                      [](FaultScene& s) {
                        return Scripted(s, Iac({kDo, 0, kDo, 44}) + Answer(101, {0, 0, 0x4B, 0}));
                      },
                      "no answer to the line settings", "set up"}),
    testing_support::RowName());

// A path to the server that pauses, throttles, stalls or never reads: a
// proxy in front of ser2net, which drops what it holds when its client
// leaves. A moving server is waited for and the device gets every byte; a
// stalled one ends with status 3, never "done".
struct PathFaultCase {
  const char* name;
  Protocol protocol;
  FaultyProxy::Fault fault;
  int status;
  // Raw TCP proves only that the proxy's system has every byte: what it
  // holds beyond that at its own pace may be dropped.
  bool all_at_device = true;
  // The row shows through the bytes the proxy's system acknowledged, which
  // Windows does not tell: there raw TCP proves only that the connection
  // took the load.
  bool needs_acknowledgments = false;
  friend void PrintTo(const PathFaultCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkPathFaultTest : public ::testing::TestWithParam<PathFaultCase> {};

TEST_P(NetworkPathFaultTest, DoneOnlyWithEveryByteAtTheDevice) {
  const PathFaultCase& c = GetParam();
#ifdef HEXPOUR_EXE
  if (c.needs_acknowledgments) GTEST_SKIP() << "the system tells no acknowledged bytes";
#endif
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), c.protocol);
  FaultyProxy proxy(server.port(), c.fault);
  const std::string input = MakeLoad(200);
  const std::string wire = WireOfInput(input, 1, false);
  const std::string url =
      std::string(c.protocol == Protocol::kTelnet ? "rfc2217://" : "socket://") + "127.0.0.1:" +
      std::to_string(proxy.port());

  LoaderProcess loader(LoaderCommand({"-s", "--device=" + url}));
  ASSERT_TRUE(loader.WriteInput(input));
  loader.CloseInput();
  while (!loader.HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::size_t at_exit = port.ByteCount();
  ProcessResult result = loader.Wait();

  EXPECT_EQ(result.exit_status, c.status) << result.err << server.Log();
  if (c.status == 0) {
    EXPECT_TRUE(EndsWith(result.out, "\rdone")) << result.out;
    EXPECT_EQ(result.err, "");
    if (c.all_at_device) {
      EXPECT_EQ(at_exit, wire.size()) << "bytes at the device when the loader ended";
      EXPECT_TRUE(SameBytes(port.Received(), wire));
    }
  } else {
    EXPECT_EQ(result.out.find("done"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(url + ": "), std::string::npos) << result.err;
    EXPECT_LT(at_exit, wire.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkPathFaultTest,
    ::testing::Values(
        // 5 s of nothing in mid-load, then everything at once.
        PathFaultCase{"Pauses", Protocol::kTelnet, {3000, 0, 5000}, 0},
        PathFaultCase{"RawPauses", Protocol::kRaw, {3000, 0, 5000}, 0, true, true},
        // Moving, but at half the line's pace.
        PathFaultCase{"Throttles", Protocol::kTelnet, {2000, 900, -1}, 0},
        // Done once the proxy's system has it all, 8 KB at 900 B/s before
        // the device has it: 9,886 of 10,600 bytes were there once.
        PathFaultCase{"RawThrottles", Protocol::kRaw, {2000, 900, -1}, 0, false},
        // Takes nothing more after a while: the 30 s stall rule.
        PathFaultCase{"Stalls", Protocol::kTelnet, {3000, 0, -1}, 3},
        PathFaultCase{"RawStalls", Protocol::kRaw, {3000, 0, -1}, 3, true, true},
        // Accepts but never reads: the system's buffers take a few KB.
        PathFaultCase{"RawNeverReads", Protocol::kRaw, {0, 0, -1}, 3, true, true},
        // 15 s of nothing in mid-load (a tunnel that hangs for a while):
        // waited for, and "done" only once the device has it all.
        PathFaultCase{"StallsFifteenSeconds", Protocol::kTelnet, {3000, 0, 15000}, 0},
        PathFaultCase{"RawStallsFifteenSeconds", Protocol::kRaw, {3000, 0, 15000}, 0, true, true}),
    testing_support::RowName());

// A server that stops where it is mid-load (SIGSTOP): its system still
// takes bytes, but it reads and answers nothing. Status 3 after the stall
// time-out, with what it had read, never "done".
TEST(NetworkFreezeTest, FrozenServerIsStatusThreeWithWhatItRead) {
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), Protocol::kTelnet);
  const std::string wire = WireOfInput(MakeLoad(200), 1, true);
  char log[] = "/tmp/hexpour-freeze-log-XXXXXX";
  const int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  close(fd);
  LoaderProcess loader(LoaderCommand({"-s", "-r", "--log=" + std::string(log), "--device=" + server.Url()}));
  ASSERT_TRUE(loader.WriteInput(MakeLoad(200)));
  loader.CloseInput();
  ASSERT_GE(port.WaitForCount(2000, 30000), 2000u);
  server.Freeze();
  const auto frozen = std::chrono::steady_clock::now();
  ProcessResult result = loader.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - frozen, std::chrono::seconds(40));
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_NE(result.err.find(server.Url() + ": the server has shown nothing more read for 30 s: it had read "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("done"), std::string::npos) << result.out;
  EXPECT_LT(port.ByteCount(), wire.size());
  // The log counts what the server had read, as the message does, not what
  // the connection took.
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  unlink(log);
  const std::size_t said = result.err.find("it had read ");
  ASSERT_NE(said, std::string::npos);
  const std::string read = result.err.substr(said + 12, result.err.find(' ', said + 12) - said - 12);
  EXPECT_NE(line.find("\"bytes\":" + read + ","), std::string::npos) << line << "\n" << result.err;
}

#ifndef HEXPOUR_EXE
// A stop (Ctrl+C, SIGTERM, twice among several boards) ends a load that
// waits on a server that reads nothing more at once, not at the stall
// time-out, and the run's summary is written.
TEST(NetworkStopTest, StopEndsTheWaitForAFrozenServerAtOnce) {
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), Protocol::kTelnet);
  // The negotiation and a few bytes pass, then nothing: all of the small
  // load is given at once, and the loader waits for the server's answer.
  FaultyProxy proxy(server.port(), {100, 0, -1});
  FakePort local;
  RunningProcess loader(LoaderCommand(
      {"-s", "-r", "--device=rfc2217://127.0.0.1:" + std::to_string(proxy.port()), "--device=" + local.path()}));
  ASSERT_TRUE(loader.WriteInput(MakeLoad(40)));
  loader.CloseInput();
  ASSERT_GE(local.WaitForCount(WireOfInput(MakeLoad(40), 1, true).size(), 30000), 2000u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The first lets the loads that run finish; the second stops them.
  loader.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  loader.Signal(SIGTERM);
  const auto stopped = std::chrono::steady_clock::now();
  ProcessResult result = loader.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  EXPECT_NE(result.exit_status, 0);
  // The local board had its load long before; the server's is stopped.
  EXPECT_NE(result.out.find("summary: 2 boards: 1 done, 0 failed, 1 stopped\n"), std::string::npos) << result.out;
}

// One hostile server among local boards fails only its own board: the
// local boards get the whole load, and the summary and the log are written.
// A server that never answers the Telnet options: a stop ends the wait for
// them at once, not at their 5 s time-out.
TEST(NetworkStopTest, StopEndsTheWaitForTheOptionsAtOnce) {
  FloodingServer server("", "x", 20, true);
  RunningProcess loader(LoaderCommand({"-s", "--device=" + server.Url()}));
  ASSERT_TRUE(loader.WriteInput(MakeLoad(4)));
  loader.CloseInput();
  // The greeting is heard for a second; then the options wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  loader.Signal(SIGTERM);
  const auto stopped = std::chrono::steady_clock::now();
  ProcessResult result = loader.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  EXPECT_EQ(result.exit_status, 128 + SIGTERM) << result.err;
  EXPECT_EQ(result.err.find("no answer"), std::string::npos) << result.err;
}

TEST(NetworkRackTest, AHostileServerFailsOnlyItsOwnBoard) {
  FakePort first, second;
  FloodingServer hostile(Iac({kDo, 0, kDo, 44}) + std::string{static_cast<char>(kIac), static_cast<char>(kSb), 44, 101},
                         "\x01", 0, true);
  char log[] = "/tmp/hexpour-rack-log-XXXXXX";
  const int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string input = MakeLoad(40);
  ProcessResult result = RunLoader({"-s", "-r", "--log=" + std::string(log), "--device=" + first.path(),
                                    "--device=" + hostile.Url(), "--device=" + second.path()},
                                   input);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  unlink(log);
  EXPECT_NE(result.exit_status, 0);
  EXPECT_NE(result.out.find("summary: 3 boards: 2 done, 1 failed\n"), std::string::npos) << result.out;
  const std::string wire = WireOfInput(input, 1, true);
  EXPECT_TRUE(SameBytes(first.Received(300), wire));
  EXPECT_TRUE(SameBytes(second.Received(300), wire));
  ASSERT_EQ(lines.size(), 3u);
  std::size_t failed = 0;
  for (const std::string& line : lines)
    if (line.find(hostile.Url()) != std::string::npos) {
      ++failed;
      EXPECT_NE(line.find("subnegotiation longer than 1024 bytes"), std::string::npos) << line;
    }
  EXPECT_EQ(failed, 1u);
}
#endif

// Progress follows the board, not the loader's system: through a 15 s stall
// on the way, each progress event counts no more than the device had a
// moment later (the open's time), plus what the server may hold unsent.
class NetworkProgressTest : public ::testing::TestWithParam<Protocol> {};

TEST_P(NetworkProgressTest, ProgressFollowsTheDeviceThroughAStall) {
#ifdef HEXPOUR_EXE
  // Raw TCP shows the server's progress only through the bytes its system
  // acknowledged, which Windows under Wine does not tell.
  if (GetParam() == Protocol::kRaw) GTEST_SKIP() << "the system tells no acknowledged bytes";
#endif
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), GetParam());
  FaultyProxy proxy(server.port(), {3000, 0, 15000});
  const std::string url = std::string(GetParam() == Protocol::kTelnet ? "rfc2217://" : "socket://") +
                          "127.0.0.1:" + std::to_string(proxy.port());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  LoaderProcess loader(LoaderCommand({"-s", "--events=json", "--device=" + url}));
  ASSERT_TRUE(loader.WriteInput(MakeLoad(200)));
  loader.CloseInput();
  std::vector<std::pair<double, std::size_t>> at_device;  // seconds since the start, bytes
  while (!loader.HasExited()) {
    at_device.emplace_back(std::chrono::duration<double>(Clock::now() - began).count(), port.ByteCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ProcessResult result = loader.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  auto device_by = [&](double seconds) {
    std::size_t bytes = 0;
    for (const auto& [t, b] : at_device)
      if (t <= seconds) bytes = b;
    return bytes;
  };
  auto number = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::stod(line.substr(at + key.size() + 3));
  };
  std::size_t events = 0;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"event\":\"progress\"") == std::string::npos) continue;
    ++events;
    const double seconds = number(line, "seconds");
    const double bytes = number(line, "bytes");
    // The events count from the open, which comes a moment after the start.
    EXPECT_LE(bytes, device_by(seconds + 1.5) + 1024.0) << line;
  }
  EXPECT_GT(events, 10u);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkProgressTest, ::testing::Values(Protocol::kTelnet, Protocol::kRaw),
                         [](const auto& info) { return info.param == Protocol::kTelnet ? "Telnet" : "Raw"; });

// One server under two names would be two connections, the second refused
// as in use mid-run: it is one port, refused like a port named twice.
TEST(NetworkNamesTest, OneServerUnderTwoNamesIsOnePort) {
  FakePort port;
  SerialServer server(port.path(), Protocol::kTelnet);
  const std::string by_name = "rfc2217://localhost:" + std::to_string(server.port());
  ProcessResult result = RunLoader({"-s", "--device=" + server.Url(), "--device=" + by_name}, kHex);
  EXPECT_NE(result.exit_status, 0);
  EXPECT_NE(result.err.find(server.Url() + " and " + by_name + " are one device"), std::string::npos) << result.err;
  EXPECT_EQ(port.Received(), "");
}

class NetworkBreakTest : public ::testing::TestWithParam<Protocol> {};

TEST_P(NetworkBreakTest, ServerKilledMidLoadIsStatusThreeNeverDone) {
  FakePort port;
  port.PaceAt(1920);
  SerialServer server(port.path(), GetParam());
  LoaderProcess loader(LoaderCommand({"-s", "-r", "--device=" + server.Url()}));
  ASSERT_TRUE(loader.WriteInput(MakeLoad(200)));
  loader.CloseInput();
  ASSERT_GE(port.WaitForCount(500, 30000), 500u);
  server.Kill();
  ProcessResult result = loader.Wait();
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_NE(result.err.find("hexpour: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(server.Url() + ": "), std::string::npos) << result.err;
  // The reason and how far the server had read, not a word without either.
  EXPECT_EQ(result.err.find("the connection has failed"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" bytes sent"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("done"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkBreakTest, ::testing::Values(Protocol::kTelnet, Protocol::kRaw),
                         [](const auto& info) { return info.param == Protocol::kTelnet ? "Telnet" : "Raw"; });

}  // namespace
