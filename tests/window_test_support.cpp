/*
 * Drives and measures real windows for the tests: it runs their message loop, reads back their
 * text, size, fonts and pixels, and feeds them input such as a port choice or a dropped file.
 * Heights are converted to 96 dots per inch so that they can be compared with layout tables at any
 * screen scale. Layout checks return an AssertionResult carrying the measured numbers. Windows
 * must be created on the calling thread for Pump to deliver their posted messages.
 */
#include "window_test_support.h"

#include "win32_form.h"

#include <algorithm>
#include <cstdlib>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

namespace window_test {

void Pump(int milliseconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  // The queue is emptied at least once, even for 0 milliseconds. The signed difference keeps the
  // deadline right when the tick count wraps: with end at 0x10 and the clock at 0xFFFFFFF0 it is
  // 32, still to wait.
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
  // Holds 1023 characters and the terminator; longer text is cut. A failed read returns 0 and
  // gives an empty string.
  char text[1024] = "";
  int n = GetWindowTextA(window, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

// A height in pixels of the screen as pixels at 96 dots per inch, the
// tables' unit.
int At96Dpi(int pixels) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Rounds to the nearest unit: 150 pixels at 144 dots per inch are 100.
  return MulDiv(pixels, 96, dpi);
}

}  // namespace

int ClientHeight96(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return At96Dpi(r.bottom - r.top);
}

int OuterHeight96(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return At96Dpi(r.bottom - r.top);
}

::testing::AssertionResult OuterHeightAsLaidOut(HWND window, int outer, int client_min, int client_max) {
  const int outer_now = OuterHeight96(window), client = ClientHeight96(window);
  const int frame = outer_now - client;
  // The limits apply to the client area, so the frame is taken off first and put back after. With
  // outer 500, a frame of 40 and limits 300 to 420, the client's 460 is cut to 420 and 460 is
  // expected outside.
  const int expected = std::clamp(outer - frame, client_min, client_max) + frame;
  // One unit of slack, because outer and client heights are rounded separately in the conversion.
  if (std::abs(outer_now - expected) <= 1 && client >= client_min - 1 && client <= client_max)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "outer " << outer_now << " with a client area of " << client
                                       << " where " << expected << " is laid out";
}

::testing::AssertionResult Centred(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // Measured against the whole primary screen, taskbar included, and compared exactly: a width of
  // 601 on 1920 gives 1319 / 2 = 659.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  if (r.left == left && r.top == top) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << r.left << "," << r.top << " where " << left << "," << top
                                       << " centres it";
}

std::wstring Wide(const std::string& utf8) {
  // The first call only measures and the second fills. With an explicit length no terminator is
  // counted, and empty input gives 0 and so an empty result.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

std::string TextUtf8(HWND window) {
  wchar_t text[1024] = L"";
  // The window's own copy: WM_GETTEXT to an ANSI window passes the code page.
  int n = InternalGetWindowText(window, text, 1024);
  return Utf8(std::wstring(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// The block starts with a DROPFILES header, followed by the names, each with its terminator, and
// one more zero to end the list. For "a" and "bc" that is (2 + 3 + 1) * 2 = 12 bytes after the
// header. The caller owns the block until the drop's handler releases it with DragFinish.
HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::vector<std::wstring> names;
  std::size_t size = sizeof(DROPFILES) + sizeof(wchar_t);
  for (const auto& p : paths) {
    names.push_back(Wide(p));
    size += (names.back().size() + 1) * sizeof(wchar_t);
  }
  // The zero fill supplies the final terminator, which the copying loop does not write.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;  // as Explorer makes them: any name the file system holds
  auto* next = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const auto& name : names) {
    std::memcpy(next, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    next += name.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void ChoosePort(HWND form, HWND list, int index) {
  SetFocus(list);
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify the parent, so the notice that a user's choice would cause is
  // sent by hand; without it the form would not hear of the change.
  SendMessageA(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

bool TitleFits(HWND window) {
  NONCLIENTMETRICSA metrics{};
  // The size must be filled in before the call, which uses it to tell which form of the structure
  // it was given.
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  const std::string title = Text(window);
  SIZE extent{};
  GetTextExtentPoint32A(dc, title.c_str(), static_cast<int>(title.size()), &extent);
  // The old font goes back first, since a font must not be deleted while it is selected into a
  // device context.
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
  // The tooltip finds a tool by the pair of owner window and id, here the control's handle. If
  // there is none, the buffer stays empty.
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text;
  SendMessageA(hint, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  return text;
}

::testing::AssertionResult ClosedBoxShowsItsItemWhole(HWND list) {
  if (!(GetWindowLongA(list, GWL_STYLE) & CBS_OWNERDRAWFIXED))
    return ::testing::AssertionFailure() << "the list draws its own item, cut to the box";
  char text[64] = "";
  SendMessageA(list, CB_GETLBTEXT, SendMessageA(list, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
  const RECT area = gui::ClosedPortTextRect(list);
  const int room = static_cast<int>(area.right - area.left);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
  // May return null, in which case the box's own font is measured. A font it does return is
  // deleted below, once it is no longer selected.
  HFONT fitted = gui::ClosedBoxFont(font, text, room);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, fitted ? fitted : font);
  SIZE extent{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  if (fitted) DeleteObject(fitted);
  if (extent.cx > room)
    return ::testing::AssertionFailure() << "\"" << text << "\" needs " << extent.cx << " px, has " << room;
  if (metrics.tmHeight > area.bottom - area.top + 2)
    return ::testing::AssertionFailure() << "\"" << text << "\" is " << metrics.tmHeight << " px high";
  return ::testing::AssertionSuccess();
}

std::vector<COLORREF> Pixels(HWND control) {
  // Forces the painting to finish before the call returns, so the pixels read are current and not
  // those of an earlier state.
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
  RECT r;
  GetClientRect(control, &r);
  std::vector<COLORREF> pixels;
  HDC dc = GetDC(control);
  // Row by row from the top, so pixel (x, y) is at y * width + x.
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(dc, x, y));
  ReleaseDC(control, dc);
  return pixels;
}

bool IsTopmost(HWND window) {
  return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

int NamedPort(const char* name) {
  const char* value = std::getenv(name);
  if (!value || (std::strncmp(value, "COM", 3) != 0 && std::strncmp(value, "com", 3) != 0)) return 0;
  char* end = nullptr;
  const long number = std::strtol(value + 3, &end, 10);
  // The number must end the string and lie in 2 to 255: COM12 gives 12, while COM1, COM3x, a bare
  // COM and an unset variable give 0, meaning no port.
  return *end == '\0' && number >= 2 && number <= 255 ? static_cast<int>(number) : 0;
}

}  // namespace window_test
