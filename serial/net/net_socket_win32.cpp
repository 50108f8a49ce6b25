// Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "net_lookup.h"
#include "net_socket.h"
#include "win32_error.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(int err) {
  switch (err) {
    case WSAECONNREFUSED: return socket_reason::kRefused;
    case WSAETIMEDOUT: return socket_reason::kNoAnswer;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN: return socket_reason::kReset;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return socket_reason::kUnreachable;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA: return socket_reason::kUnknownHost;
    default: return DescribeWindowsError(static_cast<DWORD>(err));
  }
}

// Winsock is started once for the process and left running until it ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw SocketError(Reason(started));
}

timeval Timeval(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Waits for network events through an event object rather than a timed
// select(): Wine 8's server can complete a timed poll twice when it is
// answered just as its time-out fires, and then aborts (server/sock.c,
// complete_async_poll). A select() with no time-out is answered at once and
// is safe. While it lives the socket signals the object; at its end the
// socket is left without one (still non-blocking).
class EventWait {
 public:
  EventWait(SOCKET s, long events) : socket_(s), event_(WSACreateEvent()) {
    ok_ = event_ != WSA_INVALID_EVENT && WSAEventSelect(s, event_, events) == 0;
    if (!ok_) error_ = WSAGetLastError();
  }
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;
  ~EventWait() {
    if (event_ == WSA_INVALID_EVENT) return;
    WSAEventSelect(socket_, nullptr, 0);
    WSACloseEvent(event_);
  }

  // The events recorded within `timeout_ms` (none when it passed); false
  // with `error()` set when the wait itself failed.
  bool Wait(DWORD timeout_ms, WSANETWORKEVENTS* happened) {
    *happened = WSANETWORKEVENTS{};
    if (!ok_) return false;
    DWORD rc = WSAWaitForMultipleEvents(1, &event_, FALSE, timeout_ms, FALSE);
    if (rc == WSA_WAIT_TIMEOUT) return true;
    if (rc == WSA_WAIT_EVENT_0 && WSAEnumNetworkEvents(socket_, event_, happened) == 0) return true;
    error_ = WSAGetLastError();
    return false;
  }
  int error() const { return error_; }

 private:
  SOCKET socket_;
  WSAEVENT event_;
  bool ok_ = false;
  int error_ = 0;
};

// What select() with no time-out says of `s` now.
Socket::Readiness ReadyNow(SOCKET s, bool for_sending) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &readable);
  FD_SET(s, &failed);
  if (for_sending) FD_SET(s, &writable);
  timeval tv = Timeval(0);
  Socket::Readiness ready;
  if (select(0, &readable, for_sending ? &writable : nullptr, &failed, &tv) <= 0) return ready;
  ready.readable = FD_ISSET(s, &readable) || FD_ISSET(s, &failed);
  ready.writable = for_sending && FD_ISSET(s, &writable);
  return ready;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

SOCKET ConnectTo(const addrinfo& address, Clock::time_point deadline, int* err) {
  SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    *err = WSAGetLastError();
    return INVALID_SOCKET;
  }
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  // Set before connect() so that the attempt's end (FD_CONNECT, with its
  // error) is recorded however soon it comes.
  EventWait connected(s, FD_CONNECT);
  WSANETWORKEVENTS happened;
  int so_error = WSAETIMEDOUT;
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return s;
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    so_error = WSAGetLastError();
  } else if (!connected.Wait(static_cast<DWORD>(RemainingMs(deadline)), &happened)) {
    so_error = connected.error();
  } else if (happened.lNetworkEvents & FD_CONNECT) {
    if (happened.iErrorCode[FD_CONNECT_BIT] == 0) return s;
    so_error = happened.iErrorCode[FD_CONNECT_BIT];
  }
  *err = so_error != 0 ? so_error : WSAETIMEDOUT;
  closesocket(s);
  return INVALID_SOCKET;
}

}  // namespace

std::vector<std::string> Socket::Addresses(const std::string& host, int timeout_ms) {
  try {
    StartWinsock();
  } catch (const SocketError&) {
    return {};
  }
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
  StartWinsock();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  auto lookup =
      ResolveWithin(host, port, hints, std::chrono::milliseconds(timeout_ms), getaddrinfo, freeaddrinfo);
  if (!lookup) throw SocketError(socket_reason::kLookupSlow);
  if (lookup->rc != 0) throw SocketError(Reason(lookup->rc));

  int err = WSAETIMEDOUT;
  SOCKET s = INVALID_SOCKET;
  for (addrinfo* a = lookup->list; a && s == INVALID_SOCKET && Clock::now() < deadline; a = a->ai_next)
    s = ConnectTo(*a, deadline, &err);
  freeaddrinfo(lookup->list);
  if (s == INVALID_SOCKET) throw SocketError(Reason(err));
  // A modest send buffer: the data waits here rather than in the network, so
  // a write that makes no progress for long means the server takes nothing.
  int buffer = 32 * 1024;
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return Socket(static_cast<std::intptr_t>(s));
}

std::size_t Socket::SendSome(const void* data, std::size_t count) {
  const int chunk = count > 0x10000000 ? 0x10000000 : static_cast<int>(count);
  int n = send(static_cast<SOCKET>(handle_), static_cast<const char*>(data), chunk, 0);
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  throw SocketError(Reason(WSAGetLastError()));
}

std::size_t Socket::ReceiveSome(void* buffer, std::size_t size, bool* closed) {
  *closed = false;
  const int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
  int n = recv(static_cast<SOCKET>(handle_), static_cast<char*>(buffer), chunk, 0);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) {
    *closed = true;
    return 0;
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  throw SocketError(Reason(WSAGetLastError()));
}

Socket::Readiness Socket::Wait(bool for_sending, int timeout_ms) {
  const SOCKET s = static_cast<SOCKET>(handle_);
  // Asked before and after the wait, so that readiness is what select()
  // says whatever events were recorded (FD_WRITE is only recorded after a
  // send that would have blocked).
  if (timeout_ms < 0) return Readiness{};
  Readiness ready = ReadyNow(s, for_sending);
  if (ready.readable || ready.writable || timeout_ms == 0) return ready;
  EventWait changed(s, FD_READ | FD_OOB | FD_CLOSE | (for_sending ? FD_WRITE : 0));
  WSANETWORKEVENTS happened;
  if (!changed.Wait(static_cast<DWORD>(timeout_ms), &happened)) return ready;
  return ReadyNow(s, for_sending);
}

std::optional<std::size_t> Socket::Unacknowledged() const {
  // Winsock tells the unacknowledged bytes only through SIO_TCP_INFO, which
  // older systems and Wine lack: the send buffer's progress is all there is.
  return std::nullopt;
}

std::optional<std::uint32_t> Socket::PeerWindow() const {
  // SIO_TCP_INFO would (Windows 10 1703 on), but Wine refuses it
  // (WSAEOPNOTSUPP), so nothing of it can be tried here.
  return std::nullopt;
}

void Socket::Abort() {
  if (handle_ == -1) return;
  linger hard{1, 0};
  setsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  Close();
}

void Socket::ShutdownSending() {
  if (handle_ != -1) shutdown(static_cast<SOCKET>(handle_), SD_SEND);
}

void Socket::Close() {
  if (handle_ != -1) closesocket(static_cast<SOCKET>(handle_));
  handle_ = -1;
}

}  // namespace serial
