// A TCP connection with non-blocking calls and waits bounded in time: the
// little that differs between POSIX sockets and Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace serial {

// The reason, in words, that a connection could not be made or broke.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words for the failures that both platforms report alike.
namespace socket_reason {
inline constexpr char kUnknownHost[] = "unknown host";
inline constexpr char kLookupSlow[] = "the host name could not be looked up in time";
inline constexpr char kRefused[] = "connection refused";
inline constexpr char kNoAnswer[] = "no answer from the server";
inline constexpr char kReset[] = "the connection was reset by the server";
inline constexpr char kUnreachable[] = "the server cannot be reached";
}  // namespace socket_reason

class Socket {
 public:
  // Resolves `host` (a name, an IPv4 address or an IPv6 address without
  // brackets) and connects to the first of its addresses that answers, all
  // within `timeout_ms`.
  static Socket Connect(const std::string& host, const std::string& port, int timeout_ms);
  // The numeric addresses `host` stands for (as Connect would look it up),
  // within `timeout_ms`; none when it cannot be looked up in time.
  static std::vector<std::string> Addresses(const std::string& host, int timeout_ms);

  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Sends what the connection takes now, possibly nothing; returns the count.
  std::size_t SendSome(const void* data, std::size_t count);

  // Reads what has arrived, possibly nothing; `closed` is set when the
  // server has ended the connection.
  std::size_t ReceiveSome(void* buffer, std::size_t size, bool* closed);

  // Waits until data (or the end) has arrived, or until the connection takes
  // more when `for_sending`, or `timeout_ms` passed.
  struct Readiness {
    bool readable = false;
    bool writable = false;
  };
  Readiness Wait(bool for_sending, int timeout_ms);

  // The bytes sent that the server's system has not acknowledged yet, where
  // the system tells (Linux: SIOCOUTQ); nothing where it does not.
  std::optional<std::size_t> Unacknowledged() const;
  // The receive window the server's system last advertised, where the
  // system tells (Linux: TCP_INFO); nothing where it does not. It shrinks
  // only once the server's receive buffer is mostly full of bytes it has not
  // read.
  std::optional<std::uint32_t> PeerWindow() const;

  // No more data from this side; the server reads the end after the data.
  void ShutdownSending();
  void Close();
  // Ends the connection with a reset: what this side still holds unsent is
  // thrown away, and the server is told at once.
  void Abort();

 private:
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // descriptor or SOCKET; -1 when closed
};

}  // namespace serial
