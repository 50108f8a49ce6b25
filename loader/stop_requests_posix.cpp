#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "stop_requests.h"

namespace loader {

namespace {
std::atomic<int> g_requests{0};
}  // namespace

void CountStopRequests() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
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
