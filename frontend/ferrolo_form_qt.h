// The front-end's window in Qt: the controls and their wiring. Every rule
// lives in PosixFrontendState; the handlers only move values between it and the
// controls, and run the launch script as a child process.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend_state.h"
#include "launch_posix.h"
#include "qt_form.h"

// The open-file dialog and what it keeps from one use to the next.
struct TOpenDialog {
  static const char* const kFilters[2];  // "*.hex", then "*.*"
  int FilterIndex = 0;                   // "*.hex" until another is confirmed
  std::string FileName;                  // the name confirmed last
  // Where it opens while no name has been confirmed: the folder of the file
  // chosen otherwise (dropped, or named on the command line), if any.
  std::string Folder;
  bool Execute(QWidget* owner);
};

// Download, whose face shows the state of a load: its caption in words, and
// a fill that grows with the share sent, or fills whole once it is done.
class TDownloadButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  void SetFace(const QString& caption, int share, frontend::LoadOutcome outcome);
  int Share() const { return share_; }
  frontend::LoadOutcome Outcome() const { return outcome_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int share_ = -1;
  frontend::LoadOutcome outcome_ = frontend::LoadOutcome::kNone;
};

class TForm1 : public QWidget {
 public:
  static constexpr int kCollapsedHeight = 85;
  static constexpr int kExpandedHeight = 131;

  // Builds the window, centred on the screen; `ports` lists the machine's
  // ports, `device` is added to the port list and selected, `file` chosen.
  // Show() it afterwards.
  explicit TForm1(const std::string& device = {}, const std::string& file = {}, gui::PortLister ports = {});
  ~TForm1() override;

  gui::Panel *Panel1{}, *Panel5{}, *Panel3{};
  QLabel *Label2{}, *Label1{}, *Label6{}, *Label3{}, *Label4{}, *Label5{};
  QCheckBox *QuickRun{}, *StayOnTop{}, *Silent{};
  gui::PortList* ComboBox1{};
  QPushButton* Open{};
  TDownloadButton* Download{};
  gui::HoverHint* DownloadHint{};
  TOpenDialog OpenDialog1;
  frontend::PosixFrontendState state;
  std::string ProgramFolder;  // ends with a path separator

  // How the dialog and messages are shown; tests replace them.
  std::function<bool(TOpenDialog&, QWidget*)> run_dialog = [](TOpenDialog& d, QWidget* owner) {
    return d.Execute(owner);
  };
  std::function<void(const QString&)> show_message;
  // The bell of a done load, which the loader leaves to the window.
  std::function<void()> ring_bell = [] { QApplication::beep(); };
  // How long a stopped load is given to end before it is killed.
  int stop_grace_ms = 3000;

  void FormCreate();
  void ComboBox1Change(int index);
  void QuickRunClick();
  void SilentClick();
  void StayOnTopClick();
  void OpenClick();
  void DownloadClick();
  void FileDropped(const std::string& path);

  QProcess& load() { return load_; }
  // The question whether to stop the running load, while it is up: beside
  // the window, never over its progress, and gone by itself once the load
  // has ended (its answer would then stop nothing).
  QMessageBox* StopQuestion() const { return stop_question_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls(gui::PortLister ports);
  void ShowState();  // title and hint from the state
  void PortsRefreshed();
  void EventsArrived();    // the loader's events, on the script's standard output
  void MessagesArrived();  // its messages, on standard error
  void LoadEnded(int exit_code, QProcess::ExitStatus status);
  void LoadFailedToStart(QProcess::ProcessError error);
  void StopLoad();
  void BeginStop();  // SIGTERM now, SIGKILL after the grace time
  // Shows the stop question (or brings it forward); a yes stops the load,
  // and closes the window too when `then_close`.
  void AskToStop(const QString& question, bool then_close);
  void PlaceBesideWindow(QWidget* box);

  QProcess load_;
  QPointer<QMessageBox> stop_question_;
  std::unique_ptr<frontend::ScriptCommand> launch_;  // what the child runs
};

extern TForm1* Form1;
