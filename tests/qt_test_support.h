// In-process tests of the Qt windows: the application object for the test
// run, and a recorder of what a window showed while a handler ran.
#pragma once

#include <QEvent>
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

}  // namespace testing_support
