#include <gtest/gtest.h>

#include "about_reveal.h"
#include "frontend_state.h"

namespace {

using frontend::FrontendState;

TEST(FrontendStateTest, StartsWithPortOneAndNothingChosen) {
  FrontendState state;
  EXPECT_EQ(state.Title(), "Ferrolo");
  EXPECT_EQ(state.port_option(), "-c1");
  EXPECT_EQ(state.port_index(), 0);
  EXPECT_EQ(state.run_option(), "");
  EXPECT_EQ(state.silent_option(), "");
  EXPECT_EQ(state.DownloadHint(), "");
  std::string parameters = "untouched";
  EXPECT_FALSE(state.PrepareLaunch(parameters));  // Download before any file does nothing
  EXPECT_EQ(parameters, "untouched");
  EXPECT_EQ(state.Title(), "Ferrolo");
}

TEST(FrontendStateTest, OptionWordsFollowTheControls) {
  FrontendState state;
  state.ComboBox1Change(6);
  EXPECT_EQ(state.port_option(), "-c7");
  EXPECT_EQ(state.port_index(), 6);
  state.ComboBox1Change(-1);  // the list lost its selection: the port stays
  EXPECT_EQ(state.port_option(), "-c7");
  state.QuickRunClick(true);
  EXPECT_EQ(state.run_option(), "-r");
  state.QuickRunClick(false);
  EXPECT_EQ(state.run_option(), "");
  state.SilentClick(true);
  EXPECT_EQ(state.silent_option(), "-s");
  state.SilentClick(false);
  EXPECT_EQ(state.silent_option(), "");
}

TEST(FrontendStateTest, ChosenFileNamesTheTitleAndFillsTheHint) {
  FrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  state.FileChosen("D:top.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | top.hex");
}

struct LaunchCase {
  std::string path;
  int port_index;
  bool run, silent;
  std::string parameters;  // empty: refused
  friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.path; }
};

class LaunchParametersTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchParametersTest, Builds) {
  const LaunchCase& c = GetParam();
  FrontendState state;
  state.ComboBox1Change(c.port_index);
  state.QuickRunClick(c.run);
  state.SilentClick(c.silent);
  state.FileChosen(c.path);
  std::string parameters;
  EXPECT_EQ(state.PrepareLaunch(parameters), !c.parameters.empty());
  if (c.parameters.empty()) {
    EXPECT_EQ(state.Title(), "Ferrolo | cannot hand a path with % to ferrolo.bat; rename it");
  } else {
    EXPECT_EQ(parameters, c.parameters);
    EXPECT_EQ(state.Title(), "Ferrolo | " + frontend::FileNamePart(c.path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParametersTest,
    ::testing::Values(LaunchCase{"C:\\work\\app.hex", 2, true, false, "\"C:\\work\\app.hex\" -c3 -r "},
                      // Both options off: only the separating blanks remain.
                      LaunchCase{"C:\\work\\app.hex", 0, false, false, "\"C:\\work\\app.hex\" -c1  "},
                      LaunchCase{"C:\\work\\app.hex", 8, true, true, "\"C:\\work\\app.hex\" -c9 -r -s"},
                      LaunchCase{"C:\\my files\\app.hex", 3, false, true,
                                 "\"C:\\my files\\app.hex\" -c4  -s"},
                      LaunchCase{"C:\\R&D (new)\\a^b!c;d,e=f.hex", 0, false, false,
                                 "\"C:\\R&D (new)\\a^b!c;d,e=f.hex\" -c1  "},
                      LaunchCase{"C:\\", 0, false, false, "\"C:\\\" -c1  "},
                      LaunchCase{"C:\\100%\\app.hex", 0, false, false, ""},
                      LaunchCase{"C:\\%PATH%\\app.hex", 0, false, false, ""}));

TEST(FrontendStateTest, FailedLaunchShowsInTheTitleUntilTheNextFile) {
  FrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  state.LaunchResult(2);
  EXPECT_EQ(state.Title(), "Ferrolo | cannot start ferrolo.bat: not found");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  state.LaunchResult(42);  // a later launch that worked
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  state.LaunchResult(31);
  state.FileChosen("C:\\work\\other.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | other.hex");
}

class RecordingSurface : public gui::RevealSurface {
 public:
  std::string Title() const override { return title; }
  void SetTitle(const std::string& t) override {
    title = t;
    log += "title:" + t + ";";
  }
  void SetOuterHeight(int h) override { log += "height:" + std::to_string(h) + ";"; }
  void RepaintNow() override { log += "repaint;"; }
  void Pause(int ms) override { log += "pause:" + std::to_string(ms) + ";"; }
  std::string title = "Ferrolo | app.hex";
  std::string log;
};

TEST(AboutRevealTest, RightButtonShowsThePanelForFourSecondsThenRestores) {
  RecordingSurface surface;
  gui::AboutReveal(gui::MouseButton::kRight, surface, 85, 131);
  EXPECT_EQ(surface.log, "title:Hello!;height:131;repaint;pause:4000;height:85;title:Ferrolo | app.hex;");
}

TEST(AboutRevealTest, OtherButtonsDoNothing) {
  RecordingSurface surface;
  gui::AboutReveal(gui::MouseButton::kLeft, surface, 85, 131);
  gui::AboutReveal(gui::MouseButton::kMiddle, surface, 85, 131);
  EXPECT_EQ(surface.log, "");
}

}  // namespace
