// ferrolo's Qt window in the test process: the real window and controls,
// driven with QTest; the launch script is a stand-in that records what it got
// and writes the loader's events and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "expected_wire.h"
#include "hex_load.h"
#include "ferrolo_form_qt.h"
#include "pty_harness.h"
#include "qt_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The process has ended: no such process, or one that is only waiting for
// its parent to collect it.
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t after_name = text.rfind(')');
  return after_name != std::string::npos && text.compare(after_name, 3, ") Z") == 0;
}

// Lines the loader writes with --events=json, for a file of 10 KB.
std::string ProgressEvent(int input_bytes, double seconds) {
  char line[256];
  std::snprintf(line, sizeof line,
                "{\"event\":\"progress\",\"board\":0,\"port\":\"/dev/pts/9\",\"bytes\":%d,\"input_bytes\":%d,"
                "\"input_size\":10240,\"records\":%d,\"seconds\":%.3f}\n",
                input_bytes + input_bytes / 4, input_bytes, input_bytes / 45, seconds);
  return line;
}
// A board's end: "done", "failed" or "stopped", with its reason as JSON.
std::string EndEvent(const std::string& event, int status, const std::string& reason) {
  return "{\"event\":\"" + event +
         "\",\"board\":0,\"port\":\"/dev/pts/9\",\"bytes\":12800,\"input_bytes\":10240,\"input_size\":10240,"
         "\"records\":227,\"seconds\":5.333,\"status\":" +
         std::to_string(status) + ",\"reason\":" + reason + "}\n";
}
const std::string kDoneEvents =
    ProgressEvent(5120, 2.667) + EndEvent("done", 0, "null") +
    "{\"event\":\"end\",\"boards\":1,\"done\":1,\"failed\":0,\"stopped\":0,\"status\":0}\n";

class FerroloQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ferrolo qt XXXXXX";
    folder_ = mkdtemp(name);
    form = std::make_unique<TForm1>(port.path(), "", [this] {
      ++listings;
      return machine_ports;
    });
    form->ProgramFolder = folder_.string() + "/";
    form->show_message = [this](const QString& text) { messages.push_back(text.toStdString()); };
    form->ring_bell = [this] { ++bells; };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override {
    if (form && form->state.Loading()) form->load().waitForFinished(5000);
    form.reset();
    fs::remove_all(folder_);
  }
  void WriteScriptText(const std::string& text, mode_t mode = 0755) {
    const fs::path script = folder_ / "ferrolo.sh";
    std::ofstream(script) << "#!/bin/sh\n" << text;
    chmod(script.c_str(), mode);
  }
  // A launch script that records its arguments, one a line, writes `events`
  // on its standard output and `report` on its standard error, and ends with
  // `exit_status`.
  void WriteScript(const std::string& events, int exit_status, mode_t mode = 0755,
                   const std::string& report = "") {
    std::ofstream(folder_ / "events", std::ios::binary) << events;
    std::ofstream(folder_ / "report", std::ios::binary) << report;
    WriteScriptText(
        "here=$(dirname \"$0\")\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$here/args\"\n"
        "cat \"$here/events\"\ncat \"$here/report\" >&2\nexit " +
            std::to_string(exit_status) + "\n",
        mode);
  }
  std::string RecordedArguments() const {
    std::ifstream in(folder_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WaitForLoadEnd() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->state.Loading(); }, 10000));
  }
  std::string Title() const { return form->windowTitle().toStdString(); }
  // The stop question, up: its text goes to the messages, and it is
  // answered as the user clicks. False when no question is up.
  bool AnswerStop(bool yes) {
    QMessageBox* box = form->StopQuestion();
    if (!box || !box->isVisible()) return false;
    messages.push_back(box->text().toStdString());
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    return true;
  }
  // Files dragged onto the window from outside and dropped.
  void Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // The drop goes to the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
  }

  // The shipped script and the loader beside the program, and a file of
  // `records` records dropped on the window; returns the file's content.
  std::string ShipScriptAndDrop(std::size_t records) {
    fs::copy_file(FERROLO_SCRIPT_PATH, folder_ / "ferrolo.sh");
    fs::create_symlink(HEXPOUR_PATH, folder_ / "hexpour");
    const std::string hex = MakeLoad(records) + ":00000001FF\r\n";
    std::ofstream(folder_ / "app.hex", std::ios::binary) << hex;
    form->FileDropped((folder_ / "app.hex").string());
    return hex;
  }
  // Download's face as the user sees it, each change once, until `done`.
 public:
  struct Face {
    std::string caption;
    int share;
    frontend::LoadOutcome outcome;
  };
  std::vector<Face> WatchFaces(const std::function<bool()>& done, int timeout_ms) {
    std::vector<Face> faces;
    (void)QTest::qWaitFor(
        [&] {
          const Face now{form->Download->text().toStdString(), form->Download->Share(), form->Download->Outcome()};
          if (faces.empty() || faces.back().caption != now.caption || faces.back().share != now.share ||
              faces.back().outcome != now.outcome)
            faces.push_back(now);
          return done();
        },
        timeout_ms);
    return faces;
  }

 protected:
  FakePort port;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> messages;
  int bells = 0;             // rung by the window
  // The machine's ports as the window is told them, and how often it asked.
  std::vector<gui::PortEntry> machine_ports{{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                             "USB 0403:6001 FTDI FT232R USB UART"},
                                            {"/dev/ttyS0", "on-board UART (16550A)"}};
  int listings = 0;
  fs::path folder_;
};

TEST_F(FerroloQtTest, StartsAsLaidOutWithTheDeviceSelectedAndTheFocusOnOpen) {
  EXPECT_EQ(Title(), "Ferrolo");
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), port.path());
  EXPECT_EQ(form->state.PortOption(), "--device=" + port.path());
  EXPECT_EQ(form->state.PortIndex(), form->ComboBox1->currentIndex());
  for (const gui::PortEntry& machine_port : machine_ports)
    EXPECT_GE(form->ComboBox1->findText(QString::fromStdString(machine_port.name)), 0) << machine_port.name;
  for (QCheckBox* box : {form->QuickRun, form->Silent, form->StayOnTop}) EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(form->state.RunOption(), "");
  EXPECT_EQ(form->state.SilentOption(), "");
  // The outer height 85 less the frame it was laid out with: the about panel
  // (top 61) is cut off.
  EXPECT_EQ(form->size(), QSize(gui::Scale(273), gui::Scale(61)));
  EXPECT_EQ(form->Panel3->y(), gui::Scale(61));
  EXPECT_TRUE(form->acceptDrops());
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_EQ(QApplication::focusWidget(), form->Open);
  // The system's font may be wider than the layout's: the word still keeps clear of the list.
  EXPECT_TRUE(ClearOf(form->Label2, form->ComboBox1, gui::Scale(4) - 1));
}

TEST_F(FerroloQtTest, OpeningTheListReadsThePortsAgainAndKeepsTheChoice) {
  // An adapter plugged in before the list is opened comes first by name.
  machine_ports.insert(machine_ports.begin(), {"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0", "USB 1a86:7523"});
  const int listed = listings;
  form->ComboBox1->showPopup();
  form->ComboBox1->hidePopup();
  EXPECT_EQ(listings, listed + 1);
  EXPECT_EQ(form->ComboBox1->count(), 4);
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), port.path());
  // The index moved with the new port; the word is the same port's.
  EXPECT_EQ(form->state.PortIndex(), form->ComboBox1->currentIndex());
  EXPECT_EQ(form->state.PortOption(), "--device=" + port.path());
}

TEST(FerroloQtPortsTest, StartsOnAUsbAdapterRatherThanTheOnBoardPort) {
  TForm1 form("", "", [] {
    return std::vector<gui::PortEntry>{{"/dev/ttyS0", "on-board UART (16550A)"},
                                       {"/dev/ttyS1", "on-board UART (16550A)"},
                                       {"/dev/ttyUSB0", "USB 0403:6001"}};
  });
  EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "/dev/ttyUSB0");
  EXPECT_EQ(form.state.PortOption(), "--device=/dev/ttyUSB0");
  EXPECT_EQ(form.state.PortIndex(), 2);
}

TEST_F(FerroloQtTest, TabMovesBetweenTheTwoButtonsOnly) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->Download);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->Open);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), form->Download);
  for (QWidget* no_tab_stop :
       std::initializer_list<QWidget*>{form->ComboBox1, form->QuickRun, form->Silent, form->StayOnTop})
    EXPECT_FALSE(no_tab_stop->focusPolicy() & Qt::TabFocus);
}

struct CheckBoxCase {
  const char* name;
  QCheckBox* TForm1::*box;
  const std::string& (frontend::FrontendState::*word)() const;
  std::string ticked;
};

class FerroloCheckBoxTest : public FerroloQtTest, public ::testing::WithParamInterface<CheckBoxCase> {};

TEST_P(FerroloCheckBoxTest, TickingSetsTheOptionWordAndUntickingClearsIt) {
  QCheckBox* box = form.get()->*GetParam().box;
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ((form->state.*GetParam().word)(), GetParam().ticked);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ((form->state.*GetParam().word)(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FerroloCheckBoxTest,
    ::testing::Values(CheckBoxCase{"QuickRun", &TForm1::QuickRun, &frontend::FrontendState::RunOption, "-r"},
                      CheckBoxCase{"Silent", &TForm1::Silent, &frontend::FrontendState::SilentOption, "-s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FerroloQtTest, ClickingAWordDoesNotTickItsBox) {
  QTest::mouseClick(form->Label1, Qt::LeftButton);
  QTest::mouseClick(form->Label3, Qt::LeftButton);
  EXPECT_FALSE(form->QuickRun->isChecked());
  EXPECT_FALSE(form->Silent->isChecked());
}

TEST_F(FerroloQtTest, StayOnTopKeepsThePortTheTitleAndTheDrops) {
  ASSERT_GE(form->ComboBox1->count(), 1);
  const int chosen = form->ComboBox1->count() - 1;
  form->ComboBox1->setCurrentIndex(chosen);
  emit form->ComboBox1->activated(chosen);
  form->FileDropped("/work/app.hex");
  const std::string option = form->state.PortOption();

  QTest::mouseClick(form->StayOnTop, Qt::LeftButton);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ComboBox1->currentIndex(), chosen);
  EXPECT_EQ(form->state.PortOption(), option);
  EXPECT_EQ(Title(), "Ferrolo | app.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/app.hex");
  EXPECT_TRUE(form->acceptDrops());

  QTest::mouseClick(form->StayOnTop, Qt::LeftButton);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ComboBox1->currentIndex(), chosen);
}

TEST_F(FerroloQtTest, RightReleaseOnTheMarginRevealsTheAboutPanelThenRestores) {
  form->FileDropped("/work/app.hex");
  WindowRecorder recorder(form.get());
  QTest::mouseRelease(form.get(), Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_EQ(recorder.titles, (std::vector<std::string>{"Hello!", "Ferrolo | app.hex"}));
  EXPECT_EQ(recorder.heights, (std::vector<int>{gui::Scale(107), gui::Scale(61)}));
}

TEST_F(FerroloQtTest, OtherReleasesAndReleasesOverControlsDoNothing) {
  WindowRecorder recorder(form.get());
  QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(form.get(), Qt::MiddleButton, {}, QPoint(1, 1));
  QTest::mouseRelease(form->Label1, Qt::RightButton);
  QTest::mouseRelease(form->Panel5, Qt::RightButton);
  EXPECT_TRUE(recorder.titles.empty());
  EXPECT_TRUE(recorder.heights.empty());
}

TEST_F(FerroloQtTest, DroppedFileNamesTheTitleAndTheHintShowsItsPathAtOnce) {
  Drop({QUrl::fromLocalFile("/work/board files/app.hex"), QUrl::fromLocalFile("/work/second.hex")});
  EXPECT_EQ(Title(), "Ferrolo | app.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/board files/app.hex");

  QTest::mouseMove(form->Download);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
  EXPECT_EQ(QToolTip::text().toStdString(), "/work/board files/app.hex");
  QTest::mouseMove(form.get(), QPoint(1, 1));
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
}

TEST_F(FerroloQtTest, AHintUpWhileItsTextChangesShowsTheNewText) {
  // A load that fails while the pointer rests on Download, its hint up.
  form->FileDropped("/work/app.hex");
  QTest::mouseMove(form->Download);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
  form->DownloadHint->SetText("hexpour: cannot open /dev/ttyUSB9\n/work/app.hex");
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), "hexpour: cannot open /dev/ttyUSB9\n/work/app.hex");
}

TEST_F(FerroloQtTest, OpenTakesTheConfirmedNameAndACancelKeepsTheFileChosen) {
  bool confirm = true;
  form->run_dialog = [&](TOpenDialog& dialog, QWidget*) {
    if (confirm) dialog.FileName = "/work/first.hex";
    return confirm;
  };
  QTest::mouseClick(form->Open, Qt::LeftButton);
  EXPECT_EQ(Title(), "Ferrolo | first.hex");
  form->FileDropped("/work/dropped.hex");
  confirm = false;
  QTest::mouseClick(form->Open, Qt::LeftButton);
  EXPECT_EQ(Title(), "Ferrolo | dropped.hex");
  EXPECT_EQ(form->OpenDialog1.FileName, "/work/first.hex");  // a drop does not change the dialog's name
}

// The open-file dialog as the user meets it: what it shows on opening, then
// what the user does in it.
struct DialogVisit {
  QString filter_shown, name_shown, folder_shown;
};

DialogVisit VisitDialog(TOpenDialog& dialog, const std::function<void(QFileDialog*)>& act) {
  DialogVisit seen;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!shown) return;
    seen.filter_shown = shown->selectedNameFilter();
    seen.folder_shown = shown->directory().absolutePath();
    if (auto* name_box = shown->findChild<QLineEdit*>()) seen.name_shown = name_box->text();
    act(shown);
  });
  dialog.Execute(nullptr);
  return seen;
}

TEST(FerroloOpenDialogTest, OpensWithTheFilterAndNameLastConfirmedAndACancelChangesNothing) {
  char name[] = "/tmp/open dialog XXXXXX";
  const fs::path folder = mkdtemp(name);
  const fs::path file = folder / "board.bin";
  std::ofstream(file) << "x";
  TOpenDialog dialog;
  const DialogVisit first = VisitDialog(dialog, [&](QFileDialog* shown) {
    shown->selectNameFilter(TOpenDialog::kFilters[1]);
    shown->selectFile(QString::fromStdString(file.string()));
    QMetaObject::invokeMethod(shown, "accept");
  });
  EXPECT_EQ(first.filter_shown.toStdString(), TOpenDialog::kFilters[0]);
  // The first choice shows every name --check takes for HEX and S-record files.
  const QString first_filter = TOpenDialog::kFilters[0];
  const QStringList patterns =
      first_filter.mid(first_filter.indexOf('(') + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
  for (const char* shown_name : {"a.hex", "a.ihx", "a.s19", "a.srec", "a.mot", "A.HEX"})
    EXPECT_TRUE(QDir::match(patterns, shown_name)) << shown_name;
  // Every name the package registers for these files.
  std::ifstream mime(MIME_TYPES_PATH);
  const std::string types((std::istreambuf_iterator<char>(mime)), std::istreambuf_iterator<char>());
  int registered = 0;
  for (std::size_t at = 0; (at = types.find("<glob pattern=\"", at)) != std::string::npos; ++registered) {
    at += 15;
    const std::string glob = types.substr(at, types.find('"', at) - at);
    EXPECT_TRUE(patterns.contains(QString::fromStdString(glob))) << glob;
  }
  EXPECT_GE(registered, 8);
  EXPECT_FALSE(QDir::match(patterns, "a.bin"));
  EXPECT_EQ(dialog.FileName, file.string());
  EXPECT_EQ(dialog.FilterIndex, 1);

  const DialogVisit second = VisitDialog(dialog, [](QFileDialog* shown) {
    shown->selectNameFilter(TOpenDialog::kFilters[0]);
    shown->reject();
  });
  EXPECT_EQ(second.filter_shown.toStdString(), TOpenDialog::kFilters[1]);
  EXPECT_EQ(second.name_shown.toStdString(), file.filename().string());
  EXPECT_EQ(dialog.FileName, file.string());
  EXPECT_EQ(dialog.FilterIndex, 1);  // the cancel left the choice alone
  fs::remove_all(folder);
}

TEST_F(FerroloQtTest, TheDialogOpensInTheFolderOfTheFileChosenUntilANameIsConfirmed) {
  const fs::path boards = folder_ / "boards";
  fs::create_directories(boards);
  form->FileDropped((boards / "app.hex").string());
  DialogVisit seen;
  form->run_dialog = [&](TOpenDialog& dialog, QWidget*) {
    seen = VisitDialog(dialog, [](QFileDialog* shown) { shown->reject(); });
    return false;
  };
  QTest::mouseClick(form->Open, Qt::LeftButton);
  EXPECT_EQ(seen.folder_shown.toStdString(), boards.string());
  EXPECT_EQ(Title(), "Ferrolo | app.hex");  // the cancel kept the file
}

TEST_F(FerroloQtTest, DownloadHandsTheScriptEachArgumentWholeAndShowsProgressAndResult) {
  const std::string path = "/work/R&D 100% (new) $HOME;\"q\"\\/app.hex";
  WriteScript(kDoneEvents, 0);
  form->FileDropped(path);
  QTest::mouseClick(form->QuickRun, Qt::LeftButton);
  WindowRecorder recorder(form.get());
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(RecordedArguments(), path + "\n--device=" + port.path() + "\n-r\n");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
  EXPECT_EQ(recorder.titles.front(), "Ferrolo | app.hex | starting");
  EXPECT_TRUE(messages.empty());
}

TEST_F(FerroloQtTest, ASecondClickDuringALoadOffersToStopItAndNoSecondLoadStarts) {
  // The script waits, so that the second click comes while it runs.
  std::ofstream(folder_ / "events") << kDoneEvents;
  WriteScriptText("echo run >> \"$(dirname \"$0\")/args\"\nsleep 1\ncat \"$(dirname \"$0\")/events\"\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(AnswerStop(false));
  EXPECT_EQ(messages[0], frontend::PosixFrontendState::StopQuestion());
  EXPECT_TRUE(form->state.Loading());  // the user said no: the load goes on
  QCloseEvent close;
  QApplication::sendEvent(form.get(), &close);
  EXPECT_FALSE(close.isAccepted());  // not before the user says so
  ASSERT_TRUE(AnswerStop(false));    // and the user chose not to cut the load off
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("Stop it and close"), std::string::npos) << messages[1];
  EXPECT_TRUE(form->isVisible());
  WaitForLoadEnd();
  EXPECT_EQ(RecordedArguments(), "run\n");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
  EXPECT_EQ(form->Download->text().toStdString(), "Done");
}

TEST_F(FerroloQtTest, TheStopQuestionStandsBesideTheProgressAndGoesWhenTheLoadEnds) {
  // The load tells of half the file, then waits until the test lets it end.
  std::ofstream(folder_ / "events") << ProgressEvent(5120, 2.667);
  std::ofstream(folder_ / "done") << EndEvent("done", 0, "null");
  WriteScriptText(
      "here=$(dirname \"$0\")\ncat \"$here/events\"\n"
      "while [ ! -e \"$here/go\" ]; do sleep 0.05; done\ncat \"$here/done\"\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->Download->text() == "Loading 50%"; }, 5000)) << Title();
  for (bool closing : {false, true}) {
    if (closing) {
      QCloseEvent close;
      QApplication::sendEvent(form.get(), &close);
    } else {
      QTest::mouseClick(form->Download, Qt::LeftButton);
    }
    QPointer<QMessageBox> box = form->StopQuestion();
    ASSERT_TRUE(box && box->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
    EXPECT_FALSE(box->frameGeometry().intersects(form->frameGeometry()))
        << "the question covers the window's progress";
    EXPECT_FALSE(box->isModal());
    if (closing) {
      std::ofstream(folder_ / "go");
      WaitForLoadEnd();
      // Nothing is left to stop: the question went by itself, the window stays.
      EXPECT_TRUE(QTest::qWaitFor([&box] { return !box || !box->isVisible(); }, 2000));
      EXPECT_TRUE(form->isVisible());
      EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
    } else {
      // A second click brings the same question forward, not a second one.
      QTest::mouseClick(form->Download, Qt::LeftButton);
      EXPECT_EQ(form->StopQuestion(), box.data());
      box->button(QMessageBox::No)->click();
      EXPECT_TRUE(form->state.Loading());
    }
  }
}

// The shares a watch of Download's face saw while the load ran, in order;
// each caption checked against its share.
std::vector<int> RunningShares(const std::vector<FerroloQtTest::Face>& faces) {
  std::vector<int> shares;
  for (const FerroloQtTest::Face& face : faces) {
    if (face.outcome != frontend::LoadOutcome::kRunning) continue;
    EXPECT_EQ(face.caption, face.share < 0 ? "Loading" : "Loading " + std::to_string(face.share) + "%");
    if (face.share >= 0) shares.push_back(face.share);
  }
  return shares;
}

TEST_F(FerroloQtTest, DownloadFillsWithEachShareTheLoaderReportsThenSaysDone) {
  // The loader's progress events as they come into a pipe, a while apart.
  std::ofstream(folder_ / "events") << EndEvent("done", 0, "null");
  WriteScriptText(
      "for p in 10 30 60 90; do\n"
      "  printf '{\"event\":\"progress\",\"board\":0,\"port\":\"/dev/pts/9\",\"bytes\":%d,\"input_bytes\":%d,"
      "\"input_size\":10240,\"records\":%d,\"seconds\":%d.5}\\n' \\\n"
      "    $((p * 128)) $((p * 1024 / 10)) $p $((p / 20))\n"
      "  sleep 0.3\ndone\ncat \"$(dirname \"$0\")/events\"\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  const std::vector<Face> faces = WatchFaces([this] { return !form->state.Loading(); }, 10000);
  const std::vector<int> shares = RunningShares(faces);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(std::count_if(shares.begin(), shares.end(), [](int share) { return share > 0 && share < 100; }), 3)
      << "the face did not follow the load";
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces.front().caption, "Loading");
  EXPECT_EQ(faces.back().caption, "Done");
  EXPECT_EQ(faces.back().outcome, frontend::LoadOutcome::kDone);
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
  EXPECT_EQ(bells, 1);
}

// Each title the window took, with when it took it (seconds).
class TitleTimes : public QObject {
 public:
  explicit TitleTimes(QWidget* window) : window_(window) {
    clock_.start();
    window->installEventFilter(this);
  }
  std::vector<std::string> titles;
  std::vector<double> at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowTitleChange) {
      titles.push_back(window_->windowTitle().toStdString());
      at.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e9);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  QElapsedTimer clock_;
};

TEST_F(FerroloQtTest, ALoadAtLineRateThroughTheShippedScriptEndsDoneUntilTheNextFile) {
  // About 22 KB on the wire: more than the pseudo-terminal's buffer holds.
  const std::string hex = ShipScriptAndDrop(400);
  port.PaceAt(1920);
  TitleTimes times(form.get());
  QTest::mouseClick(form->Download, Qt::LeftButton);
  const std::vector<Face> faces = WatchFaces([this] { return !form->state.Loading(); }, 60000);
  ASSERT_FALSE(form->state.Loading());
  EXPECT_EQ(port.Received(300), WireOfInput(hex));
  // The title moves with the line, not by tenths of the load: no stand-still
  // of half a second from the first progress to the end.
  ASSERT_GE(times.at.size(), 3u);
  const auto first = std::find_if(times.titles.begin(), times.titles.end(),
                                  [](const std::string& title) { return title.find('%') != std::string::npos; });
  ASSERT_NE(first, times.titles.end());
  double longest = 0;
  for (std::size_t i = static_cast<std::size_t>(first - times.titles.begin()) + 1; i < times.at.size(); ++i)
    longest = std::max(longest, times.at[i] - times.at[i - 1]);
  EXPECT_LT(longest, 0.5) << "the progress stood still for " << longest << " s";
  // The loader tells of each record of a line this slow (or a few times a
  // second): the face follows the load by the percent, in order.
  const std::vector<int> shares = RunningShares(faces);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(std::set<int>(shares.begin(), shares.end()).size(), 20u) << "the face did not follow the load";
  EXPECT_EQ(form->Download->text().toStdString(), "Done");
  EXPECT_EQ(form->Download->Outcome(), frontend::LoadOutcome::kDone);
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
  form->FileDropped("/work/next.hex");
  EXPECT_EQ(form->Download->text().toStdString(), "Download");
}

TEST_F(FerroloQtTest, AFailedLoadSaysFailedOnTheButtonAndTheLoadersMessageInTheHint) {
  ShipScriptAndDrop(3);
  form->state.PortChosen(0, "/dev/no-such-serial-port");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(form->Download->text().toStdString(), "Failed");
  EXPECT_EQ(form->Download->Outcome(), frontend::LoadOutcome::kFailed);
  // The title gives the loader's reason; the hint its message.
  const std::string hint = form->DownloadHint->text().toStdString();
  EXPECT_NE(hint.find("hexpour: cannot open /dev/no-such-serial-port"), std::string::npos) << hint;
  EXPECT_EQ(Title().find("Ferrolo | app.hex | failed: cannot open /dev/no-such-serial-port: "), 0u)
      << Title();
  EXPECT_EQ(bells, 0);
  // It stays through what is not a new file or a new load.
  QTest::mouseClick(form->QuickRun, Qt::LeftButton);
  EXPECT_EQ(form->Download->text().toStdString(), "Failed");
}

TEST_F(FerroloQtTest, DownloadClickedDuringALoadStopsItAndTheLoaderGivesThePortBack) {
  // About 165 KB: far more than a pseudo-terminal's buffers hold, so the
  // loader is still sending when the click comes.
  const std::string hex = ShipScriptAndDrop(3000);
  port.PaceAt(1920);
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return port.ByteCount() > 2000; }, 20000));
  ASSERT_TRUE(form->state.Loading()) << Title();
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(AnswerStop(true)) << Title();
  EXPECT_EQ(messages[0], frontend::PosixFrontendState::StopQuestion());
  WaitForLoadEnd();
  EXPECT_EQ(form->Download->text().toStdString(), "Stopped");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | stopped");
  // Once it says so, the board gets no more than the line sends in a line's
  // time, and what the pseudo-terminal's reader side already holds (its
  // 4 KB line buffer, which no flush of the writer's side reaches): not the
  // rest of what the system had been given.
  const std::size_t at_stopped = port.ByteCount();
  const std::string got = port.Received(1500);
  EXPECT_LE(got.size(), at_stopped + 4096 + 256) << "the board went on getting bytes after Stopped";
  EXPECT_LT(got.size(), WireOfInput(hex).size());
  EXPECT_EQ(WireOfInput(hex).compare(0, got.size(), got), 0);
  // The loader unlocked the port as it ended: another program may take it.
  const int fd = open(port.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

struct EnterCase {
  const char* name;
  Qt::Key key;
};

class FerroloEnterTest : public FerroloQtTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(FerroloEnterTest, OnTheFocusedDownloadStartsTheDownload) {
  WriteScript(kDoneEvents, 0);
  form->FileDropped("/work/app.hex");
  form->Download->setFocus();
  QTest::keyClick(form->Download, GetParam().key);
  WaitForLoadEnd();
  EXPECT_EQ(RecordedArguments(), "/work/app.hex\n--device=" + port.path() + "\n");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
}

INSTANTIATE_TEST_SUITE_P(Keys, FerroloEnterTest,
                         ::testing::Values(EnterCase{"Return", Qt::Key_Return}, EnterCase{"KeypadEnter", Qt::Key_Enter},
                                           EnterCase{"Space", Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NextFileCase {
  const char* name;
  bool by_dialog;  // else dropped
};

class FerroloNextFileTest : public FerroloQtTest, public ::testing::WithParamInterface<NextFileCase> {};

TEST_P(FerroloNextFileTest, AFileChosenDuringALoadWaitsForItsEndAndIsLoadedNext) {
  // The load tells of half the file, then waits until the test lets it end.
  std::ofstream(folder_ / "events") << ProgressEvent(5120, 2.667);
  std::ofstream(folder_ / "done") << EndEvent("done", 0, "null");
  WriteScriptText(
      "here=$(dirname \"$0\")\nprintf '%s\\n' \"$1\" >> \"$here/args\"\ncat \"$here/events\"\n"
      "while [ ! -e \"$here/go\" ]; do sleep 0.05; done\ncat \"$here/done\"\n");
  form->FileDropped("/work/first.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->Download->text() == "Loading 50%"; }, 5000)) << Title();
  if (GetParam().by_dialog) {
    form->run_dialog = [](TOpenDialog& dialog, QWidget*) {
      dialog.FileName = "/work/second.hex";
      return true;
    };
    QTest::mouseClick(form->Open, Qt::LeftButton);
  } else {
    Drop({QUrl::fromLocalFile("/work/second.hex")});
  }
  // The running load keeps its file's name; the next one is named after it.
  EXPECT_EQ(Title(), "Ferrolo | first.hex | 50%  5.0 KB of 10.0 KB  0:03 left | next: second.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/first.hex\nnext: /work/second.hex");
  EXPECT_EQ(form->Download->text().toStdString(), "Loading 50%");
  std::ofstream(folder_ / "go");
  WaitForLoadEnd();
  // The done is the first file's; Download now loads the second.
  EXPECT_EQ(Title(), "Ferrolo | first.hex | done | next: second.hex");
  EXPECT_EQ(form->Download->text().toStdString(), "Done");
  EXPECT_EQ(form->state.HexFilePath(), "/work/second.hex");
  EXPECT_EQ(bells, 1);
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(RecordedArguments(), "/work/first.hex\n/work/second.hex\n");
  EXPECT_EQ(Title(), "Ferrolo | second.hex | done");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/second.hex");
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, FerroloNextFileTest,
                         ::testing::Values(NextFileCase{"Dialog", true}, NextFileCase{"Dropped", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BellCase {
  const char* name;
  std::string events;
  int exit_status;
  bool silent;
  int bells;
};

class FerroloBellTest : public FerroloQtTest, public ::testing::WithParamInterface<BellCase> {};

TEST_P(FerroloBellTest, RingsAtTheEndOfADoneLoadUnlessSilentIsTicked) {
  WriteScript(GetParam().events, GetParam().exit_status);
  form->FileDropped("/work/app.hex");
  if (GetParam().silent) QTest::mouseClick(form->Silent, Qt::LeftButton);
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(bells, GetParam().bells) << Title();
}

INSTANTIATE_TEST_SUITE_P(Loads, FerroloBellTest,
                         ::testing::Values(BellCase{"Done", kDoneEvents, 0, false, 1},
                                           BellCase{"DoneSilent", kDoneEvents, 0, true, 0},
                                           BellCase{"Failed", EndEvent("failed", 3, "\"write failed\""), 3,
                                                    false, 0},
                                           BellCase{"NoLoad", "", 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FerroloQtTest, EventsCountOnlyOnStandardOutputAndMessagesShowFromStandardError) {
  // A done event among the messages is a message; words among the events are too.
  WriteScript("progress: all of it\n", 0, 0755, kDoneEvents);
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(form->Download->text().toStdString(), "No load");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | no load: ferrolo.sh ended without a load (status 0)");
  const std::string hint = form->DownloadHint->text().toStdString();
  EXPECT_NE(hint.find("progress: all of it\n"), std::string::npos) << hint;
  EXPECT_NE(hint.find(EndEvent("done", 0, "null")), std::string::npos) << hint;
  EXPECT_EQ(bells, 0);
}

TEST_F(FerroloQtTest, ClosingDuringALoadThatHangsStopsItWhenTheUserSaysSo) {
  // The script starts a child that hangs, as a loader on a stalled line does.
  WriteScriptText("sleep 600 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return fs::exists(folder_ / "child") && fs::file_size(folder_ / "child"); }, 5000));
  pid_t child = 0;
  std::ifstream(folder_ / "child") >> child;
  QCloseEvent close;
  QApplication::sendEvent(form.get(), &close);
  EXPECT_FALSE(close.isAccepted());  // asked first
  ASSERT_TRUE(AnswerStop(true));
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->state.Loading());
  EXPECT_EQ(form->load().state(), QProcess::NotRunning);
  // The script's child went with it.
  EXPECT_TRUE(QTest::qWaitFor([child] { return Gone(child); }, 3000)) << "pid " << child;
}

TEST_F(FerroloQtTest, FailedLoadShowsTheLoadersReasonInTheTitleAndTheWholeReportInTheHint) {
  WriteScript(EndEvent("failed", 2, "\"cannot open /dev/ttyUSB7: no such device\""), 2, 0755,
              "<\r^\r\r\nhexpour: cannot open /dev/ttyUSB7: no such device\r\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(Title(), "Ferrolo | app.hex | failed: cannot open /dev/ttyUSB7: no such device");
  EXPECT_EQ(form->DownloadHint->text().toStdString(),
            "^\nhexpour: cannot open /dev/ttyUSB7: no such device\n/work/app.hex");
  form->FileDropped("/work/next.hex");  // a new file starts clean
  EXPECT_EQ(Title(), "Ferrolo | next.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/next.hex");
}

struct ShippedScriptCase {
  const char* name;
  std::string file;            // the file's name, as bytes
  std::string program_folder;  // where the program, the script and the loader are; empty: beside the file
};

class FerroloShippedScriptTest : public FerroloQtTest,
                                 public ::testing::WithParamInterface<ShippedScriptCase> {};

TEST_P(FerroloShippedScriptTest, LoadsTheDroppedFileThroughTheLoaderAndShowsItsProgress) {
  // The script and the loader as installed side by side.
  const fs::path program_folder = folder_ / GetParam().program_folder;
  fs::create_directories(program_folder);
  form->ProgramFolder = program_folder.string() + "/";
  fs::copy_file(FERROLO_SCRIPT_PATH, program_folder / "ferrolo.sh");
  fs::create_symlink(HEXPOUR_PATH, program_folder / "hexpour");
  const std::string hex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
  const std::string file = (folder_ / GetParam().file).string();
  std::ofstream(file, std::ios::binary) << hex;
  Drop({QUrl::fromEncoded("file://" + QByteArray::fromStdString(file).toPercentEncoding("/"))});
  ASSERT_EQ(form->state.HexFilePath(), file);
  WindowRecorder recorder(form.get());
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(port.Received(300), WireOfInput(hex));
  EXPECT_EQ(Title(), QString::fromStdString("Ferrolo | " + GetParam().file + " | done").toStdString());
  EXPECT_TRUE(std::any_of(recorder.titles.begin(), recorder.titles.end(), [](const std::string& title) {
    return title.find("| 100%") != std::string::npos;
  })) << "the loader reported no progress";
}

INSTANTIATE_TEST_SUITE_P(Names, FerroloShippedScriptTest,
                         ::testing::Values(
                             // Neither the script nor the loader may take it for the run option.
                             ShippedScriptCase{"LooksLikeAnOption", "-r.hex", ""},
                             // Latin-1 on a UTF-8 system: no text of Qt's can hold it.
                             ShippedScriptCase{"NotValidInTheLocale", "caf\xE9 100% & \"q\".hex", ""},
                             ShippedScriptCase{"ProgramInAFolderNotValidInTheLocale", "app.hex", "t\xF6ols"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FerroloQtTest, TheShippedScriptSaysPlainlyWhenTheFileCannotBeRead) {
  fs::copy_file(FERROLO_SCRIPT_PATH, folder_ / "ferrolo.sh");
  fs::create_symlink(HEXPOUR_PATH, folder_ / "hexpour");
  // A name typed into the dialog that names nothing, and a dropped folder.
  for (const fs::path& file : {folder_ / "gone.hex", folder_}) {
    form->FileDropped(file.string());
    QTest::mouseClick(form->Download, Qt::LeftButton);
    WaitForLoadEnd();
    EXPECT_EQ(Title(), "Ferrolo | " + file.filename().string() + " | failed: ferrolo.sh: cannot read " +
                           file.string());
  }
  EXPECT_EQ(port.Received(300), "");
}

TEST(ExistingPathBytesTest, FindsANameThatTheLocaleCannotHoldFromItsText) {
  char name[] = "/tmp/path bytes XXXXXX";
  const std::string root = mkdtemp(name);
  const std::string folder = root + "/d\xFC", file = folder + "/caf\xE9.hex";
  fs::create_directories(folder);
  std::ofstream(file) << "x";
  // What a dialog that lists the folder gives back for it.
  const QString shown = QFile::decodeName(file.c_str());
  ASSERT_NE(QFile::encodeName(shown).toStdString(), file);
  EXPECT_EQ(gui::ExistingPathBytes(shown), file);
  // A name that does not exist (yet) is taken as typed.
  EXPECT_EQ(gui::ExistingPathBytes(QString::fromStdString(root + "/new.hex")), root + "/new.hex");
  fs::remove_all(root);
}

struct ScriptProblemCase {
  const char* name;
  bool present;
  mode_t mode;
  std::string title;
};

class FerroloScriptProblemTest : public FerroloQtTest,
                                 public ::testing::WithParamInterface<ScriptProblemCase> {};

TEST_P(FerroloScriptProblemTest, IsReportedInTheTitle) {
  if (GetParam().present) WriteScript(kDoneEvents, 0, GetParam().mode);
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  EXPECT_FALSE(form->state.Loading());
  EXPECT_EQ(Title(), GetParam().title);
  EXPECT_FALSE(fs::exists(folder_ / "args"));
}

INSTANTIATE_TEST_SUITE_P(
    Script, FerroloScriptProblemTest,
    ::testing::Values(ScriptProblemCase{"Missing", false, 0, "Ferrolo | ferrolo.sh: not found"},
                      ScriptProblemCase{"NotExecutable", true, 0644, "Ferrolo | ferrolo.sh: not executable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FerroloQtTest, DownloadBeforeAnyFileDoesNothing) {
  WriteScript(kDoneEvents, 0);
  WindowRecorder recorder(form.get());
  QTest::mouseClick(form->Download, Qt::LeftButton);
  EXPECT_FALSE(form->state.Loading());
  EXPECT_TRUE(recorder.titles.empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(fs::exists(folder_ / "args"));
}

struct ClosedBoxCase {
  const char* name;
  const char* port;
  const char* shown;
};

class ClosedBoxTextTest : public ::testing::TestWithParam<ClosedBoxCase> {};

TEST_P(ClosedBoxTextTest, IsTheDevicesShortName) {
  EXPECT_EQ(gui::ClosedBoxText(GetParam().port).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClosedBoxTextTest,
    ::testing::Values(ClosedBoxCase{"Uart", "/dev/ttyS0", "S0"}, ClosedBoxCase{"Acm", "/dev/ttyACM1", "ACM1"},
                      ClosedBoxCase{"Pty", "/dev/pts/7", "7"},
                      ClosedBoxCase{"Network", "rfc2217://board.lan:4000", "board.lan:4000"},
                      ClosedBoxCase{"NoFolder", "tty", "tty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedBoxLinkTest, TwoAdaptersOfOneKindShowTheirKernelNamesWhichDiffer) {
  // by-id names of one kind of adapter differ only in the middle: the
  // closed box, which shows an end, would show the same for both.
  char name[] = "/tmp/closed box XXXXXX";
  const fs::path root = mkdtemp(name);
  fs::create_directories(root / "dev" / "serial" / "by-id");
  std::vector<std::string> shown;
  for (const char* serial : {"A50285BI", "A9XK3L2Q"}) {
    const std::string tty = std::string("ttyUSB") + (shown.empty() ? "0" : "1");
    std::ofstream(root / "dev" / tty).put('\0');
    const fs::path link = root / "dev" / "serial" / "by-id" /
                          (std::string("usb-FTDI_FT232R_USB_UART_") + serial + "-if00-port0");
    fs::create_symlink("../../" + tty, link);
    shown.push_back(gui::ClosedBoxText(QString::fromStdString(link.string())).toStdString());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"USB0", "USB1"}));
  fs::remove_all(root);
}

TEST(ClosedBoxFaceTest, EachPortShowsItsWholeShortNameInTheLaidOutBoxAndItsFullNameInTheHint) {
  // Once all of these showed "0", pixel for pixel.
  const std::vector<std::pair<std::string, std::string>> ports{{"/dev/ttyS0", "S0"},
                                                               {"/dev/ttyUSB0", "USB0"},
                                                               {"/dev/pts/0", "0"},
                                                               {"/dev/ttyACM0", "ACM0"},
                                                               {"/dev/ttyUSB12", "USB12"}};
  std::vector<QImage> faces;
  for (const auto& [name, shown] : ports) {
    TForm1 form(name, "", [] { return std::vector<gui::PortEntry>(); });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    gui::PortList* box = form.ComboBox1;
    EXPECT_EQ(box->size(), QSize(gui::Scale(30), gui::Scale(20)));  // the table's size
    EXPECT_EQ(box->ClosedText().toStdString(), shown);
    EXPECT_LE(QFontMetrics(box->ClosedFont()).horizontalAdvance(box->ClosedText()), box->ClosedTextArea().width())
        << name << " is cut";
    EXPECT_GE(box->ClosedFont().pixelSize(), gui::Scale(7)) << name;
    EXPECT_EQ(box->toolTip().split('\n').first().toStdString(), name);
    faces.push_back(box->grab().toImage());
  }
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b)
      EXPECT_NE(faces[a], faces[b]) << ports[a].first << " looks like " << ports[b].first;
}

TEST(FerroloQtPortsTest, WithOnlyTheConsoleListedNoPortIsChosenAndDownloadSaysSo) {
  TForm1 form("", "", [] { return std::vector<gui::PortEntry>{{"/dev/ttyS0", "on-board UART (16550A)", true}}; });
  std::vector<std::string> shown;
  form.show_message = [&](const QString& text) { shown.push_back(text.toStdString()); };
  EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form.ComboBox1->ClosedText().toStdString(), "-");
  EXPECT_NE(form.ComboBox1->toolTip().indexOf("no port chosen"), -1);
  EXPECT_EQ(form.state.PortOption(), "");  // not -c1
  form.FileDropped("/work/app.hex");
  form.DownloadClick();
  EXPECT_FALSE(form.state.Loading());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("No port is chosen"), std::string::npos) << shown[0];
  // Listed for a user who means it, and marked.
  ASSERT_EQ(form.ComboBox1->count(), 1);
  EXPECT_NE(form.ComboBox1->itemData(0, Qt::ToolTipRole).toString().indexOf("console"), -1);
  form.ComboBox1->setCurrentIndex(0);
  emit form.ComboBox1->activated(0);
  EXPECT_EQ(form.state.PortOption(), "--device=/dev/ttyS0");
}

TEST(FerroloQtStartTest, AFileOnTheCommandLineIsChosen) {
  TForm1 form("", "/work/boards/app.hex");
  EXPECT_EQ(form.windowTitle().toStdString(), "Ferrolo | app.hex");
  EXPECT_EQ(form.state.HexFilePath(), "/work/boards/app.hex");
}

// The window's icon is the program's own (named as it runs), at each size drawn.
TEST(ApplicationIconTest, EachProgramHasItsOwnAtEverySizeDrawn) {
  const QString running = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("ferrolo"));
  const QIcon ferrolo = gui::ApplicationIcon();
  QCoreApplication::setApplicationName(QStringLiteral("keytap"));
  const QIcon keytap = gui::ApplicationIcon();
  QCoreApplication::setApplicationName(running);
  const QList<QSize> sizes = {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)};
  EXPECT_EQ(ferrolo.availableSizes(), sizes);
  EXPECT_EQ(keytap.availableSizes(), sizes);
  EXPECT_NE(ferrolo.pixmap(48).toImage(), keytap.pixmap(48).toImage());
}

}  // namespace
