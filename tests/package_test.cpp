// The release packages as a user gets them: the .deb unpacked into a
// temporary root and its hexpour loading a virtual board; the Windows zip
// unpacked and its three programs run from that folder under Wine, the
// front-end launching the shipped ferrolo.bat.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expected_wire.h"
#include "pty_harness.h"
#include "wine_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kHex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
const std::string kWire = WireOfInput(kHex, 1, true);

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
  ProcessResult unpack = RunProcess({"dpkg-deb", "-x", deb.string(), root.path.string()});
  ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
  for (const char* file : {"usr/share/man/man1/hexpour.1.gz", "usr/share/man/man1/vtarget.1.gz",
                           "usr/share/doc/hexpour/copyright", "usr/share/doc/hexpour/changelog.Debian.gz"})
    EXPECT_TRUE(fs::exists(root.path / file)) << file;
  const std::string bin = (root.path / "usr/bin").string();
  ProcessResult load =
      RunProcess({bin + "/vtarget", "--", bin + "/hexpour", "-r", "--device={}"}, Input(kHex));
  EXPECT_EQ(load.exit_status, 0) << load.err;
  EXPECT_NE(load.out.find("3 records, then the run command"), std::string::npos) << load.out;
  EXPECT_NE(load.out.find("checksum errors: 0"), std::string::npos) << load.out;
  ProcessResult man = RunProcess({"man", "-l", (root.path / "usr/share/man/man1/hexpour.1.gz").string()});
  if (man.exit_status == 0) {
    EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
  }
}

class ZipPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path zip = Find(WINDOWS_BUILD_DIR, ".zip");
    ASSERT_FALSE(zip.empty()) << "no .zip in " << WINDOWS_BUILD_DIR << "; run cpack there first";
    ProcessResult unpack =
        RunProcess({"cmake", "-E", "chdir", dir.path.string(), "cmake", "-E", "tar", "xf", zip.string()});
    ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
    for (const auto& entry : fs::directory_iterator(dir.path))  // the zip's one top folder
      if (entry.is_directory()) folder = entry.path();
    ASSERT_TRUE(fs::exists(folder / "ferrolo.bat") && fs::exists(folder / "hexpour.exe") &&
                fs::exists(folder / "ferrolo.exe") && fs::exists(folder / "keytap.exe"));
  }
  ProcessResult Smoke(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(WINDOWS_BUILD_DIR) + "/bin/package_smoke.exe");
    ProcessOptions options;
    options.output_dir = dir.path.string();
    return RunUnderWine(args, options);
  }
  TempDir dir;
  fs::path folder;
};

TEST_F(ZipPackageTest, HexpourLoadsCom3) {
  FakePort port;
  WineComPort com3(3, port.path());
  ProcessResult run = RunUnderWine({(folder / "hexpour.exe").string(), "-c3", "-r", "-s"}, Input(kHex));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(port.Received(), kWire);
}

TEST_F(ZipPackageTest, FerroloStartsTheShippedScriptThatLoadsCom3) {
  FakePort port;
  WineComPort com3(3, port.path());
  const fs::path file = dir.path / "board files" / "app.hex";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << kHex;
  ProcessResult run = Smoke({"ferrolo", WindowsPath(folder.string()), WindowsPath(file.string())});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(port.WaitFor(kWire.size(), 60000), kWire);
}

TEST_F(ZipPackageTest, KeytapSendsTypedCharactersToCom4) {
  FakePort port;
  WineComPort com4(4, port.path());
  ProcessResult run = Smoke({"keytap", WindowsPath(folder.string())});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(port.Received(300), "Hi");
}

}  // namespace
