/*
 * Counts console control events in an atomic, because Windows runs the handler on a separate
 * thread.
 */
#include <windows.h>

#include <atomic>

#include "stop_requests.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace loader {

namespace {
std::atomic<int> g_requests{0};

BOOL WINAPI CountRequest(DWORD) {
  ++g_requests;
  // For Ctrl+C, TRUE keeps the default handler from ending the process.
  return TRUE;
}
}  // namespace

void CountStopRequests() {
  SetConsoleCtrlHandler(CountRequest, TRUE);
}

int StopRequests() {
  return g_requests.load();
}

void PrepareRedraw() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode() fails on redirected output, which stays untouched.
  if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace loader
