// Pieces both window programs build their forms from: pixel scaling, fonts,
// bevelled panels, the application icon and the about reveal on a window.
#pragma once

#include <windows.h>

#include <string>

#include "about_reveal.h"

namespace gui {

// Registers the form class TForm1 and creates its one window: single fixed
// border, system menu and minimise only, the client area laid out at 96 dpi,
// centred on the screen. `owner` comes back to FormWindowProc.
HWND CreateForm(HINSTANCE instance, const char* title, int client_width, int client_height, DWORD ex_style,
                WNDPROC proc, void* owner);

// The window procedure of a form object: hands every message to its
// Handle(hwnd, message, wparam, lparam).
template <class Form>
LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return form ? form->Handle(hwnd, message, wparam, lparam) : DefWindowProcA(hwnd, message, wparam, lparam);
}

// The layouts are in pixels at 96 dots per inch.
int Scale(int pixels_at_96_dpi);

// The outer heights of the layouts assume a frame and title bar this high;
// the real frame is measured, so the client area comes out as laid out.
constexpr int kDesignFrameHeight = 24;

// Sets the window's outer height for a height laid out at 96 dpi.
void SetOuterHeight(HWND window, int pixels_at_96_dpi);

// A font of `pixel_height` (at 96 dpi) in `face`, or, when that face is not
// installed, in the system's dialog face at the same height.
HFONT MakeFont(const char* face, int pixel_height, BYTE charset, bool fixed_pitch);

// A panel with a lowered outer and a raised inner bevel and an optional
// centred caption; it hands its children's notifications to its parent.
HWND CreatePanel(HWND parent, const char* caption, int left, int top, int width, int height, HFONT font);

// A child control laid out at 96 dpi.
HWND CreateControl(HWND parent, const char* window_class, const char* text, DWORD style, int left, int top,
                   int width, int height, HFONT font, int id = 0);

// A label that, like a form designer's, grows to fit its text in its font.
HWND CreateLabel(HWND parent, const char* text, DWORD align, int left, int top, int width, int height,
                 HFONT font);

HICON ApplicationIcon();

// The about reveal on a real window: title, height and a blocking pause.
class WindowRevealSurface : public RevealSurface {
 public:
  explicit WindowRevealSurface(HWND window) : window_(window) {}
  std::string Title() const override;
  void SetTitle(const std::string& title) override;
  void SetOuterHeight(int pixels_at_96_dpi) override;
  void RepaintNow() override;
  void Pause(int milliseconds) override;

 private:
  HWND window_;
};

// WM_NEXTDLGCTL as a dialog box handles it, for a form that is no dialog:
// with both parameters 0 the focus moves to the next control in tab order.
void NextDialogControl(HWND form, WPARAM wparam, LPARAM lparam);

// One message of the loop: Tab and the other dialog keys move between the
// controls, everything else is translated and dispatched.
void DispatchFormMessage(HWND form, MSG& msg);
int RunMessageLoop(HWND form);

// AboutReveal for a WM_?BUTTONUP message on the window's own surface.
void AboutRevealOnRelease(HWND window, UINT message, int collapsed_height, int expanded_height);

}  // namespace gui
