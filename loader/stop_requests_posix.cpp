#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <initializer_list>
#include <thread>

#include "stop_requests.h"

namespace loader {

namespace {
std::atomic<int> g_requests{0};
}  // namespace

void CountStopRequests() {
  sigset_t set;
  sigemptyset(&set);
  // A signal the program was started to ignore (a background job of a
  // script) stays ignored, as in a single load: a blocked signal would be
  // kept for sigwait() even so.
  for (int sig : {SIGINT, SIGTERM}) {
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
      if (sigwait(&set, &sig) == 0) ++g_requests;
    }
  }).detach();
}

int StopRequests() {
  return g_requests.load();
}

void PrepareRedraw() {}

}  // namespace loader
