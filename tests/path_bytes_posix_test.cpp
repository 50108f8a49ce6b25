// File names as bytes, with a made-up toolkit coding: names that are not
// valid UTF-8 show as "?" in place of each byte above 0x7F.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "param_names.h"
#include "path_bytes_posix.h"

namespace {

namespace fs = std::filesystem;

// The first function turns shown text into bytes and changes nothing; the second turns bytes into
// shown text, so "caf\xE9" shows as "caf?". Going there and back therefore loses the byte, which
// is the case the tests need.
const gui::NameCoding kCoding{[](const std::string& text) { return text; },
                              [](const std::string& bytes) {
                                std::string shown;
                                // The loop variable is unsigned: as a signed char, E9 would be
                                // negative and never above 0x7F.
                                for (unsigned char c : bytes) shown += c > 0x7F ? '?' : static_cast<char>(c);
                                return shown;
                              }};

TEST(PathBytesTest, FindsNamesTheCodingCannotHoldByHowTheyShow) {
  char name[] = "/tmp/path bytes posix XXXXXX";
  const std::string root = mkdtemp(name);
  fs::create_directories(root + "/d\xFC");
  std::ofstream(root + "/d\xFC/caf\xE9.hex") << "x";
  // Both the folder and the file have a lost byte, so each part of the path has to be matched
  // against the disk.
  EXPECT_EQ(gui::ExistingPathBytes(root + "/d?/caf?.hex", kCoding), root + "/d\xFC/caf\xE9.hex");
  EXPECT_EQ(gui::ExistingPathBytes(root + "/d?/", kCoding), root + "/d\xFC/");
  // What exists as given, or names nothing, is taken as given.
  EXPECT_EQ(gui::ExistingPathBytes(root + "/d\xFC", kCoding), root + "/d\xFC");
  // The folder is still resolved when the last part matches nothing; that part stays as typed, as
  // for a file yet to be saved.
  EXPECT_EQ(gui::ExistingPathBytes(root + "/d?/new.hex", kCoding), root + "/d\xFC/new.hex");
  EXPECT_EQ(gui::ExistingPathBytes("relative?.hex", kCoding), "relative?.hex");
  fs::remove_all(root);
}

TEST(PathBytesTest, ProgramFolderIsThisProgramsWithItsSlash) {
  // The argument names a folder that is not this program's, so a result built from it would fail
  // the comparison.
  const std::string folder = gui::ProgramFolderBytes("/unused/x");
  EXPECT_EQ(folder, fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

struct PercentCase {
  const char* name;
  std::string encoded, decoded;
};

class PercentDecodedTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentDecodedTest, Decodes) {
  EXPECT_EQ(gui::PercentDecoded(GetParam().encoded), GetParam().decoded);
}

// An escape is exactly two hex digits of either case: in "%2fb" the b stays a letter. It yields
// one raw byte, valid UTF-8 or not, and a "%" without two hex digits after it is kept as it
// stands.
INSTANTIATE_TEST_SUITE_P(Table, PercentDecodedTest,
                         ::testing::Values(PercentCase{"Latin1Byte", "/w/caf%E9.hex", "/w/caf\xE9.hex"},
                                           PercentCase{"LowerCaseHex", "/a%2fb%20c", "/a/b c"},
                                           PercentCase{"PercentItself", "/100%25", "/100%"},
                                           PercentCase{"NotHex", "/a%G1", "/a%G1"},
                                           PercentCase{"CutShort", "/a%4", "/a%4"},
                                           PercentCase{"AtTheEnd", "/a%", "/a%"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
