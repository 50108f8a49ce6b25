// In-process tests of the Qt windows: the application object for the test
// run, and a recorder of what a window showed while a handler ran.
#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QObject>
#include <QWidget>

#include <string>
#include <vector>

namespace testing_support {

// Every title and height the window took, in order.
class WindowRecorder : public QObject {
 public:
  explicit WindowRecorder(QWidget* window) : window_(window) { window->installEventFilter(this); }
  std::vector<std::string> titles;
  std::vector<int> heights;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      if (event->type() == QEvent::WindowTitleChange) titles.push_back(window_->windowTitle().toStdString());
      if (event->type() == QEvent::Resize) heights.push_back(window_->height());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
};

// The label's whole text fits in it, and at least `gap` pixels stay clear
// between it and `neighbour` to its right.
inline ::testing::AssertionResult ClearOf(const QLabel* label, const QWidget* neighbour, int gap) {
  const int text_width = QFontMetrics(label->font()).horizontalAdvance(label->text());
  const QWidget* window = label->window();
  const int right = label->mapTo(window, QPoint(label->width(), 0)).x();
  const int left = neighbour->mapTo(window, QPoint(0, 0)).x();
  if (text_width > label->width())
    return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" needs " << text_width
                                         << " px, has " << label->width();
  if (left - right < gap)
    return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" ends at " << right
                                         << ", the list starts at " << left;
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
