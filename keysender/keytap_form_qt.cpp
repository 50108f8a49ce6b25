#include "keytap_form_qt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "send_byte.h"

TForm1* Form1 = nullptr;

namespace {

const char kNotice1[] = "keytap character sender";
const char kNotice2[] = "one key, one byte, 19200 8N1";

}  // namespace

void TEdit1::keyPressEvent(QKeyEvent* event) {
  // Tab never comes here: it moves the focus. A key that types nothing
  // (arrows, function keys, modifiers alone) sends nothing, and neither does
  // an Alt or Meta combination, which is a command, not a character.
  bool sent = true;
  if (!(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
    const QList<uint> characters = event->text().toUcs4();
    for (uint character : characters) sent = form_->Edit1KeyPress(static_cast<char32_t>(character)) && sent;
  }
  // A character sent is not swallowed: the box takes it as its own input.
  // One that was not sent is, so that the box never shows it as gone out.
  if (sent) QLineEdit::keyPressEvent(event);
}

void TEdit1::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A key held down repeats its character, not its release.
  if (!event->isAutoRepeat()) form_->Edit1KeyUp();
}

TForm1::TForm1(const std::string& device, gui::PortLister ports) {
  Form1 = this;
  gui::MakeFixedForm(this, "", 297, 89);
  CreateControls(std::move(ports));
  ComboBox1->AddExtra(device);
  FormCreate();
  if (!device.empty()) {
    ComboBox1->Fill(device);
    state.PortChosen(device);
  }
  gui::CentreOnScreen(this);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls(gui::PortLister ports) {
  const QFont gothic = gui::FixedFont();
  setFont(gothic);
  // Creation order is tab order: the box first, so typing can start at once.
  Edit1 = new TEdit1(this, this);
  ComboBox1 = new gui::PortList(this, std::move(ports));
  Panel1 = new gui::Panel(this, "", 4, 4, 69, 29);
  Panel2 = new gui::Panel(this, "", 184, 4, 109, 29);
  Panel3 = new gui::Panel(this, "", 4, 39, 289, 45);
  Panel4 = new gui::Panel(this, "19200bps", 76, 4, 65, 29);
  Panel5 = new gui::Panel(this, "N81", 144, 4, 37, 29);
  Edit1->raise();
  ComboBox1->raise();
  gui::Place(Edit1, 272, 8, 17, 20);
  gui::Place(ComboBox1, 36, 8, 33, 20);
  Label3 = gui::MakeLabel(Panel1, "COM", Qt::AlignLeft, 8, 8, 18, 12, gothic);
  gui::KeepClearOf(Label3, ComboBox1, 4);  // the gap the layout leaves before the list
  Label1 = gui::MakeLabel(Panel2, "TX character", Qt::AlignLeft, 8, 8, 72, 12, gothic);
  Label4 = gui::MakeLabel(Panel3, kNotice1, Qt::AlignHCenter, 72, 8, 132, 12, gothic);
  Label5 = gui::MakeLabel(Panel3, kNotice2, Qt::AlignHCenter, 60, 24, 156, 12, gothic);

  Edit1->setFocusPolicy(Qt::StrongFocus);
  ComboBox1->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(Edit1, ComboBox1);
  // The box is one character wide and holds no frame's worth of margins.
  Edit1->setTextMargins(0, 0, 0, 0);
  Edit1->setContextMenuPolicy(Qt::NoContextMenu);

  // A failure's whole text, over the box it was typed into.
  Edit1Hint = new gui::HoverHint(Edit1, 1, 60000);

  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  ComboBox1->refreshed = [] {};  // the port is kept by name
}

void TForm1::FormCreate() {
  state.FormCreate();
  ShowTitle();
  // A USB adapter first, when there is one: the on-board port may be wired
  // to something else, or be the machine's console.
  const int index = ComboBox1->Fill("");
  if (index >= 0)
    state.PortChosen(ComboBox1->SelectedName());
  else
    state.NoPortChosen();  // never a fallback the user did not pick
  ShowTitle();
  gui::SetOuterHeight(this, kCollapsedHeight);
  Edit1->setFocus();
}

void TForm1::ComboBox1Change(int) {
  state.PortChosen(ComboBox1->SelectedName());
  ShowTitle();
  // The list had the focus while the user chose; it goes on to the box.
  focusNextChild();
}

bool TForm1::Edit1KeyPress(char32_t character) {
  Edit1->clear();
  const std::optional<unsigned char> byte = keysender::KeytapState::ByteFor(character);
  if (!byte) {
    state.NoByteFor(character);
    ShowTitle();
    return false;
  }
  if (state.PortName().empty()) {
    state.NotSentForNoPort();
    ShowTitle();
    return false;
  }
  state.Edit1KeyPress(*byte);
  ShowTitle();
  repaint();
  SendByte(state, *byte);
  ShowTitle();
  return !state.LatestNotSent();
}

void TForm1::Edit1KeyUp() {
  const std::string text = state.BoxTextAfterRelease();
  Edit1->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
  Edit1->repaint();
  // No pause here: one would hold every next key back and cap typing at a
  // few characters a second, while the byte has already gone out.
  state.KeyUpPauseEnded();
  ShowTitle();
}

void TForm1::ShowTitle() {
  setWindowTitle(QString::fromStdString(state.Title()));
  Edit1Hint->SetText(QString::fromStdString(state.FailureText()));
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  // A release over a control belongs to that control.
  if (!childAt(event->position().toPoint()))
    gui::AboutRevealOnRelease(this, event->button(), kCollapsedHeight, kExpandedHeight);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusWidget()) Edit1->setFocus();
  QWidget::changeEvent(event);
}
