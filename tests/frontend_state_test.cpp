#include <gtest/gtest.h>

#include "frontend_state.h"
#include "param_names.h"

namespace {

using frontend::FrontendState;

TEST(FrontendStateTest, StartsWithPortOneAndNothingChosen) {
  FrontendState state;
  EXPECT_EQ(state.Title(), "Ferrolo");
  EXPECT_EQ(state.PortOption(), "-c1");
  EXPECT_EQ(state.PortIndex(), 0);
  EXPECT_EQ(state.RunOption(), "");
  EXPECT_EQ(state.SilentOption(), "");
  EXPECT_EQ(state.DownloadHint(), "");
  std::string parameters = "untouched";
  EXPECT_FALSE(state.PrepareLaunch(parameters));  // Download before any file does nothing
  EXPECT_EQ(parameters, "untouched");
  EXPECT_EQ(state.Title(), "Ferrolo");
}

TEST(FrontendStateTest, OptionWordsFollowTheControls) {
  FrontendState state;
  state.ComboBox1Change(6);
  EXPECT_EQ(state.PortOption(), "-c7");
  EXPECT_EQ(state.PortIndex(), 6);
  state.ComboBox1Change(-1);  // the list lost its selection: the port stays
  EXPECT_EQ(state.PortOption(), "-c7");
  state.QuickRunClick(true);
  EXPECT_EQ(state.RunOption(), "-r");
  state.QuickRunClick(false);
  EXPECT_EQ(state.RunOption(), "");
  state.SilentClick(true);
  EXPECT_EQ(state.SilentOption(), "-s");
  state.SilentClick(false);
  EXPECT_EQ(state.SilentOption(), "");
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
  const char* name;
  std::string path;
  int port_index;
  bool run, silent;
  std::string parameters;  // empty: refused, for `refused` in the path
  std::string refused = "";
  friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }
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
    EXPECT_EQ(state.Title(), "Ferrolo | " + c.refused + " in path: rename it");
    EXPECT_EQ(state.DownloadHint(),
              "ferrolo.bat cannot be handed a path with " + c.refused + "; rename the file or folder\r\n" + c.path);
  } else {
    EXPECT_EQ(parameters, c.parameters);
    EXPECT_EQ(state.Title(), "Ferrolo | " + frontend::FileNamePart(c.path));
    EXPECT_EQ(state.DownloadHint(), c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParametersTest,
    ::testing::Values(
        LaunchCase{"PortThreeRun", "C:\\work\\app.hex", 2, true, false, "\"C:\\work\\app.hex\" -c3 -r "},
        // Both options off: only the separating blanks remain.
        LaunchCase{"BothOptionsOff", "C:\\work\\app.hex", 0, false, false, "\"C:\\work\\app.hex\" -c1  "},
        LaunchCase{"PortNineBothOn", "C:\\work\\app.hex", 8, true, true, "\"C:\\work\\app.hex\" -c9 -r -s"},
        LaunchCase{"Blanks", "C:\\my files\\app.hex", 3, false, true, "\"C:\\my files\\app.hex\" -c4  -s"},
        LaunchCase{"InterpreterPunctuation", "C:\\R&D (new)\\a^b!c;d,e=f.hex", 0, false, false,
                   "\"C:\\R&D (new)\\a^b!c;d,e=f.hex\" -c1  "},
        LaunchCase{"EndsInBackslash", "C:\\", 0, false, false, "\"C:\\\" -c1  "},
        LaunchCase{"PercentRefused", "C:\\100%\\app.hex", 0, false, false, "", "%"},
        LaunchCase{"VariableRefused", "C:\\%PATH%\\app.hex", 0, false, false, "", "%"},
        LaunchCase{"QuoteRefused", "C:\\a\"b\\app.hex", 0, false, false, "", "\""},
        LaunchCase{"ControlByteRefused", "C:\\a\x01" "b\\app.hex", 0, false, false, "", "0x01"}),
    testing_support::RowName());

TEST(FrontendStateTest, FailedLaunchShowsInTheTitleUntilTheNextFile) {
  FrontendState state;
  state.FileChosen("C:\\work\\app.hex");
  state.LaunchResult(2);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: not found");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: not found\r\nC:\\work\\app.hex");
  state.LaunchResult(42);  // a later launch that worked
  EXPECT_EQ(state.Title(), "Ferrolo | app.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\app.hex");
  state.LaunchResult(31);
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: no .bat handler");
  EXPECT_EQ(state.DownloadHint(), "cannot start ferrolo.bat: no program is set to run .bat files\r\nC:\\work\\app.hex");
  state.FileChosen("C:\\work\\other.hex");
  EXPECT_EQ(state.Title(), "Ferrolo | other.hex");
  EXPECT_EQ(state.DownloadHint(), "C:\\work\\other.hex");
  state.LaunchResult(20);  // a failure the shell does not document
  EXPECT_EQ(state.Title(), "Ferrolo | ferrolo.bat: error 20");
}

}  // namespace
