// ferrolo and keytap on the X display, driven from outside with real key and
// mouse events, each with a pseudo-terminal standing in for its port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_driver.h"
#include "pty_harness.h"
#include "expected_wire.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kHex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
const std::string kWire = WireOfInput(kHex, 1, true);  // with -r

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DesktopAvailable()) GTEST_SKIP() << "no display or no xdotool";
  }
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Answered without a display: the program's name and the project's version.
TEST(DesktopVersionTest, BothWindowsTellTheirVersionAndStop) {
  ProcessOptions options;
  options.env = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  for (const auto& [path, name] : {std::pair{KEYTAP_PATH, "keytap"}, std::pair{FERROLO_PATH, "ferrolo"}}) {
    ProcessResult result = RunProcess({path, "--version"}, options);
    EXPECT_EQ(result.exit_status, 0) << name << result.err;
    EXPECT_EQ(result.out, std::string(name) + " " + SERIAL_TOOLS_VERSION + "\n");
  }
}

// Also without a display: the help on standard output, and a typo refused
// before any window (Qt would abort without a display, status 134).
TEST(DesktopVersionTest, BothWindowsAnswerHelpAndRefuseAnUnknownOptionWithoutADisplay) {
  ProcessOptions options;
  options.env = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}};
  for (const auto& [path, name] : {std::pair{KEYTAP_PATH, "keytap"}, std::pair{FERROLO_PATH, "ferrolo"}}) {
    const ProcessResult help = RunProcess({path, "--help"}, options);
    EXPECT_EQ(help.exit_status, 0) << name << help.err;
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + name + " [--device=PORT]", 0), 0u) << help.out;
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult typo = RunProcess({path, "--devcie=/dev/ttyUSB0"}, options);
    EXPECT_EQ(typo.exit_status, 1) << name << typo.err;
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err, std::string(name) + ": --devcie=/dev/ttyUSB0: no such option (see " + name + " --help)\n");
  }
}

TEST_F(DesktopTest, KeytapSendsTypedKeysAsSingleBytesAt19200N81) {
  FakePort port;
  termios before = port.Settings();
  before.c_cflag |= CRTSCTS;  // a setting of the port's own, to be kept
  port.SetSettings(before);
  DesktopProgram keytap({KEYTAP_PATH, "--device=" + port.path()});
  const std::string window = keytap.WaitForWindow("^keytap \\| ready$");
  ASSERT_FALSE(window.empty()) << "keytap's window did not show " << keytap.Report();
  Focus(window);

  Xdo({"type", "--delay", "100", "AB"});
  Xdo({"key", "--delay", "300", "Return", "Escape", "BackSpace", "ctrl+a"});
  // Tab only moves the focus, arrows, Shift alone and Alt+x type nothing; back in
  // the box, one more character shows the box still takes keys.
  Xdo({"key", "--delay", "300", "Tab", "Left", "shift", "Tab", "F1", "alt+x"});
  EXPECT_EQ(port.WaitFor(6, 10000), "AB\r\x1b\x08\x01");
  Xdo({"type", "z"});
  EXPECT_EQ(port.Received(500), "AB\r\x1b\x08\x01z");
  EXPECT_EQ(WaitForTitle(window, [](const std::string& t) { return t == "keytap | ready"; }),
            "keytap | ready");

  termios after = port.Settings();
  EXPECT_EQ(cfgetospeed(&after), B19200);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(after.c_cflag & (PARENB | CSTOPB));
  EXPECT_TRUE(after.c_cflag & CRTSCTS);
}

struct ScaleCase {
  const char* name;
  const char* program;
  const char* title;
  std::string size;  // the client area at 96 dpi, less the cut-off about panel
  std::string doubled;
};

class DesktopScaleTest : public DesktopTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DesktopScaleTest, TheLayoutGrowsWithTheScreensDotsPerInch) {
  for (const auto& [dpi, size] : {std::pair<const char*, std::string>{"96", GetParam().size},
                                  std::pair<const char*, std::string>{"192", GetParam().doubled}}) {
    DesktopProgram program(
        {"env", std::string("QT_FONT_DPI=") + dpi, GetParam().program, "--device=/dev/null"});
    const std::string window = program.WaitForWindow(GetParam().title);
    ASSERT_FALSE(window.empty()) << program.Report();
    const std::string geometry = Xdo({"getwindowgeometry", window});
    EXPECT_NE(geometry.find("Geometry: " + size), std::string::npos) << dpi << " dpi: " << geometry;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopScaleTest,
                         ::testing::Values(ScaleCase{"Ferrolo", FERROLO_PATH, "^Ferrolo$", "273x61",
                                                     "546x122"},
                                           ScaleCase{"Keytap", KEYTAP_PATH, "^keytap", "297x38", "594x76"}),
                         [](const auto& info) { return std::string(info.param.name); });

class FerroloDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    char name[] = "/tmp/ferrolo desktop XXXXXX";
    root_ = mkdtemp(name);
    // A folder name that a shell, or a command interpreter, would act on.
    file_ = root_ / "R&D 100% (new) $HOME;x" / "app.hex";
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << kHex;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  // The positions of the laid-out controls, at 96 dpi.
  static constexpr int kQuickRunX = 4 + 87 + 7, kQuickRunY = 3 + 7 + 7;
  static constexpr int kDownloadX = 176 + 46, kDownloadY = 32 + 13;
  fs::path root_, file_;
};

TEST_F(FerroloDesktopTest, FileFromTheOpenDialogIsDownloadedThroughTheScript) {
  FakePort port;
  DesktopProgram ferrolo({FERROLO_PATH, "--device=" + port.path()});
  const std::string window = ferrolo.WaitForWindow("^Ferrolo$");
  ASSERT_FALSE(window.empty()) << "ferrolo's window did not show " << ferrolo.Report();
  Focus(window);

  // The focus is on Open: the space bar opens the dialog, whose name box
  // has the focus once the dialog has it, and takes the typed path.
  Xdo({"key", "space"});
  ASSERT_FALSE(WaitForFocus([](const std::string& title) { return title == "Open"; }).empty())
      << "the open-file dialog did not take the focus; it is on \"" << WindowTitle(FocusedWindow()) << "\"";
  Xdo({"type", "--delay", "20", file_.string()});
  Xdo({"key", "Return"});
  const std::string chosen = WaitForTitle(
      window, [](const std::string& t) { return t == "Ferrolo | app.hex"; }, 3000);
  if (chosen != "Ferrolo | app.hex") Xdo({"key", "Return"});  // the name's completion took the first one
  ASSERT_EQ(WaitForTitle(window, [](const std::string& t) { return t == "Ferrolo | app.hex"; }),
            "Ferrolo | app.hex");

  Click(window, kQuickRunX, kQuickRunY);
  Click(window, kDownloadX, kDownloadY);
  EXPECT_EQ(port.WaitFor(kWire.size(), 20000), kWire);
  EXPECT_EQ(WaitForTitle(window, [](const std::string& t) { return EndsWith(t, " | done"); }),
            "Ferrolo | app.hex | done");
  EXPECT_EQ(port.Received(300), kWire);  // and nothing after it
}

TEST_F(FerroloDesktopTest, FailedLoadShowsTheLoadersReason) {
  const std::string missing = (root_ / "no such device").string();
  // The reason the loader gives for the device, run by itself: its failed
  // event's (a path with no character that JSON escapes).
  ProcessOptions input;
  input.input = kHex;
  ProcessResult alone = RunProcess({HEXPOUR_PATH, "--events=json", "--device=" + missing}, input);
  ASSERT_NE(alone.exit_status, 0);
  const std::string failed = "{\"event\":\"failed\",", field = "\"reason\":\"";
  const std::size_t event = alone.out.find(failed);
  ASSERT_NE(event, std::string::npos) << alone.out;
  const std::size_t from = alone.out.find(field, event) + field.size();
  const std::string reason = alone.out.substr(from, alone.out.find('"', from) - from);
  ASSERT_NE(reason.find(missing), std::string::npos) << alone.out;

  DesktopProgram ferrolo({FERROLO_PATH, "--device=" + missing, file_.string()});
  const std::string window = ferrolo.WaitForWindow("^Ferrolo \\| app\\.hex$");
  ASSERT_FALSE(window.empty()) << "ferrolo's window did not show with the file chosen " << ferrolo.Report();
  Click(window, kDownloadX, kDownloadY);
  EXPECT_EQ(WaitForTitle(window, [](const std::string& t) { return t.find("failed") != std::string::npos; }),
            "Ferrolo | app.hex | failed: " + reason);
}

}  // namespace
