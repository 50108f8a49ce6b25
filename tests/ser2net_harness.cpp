#include "ser2net_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

// Port 0 lets the kernel choose a free one, which PortOf then reads back. The socket does not
// listen yet, and the caller owns it. SOCK_CLOEXEC keeps it out of a spawned ser2net, which would
// otherwise hold the port.
int BoundSocket(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a local TCP port");
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t len = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  return ntohs(address.sin_port);
}

// Whether a socket listens on 127.0.0.1:port, read from the kernel's table
// rather than by connecting, which the server would count as a client.
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket. Connections accepted on the same local port show other
    // states and do not count.
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// The first client of the listening `fd`, or -1 once `stop` is set.
int AcceptOne(int fd, const std::atomic<bool>& stop) {
  pollfd p{fd, POLLIN, 0};
  // A timeout or an error both lead to another look at `stop`, so the wait ends within about 20 ms
  // of its being set.
  while (!stop && poll(&p, 1, 20) <= 0) {
  }
  return stop ? -1 : accept(fd, nullptr, nullptr);
}

}  // namespace

// The port is not reserved after the return, so the caller should bind it soon. It never listened,
// so no old connection lingers on it.
int FreeTcpPort() {
  int fd = BoundSocket(0);
  int port = PortOf(fd);
  close(fd);
  return port;
}

// Bound but never listening, so connections are refused while no other program can take the port.
// port_ is computed from fd_, so fd_ must be declared before it in the class.
RefusingPort::RefusingPort() : fd_(BoundSocket(0)), port_(PortOf(fd_)) {}

RefusingPort::~RefusingPort() {
  close(fd_);
}

SerialServer::SerialServer(const std::string& device, Protocol protocol) : protocol_(protocol) {
  char dir_template[] = "/tmp/ser2net-test-XXXXXX";
  if (!mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
  dir_ = dir_template;
  port_ = FreeTcpPort();
  const std::string accepter = protocol == Protocol::kTelnet ? "telnet(rfc2217),tcp" : "tcp";
  std::ofstream(dir_ + "/ser2net.yaml") << "%YAML 1.1\n---\n"
                                        << "connection: &board\n"
                                        << "  accepter: " << accepter << ",127.0.0.1," << port_ << "\n"
                                        << "  connector: serialdev," << device << ",9600n81,local\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so descriptor 1 is already the log. Sharing one open
  // file, the two streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string config = dir_ + "/ser2net.yaml";
  std::vector<std::string> args = {"ser2net", "-n", "-d", "-c", config};
  // Holds pointers into the strings of `args`, which must stay unchanged until the spawn; the list
  // ends with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "ser2net", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start ser2net (is it installed?)");
  pid_ = pid;
  // Waits at most 500 × 10 ms, about 5 seconds. Looking in the kernel's table leaves the server
  // without a client, so the test's own connection is its first.
  for (int i = 0; i < 500 && !Listening(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!Listening(port_)) throw std::runtime_error("ser2net does not listen: " + Log());
}

// The server goes first, so that it writes no more to the log; rmdir then needs the folder to be
// empty.
SerialServer::~SerialServer() {
  Kill();
  std::remove((dir_ + "/ser2net.yaml").c_str());
  std::remove((dir_ + "/log").c_str());
  rmdir(dir_.c_str());
}

std::string SerialServer::Url() const {
  return (protocol_ == Protocol::kTelnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") +
         std::to_string(port_);
}

// Collects the process before clearing pid_, so no zombie remains. A later Kill or Freeze then
// does nothing, which lets the destructor run after a test has already killed the server.
void SerialServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  kill(pid_, SIGCONT);  // a frozen one too
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// A stopped server answers nothing, yet the kernel keeps its connections open and takes bytes
// until the buffers are full. The client sees silence, not a disconnect.
void SerialServer::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

std::string SerialServer::Log() const {
  std::ifstream in(dir_ + "/log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Connects and then sends nothing, holding the connection until destruction.
IdleClient::IdleClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to the server");
  // The server has taken the connection once it greets it or opens the port.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

IdleClient::~IdleClient() {
  if (fd_ >= 0) close(fd_);
}

// Sends the script once, when the first bytes arrive, and afterwards reads and drops whatever
// comes. An empty script makes a server that never answers. Listening starts before the thread
// does, so a client can connect as soon as the constructor returns.
ScriptedServer::ScriptedServer(std::string script) {
  fd_ = BoundSocket(0);
  port_ = PortOf(fd_);
  if (listen(fd_, 4) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this, script] {
    const int client = AcceptOne(fd_, stop_);
    if (client < 0) return;
    char buf[4096];
    pollfd c{client, POLLIN, 0};
    bool answered = false;
    while (!stop_) {
      if (poll(&c, 1, 20) <= 0) continue;
      if (recv(client, buf, sizeof buf, 0) <= 0) break;
      if (!answered && !script.empty()) send(client, script.data(), script.size(), MSG_NOSIGNAL);
      answered = true;
    }
    close(client);
  });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

// Sends `begin` on connection without waiting for a request, then repeats `unit`: one per
// `every_ms` if that is positive, otherwise in bursts as fast as the socket takes them.
FloodingServer::FloodingServer(std::string begin, std::string unit, int every_ms, bool reads) {
  fd_ = BoundSocket(0);
  port_ = PortOf(fd_);
  if (listen(fd_, 4) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this, begin, unit, every_ms, reads] {
    const int client = AcceptOne(fd_, stop_);
    if (client < 0) return;
    // A blocking send to a client that has stopped reading would hang the thread and, with it, the
    // join in the destructor.
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    send(client, begin.data(), begin.size(), MSG_NOSIGNAL);
    // Filled with whole units to at least 4096 bytes: a 3-byte unit is repeated 1366 times, giving
    // 4098. `unit` must not be empty, or the loop would not end.
    std::string burst;
    while (burst.size() < 4096) burst += unit;
    char buf[4096];
    while (!stop_) {
      // Without `reads` the client's bytes stay in the kernel's buffers until its own sends stall.
      pollfd c{client, static_cast<short>((reads ? POLLIN : 0) | POLLOUT), 0};
      if (poll(&c, 1, 20) < 0) break;
      if (c.revents & (POLLHUP | POLLERR)) break;
      if ((c.revents & POLLIN) && recv(client, buf, sizeof buf, 0) == 0) break;
      if (c.revents & POLLOUT) {
        if (every_ms > 0) {
          // EAGAIN means the client is behind, not gone, so the loop goes on.
          if (send(client, unit.data(), unit.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
        } else if (send(client, burst.data(), burst.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
          break;
        }
      }
    }
    close(client);
  });
}

FloodingServer::~FloodingServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

SlowComPortServer::SlowComPortServer(double rate, bool suspends) {
  fd_ = BoundSocket(0);
  port_ = PortOf(fd_);
  if (listen(fd_, 4) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this, rate, suspends] { Serve(rate, suspends); });
}

SlowComPortServer::~SlowComPortServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

// Plays the server side of the telnet COM port option (44), reading at about `rate` bytes per
// second and counting the data bytes. With `suspends` it asks the client once to hold its data,
// and counts what arrives before the resume.
void SlowComPortServer::Serve(double rate, bool suspends) {
  const int client = AcceptOne(fd_, stop_);
  if (client < 0) return;
  const unsigned char iac = 255, sb = 250, se = 240;
  // A server's reply code is the client's code plus 100: code 3 with value 1 is answered by the
  // bytes 255 250 44 103 1 255 240.
  auto answer = [&](unsigned char code, const std::string& value) {
    std::string a = {static_cast<char>(iac), static_cast<char>(sb), 44, static_cast<char>(code + 100)};
    a += value + std::string{static_cast<char>(iac), static_cast<char>(se)};
    send(client, a.data(), a.size(), MSG_NOSIGNAL);
  };
  const std::string greeting = {static_cast<char>(iac), static_cast<char>(253), 0, static_cast<char>(iac),
                                static_cast<char>(253), 44};
  send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
  // Kept across reads, since a telnet sequence may be split between two of them.
  enum { kData, kIac, kVerb, kSub, kSubIac } state = kData;
  std::string sub;
  unsigned char verb = 0;
  bool suspended = false;
  auto count_data = [&] {
    ++data_read_;
    if (suspended) ++data_while_suspended_;
  };
  const auto start = std::chrono::steady_clock::now();
  std::size_t read_total = 0;
  char buf[4096];
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The pace is the total due since the start, so sleeping too long in one round is made up in
    // the next. At 1000 bytes per second, 500 are due after half a second; with 480 read, 20 more
    // may be taken. Telnet commands count too.
    const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * rate;
    if (due <= static_cast<double>(read_total)) continue;
    const std::size_t allowed = std::min(sizeof buf, static_cast<std::size_t>(due) - read_total);
    pollfd c{client, POLLIN, 0};
    if (poll(&c, 1, 0) <= 0) {
      read_total = static_cast<std::size_t>(due);  // idle time is lost
      continue;
    }
    const ssize_t n = recv(client, buf, allowed, 0);
    if (n <= 0) break;
    read_total += static_cast<std::size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(buf[i]);
      switch (state) {
        case kData:
          if (b == iac) state = kIac;
          else count_data();
          break;
        case kIac:
          // A doubled 255 stands for one data byte of that value.
          if (b == iac) {
            count_data();
            state = kData;
          } else if (b == sb) {
            sub.clear();
            state = kSub;
          } else {
            verb = b;
            // The verbs from 251 up (WILL, WONT, DO, DONT) carry an option byte, read in the next
            // state. Other commands end here.
            state = b >= 251 ? kVerb : kData;
          }
          break;
        case kVerb:
          state = kData;
          // The client's WONT 24 refuses the DO 24 sent right after the suspend request. As it
          // answers in order, this shows it has passed the suspend, so the hold can be lifted.
          if (suspended && verb == 252 && b == 24) {
            const std::string resume = {static_cast<char>(iac), static_cast<char>(sb), 44, 109,
                                        static_cast<char>(iac), static_cast<char>(se)};
            suspended = false;
            resumed_ = true;
            send(client, resume.data(), resume.size(), MSG_NOSIGNAL);
          }
          break;
        case kSub: if (b == iac) state = kSubIac; else sub += static_cast<char>(b); break;
        case kSubIac:
          if (b == se) {
            state = kData;
            if (sub.size() >= 2 && sub[0] == 44 && sub[1] >= 1 && sub[1] <= 4) {
              const unsigned char code = static_cast<unsigned char>(sub[1]);
              const std::string value = sub.substr(2);
              // A zero speed asks for the current one instead of setting it. The reply is
              // big-endian: 0x4B00 is 19200.
              if (code == 1 && value == std::string(4, '\0')) {
                answer(1, std::string("\0\0\x4B\0", 4));
              } else {
                // Suspended before the last setting is answered, so that no
                // data can be on its way already.
                if (code == 4 && suspends && !resumed_) {
                  const std::string ask = {static_cast<char>(iac), static_cast<char>(sb), 44,  108,
                                           static_cast<char>(iac), static_cast<char>(se),
                                           static_cast<char>(iac), static_cast<char>(253), 24};
                  suspended = true;
                  send(client, ask.data(), ask.size(), MSG_NOSIGNAL);
                }
                answer(code, value);
                answer(code, value);
              }
            }
          } else {
            // Covers the doubled 255 within a subnegotiation, which adds a single byte to the
            // value.
            sub += static_cast<char>(b);
            state = kSub;
          }
          break;
      }
    }
  }
  close(client);
}

FaultyProxy::FaultyProxy(int target, Fault fault) {
  fd_ = BoundSocket(0);
  port_ = PortOf(fd_);
  // Set before listen, so that the accepted socket has it from the start:
  // the client's system then sees the proxy's pace within a few KB.
  const int small = 4096;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (listen(fd_, 4) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this, target, fault] { Serve(target, fault); });
}

FaultyProxy::~FaultyProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

// Relays one client to `target`. The fault touches the client's bytes alone and begins once
// `after` of them have passed; the server's answers keep flowing at full speed.
void FaultyProxy::Serve(int target, Fault fault) {
  const int client = AcceptOne(fd_, stop_);
  if (client < 0) return;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(target));
  if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    close(server);
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::size_t passed = 0;
  std::optional<Clock::time_point> fault_from;
  double budget = 0;  // bytes the fault lets through by now
  bool client_done = false;
  char buf[4096];
  while (!stop_) {
    pollfd fds[2] = {{client, static_cast<short>(client_done ? 0 : POLLIN), 0}, {server, POLLIN, 0}};
    // What may be read from the client now.
    std::size_t allowed = sizeof buf;
    if (passed >= fault.after) {
      const Clock::time_point now = Clock::now();
      // The fault's clock starts when the threshold is reached, not on connection, so a slow start
      // does not use up the pause.
      if (!fault_from) fault_from = now;
      const double since = std::chrono::duration<double>(now - *fault_from).count();
      if (fault.rate > 0) {
        budget = since * fault.rate;
        // With after 1000, rate 500 and 1200 bytes passed, one second into the fault allows 1000 +
        // 500 - 1200 = 300. The lower bound of 0 keeps a negative result out of the unsigned cast.
        allowed = static_cast<std::size_t>(std::max(0.0, std::min<double>(sizeof buf, fault.after + budget - passed)));
      } else if (fault.pause_ms < 0 || since * 1000 < fault.pause_ms) {
        // A negative pause never ends; 2000 holds the client for two seconds, after which full
        // buffers pass again. A positive rate takes precedence over either.
        allowed = 0;
      }
    } else {
      // Cuts the read so that the fault begins on the exact byte: with after 5000 and 4096 passed,
      // 904 are allowed.
      allowed = std::min(allowed, fault.after - passed);
    }
    // Waiting bytes would otherwise wake poll at once and make the loop spin. Left unread, they
    // fill the buffers and slow the client down; the 10 ms timeout brings the loop back to work
    // out the allowance again.
    if (allowed == 0) fds[0].events = 0;
    if (poll(fds, 2, 10) < 0) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = recv(server, buf, sizeof buf, 0);
      if (n <= 0) break;
      send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = recv(client, buf, allowed, 0);
      if (n <= 0) {
        client_done = true;
        break;
      }
      // send may take part of the buffer, so the rest is offered again to keep the stream whole.
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t k = send(server, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (k <= 0) break;
        sent += k;
      }
      passed += static_cast<std::size_t>(n);
    }
  }
  close(client);
  close(server);
}

}  // namespace testing_support
