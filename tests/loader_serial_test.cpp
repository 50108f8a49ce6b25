// --serial end to end: boards on pseudo-terminals each get their own
// number, read back from what they received by srec_cat (which checks every
// record); the state file, the log, the events, several ports, a station,
// two loaders on one state file, a loader killed mid-gang, a list that runs
// out, and the faults refused before any port is touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "log_fields.h"
#include "pty_harness.h"
#include "ser2net_harness.h"

namespace {

using namespace testing_support;

// 40 records of 16 bytes from 0x0000, each record's bytes its own, and the
// end record: a file the check takes.
std::string CheckedLoad(unsigned records) {
  // The address goes out as four hex digits and its checksum share is the two bytes of r * 16, so
  // `records` may be at most 4096. Beyond that the address needs a fifth digit and the checksum
  // goes wrong.
  std::string hex;
  char line[64];
  for (unsigned r = 0; r < records; ++r) {
    // The checksum covers the length byte, both address bytes, the type and the data; the type is
    // 00 and adds nothing. Record 16 lies at 0x0100, so its sum starts at 16 + 1 + 0 = 17.
    unsigned sum = 16 + (r * 16 >> 8) + (r * 16 & 0xFF);
    std::string data;
    // 7 is odd, so r * 7 gives a different first byte for each r below 256. A record sent in place
    // of another therefore shows in the image.
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned byte = (r * 7 + i * 13) & 0xFF;
      std::snprintf(line, sizeof line, "%02X", byte);
      data += line;
      sum += byte;
    }
    // The checksum is the two's complement of the sum's low byte. For record 16 the sum is 2345,
    // or 0x929, and 0x100 - 0x29 gives D7. The outer mask turns 0x100 into 00 when the low byte is
    // 0. `line` is free for reuse here because the digits were copied to `data`; the record's 45
    // characters and the NUL fit its 64.
    std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", r * 16, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
    hex += line;
  }
  return hex + ":00000001FF\r\n";
}

// Covers 0x0000 to 0x027F in 40 records of 45 characters plus an end record of 13, 1813 bytes in
// all. A field at 0x104 thus replaces bytes of the file, while one at 0x8000 adds bytes to it.
// Several expected values below, such as the preview's records, rest on this content.
const std::string kIntel = CheckedLoad(40);

// A file that cannot be opened reads as "", with no error, so WaitUntil can poll a log before the
// loader has made it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so a program started next
  // finds the whole text. A file already there is replaced, which lets one name serve board after
  // board.
  std::ofstream(path, std::ios::binary) << text;
}

// Upper case, high digit first, bytes in the order of their addresses: the bytes 0C 00 give
// "0C00". The loop variable must be unsigned, since a negative char shifted right would index
// before the digits.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char b : bytes) {
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 15];
  }
  return hex;
}

// Looks at the condition before the clock, so one that already holds returns true even with no
// time left. The deadline does not interrupt `done`, and a timeout is only reported by the return
// value: callers wrap it in ASSERT_TRUE to stop there.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A complete counter state, used both as the file a test starts from and as the text it must still
// hold after a refused run. Had a number been spent, "next 5" would have changed.
const std::string kOurs = "hexpour serial state 1\nkind counter\nnext 5\n";

// Gives each test a new directory for its state file, lock, log and links, so no number carries
// over from one test to another. The helpers turn what a port received into a file and let
// srec_cat, not the loader, say what is in it.
class Serials : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char dir[] = "/tmp/hexpour-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // Links in the directory are removed themselves, not followed, so the pseudo-terminals that the
  // station tests link to are left alone.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The wire without the line ends (--pad=0), as a file srec_cat reads.
  std::string Received(const std::string& wire, const std::string& name) {
    // Text after the last CR LF is dropped, so a record cut off in the middle never reaches
    // srec_cat. The file is written over on each call with the same name: read one board's file
    // before making the next.
    std::string text;
    for (std::size_t at = 0; at < wire.size();) {
      const std::size_t end = wire.find("\r\n", at);
      if (end == std::string::npos) break;
      text += wire.substr(at, end - at) + "\n";
      at = end + 2;
    }
    WriteFile(Path(name), text);
    return Path(name);
  }
  // srec_cat's reading of the field's bytes in a file: "" when it refuses the file.
  std::string FieldBytes(const std::string& path, bool intel, unsigned address, unsigned width) {
    // Without -Intel srec_cat reads the file as Motorola S-records, its default. The crop's upper
    // end is exclusive, and the offset moves the field down to address 0, because binary output
    // starts there and would otherwise hold filler before the field. A 2-byte field at 0x104
    // becomes -crop 260 262 -offset -260.
    std::vector<std::string> argv = {"srec_cat", path};
    if (intel) argv.push_back("-Intel");
    for (const std::string& word : {std::string("-crop"), std::to_string(address), std::to_string(address + width),
                                    std::string("-offset"), "-" + std::to_string(address), std::string("-o"),
                                    std::string("-"), std::string("-Binary")})
      argv.push_back(word);
    const ProcessResult result = RunProcess(argv);
    // Not fatal, so the caller goes on with "" and its own comparison fails as well, naming the
    // board.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.exit_status == 0 ? result.out : "";
  }
  // srec_cat's image of a file without the field, as Intel HEX.
  std::string ImageWithout(const std::string& path, bool intel, unsigned address, unsigned width) {
    // The complement of FieldBytes: the same range is left out instead of kept. Both sides of a
    // comparison go through the same srec_cat output format, so two files with their records cut
    // differently still compare equal when their bytes are the same.
    std::vector<std::string> argv = {"srec_cat", path};
    if (intel) argv.push_back("-Intel");
    for (const std::string& word : {std::string("-exclude"), std::to_string(address), std::to_string(address + width),
                                    std::string("-o"), std::string("-"), std::string("-Intel")})
      argv.push_back(word);
    const ProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  }
  std::string dir_;
};

// One file format, field position and form for the test below. The field takes the addresses from
// `address` up to, but not including, `address + width`.
struct KindCase {
  const char* name;
  const char* address_length;  // srec_cat's S-record address bytes; nullptr: Intel HEX
  unsigned address;
  unsigned width;
  const char* form;
  // GoogleTest finds this by argument lookup and prints the case's name in a failure instead of
  // the struct's raw bytes.
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class SerialKinds : public Serials, public ::testing::WithParamInterface<KindCase> {};

// Runs one gang of two boards and checks three things against each other: the field on the wire,
// the number in the log, and the rest of the image, which must match the input file.
TEST_P(SerialKinds, TwoBoardsGetTheirOwnNumbersInRecordsSrecCatReads) {
  const KindCase& c = GetParam();
  const bool intel = c.address_length == nullptr;
  std::string file = Path("app.hex");
  WriteFile(file, kIntel);
  if (!intel) {
    // The S-record cases are made from the same Intel HEX file, so only the format differs. The
    // address length is forced, since srec_cat would otherwise choose the shortest that fits and
    // the S28 and S37 cases would not get their record types.
    const ProcessResult made = RunProcess({"srec_cat", file, "-Intel", "-o", Path("app.srec"), "-Motorola",
                                           std::string("-address-length=") + c.address_length});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    file = Path("app.srec");
  }
  FakePort a, b;
  const ProcessResult result =
      RunProcess({HEXPOUR_PATH, "-s", "--lf", "--pad=0", "--device=" + a.path(), "--device=" + b.path(),
                  "--serial=" + std::to_string(c.address) + ":" + std::to_string(c.width), "--serial-start=4660",
                  std::string("--serial-form=") + c.form, "--serial-file=" + Path("state"),
                  "--log=" + Path("log")},
                 [&] {
                   // The load comes from a file by path here, not from memory as in most other
                   // tests, since srec_cat may have just written it.
                   ProcessOptions options;
                   options.stdin_path = file;
                   return options;
                 }());
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;

  // Each port's field holds the number its log line names; the two differ.
  std::map<std::string, std::string> serial_of;  // port -> log's hex
  // Field gives the value with its JSON quotes still on, which is why the expected texts below
  // carry quotes too.
  for (const std::string& line : Lines(ReadAll(Path("log")))) serial_of[Field(line, "port")] = Field(line, "serial_hex");
  std::set<std::string> numbers;
  for (const std::string& line : Lines(ReadAll(Path("log")))) numbers.insert(Field(line, "serial"));
  // Compared as a set: either port may get 4660. Which one did is read from the log, not assumed.
  EXPECT_EQ(numbers, (std::set<std::string>{"\"4660\"", "\"4661\""}));
  const std::string original = ImageWithout(file, intel, c.address, c.width);
  for (FakePort* port : {&a, &b}) {
    SCOPED_TRACE(port->path());
    const std::string got = Received(port->Received(), "got");
    // A port without a log line yields "" from the map, which cannot equal the left side, since
    // that has at least its two quotes. A missing line therefore fails here and does not pass
    // unseen.
    EXPECT_EQ("\"" + Hex(FieldBytes(got, intel, c.address, c.width)) + "\"", serial_of["\"" + port->path() + "\""]);
    EXPECT_EQ(ImageWithout(got, intel, c.address, c.width), original) << "the image changed besides the field";
  }
  // Two numbers spent from 4660 leave 4662 as the next.
  EXPECT_EQ(ReadAll(Path("state")), "hexpour serial state 1\nkind counter\nnext 4662\n");
}

// "Covered" fields lie inside 0x0000 to 0x027F and replace bytes; "Added" ones lie outside it.
// 0x1FE with 4 bytes runs across the 0x200 boundary, and 0x123456 needs a three-byte address. The
// start, 4660, is 0x1234: four digits in decimal and in hexadecimal, so it just fills the 2 bytes
// of bcd and the 4 characters of ascii-hex.
INSTANTIATE_TEST_SUITE_P(Files, SerialKinds,
                         ::testing::Values(KindCase{"IntelCovered", nullptr, 0x104, 4, "le"},
                                           KindCase{"IntelAdded", nullptr, 0x8000, 6, "ascii"},
                                           KindCase{"S19Covered", "2", 0x1FE, 4, "be"},
                                           KindCase{"S19AddedCounted", "2", 0x9000, 2, "bcd"},
                                           KindCase{"S28Added", "3", 0x123456, 4, "ascii-hex"},
                                           KindCase{"S37Covered", "4", 0x10, 16, "le"}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Three boards share a list of two addresses. The test does not fix which port goes without, so it
// counts the ports and compares the numbers as a set.
TEST_F(Serials, AListThatRunsOutRefusesTheBoardLeftWhileTheOthersFinish) {
  WriteFile(Path("macs.txt"), "00:1A:2B:00:00:01\n00:1A:2B:00:00:02\n");
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::string> argv = {HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x8000:6", "--serial-list=" + Path("macs.txt"),
                                   "--serial-file=" + Path("state"), "--log=" + Path("log"), "--events=json"};
  for (int i = 0; i < 3; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    argv.push_back("--device=" + ports.back()->path());
  }
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result = RunProcess(argv, options);
  EXPECT_EQ(result.exit_status, 9) << result.out << result.err;
  // An empty wire means the board was refused before a single byte was sent to it. Anything else
  // counts as loaded and must yield a readable field.
  std::size_t loaded = 0, untouched = 0;
  std::set<std::string> fields;
  for (auto& port : ports) {
    const std::string wire = port->Received();
    if (wire.empty()) {
      ++untouched;
      continue;
    }
    ++loaded;
    fields.insert(Hex(FieldBytes(Received(wire, "got"), true, 0x8000, 6)));
  }
  EXPECT_EQ(loaded, 2u);
  EXPECT_EQ(untouched, 1u);
  // With two boards loaded, a set of two also proves that they did not get the same address.
  EXPECT_EQ(fields, (std::set<std::string>{"001A2B000001", "001A2B000002"}));
  // The log and the events name each board's number, and the one refused.
  const std::string log = ReadAll(Path("log"));
  EXPECT_NE(log.find("\"serial\":\"00:1A:2B:00:00:01\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"serial\":\"00:1A:2B:00:00:02\""), std::string::npos) << log;
  EXPECT_NE(log.find("has run out"), std::string::npos) << log;
  EXPECT_NE(result.out.find("\"event\":\"failed\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"status\":9"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"event\":\"opened\",\"board\":"), std::string::npos);
  EXPECT_NE(result.out.find("\"serial_hex\":\"001A2B000002\""), std::string::npos) << result.out;
  // For a list, `next` is a position counted from 1: two entries used leave 3. The refused board
  // did not move it further.
  EXPECT_EQ(ReadAll(Path("state")), "hexpour serial state 1\nkind list\nnext 3\n");

  // The next run is refused before any port is touched.
  FakePort next;
  // Position 3 is already past the two entries, so this run has no number even for its first
  // board.
  const ProcessResult again = RunProcess({HEXPOUR_PATH, "-s", "--serial=0x8000:6", "--serial-list=" + Path("macs.txt"),
                                          "--serial-file=" + Path("state"), "--device=" + next.path()},
                                         options);
  EXPECT_EQ(again.exit_status, 9) << again.err;
  EXPECT_NE(again.err.find("has run out"), std::string::npos) << again.err;
  EXPECT_EQ(next.Received(), "");
}

// Boards 1 and 2 take 10 and 11, and one of them disappears during its load. Whichever number the
// lost board had, the next run must go on at 12.
TEST_F(Serials, AFailedBoardsNumberIsSpentAndNotGivenAgain) {
  FakePort good;
  auto going = std::make_unique<FakePort>();
  going->VanishAfter(300);
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result =
      RunProcess({HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x104:2", "--serial-start=10",
                  "--serial-file=" + Path("state"), "--log=" + Path("log"), "--device=" + good.path(),
                  "--device=" + going->path()},
                 options);
  EXPECT_EQ(result.exit_status, 5) << result.err;
  const std::string log = ReadAll(Path("log"));
  EXPECT_NE(log.find("is spent, not given again"), std::string::npos) << log;
  FakePort next;
  // --serial-start=10 is given again on purpose of the check: the state file exists by now and
  // must win over it.
  ASSERT_EQ(RunProcess({HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x104:2", "--serial-start=10",
                        "--serial-file=" + Path("state"), "--device=" + next.path()},
                       options)
                .exit_status,
            0);
  // 12 is 0x0C, and with no --serial-form the lowest byte comes first, hence "0C00". "0A00" or
  // "0B00" here would be a number given twice.
  EXPECT_EQ(Hex(FieldBytes(Received(next.Received(), "next"), true, 0x104, 2)), "0C00");
}

// One state file reached through a link is one state: the number moves on
// whichever name the next run gives (a rename over the link made it a
// second file, and the next run by the first name gave a number again).
TEST_F(Serials, AStateFileReachedThroughALinkIsOneState) {
  ProcessOptions options;
  options.input = kIntel;
  // The link points at nothing yet; the first run, by the name "state", makes the file.
  ASSERT_EQ(symlink(Path("state").c_str(), Path("link").c_str()), 0);
  std::vector<std::string> fields;
  // The third round is the telling one: it returns to the first name after a run through the link,
  // and must see the number that run spent.
  for (const char* name : {"state", "link", "state"}) {
    FakePort port;
    const ProcessResult result = RunProcess({HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x104:2", "--serial-start=1",
                                             "--serial-file=" + Path(name), "--device=" + port.path()},
                                            options);
    ASSERT_EQ(result.exit_status, 0) << name << ": " << result.err;
    const std::string board = "board" + std::to_string(fields.size());
    fields.push_back(Hex(FieldBytes(Received(port.Received(), board), true, 0x104, 2)));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"0100", "0200", "0300"}));
  struct stat link_info {};
  // lstat looks at the link itself; stat would follow it and report a regular file either way.
  ASSERT_EQ(lstat(Path("link").c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode)) << "the link was replaced by a file of its own";
}

// Both loaders start from 500 with four ports each, so the eight boards must hold exactly 500 to
// 507. A shared number would leave the set one short.
TEST_F(Serials, TwoLoadersOnOneStateFileNeverShareANumber) {
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::unique_ptr<RunningProcess>> loaders;
  for (int loader = 0; loader < 2; ++loader) {
    std::vector<std::string> argv = {HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x104:4", "--serial-start=500",
                                     "--serial-file=" + Path("state"), "--log=" + Path("log")};
    for (int i = 0; i < 4; ++i) {
      ports.push_back(std::make_unique<FakePort>());
      argv.push_back("--device=" + ports.back()->path());
    }
    loaders.push_back(std::make_unique<RunningProcess>(argv));
  }
  // Input is given only once both processes are running, so that their loads can overlap. Closing
  // it tells each loader that the file is complete.
  for (auto& loader : loaders) {
    loader->WriteInput(kIntel);
    loader->CloseInput();
  }
  for (auto& loader : loaders) EXPECT_EQ(loader->Wait().exit_status, 0);
  std::set<std::string> fields;
  for (auto& port : ports) fields.insert(Hex(FieldBytes(Received(port->Received(), "got"), true, 0x104, 4)));
  std::set<std::string> expected;
  // The field's four bytes, lowest first: 500 is 0x01F4, so the first is "F4010000". Two bytes are
  // enough for this range, and the upper two stay 0.
  for (unsigned n = 500; n < 508; ++n) expected.insert(Hex(std::string{char(n & 0xFF), char(n >> 8), 0, 0}));
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(ReadAll(Path("state")), "hexpour serial state 1\nkind counter\nnext 508\n");
}

// The number a board got, from its first record (the field at 0x0004, 4
// bytes, lowest first), even when the rest of its load never came; -1: none.
long FirstRecordNumber(const std::string& wire) {
  // The record's header, ":10000000", is 9 characters and the four data bytes before the field are
  // 8 more, so the field is characters 17 to 24. A shorter wire means the number did not fully
  // arrive. The wire must begin with the first record, as it does with --pad=0.
  if (wire.size() < 9 + 16 + 2) return -1;
  long number = 0;
  // Takes the bytes from the highest down to rebuild the value: "2C010000" gives 0x012C, or 300.
  for (int i = 3; i >= 0; --i) number = number * 256 + std::stol(wire.substr(9 + 8 + 2 * i, 2), nullptr, 16);
  return number;
}

// SIGKILL cannot be caught, so the loader has no chance to save anything on its way out. The state
// file must already account for each number that has reached a board.
TEST_F(Serials, ALoaderKilledMidGangLeavesNoNumberToBeGivenAgain) {
  std::vector<std::unique_ptr<FakePort>> ports;
  std::vector<std::string> argv = {HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x0004:4", "--serial-start=1",
                                   "--serial-file=" + Path("state")};
  for (int i = 0; i < 6; ++i) {
    ports.push_back(std::make_unique<FakePort>());
    // The pace keeps the boards in the middle of their loads when the signal comes.
    ports.back()->PaceAt(2000);
    argv.push_back("--device=" + ports.back()->path());
  }
  RunningProcess loader(argv);
  loader.WriteInput(kIntel);
  loader.CloseInput();
  // More than 200 of the 1813 bytes: the first record, with the number in it, has gone, while most
  // of the load has not.
  ASSERT_TRUE(WaitUntil([&] { return ports[0]->ByteCount() > 200; }));
  loader.Signal(SIGKILL);
  loader.Wait();
  const std::string state = ReadAll(Path("state"));
  std::smatch next;
  // The pattern spans the whole file, so a state left half written by the kill fails here.
  ASSERT_TRUE(std::regex_search(state, next, std::regex("^hexpour serial state 1\nkind counter\nnext (\\d+)\n$"))) << state;
  // Every board that had begun holds a number below the state's next, and
  // the next run goes on from there.
  const long state_next = std::stol(next[1].str());
  std::set<long> seen;
  for (auto& port : ports) {
    const long number = FirstRecordNumber(port->Received());
    if (number < 0) continue;
    EXPECT_LT(number, state_next);
    EXPECT_TRUE(seen.insert(number).second) << number << " twice";
  }
  // Without this the loop above would also pass if no board had received a number at all.
  EXPECT_FALSE(seen.empty());
  FakePort after;
  ProcessOptions options;
  options.input = kIntel;
  ASSERT_EQ(RunProcess({HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x0004:4", "--serial-start=1",
                        "--serial-file=" + Path("state"), "--device=" + after.path()},
                       options)
                .exit_status,
            0);
  // The start of 1 is given again, but the number must be the one the state file names.
  EXPECT_EQ(FirstRecordNumber(after.Received()), state_next);
}

// The input is written once and serves each board that turns up. The second link is made only
// after the first board has its log line, which fixes the order of the numbers: 0x100, then 0x101.
TEST_F(Serials, AStationNumbersEachBoardThatAppears) {
  FakePort first, second;
  ASSERT_EQ(symlink(first.path().c_str(), Path("board1").c_str()), 0);
  RunningProcess station({HEXPOUR_PATH, "-s", "--pad=0", "--settle=0.1", "--station=" + Path("board*"),
                          "--serial=0x104:2", "--serial-start=0x100", "--serial-form=be",
                          "--serial-file=" + Path("state"), "--log=" + Path("log")});
  station.WriteInput(kIntel);
  station.CloseInput();
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadAll(Path("log"))).size() >= 1; }));
  ASSERT_EQ(symlink(second.path().c_str(), Path("board2").c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadAll(Path("log"))).size() >= 2; }));
  station.Signal(SIGINT);
  EXPECT_EQ(station.Wait().exit_status, 0);
  // The form is be, so the high byte comes first: 0x100 is "0100", where lowest first would give
  // "0001".
  EXPECT_EQ(Hex(FieldBytes(Received(first.Received(), "1"), true, 0x104, 2)), "0100");
  EXPECT_EQ(Hex(FieldBytes(Received(second.Received(), "2"), true, 0x104, 2)), "0101");
}

TEST_F(Serials, AStationWhoseListRunsOutTakesNoNewBoardAndEnds) {
  // One entry of two bytes, enough for a single board.
  WriteFile(Path("list"), "01 01\n");
  FakePort first, second;
  ASSERT_EQ(symlink(first.path().c_str(), Path("board1").c_str()), 0);
  RunningProcess station({HEXPOUR_PATH, "-s", "--pad=0", "--settle=0.1", "--station=" + Path("board*"),
                          "--serial=0x104:2", "--serial-form=be", "--serial-list=" + Path("list"),
                          "--serial-file=" + Path("state")});
  station.WriteInput(kIntel);
  station.CloseInput();
  // A field at 0x104 replaces bytes and --pad=0 adds none, so a full load is as long as the input.
  // Waiting for it keeps the second board from appearing during the first one's load.
  ASSERT_TRUE(WaitUntil([&] { return first.ByteCount() >= kIntel.size(); }));
  ASSERT_EQ(symlink(second.path().c_str(), Path("board2").c_str()), 0);
  // The second board finds no number: the station ends by itself.
  ASSERT_TRUE(WaitUntil([&] { return station.HasExited(); }));
  // No signal was sent: the status is the station's own, the same 9 as for a gang whose list runs
  // out.
  const ProcessResult result = station.Wait();
  EXPECT_EQ(result.exit_status, 9) << result.out << result.err;
  EXPECT_NE(result.err.find("no new boards are taken"), std::string::npos) << result.err;
  EXPECT_EQ(second.Received(), "");
  EXPECT_EQ(Hex(FieldBytes(Received(first.Received(), "1"), true, 0x104, 2)), "0101");
}

TEST_F(Serials, ANetworkPortGetsItsNumberToo) {
  FakePort board;
  SerialServer server(board.path(), SerialServer::Protocol::kRaw);
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result =
      RunProcess({HEXPOUR_PATH, "-s", "--pad=0", "--serial=0x104:4", "--serial-start=77", "--serial-file=" + Path("state"),
                  "--device=" + server.Url()},
                 options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The bytes pass through a server on their way to the board, so the last of them may arrive
  // after the loader has ended. 77 is 0x4D, lowest byte first.
  ASSERT_TRUE(WaitUntil([&] { return board.ByteCount() >= kIntel.size(); }));
  EXPECT_EQ(Hex(FieldBytes(Received(board.Received(), "net"), true, 0x104, 4)), "4D000000");
}

// No --device is given: the preview needs only the input and the state file.
TEST_F(Serials, APreviewShowsTheNextBoardsAndSpendsNothing) {
  WriteFile(Path("state"), "hexpour serial state 1\nkind counter\nnext 42\n");
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result = RunProcess({HEXPOUR_PATH, "--serial=0x104:1", "--serial-file=" + Path("state"),
                                           "--serial-preview=2"},
                                          options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Each board's line, and the one record that differs from the file's.
  EXPECT_EQ(result.out,
            "board 1: serial 42 (field 2A)\n:10010000707D8A972AB1BECBD8E5F2FF0C19263351\n"
            "board 2: serial 43 (field 2B)\n:10010000707D8A972BB1BECBD8E5F2FF0C19263350\n");
  // Ties the expected text to the input. The field is the record's fifth data byte, A4. Putting 2A
  // there lowers the sum by 0x7A, so the checksum rises from D7 to 0x151, cut to 51; 2B adds one
  // to the sum and gives 50.
  EXPECT_NE(kIntel.find(":10010000707D8A97A4B1BECBD8E5F2FF0C192633D7\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(Path("state")), "hexpour serial state 1\nkind counter\nnext 42\n");
}

// One fault the loader must find before it opens the port, with the exit status and a piece of the
// message expected for it.
struct RefusedCase {
  const char* name;
  std::vector<std::string> options;  // "STATE" and "LIST" stand for the files
  std::string state;                 // the state file before; "": none
  std::string list;
  int status;
  const char* says;
  // Comes last and has a default, so only the case about a faulty file needs to give its own
  // input.
  std::string input = kIntel;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class SerialRefused : public Serials, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SerialRefused, BeforeAnyPortIsTouched) {
  const RefusedCase& c = GetParam();
  if (!c.state.empty()) WriteFile(Path("state"), c.state);
  WriteFile(Path("list"), c.list);
  FakePort port;
  std::vector<std::string> argv = {HEXPOUR_PATH, "-s", "--device=" + port.path()};
  // Copied, since the placeholders are replaced in it. The search is case-sensitive: "LIST" does
  // not match the "list" in --serial-list.
  for (std::string option : c.options) {
    for (const auto& [word, path] : {std::pair<std::string, std::string>{"STATE", Path("state")}, {"LIST", Path("list")}})
      if (const std::size_t at = option.find(word); at != std::string::npos) option.replace(at, word.size(), path);
    argv.push_back(option);
  }
  ProcessOptions options;
  options.input = c.input;
  const ProcessResult result = RunProcess(argv, options);
  EXPECT_EQ(result.exit_status, c.status) << result.err;
  EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  EXPECT_EQ(port.Received(), "");
  // Only cases that start with a state file can show that it was kept.
  if (!c.state.empty()) {
    EXPECT_EQ(ReadAll(Path("state")), c.state) << "a number was spent";
  }
}

// 0xFFFE with 4 bytes would end at 0x10001, and 256 needs more than the one byte it is given. With
// a stride of 2 the offsets are 0 and 1, so 2 belongs to no station. In the last case the record's
// bytes call for checksum 40, not 00.
INSTANTIATE_TEST_SUITE_P(
    Faults, SerialRefused,
    ::testing::Values(
        RefusedCase{"OutsideTheAddressSpace", {"--serial=0xFFFE:4", "--serial-file=STATE"}, kOurs, "", 7, "16-bit"},
        RefusedCase{"WiderThan16", {"--serial=0x100:17", "--serial-file=STATE"}, kOurs, "", 7, "1 to 16 bytes"},
        RefusedCase{"StartTooWide", {"--serial=0x100:1", "--serial-start=256", "--serial-file=STATE"}, "", "", 7,
                    "too wide"},
        RefusedCase{"ListLineNoNumber", {"--serial=0x100:2", "--serial-form=bcd", "--serial-list=LIST",
                                         "--serial-file=STATE"}, "", "0042\nforty-three\n", 7, "line 2"},
        RefusedCase{"ListValueTooWide", {"--serial=0x100:2", "--serial-list=LIST", "--serial-file=STATE"}, "",
                    "AABBCC\n", 7, "too wide"},
        // Two spellings of one value would give two boards one number.
        RefusedCase{"ListValueTwice", {"--serial=0x100:2", "--serial-list=LIST", "--serial-file=STATE"}, "",
                    "0011\n0012\n00:11\n", 7, "line 3 gives the field the same bytes as line 1"},
        RefusedCase{"ListNumberTwiceInTwoSpellings", {"--serial=0x100:4", "--serial-form=ascii",
                                                      "--serial-list=LIST", "--serial-file=STATE"}, "",
                    "12\n0012\n", 7, "line 2 gives the field the same bytes as line 1"},
        RefusedCase{"NoStateFile", {"--serial=0x100:2"}, "", "", 7, "--serial-file"},
        RefusedCase{"OffsetNotBelowStride", {"--serial=0x100:2", "--serial-stride=2", "--serial-offset=2",
                                             "--serial-file=STATE"}, kOurs, "", 7, "no station"},
        RefusedCase{"StateNotOurs", {"--serial=0x100:2", "--serial-file=STATE"}, "next=5\n", "", 8,
                    "not one of the loader's"},
        RefusedCase{"StateUnwritable", {"--serial=0x100:2", "--serial-file=/proc/hexpour-none/state"}, "", "", 8,
                    "cannot"},
        RefusedCase{"FileTheCheckRefuses", {"--serial=0x100:2", "--serial-file=STATE"}, kOurs, "", 4,
                    "checksum is 00", ":10010000214601360121470136007EFE09D2190100\r\n:00000001FF\r\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A small file system of its own, filled up, in a mount namespace of the
// loader's alone: only root can make one.
TEST_F(Serials, AStateFileOnAFullDiskIsRefusedAndKept) {
  if (geteuid() != 0 || RunProcess({"unshare", "-m", "true"}).exit_status != 0)
    GTEST_SKIP() << "needs root and unshare -m to mount a small file system";
  const std::string full = Path("full");
  ASSERT_TRUE(std::filesystem::create_directory(full));
  FakePort port;
  // The state is written before dd fills the rest; dd asks for 64 KB of an 8 KB file system, so
  // its failure is expected and silenced. The loader's status is kept before cat replaces it. The
  // state is printed from inside because the mount is not visible outside the namespace. Status 99
  // marks a failed mount.
  const std::string script =
      "mount -t tmpfs -o size=8k tmpfs " + full + " || exit 99; printf 'hexpour serial state 1\\nkind counter\\nnext 5\\n' > " +
      full + "/state; dd if=/dev/zero of=" + full + "/fill bs=1k count=64 2>/dev/null; " + HEXPOUR_PATH +
      " -s --serial=0x104:2 --serial-file=" + full + "/state --device=" + port.path() + "; status=$?; cat " + full +
      "/state; exit $status";
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result = RunProcess({"unshare", "-m", "sh", "-c", script}, options);
  ASSERT_NE(result.exit_status, 99) << result.err;
  EXPECT_EQ(result.exit_status, 8) << result.err;
  EXPECT_NE(result.err.find("the disk is full"), std::string::npos) << result.err;
  // Standard output holds what cat printed, so this also requires the loader to have printed
  // nothing there itself.
  EXPECT_EQ(result.out, kOurs) << "the state file was changed";
  EXPECT_EQ(port.Received(), "");
}

TEST_F(Serials, AStateFileLockedByAnotherProgramIsRefused) {
  WriteFile(Path("state"), kOurs);
  // The lock is taken on a file beside the state, "state.lock", not on the state itself. The
  // descriptor must stay open until the loader has ended, since closing it releases the lock.
  const int held = open((Path("state") + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  FakePort port;
  ProcessOptions options;
  options.input = kIntel;
  const ProcessResult result = RunProcess(
      {HEXPOUR_PATH, "-s", "--serial=0x104:2", "--serial-file=" + Path("state"), "--device=" + port.path()}, options);
  close(held);
  EXPECT_EQ(result.exit_status, 8);
  EXPECT_NE(result.err.find("locked by another loader"), std::string::npos) << result.err;
  EXPECT_EQ(port.Received(), "");
  EXPECT_EQ(ReadAll(Path("state")), kOurs);
}

}  // namespace
