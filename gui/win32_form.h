// Pieces both window programs build their forms from: creating and running a
// form, pixel scaling, fonts, bevelled panels, the port list, subclassed
// controls, the common message handlers, the application icon and the about
// reveal on a window.
//
// A form class (TForm1 of each program) has Create(instance, show) and
// Handle(), the controls' CreateControls() and the FormCreate() event, and
// WindowProc(hwnd, message, wparam, lparam), which FormWindowProc hands every
// message of its window.
#pragma once

#include <windows.h>

#include <string>

#include "about_reveal.h"

namespace gui {

// One message of the loop: Tab and the other dialog keys move between the
// controls, everything else is translated and dispatched.
void DispatchFormMessage(HWND form, MSG& msg);
int RunMessageLoop(HWND form);

// Registers the form class TForm1 and creates its one window: single fixed
// border, system menu and minimise only, the client area laid out at 96 dpi,
// centred on the screen. `owner` comes back to FormWindowProc.
HWND CreateForm(HINSTANCE instance, const char* title, int client_width, int client_height, DWORD ex_style,
                WNDPROC proc, void* owner);

// The window procedure of a form object: hands every message to its
// WindowProc(hwnd, message, wparam, lparam).
template <class Form>
LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return form ? form->WindowProc(hwnd, message, wparam, lparam) : DefWindowProcA(hwnd, message, wparam, lparam);
}

// A form's window as CreateForm makes it.
struct FormLayout {
  const char* title;
  int client_width, client_height;  // at 96 dpi
  DWORD ex_style;
};

// Creates the form's window, then its controls and its first state, and shows
// it; false when the window cannot be made.
template <class Form>
bool OpenForm(Form& form, HINSTANCE instance, const FormLayout& layout, int show) {
  HWND hwnd = CreateForm(instance, layout.title, layout.client_width, layout.client_height, layout.ex_style,
                         FormWindowProc<Form>, &form);
  if (!hwnd) return false;
  form.CreateControls();
  form.FormCreate();
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  return true;
}

// The layouts are in pixels at 96 dots per inch.
int Scale(int pixels_at_96_dpi);

// The outer heights of the layouts were drawn with a frame and title bar this
// high, and leave this much below their lowest control.
constexpr int kDesignFrameHeight = 24;
constexpr int kBottomMargin = 3;

// Sets the window's outer height, frame and title bar included, to a height
// laid out at 96 dpi. The layouts' heights are outer heights, so the window
// is as high as laid out and the client area is what the system's frame
// leaves; but the client area neither shows more than was laid out (a
// panel cut off would peek out under a thin frame) nor loses more than the
// bottom margin (a thick frame would cut the lowest controls).
void SetOuterHeight(HWND window, int pixels_at_96_dpi);
// The height of the frame and title bar the system draws around `window`.
int FrameHeight(HWND window);
// Places the window at the centre of the screen for its present size.
void CentreOnScreen(HWND window);

// A font of `pixel_height` (at 96 dpi) in `face`, or, when that face is not
// installed, in the system's dialog face at the same height.
HFONT MakeFont(const char* face, int pixel_height, BYTE charset, bool fixed_pitch);

// A narrower cut of `font` in which `text` fits `width` pixels (at 96 dpi),
// for a label that must keep clear of its neighbour whatever face stands in
// for the one asked for; null when the text fits as it is. The caller owns it.
HFONT CondensedToFit(HFONT font, const char* text, int width);

// A panel with a lowered outer and a raised inner bevel and an optional
// centred caption; it hands its children's notifications to its parent.
HWND CreatePanel(HWND parent, const char* caption, int left, int top, int width, int height, HFONT font);

// A child control laid out at 96 dpi.
HWND CreateControl(HWND parent, const char* window_class, const char* text, DWORD style, int left, int top,
                   int width, int height, HFONT font, int id = 0);

// A label that, like a form designer's, grows to fit its text in its font.
HWND CreateLabel(HWND parent, const char* text, DWORD align, int left, int top, int width, int height,
                 HFONT font);

// The port list: the items 1 … 9, its visible height the laid-out 20 pixels.
void FillPortList(HWND list);

// The port list's style. The closed box, laid out 30 pixels wide, would
// leave one digit's room beside the system's arrow: it is painted here
// instead (FillPortList sets that up), with a narrower arrow and its item
// whole ("12" for COM12) in a smaller face where needed. The form draws the
// open list's items (WM_MEASUREITEM, WM_DRAWITEM below).
constexpr DWORD kPortListStyle = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL;
void MeasurePortItem(MEASUREITEMSTRUCT* item);
void DrawPortItem(const DRAWITEMSTRUCT* item, HFONT font);
// Where the closed box draws its item, in the list's client area.
RECT ClosedPortTextRect(HWND list);
// The face the closed box draws `text` in within `room` pixels: null when
// `font` fits as it is, else a smaller (then narrower) one that the caller
// owns.
HFONT ClosedBoxFont(HFONT font, const char* text, int room);
// The hint on the port list, which holds the selected port's whole name
// ("COM12"), shown as the pointer rests on the closed box.
HWND CreatePortHint(HWND form, HWND list);
void SetPortHint(HWND hint, HWND form, HWND list, const std::string& name);

// Puts `proc` in front of a control's own window procedure, which it returns
// for `proc` to call on; `owner` is kept for SubclassOwner.
WNDPROC Subclass(HWND control, WNDPROC proc, void* owner);
template <class Owner>
Owner* SubclassOwner(HWND control) {
  return reinterpret_cast<Owner*>(GetWindowLongPtrA(control, GWLP_USERDATA));
}

// WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: labels and check boxes on the button
// face, as the panels they lie on.
LRESULT ButtonFaceColours(WPARAM dc);

// WM_ACTIVATE: a window that loses activation remembers its control that
// had the focus in `remembered`, and gives it back when it becomes active
// again (after a console it started, say, took the activation); the first
// time, or when that control is gone, the focus goes to `first`.
void FocusOnActivation(HWND form, WPARAM wparam, HWND first, HWND& remembered);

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


// AboutReveal for a WM_?BUTTONUP message on the window's own surface.
void AboutRevealOnRelease(HWND window, UINT message, int collapsed_height, int expanded_height);

}  // namespace gui
