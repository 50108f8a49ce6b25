#include "qt_form.h"

#include "path_bytes_posix.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QThread>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>


namespace gui {

int Scale(int pixels_at_96_dpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  // Rounds to the nearest pixel: at 120 dpi 12 becomes 15, and 13 becomes 16 (from 16.25).
  return static_cast<int>(std::lround(pixels_at_96_dpi * dpi / 96.0));
}

void MakeFixedForm(QWidget* window, const char* title, int client_width, int client_height) {
  // CustomizeWindowHint turns off the default title-bar hints, so just the ones named here remain.
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setWindowTitle(QString::fromUtf8(title));
  window->setWindowIcon(ApplicationIcon());
  window->setFixedSize(Scale(client_width), Scale(client_height));
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The available area leaves out docks and task bars, and carries the screen's own offset on a
  // desktop of several screens.
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void SetOuterHeight(QWidget* window, int pixels_at_96_dpi) {
  // The frame is the window manager's and comes on top, so the client area
  // is the laid-out height less the frame it was laid out with.
  window->setFixedHeight(Scale(pixels_at_96_dpi - kDesignFrameHeight));
}

namespace {

QFont LayoutFont(const char* face) {
  QFont font = QApplication::font();
  // Qt silently substitutes some other family for a missing one, so the face is set only where it
  // is installed and the application's own family stays otherwise.
  if (QFontDatabase::families().contains(QString::fromLatin1(face)))
    font.setFamily(QString::fromLatin1(face));
  // A pixel size, because Scale has already applied the dpi; a point size would apply it a second
  // time.
  font.setPixelSize(Scale(12));
  return font;
}

}  // namespace

QFont FixedFont() {
  return LayoutFont("IPAGothic");
}

QFont ProportionalFont() {
  return LayoutFont("IPAPGothic");
}

Panel::Panel(QWidget* parent, const QString& caption, int left, int top, int width, int height)
    : QFrame(parent), caption_(caption) {
  Place(this, left, top, width, height);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  qDrawShadePanel(&painter, outer, palette(), true, 1);                          // lowered
  // Inset by one pixel so that it does not paint over the lowered bevel; both stay one pixel wide
  // at any dpi.
  qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), false, 1);  // raised
  if (!caption_.isEmpty()) {
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(outer, Qt::AlignCenter, caption_);
  }
}

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(Scale(left), Scale(top), Scale(width), Scale(height));
}

QLabel* MakeLabel(QWidget* parent, const char* text, Qt::Alignment align, int left, int top, int width,
                  int height, const QFont& font) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFont(font);
  label->setAlignment(align | Qt::AlignTop);
  // The default format guesses, and would take text that looks like markup for rich text.
  label->setTextFormat(Qt::PlainText);
  Place(label, left, top, width, height);
  const int needed = QFontMetrics(font).horizontalAdvance(label->text());
  if (needed > label->width()) {
    // A centred label grows on both sides, the others to the right.
    const int grow = needed - label->width();
    // Text 50 pixels wide in a 40-pixel label grows it by 10: a centred one moves 5 to the left,
    // another keeps its x.
    const int x = label->x() - ((align & Qt::AlignHCenter) ? grow / 2 : 0);
    label->setGeometry(x, label->y(), needed, label->height());
  }
  return label;
}

void KeepClearOf(QLabel* label, const QWidget* neighbour, int gap) {
  // The two may have different parents, so the neighbour's position is mapped into the coordinates
  // of the label's parent. mapFrom needs the neighbour's parent to be that same widget or an
  // ancestor of it.
  const int limit =
      label->parentWidget()->mapFrom(neighbour->parentWidget(), neighbour->pos()).x() - Scale(gap);
  // right() is the last pixel inside, hence the + 1. At 96 dpi, a label at 10 that is 40 wide ends
  // at 50; with a limit of 44 the overflow is 6, and it moves to 4.
  const int overflow = label->geometry().right() + 1 - limit;
  if (overflow <= 0) return;
  // The panel's two bevels and a pixel of air stay left of the text.
  const int x = std::max(Scale(3), label->x() - overflow);
  label->move(x, label->y());
  const int room = limit - x;
  QFont font = label->font();
  // Each round measures the font set by the round before, the first one the unstretched font. The
  // last stretch set is 70 percent; text still too wide then is cut by the resize below.
  for (int stretch = 95; stretch >= 70 && QFontMetrics(font).horizontalAdvance(label->text()) > room;
       stretch -= 5)
    font.setStretch(stretch);
  label->setFont(font);
  label->resize(std::min(label->width(), room), label->height());
}

QString ClosedBoxText(const QString& name) {
  const QFileInfo info(name);
  // canonicalFilePath is empty for a link whose target is gone; the link's own name is shown then.
  const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
  QString shown = canonical.isEmpty() ? name : canonical;
  // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
  shown = shown.mid(shown.lastIndexOf('/') + 1);
  // The size test keeps a device called just "tty" from ending up with no text.
  if (shown.startsWith(QLatin1String("tty")) && shown.size() > 3) shown.remove(0, 3);
  return shown.isEmpty() ? name : shown;
}

PortList::PortList(QWidget* parent, PortLister lister) : QComboBox(parent), choice_(std::move(lister)) {
  setEditable(false);
  // Keeps long device names from setting the width that the closed box asks for.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

int PortList::Fill(const std::string& selected) {
  const int index = choice_.Fill(selected);
  const QSignalBlocker quiet(this);
  clear();
  for (const PortEntry& item : choice_.Items()) {
    addItem(QFile::decodeName(item.name.c_str()));
    QString description = QString::fromUtf8(item.description.c_str());
    if (item.console) description += QStringLiteral(", the machine's console");
    setItemData(count() - 1, description, Qt::ToolTipRole);
  }
  setCurrentIndex(index);
  // The names are longer than the box is wide: the open list shows them whole.
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + Scale(24));
  setToolTip(index >= 0 ? itemText(index) + "\n" + itemData(index, Qt::ToolTipRole).toString()
                        : QStringLiteral("no port chosen: pick the board's port in the list"));
  return index;
}

std::string PortList::SelectedName() const {
  // Turns the item's text back into path bytes, the reverse of decodeName in Fill. With nothing
  // current it gives the empty string, which PortChoice takes as no choice.
  return currentIndex() < 0 ? std::string() : QFile::encodeName(currentText()).toStdString();
}

void PortList::showPopup() {
  // Copied before the refill, since Fill clears the items it has to be compared with.
  const QStringList before = [this] {
    QStringList names;
    for (int i = 0; i < count(); ++i) names << itemText(i);
    return names;
  }();
  const int before_index = currentIndex();
  Fill(SelectedName());
  QStringList after;
  for (int i = 0; i < count(); ++i) after << itemText(i);
  // Fill blocks the box's own signals, so this callback is how the owner hears of a change. It
  // runs before the popup opens, and may be unset.
  if ((after != before || currentIndex() != before_index) && refreshed) refreshed();
  QComboBox::showPopup();
}

namespace {

// The arrow of the closed box, narrower than a style's: the box is laid out
// 30 pixels wide, and a style's arrow would leave room for one character.
constexpr int kClosedArrowWidth = 9;

}  // namespace

QString PortList::ClosedText() const {
  return currentIndex() < 0 ? QStringLiteral("-") : ClosedBoxText(currentText());
}

QRect PortList::ClosedTextArea() const {
  const int left = Scale(3), right = width() - Scale(kClosedArrowWidth) - Scale(1);
  return QRect(left, 0, std::max(right - left, 1), height());
}

QFont PortList::ClosedFont() const {
  // Smaller, then narrower, until the whole name fits; a name too long for
  // the narrowest face is cut at its start, where by-id names all agree.
  QFont face = font();
  const QString text = ClosedText();
  const int room = ClosedTextArea().width();
  const int smallest = std::max(Scale(7), 1);
  for (int size = face.pixelSize(); size > smallest && QFontMetrics(face).horizontalAdvance(text) > room; --size)
    face.setPixelSize(size - 1);
  for (int stretch = 90; stretch >= 60 && QFontMetrics(face).horizontalAdvance(text) > room; stretch -= 10)
    face.setStretch(stretch);
  return face;
}

void PortList::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_ComboBoxFrame;
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  QStyleOption arrow;
  arrow.initFrom(this);
  const int arrow_width = Scale(kClosedArrowWidth);
  arrow.rect = QRect(width() - arrow_width - Scale(1), 0, arrow_width, height());
  painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);

  const QFont face = ClosedFont();
  const QRect area = ClosedTextArea();
  QString tail = ClosedText();
  while (tail.size() > 1 && QFontMetrics(face).horizontalAdvance(tail) > area.width()) tail.remove(0, 1);
  painter.setFont(face);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, tail);
}

// The hint is a child of its widget and is destroyed with it, so widget_ stays valid and the
// caller need not delete it.
HoverHint::HoverHint(QWidget* widget, int delay_ms, int shown_ms)
    : QObject(widget), widget_(widget), shown_ms_(shown_ms) {
  delay_.setSingleShot(true);
  delay_.setInterval(delay_ms);
  connect(&delay_, &QTimer::timeout, this, &HoverHint::Show);
  widget->setAttribute(Qt::WA_Hover);
  widget->installEventFilter(this);
}

void HoverHint::SetText(const QString& text) {
  // An unchanged text leaves a hint that is up where it is, with its time running on.
  if (text == text_) return;
  text_ = text;
  if (text_.isEmpty()) {
    QToolTip::hideText();
  } else if (QToolTip::isVisible() && widget_->underMouse()) {
    // A hint up while its text changes (a load that failed under the
    // pointer) shows the new text, not the old one.
    Show();
  }
}

bool HoverHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    switch (event->type()) {
      // start() on a running timer begins the delay again, so each entry waits its full length.
      case QEvent::Enter: delay_.start(); break;
      case QEvent::Leave:
        delay_.stop();
        QToolTip::hideText();
        break;
      case QEvent::ToolTip: return true;  // the style's own timing does not apply
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void HoverHint::Show() {
  if (text_.isEmpty()) return;
  // The empty rectangle sets no area whose leaving would hide the hint; the Leave event does that
  // instead.
  QToolTip::showText(QCursor::pos(), text_, widget_, QRect(), shown_ms_);
}

namespace {

// An event filter that turns an Enter press into a click. It casts the watched object to a button
// without a check, so it may be installed on buttons only.
class EnterClicks : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Auto-repeat is left out, so a key held down clicks once.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
        static_cast<QAbstractButton*>(watched)->click();
        // Stops the key here, so that neither the button nor its parents handle it as well.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void ClickOnEnter(QAbstractButton* button) {
  // The button owns its filter, and the two go together.
  button->installEventFilter(new EnterClicks(button));
}

QIcon ApplicationIcon() {
  // Each program's own icon, drawn for each size it is shown at.
  QIcon icon;
  // The application's name picks the files, so it has to be set before the icon is asked for. A
  // size without a file is left out, and Qt scales from the others.
  for (int size : {16, 32, 48, 256}) {
    const QString file =
        QStringLiteral(":/serial_tools/icons/%1-%2.png").arg(QCoreApplication::applicationName()).arg(size);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon.isNull() ? QIcon(QStringLiteral(":/serial_tools/app.png")) : icon;
}

std::string ExistingPathBytes(const QString& path) {
  // Both directions use QFile's coding, so a folder entry is shown here the same way as in the
  // text it is compared with.
  const NameCoding coding{
      [](const std::string& text) { return QFile::encodeName(QString::fromStdString(text)).toStdString(); },
      [](const std::string& bytes) { return QFile::decodeName(bytes.c_str()).toStdString(); }};
  return gui::ExistingPathBytes(path.toStdString(), coding);
}

std::string ProgramFolderBytes() {
  return gui::ProgramFolderBytes(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
}

std::string LocalFileBytes(const QUrl& url) {
  // A percent sign in the name itself stands in the URL as "%25", so a single decoding gives it
  // back.
  return PercentDecoded(url.path(QUrl::FullyEncoded).toStdString());
}

std::string WindowRevealSurface::Title() const {
  return window_->windowTitle().toStdString();
}

void WindowRevealSurface::SetTitle(const std::string& title) {
  window_->setWindowTitle(QString::fromStdString(title));
}

void WindowRevealSurface::SetOuterHeight(int pixels_at_96_dpi) {
  gui::SetOuterHeight(window_, pixels_at_96_dpi);
}

void WindowRevealSurface::RepaintNow() {
  // The new size reaches the window system and comes back before the paint;
  // the user's input meanwhile waits, as it does through the pause.
  QApplication::sendPostedEvents();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Paints at once; update() would only post a paint, which would wait until the sleep in Pause is
  // over.
  window_->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WindowRevealSurface::Pause(int milliseconds) {
  // Sleeps on the thread that paints, so whatever should be seen meanwhile must be drawn by
  // RepaintNow beforehand.
  QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void AboutRevealOnRelease(QWidget* window, Qt::MouseButton button, int collapsed_height,
                          int expanded_height) {
  // Extra buttons count as left too, which AboutReveal ignores.
  const MouseButton which = button == Qt::RightButton    ? MouseButton::kRight
                            : button == Qt::MiddleButton ? MouseButton::kMiddle
                                                         : MouseButton::kLeft;
  WindowRevealSurface surface(window);
  AboutReveal(which, surface, collapsed_height, expanded_height);
}

}  // namespace gui
