#include <windows.h>

#include <atomic>
#include <mutex>

#include "stop_requests.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace loader {

namespace {
std::atomic<int> g_requests{0};
std::mutex g_listener_mutex;
std::function<void()> g_listener;

BOOL WINAPI CountRequest(DWORD type) {
  ++g_requests;
  {
    std::lock_guard<std::mutex> lock(g_listener_mutex);
    if (g_listener) g_listener();
  }
  // The console closing, a logoff or a shutdown end the process as soon as
  // this returns: the loads are given a moment to stop in order first (the
  // process ends meanwhile).
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(4000);
  return TRUE;
}
}  // namespace

void CountStopRequests() {
  SetConsoleCtrlHandler(CountRequest, TRUE);
}

int StopRequests() {
  return g_requests.load();
}

void OnStopRequest(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  g_listener = std::move(listener);
}

void EndAsRequested() {
  // As EndProcess: a thread that still reads standard input is not torn
  // down under it.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

int RequestedExitStatus() {
  return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

void PrepareRedraw() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace loader
