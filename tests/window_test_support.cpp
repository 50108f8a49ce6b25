#include "window_test_support.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

namespace window_test {

void Pump(int milliseconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

std::string Text(HWND window) {
  char text[1024] = "";
  int n = GetWindowTextA(window, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

int ClientHeight96(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return MulDiv(r.bottom - r.top, 96, dpi);
}

HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::size_t size = sizeof(DROPFILES) + 1;
  for (const auto& p : paths) size += p.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  char* names = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
  for (const auto& p : paths) {
    std::memcpy(names, p.c_str(), p.size() + 1);
    names += p.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void ChoosePort(HWND form, HWND list, int index) {
  SetFocus(list);
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

bool TitleFits(HWND window) {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  const std::string title = Text(window);
  SIZE extent{};
  GetTextExtentPoint32A(dc, title.c_str(), static_cast<int>(title.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(font);
  RECT r;
  GetWindowRect(window, &r);
  // Frame, icon, the three caption buttons (maximise is drawn, if disabled)
  // and a little space on either side of the text.
  const int frame = 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
  const int room = (r.right - r.left) - frame - GetSystemMetrics(SM_CXSMICON) - 3 * metrics.iCaptionWidth - 8;
  return extent.cx <= room;
}

std::string HintText(HWND hint, HWND owner, HWND control) {
  char text[1024] = "";
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text;
  SendMessageA(hint, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  return text;
}

bool IsTopmost(HWND window) {
  return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

int NamedPort(const char* name) {
  const char* value = std::getenv(name);
  if (!value || (std::strncmp(value, "COM", 3) != 0 && std::strncmp(value, "com", 3) != 0)) return 0;
  char* end = nullptr;
  const long number = std::strtol(value + 3, &end, 10);
  return *end == '\0' && number >= 1 && number <= 9 ? static_cast<int>(number) : 0;
}

}  // namespace window_test
