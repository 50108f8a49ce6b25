#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "stop_requests.h"

namespace loader {

namespace {
std::atomic<int> g_requests{0};
std::atomic<int> g_last_signal{SIGTERM};
std::mutex g_listener_mutex;
std::function<void()> g_listener;
}  // namespace

void CountStopRequests() {
  sigset_t set;
  sigemptyset(&set);
  // A signal the program was started to ignore (a background job of a
  // script, nohup's SIGHUP) stays ignored: a blocked signal would be kept
  // for sigwait() even so.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  // Blocked here, inherited by every thread started after: only sigwait()
  // takes them, so that no handler a port installs ends the program.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    while (true) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      g_last_signal = sig;
      ++g_requests;
      std::lock_guard<std::mutex> lock(g_listener_mutex);
      if (g_listener) g_listener();
    }
  }).detach();
}

int StopRequests() {
  return g_requests.load();
}

void OnStopRequest(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  g_listener = std::move(listener);
}

void EndAsRequested() {
  const int sig = g_last_signal.load();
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
