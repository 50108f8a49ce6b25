#include "win32_form.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace gui {

namespace {

const char kPanelClass[] = "TPanel";

// The screen's dpi, read once and kept for the life of the process, so that controls made at
// different times share one scale. A failed reading counts as 96.
int Dpi() {
  static int dpi = [] {
    HDC screen = GetDC(nullptr);
    int value = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
  }();
  return dpi;
}

// Being called at all is the answer; returning 0 ends the enumeration at the first match.
int CALLBACK FoundFace(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// The width of `text` in pixels in `font`.
int TextWidth(HFONT font, const char* text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
  // A font still selected into a device context cannot be deleted, and CondensedToFit deletes
  // fonts right after measuring with them.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return extent.cx;
}

bool FaceInstalled(const char* face) {
  LOGFONTA query{};
  // Asks for the face in any character set.
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(query.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExA(screen, &query, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Marks the area as painted; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(panel, &ps);
      RECT r;
      GetClientRect(panel, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
      // Holds 63 characters of caption and the terminator; an empty caption gives 0 and draws no
      // text.
      char caption[64];
      if (GetWindowTextA(panel, caption, sizeof caption) > 0) {
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, caption, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
      }
      EndPaint(panel, &ps);
      return 0;
    }
    case WM_SETFONT:
      // The default procedure stores no font, so the panel keeps the handle in its user data.
      // Subclass writes to the same slot, so it must not be used on a panel.
      SetWindowLongPtrA(panel, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
      if (LOWORD(lparam)) InvalidateRect(panel, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return GetWindowLongPtrA(panel, GWLP_USERDATA);
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The form handles its controls, wherever they sit.
      return SendMessageA(GetParent(panel), message, wparam, lparam);
    default: return DefWindowProcA(panel, message, wparam, lparam);
  }
}

void RegisterPanelClass() {
  // A class name can be registered once per module; later panels reuse it.
  static bool registered = false;
  if (registered) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = PanelProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kPanelClass;
  RegisterClassA(&wc);
  registered = true;
}

}  // namespace

HWND CreateForm(HINSTANCE instance, const char* title, int client_width, int client_height, DWORD ex_style,
                WNDPROC proc, void* owner) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = ApplicationIcon();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = "TForm1";
  RegisterClassA(&wc);

  // WS_CLIPCHILDREN keeps the form from painting over its controls. Without WS_VISIBLE the window
  // starts hidden and has to be shown separately.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT r{0, 0, Scale(client_width), Scale(client_height)};
  // Grows the client size by the frame these styles bring; FALSE stands for no menu bar.
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // `owner` reaches `proc` as lpCreateParams in WM_NCCREATE and WM_CREATE, both sent before this
  // call returns.
  return CreateWindowExA(
      ex_style, wc.lpszClassName, title, style, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
      (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr, instance, owner);
}

int Scale(int pixels_at_96_dpi) {
  // MulDiv rounds to the nearest and cannot overflow in between: at 120 dpi, 13 becomes 16.
  return MulDiv(pixels_at_96_dpi, Dpi(), 96);
}

void SetOuterHeight(HWND window, int pixels_at_96_dpi) {
  RECT outer;
  GetWindowRect(window, &outer);
  const int frame = FrameHeight(window);
  const int laid_out = Scale(pixels_at_96_dpi - kDesignFrameHeight);
  // The client area gets what the real frame leaves of the outer height, but never more than was
  // laid out, nor less than that minus the bottom margin. At 96 dpi, a height of 200 with a
  // 24-pixel frame gives 176; a thinner frame still gives 176, and a 30-pixel one gives 170 if the
  // margin is at least 6. clamp needs its bounds in order, so kBottomMargin must not be negative.
  const int client =
      std::clamp(Scale(pixels_at_96_dpi) - frame, laid_out - Scale(kBottomMargin), laid_out);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, client + frame,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int FrameHeight(HWND window) {
  // An empty client area grows to just the frame: a top of -31 and a bottom of 8 make 39.
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
  return r.bottom - r.top;
}

void CentreOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT MakeFont(const char* face, int pixel_height, BYTE charset, bool fixed_pitch) {
  const bool installed = FaceInstalled(face);
  // Stays as it is only if the system's default GUI font cannot be read.
  char fallback[LF_FACESIZE] = "MS Shell Dlg";
  if (!installed) {
    LOGFONTA gui_font{};
    if (GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof gui_font, &gui_font))
      lstrcpynA(fallback, gui_font.lfFaceName, LF_FACESIZE);
  }
  // The negative height asks for the height of the characters rather than of the cell, which
  // includes internal leading. The fallback face goes with the default character set, as it may
  // not have the one asked for. The caller owns the font.
  return CreateFontA(-Scale(pixel_height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     installed ? charset : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, (fixed_pitch ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE,
                     installed ? face : fallback);
}

namespace {

// A narrower cut of `font` in which `text` fits `room` pixels, or the
// narrowest there is; null when it fits as it is. The caller owns it.
HFONT Narrowed(HFONT font, const char* text, int room) {
  if (TextWidth(font, text) <= room) return nullptr;
  LOGFONTA face{};
  GetObjectA(font, sizeof face, &face);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Glyph widths do not scale exactly with the average: narrow until it fits.
  for (face.lfWidth = metrics.tmAveCharWidth; face.lfWidth > 1; --face.lfWidth) {
    HFONT narrower = CreateFontIndirectA(&face);
    if (TextWidth(narrower, text) <= room || face.lfWidth == 2) return narrower;
    DeleteObject(narrower);
  }
  return nullptr;
}

}  // namespace

HFONT CondensedToFit(HFONT font, const char* text, int width) {
  return Narrowed(font, text, Scale(width));
}

HFONT ClosedBoxFont(HFONT font, const char* text, int room) {
  if (TextWidth(font, text) <= room) return nullptr;
  // Smaller first, down to 9 pixels (at 96 dpi), which still reads; then
  // narrower than that.
  LOGFONTA face{};
  GetObjectA(font, sizeof face, &face);
  const int smallest = Scale(9);
  for (int height = std::abs(static_cast<int>(face.lfHeight)) - 1; height >= smallest; --height) {
    face.lfHeight = -height;
    face.lfWidth = 0;
    HFONT smaller = CreateFontIndirectA(&face);
    if (TextWidth(smaller, text) <= room) return smaller;
    if (height == smallest) {
      HFONT narrower = Narrowed(smaller, text, room);
      DeleteObject(smaller);
      return narrower;
    }
    DeleteObject(smaller);
  }
  return Narrowed(font, text, room);
}

HWND CreatePanel(HWND parent, const char* caption, int left, int top, int width, int height, HFONT font) {
  RegisterPanelClass();
  return CreateControl(parent, kPanelClass, caption, WS_CLIPSIBLINGS, left, top, width, height, font);
}

HWND CreateControl(HWND parent, const char* window_class, const char* text, DWORD style, int left, int top,
                   int width, int height, HFONT font, int id) {
  // For a child window the menu argument carries the control's id.
  HWND control =
      CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | style, Scale(left), Scale(top),
                      Scale(width), Scale(height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                      GetModuleHandleA(nullptr), nullptr);
  // The control keeps only the handle, so the font must outlive it.
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

HWND CreateLabel(HWND parent, const char* text, DWORD align, int left, int top, int width, int height,
                 HFONT font) {
  // Without SS_NOPREFIX an ampersand would underline the next letter instead of being shown.
  HWND label = CreateControl(parent, "STATIC", text, align | SS_NOPREFIX, left, top, width, height, font);
  const int text_width = TextWidth(font, text);
  if (text_width > Scale(width)) {
    // A centred label grows on both sides, the others to the right.
    const int grow = text_width - Scale(width);
    // SS_LEFT is 0, SS_CENTER 1 and SS_RIGHT 2, so the bit test picks out the centred labels among
    // them.
    const int x = Scale(left) - ((align & SS_CENTER) ? grow / 2 : 0);
    SetWindowPos(label, nullptr, x, Scale(top), text_width, Scale(height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return label;
}

namespace {

constexpr int kClosedArrowWidth = 9;  // at 96 dpi

// The closed box's text, as the list holds it.
std::string SelectedItem(HWND list) {
  const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
  char text[64] = "";
  if (selected >= 0 && SendMessageA(list, CB_GETLBTEXTLEN, selected, 0) < static_cast<LRESULT>(sizeof text))
    SendMessageA(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text));
  return text;
}

void PaintClosedPortList(HWND list, HDC dc) {
  RECT r;
  GetClientRect(list, &r);
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  const bool enabled = IsWindowEnabled(list);
  FillRect(dc, &r, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  RECT arrow = r;
  arrow.left = std::max(r.left, r.right - Scale(kClosedArrowWidth));
  DrawFrameControl(dc, &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0 : DFCS_INACTIVE));
  RECT text = ClosedPortTextRect(list);
  const bool focused = GetFocus() == list;
  if (focused) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  const std::string item = SelectedItem(list);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
  HFONT fitted = ClosedBoxFont(font, item.c_str(), text.right - text.left);
  HGDIOBJ old = SelectObject(dc, fitted ? fitted : font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dc, item.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  if (fitted) DeleteObject(fitted);
  if (focused) DrawFocusRect(dc, &text);
}

LRESULT CALLBACK PortListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(list, &ps);
      PaintClosedPortList(list, dc);
      EndPaint(list, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: PaintClosedPortList(list, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case CB_SETCURSEL: {
      const LRESULT result = DefSubclassProc(list, message, wparam, lparam);
      InvalidateRect(list, nullptr, FALSE);
      return result;
    }
    case WM_NCDESTROY: RemoveWindowSubclass(list, PortListProc, id); break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

}  // namespace

void FillPortList(HWND list) {
  for (char item[] = "1"; item[0] <= '9'; ++item[0])
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  // The combo box's visible height follows its font; match the laid-out 20.
  SendMessageA(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(20) - 6);
  SetWindowSubclass(list, PortListProc, 1, 0);
}

RECT ClosedPortTextRect(HWND list) {
  RECT r;
  GetClientRect(list, &r);
  const int edge = GetSystemMetrics(SM_CXEDGE);
  InflateRect(&r, -edge, -GetSystemMetrics(SM_CYEDGE));
  r.right = std::max(r.left, r.right - Scale(kClosedArrowWidth) - 1);
  r.left += 1;
  return r;
}

void MeasurePortItem(MEASUREITEMSTRUCT* item) {
  // The closed box as laid out (FillPortList sets it again); the open list's
  // rows a little over the 12-pixel face.
  item->itemHeight = static_cast<UINT>(item->itemID == static_cast<UINT>(-1) ? Scale(20) - 6 : Scale(14));
}

void DrawPortItem(const DRAWITEMSTRUCT* item, HFONT font) {
  if (item->itemState & ODS_COMBOBOXEDIT) {
    // Drawn whole by the list's own paint, not cut to the system's field.
    InvalidateRect(item->hwndItem, nullptr, FALSE);
    return;
  }
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  const bool selected = item->itemState & ODS_SELECTED;
  FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item->itemID == static_cast<UINT>(-1)) return;
  char text[64] = "";
  if (SendMessageA(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0) < static_cast<LRESULT>(sizeof text))
    SendMessageA(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  r.left += 1;
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dc, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &item->rcItem);
}

namespace {

TOOLINFOA PortHintTool(HWND form, HWND list, const std::string& name) {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = form;
  tool.uId = reinterpret_cast<UINT_PTR>(list);
  tool.lpszText = const_cast<char*>(name.c_str());
  return tool;
}

}  // namespace

HWND CreatePortHint(HWND form, HWND list) {
  HWND hint = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                              form, nullptr, GetModuleHandleA(nullptr), nullptr);
  const std::string none;
  TOOLINFOA tool = PortHintTool(form, list, none);
  SendMessageA(hint, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  return hint;
}

void SetPortHint(HWND hint, HWND form, HWND list, const std::string& name) {
  TOOLINFOA tool = PortHintTool(form, list, name);
  SendMessageA(hint, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

WNDPROC Subclass(HWND control, WNDPROC proc, void* owner) {
  // The owner is stored first, because messages can reach the new procedure as soon as it is set.
  // The returned procedure is the old one, needed for messages that the new one passes on.
  SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

// Answers a WM_CTLCOLOR message, whose wParam is the control's device context. The colour goes
// behind the text and the brush behind the rest; the brush is the system's and must not be
// deleted.
LRESULT ButtonFaceColours(WPARAM dc) {
  SetBkColor(reinterpret_cast<HDC>(dc), GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void FocusOnActivation(HWND form, WPARAM wparam, HWND first, HWND& remembered) {
  HWND focus = GetFocus();
  if (LOWORD(wparam) == WA_INACTIVE) {
    if (IsChild(form, focus)) remembered = focus;
    return;
  }
  if (IsChild(form, focus)) return;
  SetFocus(remembered && IsChild(form, remembered) && IsWindowEnabled(remembered) ? remembered : first);
}

HICON ApplicationIcon() {
  // Icons from LoadIcon are shared, so callers must not destroy them.
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
  return icon ? icon : LoadIcon(nullptr, IDI_APPLICATION);
}

std::string WindowRevealSurface::Title() const {
  char text[512];
  int n = GetWindowTextA(window_, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void WindowRevealSurface::SetTitle(const std::string& title) {
  SetWindowTextA(window_, title.c_str());
}

void WindowRevealSurface::SetOuterHeight(int pixels_at_96_dpi) {
  gui::SetOuterHeight(window_, pixels_at_96_dpi);
}

void WindowRevealSurface::RepaintNow() {
  // RDW_UPDATENOW paints before the call returns, so the new look is on screen when Pause begins;
  // RDW_FRAME includes the title bar.
  RedrawWindow(window_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

void WindowRevealSurface::Pause(int milliseconds) {
  // No messages are handled meanwhile; input waits in the queue.
  Sleep(static_cast<DWORD>(milliseconds));
}

void NextDialogControl(HWND form, WPARAM wparam, LPARAM lparam) {
  HWND target = nullptr;
  // As in WM_NEXTDLGCTL, the low word of `lparam` tells whether `wparam` is a window handle or a
  // direction, where nonzero means the previous control.
  if (LOWORD(lparam))
    target = reinterpret_cast<HWND>(wparam);
  else
    target = GetNextDlgTabItem(form, GetFocus(), wparam != 0);
  if (target) SetFocus(target);
}

void DispatchFormMessage(HWND form, MSG& msg) {
  // A message taken here has already been translated and dispatched; going on would handle it
  // twice.
  if (IsDialogMessageA(form, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

int RunMessageLoop(HWND form) {
  // The test for > 0 ends the loop on WM_QUIT (0) and on an error (-1) alike.
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchFormMessage(form, msg);
  return static_cast<int>(msg.wParam);
}

void AboutRevealOnRelease(HWND window, UINT message, int collapsed_height, int expanded_height) {
  MouseButton button;
  // Other messages return here, so `button` is set whenever the reveal is reached.
  switch (message) {
    case WM_LBUTTONUP: button = MouseButton::kLeft; break;
    case WM_MBUTTONUP: button = MouseButton::kMiddle; break;
    case WM_RBUTTONUP: button = MouseButton::kRight; break;
    default: return;
  }
  WindowRevealSurface surface(window);
  AboutReveal(button, surface, collapsed_height, expanded_height);
}

}  // namespace gui
