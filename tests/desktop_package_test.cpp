// The Linux release packages as a user gets them: both .deb packages
// unpacked into a temporary root, the windows started from there on the
// display and used once each, the launch script running the packaged loader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop_driver.h"
#include "expected_wire.h"
#include "pty_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Two Intel HEX records: one data byte, 0x41, at address 0, then the end record. The data record's
// checksum is the two's complement of its byte sum: 01 + 00 + 00 + 00 + 41 = 42, which gives BE.
const std::string kHex = ":0100000041BE\r\n:00000001FF\r\n";
const std::string kWire = WireOfInput(kHex);

// Takes the first match in directory order, which is unspecified, so one build of each package
// should lie there. The character that ends the prefix tells packages apart: "hexpour_" does not
// fit "hexpour-desktop_...". Returns an empty path when nothing fits.
fs::path FindPackage(const std::string& prefix, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(NATIVE_BUILD_DIR)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    // extension() is the last suffix alone: ".gz" for a name ending in ".tar.gz".
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == extension) return entry.path();
  }
  return {};
}

// Every test unpacks both packages into a fresh root of its own. dpkg-deb -x only extracts the
// files: nothing is registered with dpkg and no maintainer script runs, so the system's own
// installation stays as it was.
class DesktopPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blanks put a space into every path below the root, so the programs and the script are
    // also run from such a path. mkdtemp overwrites the six X's in place, hence a writable array.
    char name[] = "/tmp/desktop package XXXXXX";
    root_ = mkdtemp(name);
    for (const char* package : {"hexpour_", "hexpour-desktop_"}) {
      const fs::path deb = FindPackage(package, ".deb");
      // A fatal failure here ends SetUp; GoogleTest then skips the test body but still calls
      // TearDown, which removes the root.
      ASSERT_FALSE(deb.empty()) << "no " << package << "*.deb in " << NATIVE_BUILD_DIR
                                << "; run cpack there first";
      ProcessResult unpack = RunProcess({"dpkg-deb", "-x", deb.string(), root_.string()});
      ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
    }
    bin_ = root_ / "usr/bin";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, bin_;
};

TEST_F(DesktopPackageTest, HoldsTheWindowsTheScriptTheirMenuEntriesIconsCompletionAndManualPages) {
  for (const char* file : {"usr/bin/ferrolo", "usr/bin/keytap", "usr/bin/ferrolo.sh"}) {
    struct stat info {};
    ASSERT_EQ(stat((root_ / file).c_str(), &info), 0) << file;
    EXPECT_TRUE(info.st_mode & S_IXUSR) << file;
  }
  for (const char* program : {"ferrolo", "keytap"}) {
    const fs::path entry = root_ / "usr/share/applications" / (std::string(program) + ".desktop");
    ASSERT_TRUE(fs::exists(entry)) << entry;
    // The validator is optional: where the shell does not find it, only the entry's existence is
    // checked.
    if (RunProcess({"sh", "-c", "command -v desktop-file-validate"}).exit_status == 0) {
      ProcessResult valid = RunProcess({"desktop-file-validate", entry.string()});
      EXPECT_EQ(valid.exit_status, 0) << valid.out << valid.err;
    }
    for (const char* size : {"16x16", "32x32", "48x48", "256x256"})
      EXPECT_TRUE(
          fs::exists(root_ / "usr/share/icons/hicolor" / size / "apps" / (std::string(program) + ".png")))
          << size;
    EXPECT_TRUE(
        fs::exists(root_ / "usr/share/icons/hicolor/scalable/apps" / (std::string(program) + ".svg")));
    EXPECT_TRUE(fs::exists(root_ / "usr/share/bash-completion/completions" / program));
    const fs::path page = root_ / "usr/share/man/man1" / (std::string(program) + ".1.gz");
    ASSERT_TRUE(fs::exists(page));
    ProcessResult man = RunProcess({"man", "-l", page.string()});
    // The page's text is looked at only where man can format it; its existence has been asserted
    // above in any case.
    if (man.exit_status == 0) {
      EXPECT_NE(man.out.find("SYNOPSIS"), std::string::npos);
    }
  }
}

TEST_F(DesktopPackageTest, EachWindowHasItsOwnIconAndFerroloOpensHexFiles) {
  const fs::path icons = root_ / "usr/share/icons/hicolor/48x48/apps";
  // Compares the icons byte for byte. If both were missing, both outputs would be empty and equal,
  // and this would fail.
  EXPECT_NE(RunProcess({"cat", (icons / "ferrolo.png").string()}).out,
            RunProcess({"cat", (icons / "keytap.png").string()}).out);
  EXPECT_TRUE(fs::exists(root_ / "usr/share/mime/packages/hexpour.xml"));
  std::ifstream entry(root_ / "usr/share/applications/ferrolo.desktop");
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The line ends on both sides make this a match of the whole line: another type added, or
  // another order, fails.
  EXPECT_NE(text.find("\nMimeType=text/x-ihex;text/x-srecord;\n"), std::string::npos) << text;
}

TEST_F(DesktopPackageTest, TheConsolePackageNeedsNoQt) {
  ProcessResult fields = RunProcess({"dpkg-deb", "-f", FindPackage("hexpour_", ".deb").string(), "Depends"});
  ASSERT_EQ(fields.exit_status, 0) << fields.err;
  EXPECT_EQ(fields.out.find("qt"), std::string::npos) << fields.out;
  ProcessResult libraries = RunProcess({"ldd", (bin_ / "hexpour").string()});
  EXPECT_EQ(libraries.out.find("Qt"), std::string::npos) << libraries.out;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value; after a failure the
// caller goes on with whatever was printed. The final line end is cut so that values can be
// compared and searched as list entries.
std::string Field(const std::string& package, const std::string& field) {
  ProcessResult result = RunProcess({"dpkg-deb", "-f", FindPackage(package, ".deb").string(), field});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

// The windows are laid out in IPA Gothic's measures (the layout test checks
// that their labels fit in it): the package that holds the faces on this
// system is one the desktop package depends on.
TEST_F(DesktopPackageTest, DependsOnThePackageOfTheFacesTheWindowsAreLaidOutIn) {
  const std::string depends = Field("hexpour-desktop_", "Depends");
  for (const char* family : {"IPAGothic", "IPAPGothic"}) {
    // fc-match answers with the nearest font even when the family is absent, so the family it
    // reports is checked before its file is used.
    ProcessResult match = RunProcess({"fc-match", "-f", "%{family}\n%{file}", family});
    ASSERT_EQ(match.exit_status, 0) << match.err;
    const std::string found_family = match.out.substr(0, match.out.find('\n'));
    ASSERT_EQ(found_family.rfind(family, 0), 0u) << family << " is not installed: " << found_family;
    // dpkg knows a file by the path it was installed under, so symbolic links are resolved first.
    const fs::path file = fs::canonical(match.out.substr(match.out.find('\n') + 1));
    ProcessResult owner = RunProcess({"dpkg-query", "-S", file.string()});
    ASSERT_EQ(owner.exit_status, 0) << file << ": " << owner.err;
    // The owner is printed as "package: /path", or "package:arch: /path"; the first colon ends the
    // name in both.
    const std::string package = owner.out.substr(0, owner.out.find(':'));
    // The added separators make only whole entries match: "a, bc" becomes ", a, bc,", which holds
    // ", bc," but not ", b,". An entry with a version bound would not match.
    EXPECT_NE((", " + depends + ",").find(", " + package + ","), std::string::npos)
        << family << " is in " << package << "; Depends: " << depends;
  }
}

// Both packages belong to one section and name one home page.
TEST_F(DesktopPackageTest, BothPackagesShareTheirSectionAndHomepage) {
  EXPECT_EQ(Field("hexpour_", "Section"), Field("hexpour-desktop_", "Section"));
  const std::string homepage = Field("hexpour_", "Homepage");
  // This also rules out an empty field, so the comparison below can't pass on two missing home
  // pages.
  EXPECT_EQ(homepage.rfind("https://", 0), 0u) << homepage;
  EXPECT_EQ(Field("hexpour-desktop_", "Homepage"), homepage);
}

TEST_F(DesktopPackageTest, TheArchiveHoldsBothPackagesFiles) {
  // The prefix fits the desktop .deb as well; the extension is what singles out the archive.
  const fs::path archive = FindPackage("hexpour-", ".gz");
  ASSERT_FALSE(archive.empty());
  ProcessResult list = RunProcess({"tar", "tzf", archive.string()});
  ASSERT_EQ(list.exit_status, 0) << list.err;
  for (const char* file :
       {"bin/hexpour", "bin/vtarget", "bin/ferrolo", "bin/keytap", "bin/ferrolo.sh",
        "share/applications/ferrolo.desktop", "share/man/man1/hexpour.1.gz", "share/doc/hexpour/copyright"})
    EXPECT_NE(list.out.find(file), std::string::npos) << file;
  // The archive is a plain install: Debian's own files are the .debs' only.
  for (const char* debian_only : {"share/lintian/", "changelog.Debian"})
    EXPECT_EQ(list.out.find(debian_only), std::string::npos) << debian_only;
}

TEST_F(DesktopPackageTest, InstalledKeytapSendsWhatIsTyped) {
  if (!DesktopAvailable()) GTEST_SKIP() << "no display or no xdotool";
  FakePort port;
  DesktopProgram keytap({(bin_ / "keytap").string(), "--device=" + port.path()});
  // The title is a regular expression, so the bar is escaped; bare, it would separate two
  // alternatives.
  const std::string window = keytap.WaitForWindow("^keytap \\| ready$");
  ASSERT_FALSE(window.empty()) << keytap.Report();
  // The keys typed next name no window and go to whichever has the focus, so this must come first.
  Focus(window);
  Xdo({"type", "--delay", "300", "Hi"});
  EXPECT_EQ(port.WaitFor(2, 10000), "Hi");
}

TEST_F(DesktopPackageTest, InstalledFerroloLoadsThroughTheInstalledScriptAndLoader) {
  if (!DesktopAvailable()) GTEST_SKIP() << "no display or no xdotool";
  // Declared before the program, so it is destroyed after it and the port exists for as long as
  // the program object does.
  FakePort port;
  const fs::path file = root_ / "board files" / "app.hex";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << kHex;
  DesktopProgram ferrolo({(bin_ / "ferrolo").string(), "--device=" + port.path(), file.string()});
  const std::string window = ferrolo.WaitForWindow("^Ferrolo \\| app\\.hex$");
  ASSERT_FALSE(window.empty()) << ferrolo.Report();
  // The point (222, 45) in the client area, valid because DesktopProgram starts the window at 96
  // dpi. It has to follow any change of the layout, as do the same coordinates in the other window
  // tests.
  Click(window, 176 + 46, 32 + 13);  // Download
  EXPECT_EQ(port.WaitFor(kWire.size(), 20000), kWire);
  // On a timeout WaitForTitle returns the last title seen, so a failed comparison shows where the
  // load stood.
  EXPECT_EQ(WaitForTitle(window, [](const std::string& t) { return t.find(" | done") != std::string::npos; }),
            "Ferrolo | app.hex | done");
}

}  // namespace
