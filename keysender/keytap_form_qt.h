// The character sender's window in Qt: controls and wiring; the rules are in
// KeytapState and the port work in SerialPort.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <string>

#include "keytap_state.h"
#include "qt_form.h"

class TForm1;

// The one-character box: hands typed characters and key releases to the form.
class TEdit1 : public QLineEdit {
 public:
  TEdit1(TForm1* form, QWidget* parent) : QLineEdit(parent), form_(form) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  TForm1* form_;
};

class TForm1 : public QWidget {
 public:
  static constexpr int kCollapsedHeight = 62;
  static constexpr int kExpandedHeight = 113;

  // Builds the window, centred on the screen; `ports` lists the machine's
  // ports, `device` is added to the port list and selected. Show() it
  // afterwards.
  explicit TForm1(const std::string& device = {}, gui::PortLister ports = {});
  ~TForm1() override;

  gui::Panel *Panel1{}, *Panel4{}, *Panel5{}, *Panel2{}, *Panel3{};
  QLabel *Label3{}, *Label1{}, *Label4{}, *Label5{};
  gui::PortList* ComboBox1{};
  TEdit1* Edit1{};
  gui::HoverHint* Edit1Hint{};  // the last failure in full
  keysender::KeytapState state;

  void FormCreate();
  void ComboBox1Change(int index);
  // One character typed into Edit1, as its Unicode code point; false when
  // it was not sent.
  bool Edit1KeyPress(char32_t character);
  void Edit1KeyUp();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls(gui::PortLister ports);
  void ShowTitle();
};

extern TForm1* Form1;
