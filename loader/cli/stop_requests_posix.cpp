#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "stop_requests.h"

namespace loader {

namespace {
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<int> g_requests{0};
std::atomic<int> g_first_signal{0};
int g_wake[2] = {-1, -1};  // the handler's word to the thread that tells the listener
std::mutex g_listener_mutex;
std::function<void()> g_listener;

// Counted where the signal lands, before the interrupted thread goes on: a
// single load's own thread takes it (the others wait), so the load never
// sends one more record after a stop was asked for, nor takes an input's
// end that came after the signal for the end of its load.
extern "C" void CountRequest(int sig) {
  const int saved_errno = errno;
  int none = 0;
  g_first_signal.compare_exchange_strong(none, sig);
  ++g_requests;
  const char word = 1;
  ssize_t ignored = write(g_wake[1], &word, 1);
  (void)ignored;
  errno = saved_errno;
}
}  // namespace

void CountStopRequests() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe(g_wake) != 0) return;
    for (int fd : g_wake) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(g_wake[1], F_SETFL, O_NONBLOCK);
    // The listener (it wakes a load that waits for input) takes locks, which
    // a handler may not: it is told on a thread of its own.
    std::thread([] {
      char words[16];
      while (true) {
        const ssize_t n = read(g_wake[0], words, sizeof words);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(g_listener_mutex);
        if (g_listener) g_listener();
      }
    }).detach();
    for (int sig : kStopSignals) {
      struct sigaction now {};
      // A signal the program was started to ignore (a background job of a
      // script, nohup's SIGHUP) stays ignored.
      if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = CountRequest;
      sigemptyset(&handler.sa_mask);
      handler.sa_flags = SA_RESTART;
      sigaction(sig, &handler, nullptr);
    }
  });
}

int StopRequests() {
  return g_requests.load();
}

void OnStopRequest(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  g_listener = std::move(listener);
}

namespace {
// The signal that asked for the stop: one that follows it (the hangup of a
// terminal closed after Ctrl+C) came while the load was stopping.
int RequestingSignal() {
  const int first = g_first_signal.load();
  return first ? first : SIGTERM;
}
}  // namespace

int RequestedExitStatus() {
  return 128 + RequestingSignal();
}

void EndAsRequested() {
  const int sig = RequestingSignal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void PrepareRedraw() {}

}  // namespace loader
