// The release packages as a user gets them: the .deb unpacked into a
// temporary root and its hexpour loading a virtual board; the Windows zip
// unpacked and its three programs run from that folder under Wine, the
// front-end launching the shipped ferrolo.bat.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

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
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << name << ": an LF without CR at byte " << at;
    if (std::string(name) == "LICENSE.txt") {
      EXPECT_NE(text.find("Copyright (c) 2026 The hexpour authors"), std::string::npos);
    }
  }
  // The full README beside it: every picture it shows is in the package at
  // the place it names.
  std::ifstream in(folder / "README.md", std::ios::binary);
  const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(full.empty());
  int pictures = 0;
  for (size_t at = full.find("](docs/"); at != std::string::npos; at = full.find("](docs/", at + 1), ++pictures) {
    const std::string picture = full.substr(at + 2, full.find(')', at) - at - 2);
    EXPECT_TRUE(fs::exists(folder / picture)) << picture;
  }
  EXPECT_GT(pictures, 0);
}

// README.txt is a Windows user's: short plain text about the Windows
// programs, which says where the rest is told.
TEST_F(ZipPackageTest, ReadmeIsShortPlainTextForWindowsUsers) {
  std::ifstream in(folder / "README.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_LT(text.size(), 8u * 1024u);
  std::size_t longest = 0;
  for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - start);
  }
  EXPECT_LE(longest, 79u);
  for (const char* markdown : {"```", "](", "**", "| ---", "\n#"})
    EXPECT_EQ(text.find(markdown), std::string::npos) << markdown;
  // The Windows programs come first; no Linux command is there.
  EXPECT_LT(text.find("ferrolo.exe"), text.find("keytap.exe"));
  EXPECT_LT(text.find("keytap.exe"), text.find("hexpour.exe -c3"));
  for (const char* linux_word : {"apt-get", "apt install", "sudo", "/dev/", "cmake", "Debian"})
    EXPECT_EQ(text.find(linux_word), std::string::npos) << linux_word;
  EXPECT_NE(text.find("README.md"), std::string::npos);
  EXPECT_NE(text.find("https://"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "README.md"));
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
    shared_prefix_ = shared ? shared : "";
    setenv("WINEPREFIX", (dir_.path / "prefix").c_str(), 1);
  }
  void TearDown() override {
    WaitForWine();
    if (shared_prefix_.empty())
      unsetenv("WINEPREFIX");
    else
      setenv("WINEPREFIX", shared_prefix_.c_str(), 1);
  }
  // Until every program of the prefix has ended: an uninstaller runs on
  // from a copy of itself after the one started has returned.
  static void WaitForWine() { RunProcess({"timeout", "60", "wineserver", "-w"}, PrefixEnv()); }
  static ProcessOptions PrefixEnv() {
    ProcessOptions options;
    options.env.emplace_back("WINEPREFIX", WinePrefix());
    return options;
  }
  static bool KeyPresent(const std::string& key) { return RunUnderWine({"reg", "query", key}).exit_status == 0; }
  static bool UninstallKeyPresent() { return KeyPresent(kUninstallKey); }
  static constexpr const char* kUninstallKey =
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\serial-tools";
  static constexpr const char* kVendorKey = "HKLM\\Software\\The hexpour authors";
  fs::path Drive() const { return dir_.path / "prefix/drive_c"; }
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
  const fs::path folder = Drive() / "Program Files/serial-tools";
  for (const char* file : {"hexpour.exe", "ferrolo.exe", "keytap.exe", "ferrolo.bat", "README.txt",
                           "LICENSE.txt", "Uninstall.exe"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  std::set<std::string> entries;
  for (const fs::path& entry : StartMenuEntries()) entries.insert(entry.filename().string());
  EXPECT_TRUE(entries.count("Ferrolo.lnk") && entries.count("Keytap.lnk")) << entries.size() << " entries";
  EXPECT_TRUE(UninstallKeyPresent());
  // The package's one name, in Apps as in the folders.
  ProcessResult shown = RunUnderWine({"reg", "query", kUninstallKey, "/v", "DisplayName"});
  EXPECT_NE(shown.out.find("serial-tools 1.0.0"), std::string::npos) << shown.out;
  EXPECT_TRUE(fs::exists(Drive() / "ProgramData/Microsoft/Windows/Start Menu/Programs/serial-tools"));

  {
    FakePort port;
    WineComPort com3(3, port.path());
    const fs::path file = dir_.path / "board files" / "app.hex";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << kHex;
    ProcessOptions options;
    options.output_dir = dir_.path.string();
    ProcessResult run = RunUnderWine({std::string(WINDOWS_BUILD_DIR) + "/bin/package_smoke.exe", "ferrolo",
                                      "C:\\Program Files\\serial-tools", WindowsPath(file.string())},
                                     options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(port.WaitFor(kWire.size(), 60000), kWire);
  }

  ProcessResult uninstall = RunUnderWine({"C:\\Program Files\\serial-tools\\Uninstall.exe", "/S"});
  EXPECT_EQ(uninstall.exit_status, 0) << uninstall.err;
  WaitForWine();
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_TRUE(StartMenuEntries().empty());
  EXPECT_FALSE(UninstallKeyPresent());
  // The vendor's key held only this package's: it goes too.
  EXPECT_FALSE(KeyPresent(kVendorKey));
}

// A running program's file can be neither replaced nor removed, so neither
// the setup program nor the uninstaller goes on while one runs: silently
// they end with status 2 and change nothing. Once it has ended, the
// uninstaller takes everything. The folder has no blank, so that `_?=`,
// which keeps the uninstaller in place (its status is the one returned),
// can be given unquoted.
TEST_F(InstallerTest, LeavesEverythingAsItIsWhileOneOfItsProgramsRuns) {
  const std::string windows_folder = "C:\\tools\\serial-tools";
  ProcessResult install = RunUnderWine({setup_.string(), "/S", "/D=" + windows_folder});
  ASSERT_EQ(install.exit_status, 0) << install.err;
  WaitForWine();
  const fs::path folder = Drive() / "tools/serial-tools";
  ASSERT_TRUE(fs::exists(folder / "keytap.exe"));
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.insert(fs::relative(entry.path(), folder).string());
    return names;
  };
  const std::set<std::string> installed = files();
  // An install over the one there, with nothing running, goes ahead.
  ProcessResult over = RunUnderWine({setup_.string(), "/S", "/D=" + windows_folder});
  EXPECT_EQ(over.exit_status, 0) << Describe(over);
  WaitForWine();
  EXPECT_EQ(files(), installed);
  // keytap runs longer than scripts/wine-run's usual limit.
  setenv("WINE_TIME_LIMIT", "240", 1);
  {
    RunningWineProgram keytap({windows_folder + "\\keytap.exe", "--device=COM12"});
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
      started = WineProgramsRunning().find("keytap.exe") != std::string::npos;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(started) << WineProgramsRunning();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // its window up
    ProcessResult uninstall =
        RunUnderWine({windows_folder + "\\Uninstall.exe", "/S", "_?=" + windows_folder});
    EXPECT_EQ(uninstall.exit_status, 2) << Describe(uninstall);
    ProcessResult again = RunUnderWine({setup_.string(), "/S", "/D=" + windows_folder});
    EXPECT_EQ(again.exit_status, 2) << Describe(again);
    EXPECT_EQ(files(), installed);
    EXPECT_TRUE(UninstallKeyPresent());
    EXPECT_NE(WineProgramsRunning().find("keytap.exe"), std::string::npos) << "keytap was ended";
    // Ended as a user closes it: everything of the prefix.
    RunProcess({"wineserver", "-k"}, PrefixEnv());
    WaitForWine();
  }
  unsetenv("WINE_TIME_LIMIT");
  ProcessResult uninstall = RunUnderWine({windows_folder + "\\Uninstall.exe", "/S"});
  EXPECT_EQ(uninstall.exit_status, 0) << uninstall.err;
  WaitForWine();
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_FALSE(UninstallKeyPresent());
  EXPECT_FALSE(KeyPresent(kVendorKey));
}

// What the setup program shows of itself, from the script cpack gave
// makensis: the package's name in the title and no stock line at the foot
// of its pages.
TEST(InstallerScriptTest, NamesThePackageAndCarriesNoBrandingLine) {
  std::ifstream in(fs::path(WINDOWS_BUILD_DIR) / "_CPack_Packages/win64/NSIS/project.nsi", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(script.empty()) << "run cpack -G NSIS in " << WINDOWS_BUILD_DIR << " first";
  EXPECT_NE(script.find("\n  Name \"serial-tools\"\n"), std::string::npos);
  EXPECT_NE(script.find("\nBrandingText \" \"\n"), std::string::npos);
  EXPECT_EQ(script.find("hexpour Setup"), std::string::npos);
  EXPECT_NE(script.find("serial-tools-1.0.0-win64.exe"), std::string::npos);
}

}  // namespace
