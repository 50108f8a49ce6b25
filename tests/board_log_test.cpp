// The board log's pieces: SHA-256 against the standard's vectors, the JSON
// of a line, and whole lines appended to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "board_log.h"
#include "memory_source.h"
#include "sha256.h"

namespace {

using loader::BoardLogEntry;
using loader::JsonString;
using loader::Sha256;

// One input with its expected digest in lower-case hex. The name becomes the end of the test's
// name, so it must be unique and made of letters and digits.
struct HashCase {
  const char* name;
  std::string input;
  const char* digest;
};

// FIPS 180-2's examples, and the lengths around the padding's edges (55
// bytes is the most one block pads, 56 takes a second block).
const HashCase kHashCases[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"A55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"A56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"A63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"A64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"A119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
};

class Sha256Test : public ::testing::TestWithParam<HashCase> {};

// Whole, byte by byte and in pieces that straddle the blocks: the same digest.
TEST_P(Sha256Test, DigestIsTheStandardsHoweverTheBytesCome) {
  const HashCase& c = GetParam();
  Sha256 whole;
  whole.Update(c.input);
  EXPECT_EQ(whole.HexDigest(), c.digest);
  // Neither 7 nor 65 divides evenly into 64-byte blocks: with 7, the tenth piece covers bytes 63
  // to 69 and so crosses the first edge; with 65, every full piece crosses one.
  for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(65)}) {
    // The million-byte input is fed only in pieces of 65, as byte by byte would mean a million
    // calls.
    if (c.input.size() > 10000 && piece < 65) continue;
    Sha256 pieces;
    // substr shortens the last piece: 119 bytes in pieces of 65 go in as 65 and 54. For the empty
    // input the loop body never runs, so this also checks a digest taken without an Update.
    for (std::size_t at = 0; at < c.input.size(); at += piece) pieces.Update(c.input.substr(at, piece));
    EXPECT_EQ(pieces.HexDigest(), c.digest) << "in pieces of " << piece;
  }
  testing_support::MemorySource source(c.input, 4093);
  EXPECT_EQ(loader::Sha256OfSource(source), c.digest);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Sha256Test, ::testing::ValuesIn(kHashCases),
                         [](const ::testing::TestParamInfo<HashCase>& info) { return info.param.name; });

// The text is a std::string so that it can hold a NUL byte; such a case must pass its length, or
// the literal would end at the NUL. The expected JSON includes the enclosing quotes.
struct JsonCase {
  const char* name;
  std::string text;
  std::string json;
};

// Port names are what the user or the system made them: any byte may be in one.
const JsonCase kJsonCases[] = {
    {"Plain", "/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
    {"QuoteAndBackslash", "\\\\.\\COM5 \"rack\"", "\"\\\\\\\\.\\\\COM5 \\\"rack\\\"\""},
    {"LineEndsAndTab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
    {"OtherControlBytesAndDelete", std::string("\x01\x1b[0m\x7f", 6), "\"\\u0001\\u001b[0m\\u007f\""},
    {"NulByte", std::string("a\0b", 3), "\"a\\u0000b\""},
    {"Utf8KeptAsItIs", "/tmp/b\xc3\xa4nk-\xe2\x82\xac-\xf0\x9f\x94\x8c", "\"/tmp/b\xc3\xa4nk-\xe2\x82\xac-\xf0\x9f\x94\x8c\""},
    {"StrayBytesBecomeReplacements", "x\xff\x80y", "\"x\\ufffd\\ufffdy\""},
    {"CutSequence", "ab\xe2\x82", "\"ab\\ufffd\\ufffd\""},
    {"OverlongSlash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
    {"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    {"BeyondUnicode", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonCannotHold) {
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Strings, JsonStringTest, ::testing::ValuesIn(kJsonCases),
                         [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

// A successful load with every USB fact known; tests change single fields of it. No reason is set,
// which the line shows as null.
BoardLogEntry SampleEntry() {
  BoardLogEntry entry;
  // The last three digits, 123, are the milliseconds and must reappear as .123 in the line.
  entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798166709123LL));
  entry.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  entry.usb = {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"};
  entry.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  entry.records = 2650;
  entry.bytes = 90210;
  // Has more decimals than a line keeps; it is written as 46.987.
  entry.seconds = 46.98749;
  entry.result = "done";
  return entry;
}

TEST(BoardLogLineTest, OneObjectOnOneLineWithEveryField) {
  // The comparison is of text, so it also fixes the order of the fields, the absence of blanks and
  // the line end, which BoardLogLine itself supplies.
  EXPECT_EQ(loader::BoardLogLine(SampleEntry()),
            "{\"time\":\"2026-12-25T02:45:09.123Z\","
            "\"port\":\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\","
            "\"usb_vendor_id\":\"0403\",\"usb_product_id\":\"6001\",\"usb_manufacturer\":\"FTDI\","
            "\"usb_product\":\"FT232R USB UART\",\"usb_serial\":\"A50285BI\","
            "\"sha256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\","
            "\"records\":2650,\"bytes\":90210,\"seconds\":46.987,\"result\":\"done\",\"reason\":null}\n");
}

// An empty string must come out as null rather than as "". The counts and the time are still
// written for a failed load.
TEST(BoardLogLineTest, FactsTheSystemDidNotGiveAreNullAndAReasonIsEscaped) {
  BoardLogEntry entry = SampleEntry();
  entry.port = "COM5";
  entry.usb = {};
  entry.sha256.clear();
  entry.result = "failed";
  entry.reason = "the port failed: \"device gone\"";
  EXPECT_EQ(loader::BoardLogLine(entry),
            "{\"time\":\"2026-12-25T02:45:09.123Z\",\"port\":\"COM5\",\"usb_vendor_id\":null,"
            "\"usb_product_id\":null,\"usb_manufacturer\":null,\"usb_product\":null,\"usb_serial\":null,"
            "\"sha256\":null,\"records\":2650,\"bytes\":90210,\"seconds\":46.987,\"result\":\"failed\","
            "\"reason\":\"the port failed: \\\"device gone\\\"\"}\n");
}

TEST(BoardLogLineTest, TimeIsUtcWithMilliseconds) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  // A whole second still gets its three digits, .000.
  EXPECT_EQ(loader::Iso8601Utc(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // A leap day in a century year, which exists only because 2000 is divisible by 400; the 7
  // milliseconds must be padded to .007.
  EXPECT_EQ(loader::Iso8601Utc(system_clock::time_point(milliseconds(951782400007LL))), "2000-02-29T00:00:00.007Z");
}

// Reads in binary mode so that line ends are compared as they stand in the file, also on Windows.
// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a folder of its own under the system's temporary one and removes it afterwards.
class BoardLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object's address alone could recur in another run, so the test's name is added.
    dir_ = std::filesystem::temp_directory_path() /
           ("board-log-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name, since the tests compare
    // whole files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// What was in the file stays; each entry adds its line at the end.
TEST_F(BoardLogFileTest, LinesAreAppendedAfterWhatTheFileHeld) {
  const std::string path = (dir_ / "boards.jsonl").string();
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the log opens it.
  std::ofstream(path, std::ios::binary) << "{\"earlier\":1}\n";
  BoardLogEntry first = SampleEntry(), second = SampleEntry();
  second.port = "COM7";
  {
    loader::BoardLog log(path);
    log.Append(first);
    loader::AppendBoardLog(path, second);  // another writer, between two of this one's lines
    // Must land after the other writer's line, not over it: an open log may not rely on the end it
    // saw earlier. The same entry twice gives two lines.
    log.Append(first);
  }
  EXPECT_EQ(ReadAll(path), "{\"earlier\":1}\n" + loader::BoardLogLine(first) + loader::BoardLogLine(second) +
                               loader::BoardLogLine(first));
}

TEST_F(BoardLogFileTest, ALogThatCannotBeOpenedIsRefusedWithItsName) {
  // The folder in between is never created, so the open has to fail.
  const std::string path = (dir_ / "no-such-folder" / "boards.jsonl").string();
  try {
    loader::BoardLog log(path);
    FAIL() << "opened " << path;
  } catch (const loader::BoardLogError& error) {
    // rfind from position 0 tests for a prefix: the wording and the path are fixed, while the
    // system's reason after them varies.
    EXPECT_EQ(std::string(error.what()).rfind("cannot open the log " + path + ": ", 0), 0u) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

#ifndef _WIN32
// The disk fills in the middle of a line (a file size limit makes the write
// short, as a full disk does): the log keeps what it held, with no cut line
// for the next loader's line to be glued to.
TEST_F(BoardLogFileTest, ALineCutByAFullDiskIsTakenOutAgain) {
  const std::string path = (dir_ / "boards.jsonl").string();
  const std::string before = "{\"earlier\":1}\n";
  std::ofstream(path, std::ios::binary) << before;
  const BoardLogEntry entry = SampleEntry();
  // The size limit holds for a whole process and, once its hard value is lowered, cannot be raised
  // again without privilege. A child takes it, so that the parent can still write below.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write return and the log's own handling run.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The earlier line has 14 bytes, so the file may grow to 34.
    limit.rlim_cur = limit.rlim_max = before.size() + 20;  // room for 20 bytes of the line
    setrlimit(RLIMIT_FSIZE, &limit);
    // Stays 1 if the append throws nothing.
    int code = 1;
    try {
      loader::AppendBoardLog(path, entry);
    } catch (const loader::BoardLogError& error) {
      // The message has to tell both things: how much was written and that it was removed.
      code = std::string(error.what()).find("only 20 of the line's") != std::string::npos &&
                     std::string(error.what()).find("taken out again") != std::string::npos
                 ? 0
                 : 2;
    }
    // _exit leaves without running the fixture's TearDown, which would delete the folder the
    // parent still needs, and without flushing output buffers copied from the parent.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code to compare, so the test stops here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the short write was not reported; 2: it was not taken out";
  // Checked from the parent, so it rests on the file itself and not on the child's message.
  EXPECT_EQ(ReadAll(path), before);
  loader::AppendBoardLog(path, entry);  // room again: the next line starts on a line of its own
  EXPECT_EQ(ReadAll(path), before + loader::BoardLogLine(entry));
}
#endif

}  // namespace
