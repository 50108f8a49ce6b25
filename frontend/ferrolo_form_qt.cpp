#include "ferrolo_form_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>

#include <signal.h>

#include <algorithm>

#include "launch_posix.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kHintDelayMs = 1;
constexpr int kHintShownMs = 60000;

const char kNotice1[] = "Ferrolo HEX file loader";
const char kNotice2[] = "serial download at 19200 8N1";

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// The first choice holds every name the loader's --check knows HEX and
// S-record files by, which are the names registered for them.
const char* const TOpenDialog::kFilters[2] = {
    "HEX and S-record files (*.hex *.ihex *.ihx *.srec *.s19 *.s28 *.s37 *.mot)", "*.* (*)"};

void TDownloadButton::SetFace(const QString& caption, int share, frontend::LoadOutcome outcome) {
  if (caption == text() && share == share_ && outcome == outcome_) return;
  share_ = share;
  outcome_ = outcome;
  setText(caption);
  update();
}

void TDownloadButton::paintEvent(QPaintEvent*) {
  using frontend::LoadOutcome;
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  // Inside the bevel: the share sent, filled from the left; done fills it
  // whole. The caption says the same in words, so the colour only adds.
  const int bevel = gui::Scale(3);
  const QRect inside = rect().adjusted(bevel, bevel, -bevel, -bevel);
  QColor fill;
  int width = 0;
  switch (outcome_) {
    case LoadOutcome::kRunning:
      fill = palette().color(QPalette::Highlight);
      width = share_ > 0 ? inside.width() * share_ / 100 : 0;
      break;
    case LoadOutcome::kDone:
      fill = QColor(0x3c, 0xb0, 0x4a);
      width = inside.width();
      break;
    case LoadOutcome::kFailed:
    case LoadOutcome::kNoLoad:
    case LoadOutcome::kStopped:
      fill = QColor(0xd0, 0x30, 0x30);
      width = inside.width();
      break;
    case LoadOutcome::kNone: break;
  }
  if (width > 0) {
    fill.setAlpha(outcome_ == LoadOutcome::kRunning || outcome_ == LoadOutcome::kDone ? 110 : 70);
    painter.fillRect(QRect(inside.left(), inside.top(), width, inside.height()), fill);
  }
  painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

bool TOpenDialog::Execute(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Neither the file nor its folder need exist; a typed name is taken as typed.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({kFilters[0], kFilters[1]});
  dialog.selectNameFilter(kFilters[FilterIndex]);
  if (!FileName.empty())
    dialog.selectFile(QFile::decodeName(FileName.c_str()));
  else if (!Folder.empty())
    dialog.setDirectory(QFile::decodeName(Folder.c_str()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = gui::ExistingPathBytes(dialog.selectedFiles().first());
  FilterIndex = dialog.selectedNameFilter() == kFilters[1] ? 1 : 0;
  return true;
}

TForm1::TForm1(const std::string& device, const std::string& file, gui::PortLister ports) {
  Form1 = this;
  gui::MakeFixedForm(this, frontend::kProgramTitle, 273, 107);
  setAcceptDrops(true);
  show_message = [this](const QString& text) { QMessageBox::information(this, "Ferrolo", text); };
  CreateControls(std::move(ports));
  ComboBox1->AddExtra(device);
  FormCreate();
  if (!device.empty()) {
    ComboBox1->Fill(device);
    ComboBox1Change(ComboBox1->currentIndex());
  }
  if (!file.empty()) FileDropped(file);
  gui::CentreOnScreen(this);

  connect(&load_, &QProcess::readyReadStandardOutput, this, &TForm1::EventsArrived);
  connect(&load_, &QProcess::readyReadStandardError, this, &TForm1::MessagesArrived);
  connect(&load_, &QProcess::finished, this, &TForm1::LoadEnded);
  connect(&load_, &QProcess::errorOccurred, this, &TForm1::LoadFailedToStart);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls(gui::PortLister ports) {
  const QFont gothic = gui::FixedFont(), pgothic = gui::ProportionalFont();
  setFont(gothic);

  // Creation order puts the list and the two check boxes above the panels
  // they lie on.
  Open = new QPushButton("Open HEX file", this);
  Download = new TDownloadButton("Download", this);
  Silent = new QCheckBox(this);
  ComboBox1 = new gui::PortList(this, std::move(ports));
  StayOnTop = new QCheckBox(this);
  Panel1 = new gui::Panel(this, "", 4, 3, 169, 26);
  Panel3 = new gui::Panel(this, "", 4, 61, 265, 43);
  Panel5 = new gui::Panel(this, "", 4, 32, 169, 26);
  for (QWidget* raised :
       {static_cast<QWidget*>(Silent), static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(StayOnTop)})
    raised->raise();
  gui::Place(Open, 176, 3, 93, 26);
  gui::Place(Download, 176, 32, 93, 26);
  gui::Place(Silent, 111, 39, 14, 14);
  gui::Place(ComboBox1, 41, 6, 30, 20);
  gui::Place(StayOnTop, 11, 39, 14, 14);
  for (QWidget* w : {static_cast<QWidget*>(Open), static_cast<QWidget*>(Download),
                     static_cast<QWidget*>(Silent), static_cast<QWidget*>(StayOnTop)})
    w->setFont(pgothic);

  Label2 = gui::MakeLabel(Panel1, "COM", Qt::AlignLeft, 8, 7, 25, 12, pgothic);
  gui::KeepClearOf(Label2, ComboBox1, 4);  // the gap the layout leaves before the list
  QuickRun = new QCheckBox(Panel1);
  gui::Place(QuickRun, 87, 7, 14, 14);
  Label1 = gui::MakeLabel(Panel1, "Quick RUN", Qt::AlignLeft, 106, 8, 54, 12, gothic);
  Label6 = gui::MakeLabel(Panel5, "Stay on Top", Qt::AlignLeft, 26, 8, 66, 12, gothic);
  Label3 = gui::MakeLabel(Panel5, "Silent", Qt::AlignLeft, 126, 8, 36, 12, gothic);
  Label4 = gui::MakeLabel(Panel3, kNotice1, Qt::AlignHCenter, 68, 8, 126, 12, gothic);
  Label5 = gui::MakeLabel(Panel3, kNotice2, Qt::AlignHCenter, 56, 24, 156, 12, gothic);

  // Only the two buttons take the focus by Tab; the list and the check boxes
  // take it on a click, as controls without a tab stop do.
  for (QWidget* w : {static_cast<QWidget*>(Silent), static_cast<QWidget*>(ComboBox1),
                     static_cast<QWidget*>(StayOnTop), static_cast<QWidget*>(QuickRun)})
    w->setFocusPolicy(Qt::ClickFocus);
  Open->setFocusPolicy(Qt::StrongFocus);
  Download->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(Open, Download);
  Open->setAutoDefault(false);
  Download->setAutoDefault(false);
  // Enter on a focused button clicks it, as Space does.
  gui::ClickOnEnter(Open);
  gui::ClickOnEnter(Download);

  DownloadHint = new gui::HoverHint(Download, kHintDelayMs, kHintShownMs);

  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  ComboBox1->refreshed = [this] { PortsRefreshed(); };
  connect(QuickRun, &QCheckBox::clicked, this, &TForm1::QuickRunClick);
  connect(Silent, &QCheckBox::clicked, this, &TForm1::SilentClick);
  connect(StayOnTop, &QCheckBox::clicked, this, &TForm1::StayOnTopClick);
  connect(Open, &QPushButton::clicked, this, &TForm1::OpenClick);
  connect(Download, &QPushButton::clicked, this, &TForm1::DownloadClick);
}

void TForm1::FormCreate() {
  gui::SetOuterHeight(this, kCollapsedHeight);
  state.FormCreate();
  // A USB adapter first, when there is one: the on-board port may be wired
  // to something else.
  const int index = ComboBox1->Fill("");
  if (index >= 0) state.PortChosen(index, ComboBox1->SelectedName());
  ProgramFolder = gui::ProgramFolderBytes();
  Open->setFocus();
  ShowState();
}

void TForm1::ComboBox1Change(int index) {
  state.PortChosen(index, ComboBox1->SelectedName());
  ComboBox1->setToolTip(ComboBox1->currentText() + "\n" + ComboBox1->currentData(Qt::ToolTipRole).toString());
}

void TForm1::PortsRefreshed() {
  // The same port may sit at another place in the list now.
  state.PortChosen(ComboBox1->currentIndex(), ComboBox1->SelectedName());
}

void TForm1::QuickRunClick() {
  state.QuickRunClick(QuickRun->isChecked());
}

void TForm1::SilentClick() {
  state.SilentClick(Silent->isChecked());
}

void TForm1::StayOnTopClick() {
  // Qt builds the window anew for the new style; ticks, title, position,
  // hint and the acceptance of dropped files stay as they were.
  const QPoint position = pos();
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, StayOnTop->isChecked());
  move(position);
  if (shown) show();
  ComboBox1->setCurrentIndex(state.PortIndex());
}

void TForm1::OpenClick() {
  const std::string& chosen = state.HexFilePath();
  OpenDialog1.Folder = chosen.substr(0, chosen.rfind('/') == std::string::npos ? 0 : chosen.rfind('/') + 1);
  // A cancelled dialog leaves the file chosen before as it was.
  if (!run_dialog(OpenDialog1, this)) return;
  state.FileChosen(OpenDialog1.FileName);
  ShowState();
}

void TForm1::FileDropped(const std::string& path) {
  state.FileChosen(path);
  ShowState();
}

void TForm1::DownloadClick() {
  if (state.Loading()) {
    // A second loader would only find the port taken: the click offers to
    // stop this one instead.
    AskToStop(Text(frontend::PosixFrontendState::StopQuestion()), false);
    return;
  }
  std::vector<std::string> arguments;
  std::string refusal;
  if (!state.PrepareLaunchArguments(arguments, refusal)) {
    if (!refusal.empty()) show_message(Text(refusal));
    return;
  }
  // The script is named with its folder, so no other script of that name is
  // run, and it gets its arguments one by one: no shell parses the path.
  const std::string script = ProgramFolder + state.LaunchScript();
  const std::string problem = frontend::ScriptProblem(script);
  if (!problem.empty()) {
    state.LaunchFailed(problem);
  } else {
    QStringList list;
    for (const std::string& argument : arguments) list << QFile::decodeName(argument.c_str());
    load_.setProgram(QFile::decodeName(script.c_str()));
    load_.setArguments(list);
    // The child starts the script with the bytes; should that fail, Qt's
    // own start with the texts above reports why.
    std::vector<std::string> argv{script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    launch_ = std::make_unique<frontend::ScriptCommand>(ProgramFolder, std::move(argv));
    load_.setChildProcessModifier([command = launch_.get()] { command->ExecInChild(); });
    // The events and the messages come apart, so that no message is read as an event.
    load_.setProcessChannelMode(QProcess::SeparateChannels);
    load_.setStandardInputFile(QProcess::nullDevice());
    load_.start();
  }
  ShowState();
}

void TForm1::EventsArrived() {
  state.LoadEvents(load_.readAllStandardOutput().toStdString());
  ShowState();
}

void TForm1::MessagesArrived() {
  state.LoadMessages(load_.readAllStandardError().toStdString());
}

void TForm1::LoadEnded(int exit_code, QProcess::ExitStatus status) {
  state.LoadMessages(load_.readAllStandardError().toStdString());
  state.LoadEvents(load_.readAllStandardOutput().toStdString());
  state.LoadFinished(status == QProcess::CrashExit ? -1 : exit_code);
  // Nothing is left to stop: the question goes, unanswered.
  if (stop_question_ && stop_question_->isVisible()) stop_question_->reject();
  ShowState();
  if (state.RingsBell()) ring_bell();
}

void TForm1::LoadFailedToStart(QProcess::ProcessError error) {
  if (error != QProcess::FailedToStart) return;  // the others end in LoadEnded
  state.LaunchFailed(load_.errorString().toStdString());
  ShowState();
}

void TForm1::ShowState() {
  setWindowTitle(Text(state.Title()));
  DownloadHint->SetText(Text(state.DownloadHint()).replace("\r\n", "\n"));
  Download->SetFace(Text(state.DownloadCaption()), state.LoadShare(), state.Outcome());
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  // A release over a control belongs to that control.
  if (!childAt(event->position().toPoint()))
    gui::AboutRevealOnRelease(this, event->button(), kCollapsedHeight, kExpandedHeight);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusWidget()) Open->setFocus();
  QWidget::changeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  // Only the first item counts; a folder is taken like a file.
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  FileDropped(gui::LocalFileBytes(urls.first()));
  event->acceptProposedAction();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing cuts the load off half way, leaving the board half loaded: only
  // when the user says so, as for a load that hangs on a stalled line.
  if (state.Loading()) {
    event->ignore();
    AskToStop("A download is still running. Stop it and close the window?", true);
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::AskToStop(const QString& question, bool then_close) {
  if (stop_question_ && stop_question_->isVisible()) {
    stop_question_->raise();
    stop_question_->activateWindow();
    return;
  }
  // Not modal, and not over the window: the progress goes on showing while
  // the user thinks, and the window still takes a drop.
  auto* box = new QMessageBox(QMessageBox::Question, "Ferrolo", question, QMessageBox::Yes | QMessageBox::No, this);
  box->setDefaultButton(QMessageBox::No);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  stop_question_ = box;
  connect(box, &QMessageBox::finished, this, [this, box, then_close](int) {
    if (stop_question_ == box) stop_question_ = nullptr;  // deleted later
    const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
    if (!yes || !state.Loading()) return;
    if (!then_close) {
      BeginStop();
      return;
    }
    StopLoad();
    close();
  });
  box->show();
  PlaceBesideWindow(box);
}

void TForm1::PlaceBesideWindow(QWidget* box) {
  // Below the window, else above it, else beside it: wherever the screen
  // has room for the whole box.
  const QRect window = frameGeometry();
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(window.topLeft(), QSize(1 << 14, 1 << 14));
  box->adjustSize();
  const QSize size = box->frameGeometry().size().expandedTo(box->sizeHint());
  const int gap = gui::Scale(4);
  const int left = std::clamp(window.center().x() - size.width() / 2, area.left(),
                              std::max(area.left(), area.right() + 1 - size.width()));
  QPoint at(left, window.bottom() + 1 + gap);
  if (at.y() + size.height() > area.bottom() + 1) at.setY(window.top() - gap - size.height());
  if (at.y() < area.top()) at = QPoint(window.right() + 1 + gap, window.top());
  // move() places the frame's corner, as frameGeometry reads it.
  box->move(at);
}

void TForm1::BeginStop() {
  // The loader ends as on SIGTERM: it puts the port back and gives it up.
  // One that does not end in time is killed.
  state.StopRequested();
  const qint64 group = load_.processId();
  if (group <= 0) return;
  frontend::SignalGroup(group, SIGTERM);
  QTimer::singleShot(stop_grace_ms, this, [this, group] {
    if (state.Loading() && load_.processId() == group) frontend::SignalGroup(group, SIGKILL);
  });
}

void TForm1::StopLoad() {
  // The script and whatever it started, the loader among them, are one
  // process group of their own.
  const qint64 group = load_.processId();
  frontend::SignalGroup(group, SIGTERM);
  if (!load_.waitForFinished(stop_grace_ms)) {
    frontend::SignalGroup(group, SIGKILL);
    load_.waitForFinished(3000);
  }
}
