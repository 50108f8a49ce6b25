// ferrolo's Qt window in the test process: the real window and controls,
// driven with QTest; the launch script is a stand-in that records what it got.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "expected_wire.h"
#include "ferrolo_form_qt.h"
#include "port_list.h"
#include "pty_harness.h"
#include "qt_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class FerroloQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ferrolo qt XXXXXX";
    folder_ = mkdtemp(name);
    form = std::make_unique<TForm1>(port.path());
    form->ProgramFolder = folder_.string() + "/";
    form->show_message = [this](const QString& text) { messages.push_back(text.toStdString()); };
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
  // A launch script that records its arguments, one a line, and prints `output`.
  void WriteScript(const std::string& output, int exit_status, mode_t mode = 0755) {
    WriteScriptText(
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/args\"\nprintf '" + output +
            "'\nexit " + std::to_string(exit_status) + "\n",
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

  FakePort port;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> messages;
  fs::path folder_;
};

TEST_F(FerroloQtTest, StartsAsLaidOutWithTheDeviceSelectedAndTheFocusOnOpen) {
  EXPECT_EQ(Title(), "Ferrolo");
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), port.path());
  EXPECT_EQ(form->state.PortOption(), "--device=" + port.path());
  EXPECT_EQ(form->state.PortIndex(), form->ComboBox1->currentIndex());
  for (const serial::PortInfo& machine_port : serial::ListPorts())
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
  const int chosen = form->ComboBox1->currentIndex();
  form->ComboBox1->showPopup();
  form->ComboBox1->hidePopup();
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), port.path());
  EXPECT_EQ(form->ComboBox1->currentIndex(), chosen);
  EXPECT_EQ(form->state.PortOption(), "--device=" + port.path());
  EXPECT_EQ(form->ComboBox1->count(), static_cast<int>(serial::ListPorts().size()) + 1);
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
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/work/board files/app.hex"), QUrl::fromLocalFile("/work/second.hex")});
  // The drop goes to the widget that took the drag's entry.
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &drop);
  EXPECT_EQ(Title(), "Ferrolo | app.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/board files/app.hex");

  QTest::mouseMove(form->Download);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
  EXPECT_EQ(QToolTip::text().toStdString(), "/work/board files/app.hex");
  QTest::mouseMove(form.get(), QPoint(1, 1));
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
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

TEST_F(FerroloQtTest, DownloadHandsTheScriptEachArgumentWholeAndShowsProgressAndResult) {
  const std::string path = "/work/R&D 100% (new) $HOME;\"q\"\\/app.hex";
  WriteScript("<\\r^\\r50%%\\rdone\\r\\n\\a", 0);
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

TEST_F(FerroloQtTest, ASecondDownloadWhileOneRunsIsRefusedWithAMessage) {
  // The script waits, so that the second click comes while it runs.
  WriteScriptText("echo run >> \"$(dirname \"$0\")/args\"\nsleep 1\necho done\n");
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  QTest::mouseClick(form->Download, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("still running"), std::string::npos) << messages[0];
  QCloseEvent close;
  QApplication::sendEvent(form.get(), &close);
  EXPECT_FALSE(close.isAccepted());  // closing would cut the load off
  WaitForLoadEnd();
  EXPECT_EQ(RecordedArguments(), "run\n");
  EXPECT_EQ(Title(), "Ferrolo | app.hex | done");
}

TEST_F(FerroloQtTest, FailedLoadShowsItsLastMessageInTheTitleAndTheWholeReportInTheHint) {
  WriteScript("<\\r^\\r\\r\\nhexpour: cannot open /dev/ttyUSB7: No such file or directory\\r\\n", 3);
  form->FileDropped("/work/app.hex");
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  EXPECT_EQ(Title(),
            "Ferrolo | app.hex | failed: hexpour: cannot open /dev/ttyUSB7: No such file or directory");
  EXPECT_EQ(form->DownloadHint->text().toStdString(),
            "^\nhexpour: cannot open /dev/ttyUSB7: No such file or directory\n/work/app.hex");
  form->FileDropped("/work/next.hex");  // a new file starts clean
  EXPECT_EQ(Title(), "Ferrolo | next.hex");
  EXPECT_EQ(form->DownloadHint->text().toStdString(), "/work/next.hex");
}

TEST_F(FerroloQtTest, TheShippedScriptLoadsAFileNamedLikeAnOptionAndShowsTheLoadersProgress) {
  // The script and the loader as installed side by side.
  fs::copy_file(FERROLO_SCRIPT_PATH, folder_ / "ferrolo.sh");
  fs::create_symlink(HEXPOUR_PATH, folder_ / "hexpour");
  const std::string hex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
  const fs::path file = folder_ / "-r.hex";
  std::ofstream(file, std::ios::binary) << hex;
  form->FileDropped(file.string());
  WindowRecorder recorder(form.get());
  QTest::mouseClick(form->Download, Qt::LeftButton);
  WaitForLoadEnd();
  // Neither the script nor the loader took the name for the run option.
  EXPECT_EQ(port.Received(300), WireOfInput(hex));
  EXPECT_EQ(Title(), "Ferrolo | -r.hex | done");
  EXPECT_TRUE(std::any_of(recorder.titles.begin(), recorder.titles.end(), [](const std::string& title) {
    return title.find("| 100%") != std::string::npos;
  })) << "the loader reported no progress";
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
  if (GetParam().present) WriteScript("done", 0, GetParam().mode);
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
  WriteScript("done", 0);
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

INSTANTIATE_TEST_SUITE_P(Names, ClosedBoxTextTest,
                         ::testing::Values(ClosedBoxCase{"Uart", "/dev/ttyS0", "S0"},
                                           ClosedBoxCase{"Acm", "/dev/ttyACM1", "ACM1"},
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

TEST(FerroloQtStartTest, AFileOnTheCommandLineIsChosen) {
  TForm1 form("", "/work/boards/app.hex");
  EXPECT_EQ(form.windowTitle().toStdString(), "Ferrolo | app.hex");
  EXPECT_EQ(form.state.HexFilePath(), "/work/boards/app.hex");
}

}  // namespace
