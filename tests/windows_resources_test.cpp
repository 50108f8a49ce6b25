// The resources of the Windows build's programs, as Explorer and the loader
// of Windows read them: VERSIONINFO with the build's version, a manifest with
// what the program needs of the system, and an icon with every size drawn.
// Read with wrestool (icoutils), so no Wine is involved.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>

#include "param_names.h"
#include "run_process.h"

namespace {

using namespace testing_support;

// has_windows says which manifest entries must be there and which must not. PrintTo makes gtest
// name the program in its messages instead of dumping the struct's bytes.
struct Program {
  const char* name;
  bool has_windows;
  friend void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
};

// Types are given by their Windows numbers: 3 icon image, 14 icon group, 16 version, 24 manifest.
// An empty name leaves out --name, so the request covers the whole type. A failed extraction is
// recorded without stopping the test, and the caller goes on with whatever was written.
std::string Resource(const std::string& program, const std::string& type, const std::string& name = "") {
  std::vector<std::string> argv = {"wrestool", "-x", "--raw", "--type=" + type};
  if (!name.empty()) argv.push_back("--name=" + name);
  argv.push_back(std::string(WINDOWS_BIN_DIR) + "/" + program + ".exe");
  ProcessResult result = RunProcess(argv);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.out;
}

// The caller makes sure that four bytes exist at `at`. Copying them avoids an unaligned read,
// since the offset comes from a search.
uint32_t Word32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);  // little-endian, as on this machine
  return value;
}

// A zero byte after each character gives UTF-16LE for ASCII only: "1.2" becomes 31 00 2E 00 32 00.
std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += {c, '\0'};
  return wide;
}

class WindowsResourcesTest : public ::testing::TestWithParam<Program> {};

TEST_P(WindowsResourcesTest, VersionIsTheBuilds) {
  const std::string info = Resource(GetParam().name, "16");
  const size_t fixed = info.find(std::string("\xBD\x04\xEF\xFE", 4));  // VS_FIXEDFILEINFO's signature
  ASSERT_NE(fixed, std::string::npos);
  // The last field read starts at offset 20 and takes four bytes, so 24 must be present before
  // Word32 may be called.
  ASSERT_GE(info.size(), fixed + 24);
  // Each half holds two 16-bit numbers, the more significant one on top: version 2.5.1 gives ms
  // 0x00020005 and ls 0x00010000.
  const uint32_t ms = (PROJECT_VERSION_MAJOR << 16) | PROJECT_VERSION_MINOR;
  const uint32_t ls = PROJECT_VERSION_PATCH << 16;
  EXPECT_EQ(Word32(info, fixed + 8), ms);  // file version
  EXPECT_EQ(Word32(info, fixed + 12), ls);
  EXPECT_EQ(Word32(info, fixed + 16), ms);  // product version
  EXPECT_EQ(Word32(info, fixed + 20), ls);
  for (const char* key : {"FileVersion", "ProductVersion"}) {  // what Explorer's details show
    // The value is searched for from its key onwards, so a match earlier in the resource does not
    // count.
    const size_t at = info.find(Utf16(key));
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_NE(info.find(Utf16(PROJECT_VERSION), at), std::string::npos) << key;
  }
  EXPECT_NE(info.find(Utf16(std::string(GetParam().name) + ".exe")), std::string::npos);  // OriginalFilename
}

TEST_P(WindowsResourcesTest, ManifestAsksForWhatTheProgramNeeds) {
  const std::string manifest = Resource(GetParam().name, "24", "1");
  for (const char* id : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                         "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"{") + id + "}\"/>"), std::string::npos) << id;
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  const bool common_controls_6 =
      manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos;
  // Comparing for equality tests both directions: a program without windows fails if its manifest
  // does have the entry.
  EXPECT_EQ(common_controls_6, GetParam().has_windows);
  EXPECT_EQ(manifest.find(">true</dpiAware>") != std::string::npos, GetParam().has_windows);
}

TEST_P(WindowsResourcesTest, IconHoldsEverySizeDrawn) {
  const std::string group = Resource(GetParam().name, "14", "MAINICON");  // GRPICONDIR
  ASSERT_GE(group.size(), 6u);
  const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
  // A 6-byte header is followed by 14 bytes for each image, so four images make 62 bytes. This has
  // to stop the test on a mismatch, because the loop below indexes by count.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (int i = 0; i < count; ++i) {
    const int width = static_cast<unsigned char>(group[6 + 14 * i]);
    // The width field is one byte, and 256 does not fit: the icon format stores it as 0.
    sizes.insert(width == 0 ? 256 : width);
  }
  // A set, so several images of one width, such as different colour depths, count once; a missing
  // or an extra width fails.
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsResourcesTest,
                         ::testing::Values(Program{"hexpour", false}, Program{"ferrolo", true},
                                           Program{"keytap", true}),
                         RowName());

TEST(WindowsIcons, EachWindowHasItsOwn) {
  // With no name given, the comparison is over the icon image data itself, not over the group
  // directories.
  EXPECT_NE(Resource("ferrolo", "3"), Resource("keytap", "3"));
}

}  // namespace
