// The release packages as a user gets them: the .deb unpacked into a
// temporary root and its hexpour loading a virtual board; the Windows zip
// unpacked and its three programs run from that folder under Wine, the
// front-end launching the shipped ferrolo.bat.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "expected_wire.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Two data records and the end record, so the .deb test expects "3 records". The last byte of a
// record makes its bytes sum to zero: 01+00+00+00+41 is 42 hex, and the checksum is BE. The data
// sits at 0000 and 0010, with a gap between.
const std::string kHex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
// The bytes a port has to receive for kHex. It stays below kHex because globals of one source file
// are initialised in the order they are written.
const std::string kWire = WireOfInput(kHex, 1, true);

// Looks only at the folder itself, not below it, so the programs in the Windows build's bin folder
// are not taken for the setup program. The extension includes its dot, and an empty prefix fits
// every name. The order of a directory listing is unspecified, so keep one match per folder. With
// no match, or no such folder, the path is empty and the caller has to check it.
fs::path Find(const fs::path& dir, const std::string& extension, const std::string& prefix = "") {
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == extension && entry.path().filename().string().rfind(prefix, 0) == 0)
        return entry.path();
  return {};
}

class TempDir {
 public:
  TempDir() {
    // An array, not a pointer to a literal, as mkdtemp writes the final name over the XXXXXX. The
    // blanks carry into every path made below this folder, so the programs are also tried with
    // names that need quoting.
    char name[] = "/tmp/package test XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

ProcessOptions Input(const std::string& text) {
  ProcessOptions options;
  options.input = text;
  return options;
}

TEST(PackageTest, DebInstallsHexpourTheVirtualTargetTheirManualPagesAndTheLicence) {
  const fs::path deb = Find(NATIVE_BUILD_DIR, ".deb", "hexpour_");  // the console package
  ASSERT_FALSE(deb.empty()) << "no .deb in " << NATIVE_BUILD_DIR << "; run cpack there first";
  TempDir root;
  // Option -x only unpacks the files: it needs no root rights, registers nothing and runs no
  // maintainer scripts.
  ProcessResult unpack = RunProcess({"dpkg-deb", "-x", deb.string(), root.path.string()});
  ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
  for (const char* file : {"usr/share/man/man1/hexpour.1.gz", "usr/share/man/man1/vtarget.1.gz",
                           "usr/share/doc/hexpour/copyright", "usr/share/doc/hexpour/changelog.Debian.gz"})
    EXPECT_TRUE(fs::exists(root.path / file)) << file;
  const std::string bin = (root.path / "usr/bin").string();
  // hexpour gets no file name here; the HEX text goes in on standard input.
  ProcessResult load =
      RunProcess({bin + "/vtarget", "--", bin + "/hexpour", "-r", "--device={}"}, Input(kHex));
  EXPECT_EQ(load.exit_status, 0) << load.err;
  EXPECT_NE(load.out.find("3 records, then the run command"), std::string::npos) << load.out;
  EXPECT_NE(load.out.find("checksum errors: 0"), std::string::npos) << load.out;
  ProcessResult man = RunProcess({"man", "-l", (root.path / "usr/share/man/man1/hexpour.1.gz").string()});
  // The page's text is checked only where man could show it, so a machine without a working man
  // does not fail the test.
  if (man.exit_status == 0) {
    EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
  }
}

class ZipPackageTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each has a freshly unpacked folder. A failed ASSERT
  // here makes gtest skip the test's body.
  void SetUp() override {
    const fs::path zip = Find(WINDOWS_BUILD_DIR, ".zip");
    ASSERT_FALSE(zip.empty()) << "no .zip in " << WINDOWS_BUILD_DIR << "; run cpack there first";
    // The tar command unpacks into its working folder, hence the chdir first. The zip's path is
    // read after that change, so it has to be valid from there too.
    ProcessResult unpack =
        RunProcess({"cmake", "-E", "chdir", dir.path.string(), "cmake", "-E", "tar", "xf", zip.string()});
    ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
    for (const auto& entry : fs::directory_iterator(dir.path))  // the zip's one top folder
      if (entry.is_directory()) folder = entry.path();
    ASSERT_TRUE(fs::exists(folder / "ferrolo.bat") && fs::exists(folder / "hexpour.exe") &&
                fs::exists(folder / "ferrolo.exe") && fs::exists(folder / "keytap.exe"));
  }
  ProcessResult Smoke(std::vector<std::string> args) {
    // The driver comes from the build tree, since it is no part of the package; the programs it
    // starts are those in the folder passed to it.
    args.insert(args.begin(), std::string(WINDOWS_BUILD_DIR) + "/bin/package_smoke.exe");
    ProcessOptions options;
    options.output_dir = dir.path.string();
    return RunUnderWine(args, options);
  }
  TempDir dir;
  fs::path folder;
};

// COM16: every Wine test links a port of its own (the ferrolo case has COM3).
TEST_F(ZipPackageTest, HexpourLoadsCom16) {
  // The port is made first because the link needs its path; on leaving the scope the link goes
  // before the port.
  FakePort port;
  WineComPort com16(16, port.path());
  ProcessResult run = RunUnderWine({(folder / "hexpour.exe").string(), "--device=COM16", "-r", "-s"}, Input(kHex));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(port.Received(), kWire);
}

TEST_F(ZipPackageTest, FerroloStartsTheShippedScriptThatLoadsCom3FromAFilePickedInTheDialog) {
  // The second: Greek, Japanese and Thai, which no ANSI code page holds together.
  for (const char* folder_name :
       {"board files", "boards \xCE\x94\xCE\xA3 \xE6\x97\xA5\xE6\x9C\xAC \xE0\xB8\x81"}) {
    // A new port in each round, so the bytes of the first load cannot pass for those of the
    // second.
    FakePort port;
    WineComPort com3(3, port.path());
    const fs::path file = dir.path / folder_name / "app.hex";
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a program opens it.
    std::ofstream(file, std::ios::binary) << kHex;
    ProcessResult run = Smoke({"ferrolo", WindowsPath(folder.string()), WindowsPath(file.string())});
    EXPECT_EQ(run.exit_status, 0) << folder_name << ": " << run.err;
    // package_smoke closes the window soon after pressing Download and does not wait for the load,
    // so the bytes may still be arriving when it returns.
    EXPECT_EQ(port.WaitFor(kWire.size(), 60000), kWire) << folder_name;
  }
}

TEST_F(ZipPackageTest, KeytapSendsTypedCharactersToCom4) {
  FakePort port;
  WineComPort com4(4, port.path());
  ProcessResult run = Smoke({"keytap", WindowsPath(folder.string())});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The whole stream is compared, so the Tab and the 4 that choose the port must not be sent
  // along.
  EXPECT_EQ(port.Received(300), "Hi");
}

TEST_F(ZipPackageTest, TextIsForWindowsAndThePicturesAreBeside) {
  for (const char* name : {"README.txt", "LICENSE.txt"}) {
    std::ifstream in(folder / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << name;
    // The test for at > 0 comes first, as an LF at byte 0 has no byte before it. ASSERT stops at
    // the first bad line instead of reporting each one.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << name << ": an LF without CR at byte " << at;
    if (std::string(name) == "LICENSE.txt")
      EXPECT_NE(text.find("Copyright (c) 2026 The hexpour authors"), std::string::npos);
    // Every picture the README shows is in the package at the place it names.
    for (size_t at = text.find("](docs/"); at != std::string::npos; at = text.find("](docs/", at + 1)) {
      // Skips the two characters "](" and stops before the bracket: in "](docs/a.png)" found at 0,
      // the ")" is at 12, so 10 characters from 2 give "docs/a.png".
      const std::string picture = text.substr(at + 2, text.find(')', at) - at - 2);
      EXPECT_TRUE(fs::exists(folder / picture)) << picture;
    }
  }
}

// The setup program as a Windows user runs it, silently, in a Wine prefix of
// its own (the shared one stays as it was): it installs into Program Files
// with Start-menu entries and an uninstall key, the installed programs load a
// board on COM3, and its uninstaller takes everything away again.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = Find(WINDOWS_BUILD_DIR, ".exe");
    ASSERT_FALSE(setup_.empty()) << "no setup .exe in " << WINDOWS_BUILD_DIR
                                 << "; run cpack -G NSIS there first";
    const char* shared = std::getenv("WINEPREFIX");
    // Copied at once, since the setenv below may invalidate what getenv returned. Empty stands for
    // unset, which TearDown restores with unsetenv.
    shared_prefix_ = shared ? shared : "";
    setenv("WINEPREFIX", (dir_.path / "prefix").c_str(), 1);
  }
  void TearDown() override {
    // Has to come before the variable is put back and before dir_, which holds the prefix, is
    // deleted with the fixture.
    WaitForWine();
    if (shared_prefix_.empty())
      unsetenv("WINEPREFIX");
    else
      setenv("WINEPREFIX", shared_prefix_.c_str(), 1);
  }
  // Until every program of the prefix has ended: an uninstaller runs on
  // from a copy of itself after the one started has returned.
  static void WaitForWine() { RunProcess({"timeout", "60", "wineserver", "-w"}, PrefixEnv()); }
  // wineserver is started directly, not through RunUnderWine, and finds the server to wait for by
  // WINEPREFIX.
  static ProcessOptions PrefixEnv() {
    ProcessOptions options;
    options.env.emplace_back("WINEPREFIX", WinePrefix());
    return options;
  }
  // reg query exits with 0 when the key exists; any other status counts as absent.
  static bool UninstallKeyPresent() {
    return RunUnderWine(
               {"reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\hexpour"})
               .exit_status == 0;
  }
  fs::path Drive() const { return dir_.path / "prefix/drive_c"; }
  // Counts shortcuts in subfolders of Programs, not those lying directly in it. The iterator
  // throws if the menu folder does not exist, so the prefix has to be set up first.
  std::vector<fs::path> StartMenuEntries() const {
    std::vector<fs::path> entries;
    const fs::path menu = Drive() / "ProgramData/Microsoft/Windows/Start Menu/Programs";
    for (const auto& entry : fs::recursive_directory_iterator(menu))
      if (entry.path().extension() == ".lnk" && entry.path().parent_path() != menu)
        entries.push_back(entry.path());
    return entries;
  }
  TempDir dir_;
  fs::path setup_;
  std::string shared_prefix_;
};

TEST_F(InstallerTest, InstallsLoadsThroughTheInstalledProgramsAndUninstallsLeavingNothing) {
  ProcessResult install = RunUnderWine({setup_.string(), "/S"});
  ASSERT_EQ(install.exit_status, 0) << install.err;
  WaitForWine();
  const fs::path folder = Drive() / "Program Files/hexpour";
  for (const char* file : {"hexpour.exe", "ferrolo.exe", "keytap.exe", "ferrolo.bat", "README.txt",
                           "LICENSE.txt", "Uninstall.exe"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  std::set<std::string> entries;
  for (const fs::path& entry : StartMenuEntries()) entries.insert(entry.filename().string());
  EXPECT_TRUE(entries.count("Ferrolo.lnk") && entries.count("Keytap.lnk")) << entries.size() << " entries";
  EXPECT_TRUE(UninstallKeyPresent());

  {
    // The block ends the COM3 link and its port before the uninstaller starts.
    FakePort port;
    WineComPort com3(3, port.path());
    const fs::path file = dir_.path / "board files" / "app.hex";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << kHex;
    ProcessOptions options;
    options.output_dir = dir_.path.string();
    ProcessResult run = RunUnderWine({std::string(WINDOWS_BUILD_DIR) + "/bin/package_smoke.exe", "ferrolo",
                                      "C:\\Program Files\\hexpour", WindowsPath(file.string())},
                                     options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(port.WaitFor(kWire.size(), 60000), kWire);
  }

  ProcessResult uninstall = RunUnderWine({"C:\\Program Files\\hexpour\\Uninstall.exe", "/S"});
  EXPECT_EQ(uninstall.exit_status, 0) << uninstall.err;
  // Without this wait the checks below could run while files and the key are still being removed.
  WaitForWine();
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_TRUE(StartMenuEntries().empty());
  EXPECT_FALSE(UninstallKeyPresent());
}

}  // namespace
