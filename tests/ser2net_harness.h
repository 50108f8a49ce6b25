// A real serial port server (ser2net) on the loopback interface, in front of
// a pseudo-terminal, started with a private configuration on a free port.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

// A TCP port on 127.0.0.1 that nothing listens on (at the moment of asking).
int FreeTcpPort();

// A TCP port on 127.0.0.1 held bound but not listening: a connection to it is
// refused, and no other test's server can take it while this lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class SerialServer {
 public:
  enum class Protocol { kTelnet, kRaw };
  // Serves `device`; returns once the server listens.
  SerialServer(const std::string& device, Protocol protocol);
  ~SerialServer();
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  int port() const { return port_; }
  // rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT.
  std::string Url() const;
  // The server dies at once, its connections with it.
  void Kill();
  // The server stops where it is (SIGSTOP): it reads, writes and answers
  // nothing more, while its system still takes what its buffers hold.
  void Freeze();
  // What the server printed.
  std::string Log() const;

 private:
  Protocol protocol_;
  int port_ = 0;
  int pid_ = -1;
  std::string dir_;
};

// A client connection to the server, held open without a word, so that the
// server's one connection is taken.
class IdleClient {
 public:
  explicit IdleClient(int port);
  ~IdleClient();

 private:
  int fd_ = -1;
};

// A stand-in server for what ser2net never does: it accepts one client,
// answers its first bytes with `script` and reads whatever else comes until
// the client leaves. An empty script is a server that never says anything.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string script);
  ~ScriptedServer();
  int port() const { return port_; }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A server that never has its say and never goes quiet: it accepts one
// client, sends `begin` once and then `unit` again and again, every
// `every_ms` (0: as fast as the connection takes it), reading what comes
// only when `reads`, until the client leaves.
class FloodingServer {
 public:
  FloodingServer(std::string begin, std::string unit, int every_ms, bool reads);
  ~FloodingServer();
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stand-in RFC 2217 server that reads the data at `rate` bytes a second
// and answers each setting twice, as ser2net does when another client's
// change repeats it to every connection: one answer more than was asked
// for stays queued. It answers a speed request of 0 (the drain's) when it
// reads it, and counts the data bytes it has read.
//
// With `suspends`, once the line is set it suspends the data and asks for
// an option (IAC DO 24) in the same breath, and resumes only once the
// client has refused it: replies must go out while the data waits.
class SlowComPortServer {
 public:
  explicit SlowComPortServer(double rate, bool suspends = false);
  bool ResumedAfterTheReply() const { return resumed_; }
  std::size_t DataWhileSuspended() const { return data_while_suspended_; }
  ~SlowComPortServer();
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::size_t DataRead() const { return data_read_; }

 private:
  void Serve(double rate, bool suspends);
  std::atomic<bool> resumed_{false};
  std::atomic<std::size_t> data_while_suspended_{0};
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> data_read_{0};
  std::thread thread_;
};

// A loopback proxy in front of a server: it accepts one client, connects to
// 127.0.0.1:`target` and passes the bytes both ways, those from the client
// as `fault` says. Its socket to the client takes little ahead of what it
// passes on, so the client's system sees the proxy's pace. When the client
// leaves, it passes on what it holds, then leaves too.
class FaultyProxy {
 public:
  struct Fault {
    std::size_t after = 0;  // bytes passed on as they come before the fault
    double rate = 0;        // then: bytes a second it passes on, 0 for none
    int pause_ms = -1;      // with rate 0: how long it passes none, -1 for ever
  };
  FaultyProxy(int target, Fault fault);
  ~FaultyProxy();
  FaultyProxy(const FaultyProxy&) = delete;
  FaultyProxy& operator=(const FaultyProxy&) = delete;
  int port() const { return port_; }

 private:
  void Serve(int target, Fault fault);
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
