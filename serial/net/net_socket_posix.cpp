// POSIX sockets.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>

#include "net_lookup.h"
#include "net_socket.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // SO_NOSIGPIPE below does the same where this is missing
#endif

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(int err) {
  switch (err) {
    case ECONNREFUSED: return socket_reason::kRefused;
    case ETIMEDOUT: return socket_reason::kNoAnswer;
    case ECONNRESET:
    case EPIPE: return socket_reason::kReset;
    case EHOSTUNREACH:
    case ENETUNREACH: return socket_reason::kUnreachable;
    default: return std::strerror(err);
  }
}

std::string LookupReason(int rc, int error) {
  switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return socket_reason::kUnknownHost;
    case EAI_SYSTEM: return std::strerror(error);
    default: return gai_strerror(rc);
  }
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One address tried until the deadline; the descriptor, or -1 and `err`.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, int* err) {
  int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    *err = errno;
    close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int ready;
  while ((ready = poll(&p, 1, RemainingMs(deadline))) < 0 && errno == EINTR) {
  }
  int so_error = ETIMEDOUT;
  socklen_t len = sizeof so_error;
  if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error == 0) return fd;
  *err = so_error;
  close(fd);
  return -1;
}

}  // namespace

std::vector<std::string> Socket::Addresses(const std::string& host, int timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::vector<std::string> addresses;
  auto lookup = ResolveWithin(host, std::string("1"), hints, std::chrono::milliseconds(timeout_ms), getaddrinfo,
                              freeaddrinfo);
  if (!lookup || lookup->rc != 0) return addresses;
  for (addrinfo* a = lookup->list; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0)
      addresses.push_back(text);
  }
  freeaddrinfo(lookup->list);
  return addresses;
}

Socket Socket::Connect(const std::string& host, const std::string& port, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  auto lookup =
      ResolveWithin(host, port, hints, std::chrono::milliseconds(timeout_ms), getaddrinfo, freeaddrinfo);
  if (!lookup) throw SocketError(socket_reason::kLookupSlow);
  if (lookup->rc != 0) throw SocketError(LookupReason(lookup->rc, lookup->error));

  int err = ETIMEDOUT;
  int fd = -1;
  for (addrinfo* a = lookup->list; a && fd < 0 && Clock::now() < deadline; a = a->ai_next)
    fd = ConnectTo(*a, deadline, &err);
  freeaddrinfo(lookup->list);
  if (fd < 0) throw SocketError(Reason(err));
  // A modest send buffer: the data waits here rather than in the network, so
  // a write that makes no progress for long means the server takes nothing.
  int buffer = 32 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#if defined(__linux__) && defined(TCP_KEEPIDLE)
  // A probe after each idle second: the server's system answers it with the
  // window it has now, which tells the bytes it has read since (and a server
  // that vanished shows). Its answers keep the connection; nothing of the
  // data is sent again.
  int idle = 1, count = 30;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
  return Socket(fd);
}

std::size_t Socket::SendSome(const void* data, std::size_t count) {
  for (;;) {
    ssize_t n = send(static_cast<int>(handle_), data, count, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw SocketError(Reason(errno));
  }
}

std::size_t Socket::ReceiveSome(void* buffer, std::size_t size, bool* closed) {
  *closed = false;
  for (;;) {
    ssize_t n = recv(static_cast<int>(handle_), buffer, size, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      *closed = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw SocketError(Reason(errno));
  }
}

Socket::Readiness Socket::Wait(bool for_sending, int timeout_ms) {
  pollfd p{static_cast<int>(handle_), static_cast<short>(POLLIN | (for_sending ? POLLOUT : 0)), 0};
  Readiness ready;
  if (poll(&p, 1, timeout_ms) <= 0) return ready;  // EINTR too: the caller waits again
  // A hang-up or an error shows when the socket is read.
  ready.readable = p.revents & (POLLIN | POLLHUP | POLLERR);
  ready.writable = p.revents & POLLOUT;
  return ready;
}

std::optional<std::size_t> Socket::Unacknowledged() const {
#ifdef SIOCOUTQ
  int queued = 0;
  if (handle_ != -1 && ioctl(static_cast<int>(handle_), SIOCOUTQ, &queued) == 0 && queued >= 0)
    return static_cast<std::size_t>(queued);
#endif
  return std::nullopt;
}

std::optional<std::uint32_t> Socket::PeerWindow() const {
#if defined(__linux__) && defined(TCP_INFO)
  // tcpi_snd_wnd, which the C library's struct lacks: at a fixed place in
  // the kernel's record (Linux 5.4 on; an older kernel gives a shorter one).
  constexpr std::size_t kPeerWindowAt = 228;
  unsigned char record[256] = {};
  socklen_t length = sizeof record;
  if (handle_ != -1 && getsockopt(static_cast<int>(handle_), IPPROTO_TCP, TCP_INFO, record, &length) == 0 &&
      length >= kPeerWindowAt + 4) {
    std::uint32_t window;
    std::memcpy(&window, record + kPeerWindowAt, sizeof window);
    return window;
  }
#endif
  return std::nullopt;
}

void Socket::Abort() {
  if (handle_ == -1) return;
  linger hard{1, 0};
  setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  Close();
}

void Socket::ShutdownSending() {
  if (handle_ != -1) shutdown(static_cast<int>(handle_), SHUT_WR);
}

void Socket::Close() {
  if (handle_ != -1) close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace serial
