// Pieces both window programs build their Qt forms from: pixel scaling,
// fonts, bevelled panels, the port list, the hint, the icon, the command line
// and the about reveal on a window.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "about_reveal.h"
#include "port_choice.h"
#include "window_arguments.h"

namespace gui {

// The layouts are in pixels at 96 dots per inch; the screen's logical dots
// per inch scale them.
int Scale(int pixels_at_96_dpi);

// The outer heights of the layouts assume a frame and title bar this high;
// the window manager's real frame comes on top of the client area.
constexpr int kDesignFrameHeight = 24;

// Makes `window` a fixed-size form: title bar with system menu, minimise and
// close, no maximise, the client area laid out at 96 dpi.
void MakeFixedForm(QWidget* window, const char* title, int client_width, int client_height);
// Places the window at the centre of its screen.
void CentreOnScreen(QWidget* window);
// Sets the window's outer height for a height laid out at 96 dpi.
void SetOuterHeight(QWidget* window, int pixels_at_96_dpi);

// The fonts of the layouts, 12 pixels at 96 dpi: the fixed-pitch Gothic face
// where it is installed (IPAGothic has the metrics of the faces the layouts
// were drawn with), its proportional sibling, else the system's default.
QFont FixedFont();
QFont ProportionalFont();

// A panel with a lowered outer and a raised inner bevel and an optional
// centred caption.
class Panel : public QFrame {
 public:
  Panel(QWidget* parent, const QString& caption, int left, int top, int width, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

// A child widget laid out at 96 dpi.
void Place(QWidget* widget, int left, int top, int width, int height);

// A label that, like a form designer's, grows to fit its text in its font.
QLabel* MakeLabel(QWidget* parent, const char* text, Qt::Alignment align, int left, int top, int width,
                  int height, const QFont& font);

// A label whose text, in the font the system has, came out wider than the
// layout allowed and now runs into `neighbour` (the port list beside "COM"):
// it moves left as far as its panel's bevel allows, then its font narrows,
// until `gap` pixels at 96 dpi are clear.
void KeepClearOf(QLabel* label, const QWidget* neighbour, int gap);

// What the closed port list shows of a port, whose box has room for a
// character or two: the kernel's name of the device, a /dev/serial/by-id
// link followed, without its "tty" ("USB0", "S0", "ACM1"), so the end that
// fits, as a rule the number, tells ports apart; by-id names all end alike
// ("-if00-port0").
QString ClosedBoxText(const QString& name);

// The drop-down list of the machine's serial ports, as PortChoice holds
// them. It fills itself again each time it is opened, keeping the port that
// is selected.
class PortList : public QComboBox {
 public:
  PortList(QWidget* parent, PortLister lister);
  // The machine's ports and those named on the command line; selects
  // `selected`, or as PortChoice chooses when it is empty. Returns the
  // selected index (-1: none).
  int Fill(const std::string& selected);
  std::string SelectedName() const;
  void AddExtra(const std::string& device) { choice_.AddExtra(device); }
  // Runs after a refresh on opening changed the list; the index may move.
  std::function<void()> refreshed;

  void showPopup() override;

  // What the closed box shows: the selected port's short name whole, or a
  // dash when no port is chosen; the face it is drawn in, made smaller and
  // narrower until the name fits; and where it is drawn.
  QString ClosedText() const;
  QFont ClosedFont() const;
  QRect ClosedTextArea() const;

 protected:
  // The box is narrower than a device name: it shows the device's short
  // name, beside an arrow narrower than the style's, in a face made to fit
  // it; the open list and the tooltip show the name whole.
  void paintEvent(QPaintEvent* event) override;

 private:
  PortChoice choice_;
};

// A hint on a widget, shown `delay_ms` after the pointer comes onto it and
// kept up for `shown_ms`, whatever the style's own tooltip timing is.
class HoverHint : public QObject {
 public:
  HoverHint(QWidget* widget, int delay_ms, int shown_ms);
  void SetText(const QString& text);
  const QString& text() const { return text_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();
  QWidget* widget_;
  QString text_;
  int shown_ms_;
  QTimer delay_;
};

// Enter and the keypad's Enter on the focused button click it, as Space
// does; a plain window, unlike a dialog, gives them no meaning of its own.
void ClickOnEnter(QAbstractButton* button);

// The icon both programs carry.
QIcon ApplicationIcon();

// A file's name as the bytes the system knows it by. Qt's texts hold only
// names that are valid in the locale's encoding; another name (Latin-1 on a
// UTF-8 system, say) comes back from a dialog with replacement characters,
// and is found again by the entry of its folder that reads the same.
std::string ExistingPathBytes(const QString& path);
// The folder of the running program, as bytes, ending with "/".
std::string ProgramFolderBytes();
// The bytes of a dropped local file's path, taken from the URL's own
// percent-encoding rather than through a text.
std::string LocalFileBytes(const QUrl& url);

// The about reveal on a real window: title, height and a blocking pause in
// which input waits.
class WindowRevealSurface : public RevealSurface {
 public:
  explicit WindowRevealSurface(QWidget* window) : window_(window) {}
  std::string Title() const override;
  void SetTitle(const std::string& title) override;
  void SetOuterHeight(int pixels_at_96_dpi) override;
  void RepaintNow() override;
  void Pause(int milliseconds) override;

 private:
  QWidget* window_;
};

// A mouse-button release on the window's own surface (not on a child): the
// about reveal with the window's heights.
void AboutRevealOnRelease(QWidget* window, Qt::MouseButton button, int collapsed_height, int expanded_height);

}  // namespace gui
