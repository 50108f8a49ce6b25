// hexpour --check against files made by srec_cat and by makehex, and against
// corrupted copies of them: a sound file goes out exactly as without the
// check; a faulty one is refused with its line and fault, and the port is
// never touched. Every case runs with the file piped and redirected.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "loader_run.h"
#include "pty_harness.h"

namespace {

using namespace testing_support;

// Opened in binary so that CR LF pairs and a Ctrl+Z reach the tests as they stand in the file. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line end at the very end of the text adds no line, and a last line without one is still
// returned: "A\r\nB\r\n" and "A\r\nB" both give {"A", "B"}, while "A\r\n\r\nB" gives an empty line
// between them. `end` must not be empty, since the search would then match where it starts and the
// loop would not move on.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(end, at);
    // With no further line end the rest of the text is the last line; `at` then lands past the end
    // of the text and the loop stops.
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// The last line gets its line end too, so this undoes SplitLines exactly where the text ended in
// `end`; a text cut off inside its last line comes back with that line closed.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The sample files, made once: Intel HEX by makehex, S-records by srec_cat
// from it (with a start address, so with S9, and without, so ending in S5),
// and srec_cat's other variants: 24- and 32-bit addresses, Intel HEX with a
// start address, data only, no count record; a makehex file of several
// 64 KiB segments.
struct Samples {
  // Apart from `dir`, these hold the contents of the files, not their paths, so the cases can
  // change copies in memory while the samples stay as they were made.
  std::string dir, intel, srec, srec_lf, srec_no_start;
  std::string intel_segments, srec_24, srec_32, intel_start, intel_data_only, srec_no_count;
  // The order matters: app.hex has to exist before any srec_cat command, because each of them
  // reads it. A tool that fails throws out of the constructor, so no test goes on with half a set
  // of samples.
  Samples() {
    // A writable array, not a pointer to a literal, because mkdtemp puts the name it made over the
    // six X's.
    char name[] = "/tmp/hexpour-check-XXXXXX";
    dir = mkdtemp(name);
    const std::string hex = dir + "/app.hex";
    // The path macro is a string literal that the compiler joins to its neighbours, and the single
    // quotes keep a path with blanks in it one word for the shell.
    Run("'" MAKEHEX_PATH "' 2000 7 > '" + hex + "'");
    Run("srec_cat '" + hex + "' -intel -execution-start-address=0x100 -o '" + dir + "/lf.srec' -motorola");
    Run("srec_cat '" + hex + "' -intel -o '" + dir + "/crlf.srec' -motorola -crlf");
    intel = ReadFile(hex);
    srec_lf = ReadFile(dir + "/lf.srec");
    // The same records as srec_lf with CR LF line ends, made here rather than by another srec_cat
    // run, so the two samples can differ in their line ends alone.
    srec = JoinLines(SplitLines(srec_lf, "\n"), "\r\n");
    srec_no_start = ReadFile(dir + "/crlf.srec");
    Run("'" MAKEHEX_PATH "' 300000 5 > '" + dir + "/segments.hex'");
    intel_segments = ReadFile(dir + "/segments.hex");
    const std::string from = "srec_cat '" + hex + "' -intel ";
    // The offsets force the wider records: 0x20000 does not fit in 16 bits, so the data needs S2
    // records, and 0x08000000 on the next line does not fit in 24 bits, so it needs S3.
    Run(from + "-offset 0x20000 -o '" + dir + "/24.srec' -motorola -crlf -execution-start-address=0x20000");
    Run(from + "-offset 0x08000000 -o '" + dir + "/32.srec' -motorola -crlf -execution-start-address=0x08000000");
    Run(from + "-o '" + dir + "/start.hex' -intel -crlf -execution-start-address=0x100");
    Run(from + "-o '" + dir + "/data.hex' -intel -crlf -data-only");
    Run(from + "-o '" + dir + "/nocount.srec' -motorola -crlf -disable=data-count -execution-start-address=0");
    srec_24 = ReadFile(dir + "/24.srec");
    srec_32 = ReadFile(dir + "/32.srec");
    intel_start = ReadFile(dir + "/start.hex");
    intel_data_only = ReadFile(dir + "/data.hex");
    srec_no_count = ReadFile(dir + "/nocount.srec");
  }
  // Runs when the program ends, as the one instance is a static in Files(), and takes with it
  // whatever the tests wrote into the folder.
  ~Samples() { std::filesystem::remove_all(dir); }
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
};

// Made at the first call and shared from then on. If the constructor throws, the static counts as
// not made and the next call tries again, so a missing tool fails each test that needs the
// samples, not just the first.
const Samples& Files() {
  static const Samples samples;
  return samples;
}

// A copy of `text` (CR LF lines) with line `number` (from 1) changed.
std::string WithLine(const std::string& text, std::size_t number,
                     const std::function<std::string(std::string)>& change) {
  std::vector<std::string> lines = SplitLines(text, "\r\n");
  lines.at(number - 1) = change(lines.at(number - 1));
  return JoinLines(lines, "\r\n");
}

// The text must hold at least one line, as pop_back on an empty vector is undefined. Called twice
// on the `srec` sample it takes off the S9 record and then the S5 count record.
std::string WithoutLastLine(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text, "\r\n");
  lines.pop_back();
  return JoinLines(lines, "\r\n");
}

// The count is also the number of the last line, counted from 1, and the cases use it as such. It
// goes by CR LF, so a text with LF line ends would count as a single line.
std::size_t LineCount(const std::string& text) {
  return SplitLines(text, "\r\n").size();
}

// Input and fault are functions, not strings, because the table is built when the tests are
// registered: the samples, and the tools that make them, are not needed until a case runs.
struct CheckCase {
  // Becomes part of the test's name and of the input file's name, so it has to be unique and made
  // of characters that GoogleTest accepts in a name.
  const char* name;
  std::function<std::string()> input;
  // Given to the checked load and to the plain one it is compared with; the test itself adds
  // --check, and to the checked load alone.
  std::vector<std::string> args;
  // Empty: the records are sound and the load goes out. Otherwise what
  // standard error says after "hexpour: " and the file's name or "".
  std::function<std::string()> fault;
  // A sound file that the check sends otherwise than the plain load: the
  // plain load it must match (its input, its extra arguments), and what
  // standard error says after "hexpour: " and the file's name or "the input".
  std::function<std::string()> plain_input = nullptr;
  std::vector<std::string> plain_args = {};
  std::string notice = "";
  // Without this GoogleTest would print the parameter as raw bytes in its test listing and failure
  // messages.
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

// The way in decides what the messages can say: a redirected file is named in them, while piped
// input appears as "the input" in a notice and without any name in front of a fault.
enum class Input { kPiped, kRedirected };

// A silent load of `input`, piped or redirected from `file`, to a port read
// at once (unpaced: the check is under test, not the pace).
ProcessResult LoadSilently(FakePort& port, const std::string& input, Input how, const std::string& file,
                           std::vector<std::string> args) {
  // `args` is taken by value, so the options added here do not reach the caller's vector.
  args.push_back("-s");
  args.push_back("--unpaced");
  ProcessOptions options;
  if (how == Input::kRedirected) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader is started on it.
    std::ofstream(file, std::ios::binary) << input;
    options.stdin_path = file;
  }
  return Load(port, std::move(args), input, options);
}

class CheckTest : public ::testing::TestWithParam<std::tuple<CheckCase, Input>> {};

// One body serves both outcomes, chosen by whether the case has a fault. A sound file is judged
// against a second load without --check to a port of its own, so no expected wire bytes are
// written down; a faulty one must leave the console output, the port's data and the port's
// settings as they were.
TEST_P(CheckTest, SendsSoundFilesAsIsAndRefusesFaultyOnesUntouched) {
  const auto& [c, how] = GetParam();
  const std::string input = c.input();
  const std::string file = Files().dir + "/" + c.name + ".in";
  FakePort port;
  // Taken before the loader runs, as the refused cases compare the port's speed and control flags
  // with it afterwards.
  const termios before = port.Settings();
  std::vector<std::string> args = c.args;
  args.push_back("--check");
  ProcessResult result = LoadSilently(port, input, how, file, args);

  if (!c.fault) {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The whole of standard error is compared, so a sound file without a notice must produce no
    // message at all.
    EXPECT_EQ(result.err, c.notice.empty() ? ""
                                           : "hexpour: " + (how == Input::kRedirected ? file : "the input") +
                                                 c.notice + "\n");
    // Exactly what the same load sends without the check.
    FakePort plain;
    // For SRecordsWithLfLineEnds this adds --lf, so a checked load that found the LF line ends by
    // itself has to equal a plain load that was told of them.
    std::vector<std::string> plain_args = c.args;
    plain_args.insert(plain_args.end(), c.plain_args.begin(), c.plain_args.end());
    ProcessResult unchecked =
        LoadSilently(plain, c.plain_input ? c.plain_input() : input, Input::kPiped, file, plain_args);
    // Stops here on failure, since a reference load that failed gives nothing to compare with.
    ASSERT_EQ(unchecked.exit_status, 0);
    const std::string wire = port.Received();
    // Two loads that both sent nothing would be equal as well, so the comparison below needs this
    // to mean anything.
    EXPECT_GT(wire.size(), 0u);
    // Compared inside EXPECT_TRUE so that a mismatch reports one sentence and does not print both
    // loads.
    EXPECT_TRUE(wire == plain.Received()) << "the checked load went out differently";
    EXPECT_EQ(result.out, unchecked.out);
  } else {
    const std::string fault = c.fault();
    std::string where;
    if (how == Input::kRedirected) where = file + (fault.rfind("line ", 0) == 0 ? " " : ": ");
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.err, "hexpour: " + where + fault + "\n");
    EXPECT_EQ(result.out, "") << "no spinner, no done, no bell";
    EXPECT_EQ(port.Received(), "");
    // Not even set up.
    const termios after = port.Settings();
    // Speed and control flags are what setting up a serial line would change, so equal values show
    // that the refusal came before that step.
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
  // A piped case wrote no file, so the call then fails and its result is ignored. Where an ASSERT
  // returned earlier, the file goes with the samples' folder.
  std::remove(file.c_str());
}

// The "line " in front is also what CheckTest looks for when it decides how the file name is
// joined to the fault.
std::string Line(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

const std::string kIntelEnd =
    "the last record, and no end record (type 01) follows: the file may be cut short; if it is whole, send "
    "it with --no-end-record, or give it an end record: srec_cat IN -intel -o OUT -intel";
// Starts with a blank because the test puts it straight after the file's name or "the input".
const std::string kLfNotice = " has LF line ends: each LF ends a line, as with --lf";

// The lines of `text` without those that `drop` picks (numbered from 1).
std::string Without(const std::string& text, const std::function<bool(std::size_t, const std::string&)>& drop) {
  // `drop` sees the numbers of the original text, so a line that is left out does not shift the
  // numbers of those after it.
  std::vector<std::string> kept;
  const std::vector<std::string> lines = SplitLines(text, "\r\n");
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!drop(i + 1, lines[i])) kept.push_back(lines[i]);
  return JoinLines(kept, "\r\n");
}

// The number (from 1) of the nth line (from 1) that starts with `start`.
std::size_t NthLineStarting(const std::string& text, const std::string& start, int nth) {
  // `nth` is counted down only on lines that match, as the right side of && is not evaluated for
  // the others. Too few matches throw, so a sample of another shape cannot pass unnoticed.
  const std::vector<std::string> lines = SplitLines(text, "\r\n");
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0 && --nth == 0) return i + 1;
  throw std::runtime_error("no such line: " + start);
}

// The sound files come first, with a null fault, then the faulty ones. Where a line number or
// checksum depends on the sample, the fault is worked out from the unchanged sample by the same
// steps that damaged the copy, so a change to one function of a row needs the same change in the
// other.
std::vector<CheckCase> Cases() {
  return {
      {"IntelFromMakehex", [] { return Files().intel; }, {"-r"}, nullptr},
      {"SRecordsFromSrecCat", [] { return Files().srec; }, {}, nullptr},
      {"SRecordsEndingInTheirCountRecord", [] { return Files().srec_no_start; }, {"-d"}, nullptr},
      {"SRecordsWithLfLineEndsAndLf", [] { return Files().srec_lf; }, {"--lf"}, nullptr},
      // Empty lines before the first record and after the last go out as ever.
      {"LowerCaseDigitsAndEmptyLinesAround",
       [] {
         std::string text = Files().intel;
         // The cast is needed because tolower is undefined for negative values, which a plain char
         // may hold.
         for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         return "\r\n" + text + "\r\n";
       },
       {},
       nullptr},
      {"IntelOfSeveralSegments", [] { return Files().intel_segments; }, {}, nullptr},
      {"SRecordsOf24BitAddresses", [] { return Files().srec_24; }, {}, nullptr},
      {"SRecordsOf32BitAddresses", [] { return Files().srec_32; }, {}, nullptr},
      {"IntelWithStartAddressFromSrecCat", [] { return Files().intel_start; }, {}, nullptr},
      {"IntelDataOnlyWithNoEndRecordOption", [] { return Files().intel_data_only; }, {"--no-end-record"}, nullptr},
      // The count record still shows that every data record came.
      {"SRecordStartRecordDropped", [] { return WithoutLastLine(Files().srec); }, {}, nullptr},
      // What the check finds, the load follows: as with --lf.
      {"SRecordsWithLfLineEnds", [] { return Files().srec_lf; }, {}, nullptr, nullptr, {"--lf"}, kLfNotice},
      // An editor's last LF ends the input; the load leaves it off.
      {"IntelExtraLfAtTheEnd", [] { return Files().intel + "\n"; }, {}, nullptr, [] { return Files().intel; }},
      {"CtrlZEndsTheFileBeforeRubbish", [] { return Files().intel + "\x1A" + "rubbish\r\n"; }, {}, nullptr},

      {"IntelDataOnly",
       [] { return Files().intel_data_only; },
       {},
       [] { return Line(LineCount(Files().intel_data_only), kIntelEnd); }},
      {"IntelExtendedAddressDropped",
       [] {
         // With this line gone the record after it moves up to the same number, so the fault is
         // expected at the line where the dropped record stood.
         const std::size_t second = NthLineStarting(Files().intel_segments, ":02000004", 2);
         return Without(Files().intel_segments, [&](std::size_t n, const std::string&) { return n == second; });
       },
       {},
       [] {
         // Its segment's first record lands on the first segment's.
         return Line(NthLineStarting(Files().intel_segments, ":02000004", 2),
                     "writes address 0x0000 again, which line 2 wrote first (an extended address record missing?)");
       }},
      {"SRecordFilesJoined",
       [] { return Files().srec_no_start + Files().srec_no_start; },
       {},
       [] {
         return Line(LineCount(Files().srec_no_start) + 1,
                     "a header record (S0) after the records that began on line 1 (two files joined?): the "
                     "header comes first");
       }},
      {"SRecordDataAfterTheCountRecord",
       [] {
         // The second copy comes without its S0 line, so that a data record, not a header, is the
         // first thing after the count record.
         return Files().srec_no_start +
                Without(Files().srec_no_start, [](std::size_t n, const std::string&) { return n == 1; });
       },
       {},
       [] {
         // This sample ends in its S5 record, so its line count is also that record's number, and
         // the first data record of the second copy is line n + 1.
         const std::size_t n = LineCount(Files().srec_no_start);
         return Line(n + 1, "a data record after the count record of line " + std::to_string(n) +
                                " (two files joined?)");
       }},
      {"SRecordEndRecordOfAnotherAddressSize",
       [] {
         // A sound record in itself: the bytes 04 00 00 00 add up to 04, whose complement is FB.
         // The S8 type after S3 data is therefore all there is to refuse.
         return WithLine(Files().srec_32, LineCount(Files().srec_32), [](std::string) { return "S804000000FB"; });
       },
       {},
       [] { return Line(LineCount(Files().srec_32), "an S8 end record after S3 data records, which S7 ends"); }},
      {"SRecordEndRecordWithExtraBytes",
       [] { return WithLine(Files().srec, LineCount(Files().srec), [](std::string) { return "S90500007A7A06"; }); },
       {},
       [] { return Line(LineCount(Files().srec), "an S9 record holds 3 bytes after its count, this one 5"); }},
      {"IntelWithByteOrderMark",
       [] { return "\xEF\xBB\xBF" + Files().intel; },
       {},
       [] {
         return Line(1,
                     "the file starts with a UTF-8 byte order mark (bytes EF BB BF), which the board would "
                     "receive; save it without one (as ASCII)");
       }},
      {"IntelAsUtf16",
       [] {
         // FF FE marks the low byte as coming first, so the loop puts a zero byte after each
         // character: ':' becomes 3A 00.
         std::string wide = "\xFF\xFE";
         for (char ch : Files().intel) wide += std::string(1, ch) + '\0';
         return wide;
       },
       {},
       [] { return Line(1, "the file is UTF-16 text, two bytes to a character; save it as ASCII"); }},
      {"IntelWithCrCrLfLineEnds",
       [] {
         std::string text;
         for (const std::string& l : SplitLines(Files().intel, "\r\n")) text += l + "\r\r\n";
         return text;
       },
       {},
       [] {
         return Line(2,
                     "an empty line: the line before it ends in CR CR LF (as a copy in text mode leaves CR LF "
                     "line ends), so an empty line would go out after each record; give the file CR LF line "
                     "ends");
       }},
      {"IntelEmptyLineBetweenRecords",
       [] { return WithLine(Files().intel, 3, [](std::string l) { return l + "\r\n"; }); },
       {},
       [] { return Line(4, "an empty line between records, which would go out as a line of its own"); }},
      {"IntelStartingWithAnLf",
       [] { return "\n" + Files().intel; },
       {},
       [] { return Line(1, "the file starts with an LF, which would go out in front of the first record; remove it"); }},
      {"SRecordsWithLfLineEndsAndABadChecksum",
       [] {
         std::vector<std::string> lines = SplitLines(Files().srec_lf, "\n");
         // Swaps the last digit for '0', or for '1' where it was '0' already, so the checksum is
         // sure to change.
         lines.at(1).back() = lines.at(1).back() == '0' ? '1' : '0';
         return JoinLines(lines, "\n");
       },
       {},
       [] {
         // The unchanged line ends in the checksum that the bytes need, and the same swap gives
         // the one in the file: a record ending in 3A is reported as having 30 and needing 3A.
         const std::string l = SplitLines(Files().srec_lf, "\n").at(1);
         std::string have = l.substr(l.size() - 2);
         have[1] = have[1] == '0' ? '1' : '0';
         return Line(2, "checksum is " + have + ", the record's bytes need " + l.substr(l.size() - 2));
       }},
      {"SRecordsWithLfLineEndsAndOneCrLf",
       [] {
         std::vector<std::string> lines = SplitLines(Files().srec_lf, "\n");
         lines.at(2) += "\r";
         return JoinLines(lines, "\n");
       },
       {},
       [] {
         return Line(3,
                     "the line ends in CR LF, the lines before it in LF alone: its line ends are mixed; give "
                     "the file one kind of line end");
       }},
      {"IntelOneLineEndingInLfAlone",
       [] {
         std::string text = Files().intel;
         std::size_t at = 0;
         for (int i = 0; i < 6; ++i) at = text.find("\r\n", at) + 2;
         return text.erase(at - 2, 1);  // line 6 ends in LF alone
       },
       {},
       [] {
         return Line(6,
                     "the line ends in LF alone, not CR LF as the lines before it, so the next record "
                     "would go out with it as one line; send the file with --lf, or give it CR LF line "
                     "ends");
       }},
      {"IntelLineEndingInCrLfLf",
       [] { return WithLine(Files().intel, 3, [](std::string l) { return l + "\r\n\n"; }); },
       {},
       [] { return Line(4, "an empty line: the line before it ends in CR LF LF; give the file CR LF line ends alone"); }},
      {"IntelChecksumDigitChanged",
       [] {
         return WithLine(Files().intel, 5, [](std::string l) {
           l.back() = l.back() == '0' ? '1' : '0';
           return l;
         });
       },
       {},
       [] {
         std::string l = SplitLines(Files().intel, "\r\n")[4];
         std::string have = l.substr(l.size() - 2);
         have[1] = have[1] == '0' ? '1' : '0';
         return Line(5, "checksum is " + have + ", the record's bytes need " + l.substr(l.size() - 2));
       }},
      {"IntelDataDigitChanged",
       [] {
         return WithLine(Files().intel, 7, [](std::string l) {
           // The colon is at 0, the count at 1 and 2, the address at 3 to 6, the type at 7 and 8,
           // and data starts at 9, so position 12 is the low digit of the second data byte.
           // AllCases() relies on its being a low digit.
           l.replace(12, 1, l.compare(12, 1, "0") == 0 ? "1" : "0");
           return l;
         });
       },
       {},
       nullptr},  // replaced below: its message depends on the digit
      {"IntelLineCut",
       [] { return WithLine(Files().intel, 9, [](std::string l) { return l.substr(0, 26); }); },
       {},
       [] { return Line(9, "an odd number of hex digits (25)"); }},
      {"IntelLineCutAtAByte",
       [] { return WithLine(Files().intel, 9, [](std::string l) { return l.substr(0, 27); }); },
       {},
       [] { return Line(9, "the byte count says 16 data bytes, the line holds 8"); }},
      {"IntelEndRecordMissing",
       [] { return WithoutLastLine(Files().intel); },
       {},
       [] { return Line(LineCount(Files().intel) - 1, kIntelEnd); }},
      {"IntelFileCutAtALineEnd",
       [] {
         std::vector<std::string> lines = SplitLines(Files().intel, "\r\n");
         // Cuts behind a whole line, so each remaining record is sound and the missing end record
         // is the one thing to find. The sample must have more than 20 lines, or resize would add
         // empty ones.
         lines.resize(20);
         return JoinLines(lines, "\r\n");
       },
       {},
       [] { return Line(20, kIntelEnd); }},
      {"IntelStrayLine",
       [] { return WithLine(Files().intel, 4, [](std::string l) { return l + "\r\nBuild finished"; }); },
       {},
       [] { return Line(5, "not a record: it starts with 'B'"); }},
      {"IntelBlanksAfterARecord",
       [] { return WithLine(Files().intel, 2, [](std::string l) { return l + "  "; }); },
       {},
       [] { return Line(2, "blanks after the record, from column 44"); }},
      {"IntelRecordAfterTheEnd",
       [] { return Files().intel + SplitLines(Files().intel, "\r\n")[1] + "\r\n"; },
       {},
       [] {
         return Line(LineCount(Files().intel) + 1,
                     "a record after the end record of line " + std::to_string(LineCount(Files().intel)));
       }},
      {"IntelUnknownRecordType",
       [] { return WithLine(Files().intel, 3, [](std::string) { return ":00000007F9"; }); },
       {},
       [] { return Line(3, "record type 07 is no Intel HEX type (00 to 05)"); }},
      {"IntelBadHexDigit",
       [] {
         return WithLine(Files().intel, 6, [](std::string l) {
           // Position 20 counted from 0 is column 21 in the message, which counts from 1.
           l.replace(20, 1, "G");
           return l;
         });
       },
       {},
       [] { return Line(6, "'G' at column 21 is not a hex digit"); }},
      {"SRecordChecksumDigitChanged",
       [] {
         return WithLine(Files().srec, 4, [](std::string l) {
           l.back() = l.back() == '0' ? '1' : '0';
           return l;
         });
       },
       {},
       [] {
         std::string l = SplitLines(Files().srec, "\r\n")[3];
         std::string have = l.substr(l.size() - 2);
         have[1] = have[1] == '0' ? '1' : '0';
         return Line(4, "checksum is " + have + ", the record's bytes need " + l.substr(l.size() - 2));
       }},
      {"SRecordEndMissing",
       [] { return WithoutLastLine(WithoutLastLine(Files().srec)); },
       {},
       [] {
         // Both the S9 and the S5 record are gone, which leaves the last data record at the old
         // count less 2. With the S5 still there, as in SRecordStartRecordDropped, the file
         // passes.
         return Line(LineCount(Files().srec) - 2,
                     "the last record, and no end record (S7, S8 or S9) follows: the file may be cut short; if "
                     "it is whole, send it with --no-end-record, or give it an end record: srec_cat IN -o OUT");
       }},
      {"SRecordCountRecordWrong",
       [] {
         // One data record fewer than the count record says.
         std::vector<std::string> lines = SplitLines(Files().srec, "\r\n");
         lines.erase(lines.begin() + 3);
         return JoinLines(lines, "\r\n");
       },
       {},
       [] {
         const std::size_t n = LineCount(Files().srec);
         // Lines: S0, data, S5, S9.
         return Line(n - 2, "the count record says " + std::to_string(n - 3) +
                                " data records, the file holds " + std::to_string(n - 4) + " before it");
       }},
      {"SRecordReservedType",
       [] { return WithLine(Files().srec, 3, [](std::string) { return "S4030000FC"; }); },
       {},
       [] { return Line(3, "S4 is no S-record type (S0 to S3, S5 to S9)"); }},
      {"IntelRecordAmongSRecords",
       [] { return WithLine(Files().srec, 3, [](std::string) { return ":00000001FF"; }); },
       {},
       [] { return Line(3, "an Intel HEX record in a file of S-records"); }},
      {"EmptyInput",
       [] { return std::string(); },
       {},
       [] { return std::string("the input holds no records"); }},
  };
}

std::vector<CheckCase> AllCases() {
  // The row is found by its name. If the name here and in Cases() differ, the row keeps its null
  // fault and the damaged file is expected to load as a sound one.
  std::vector<CheckCase> cases = Cases();
  // A changed data digit leaves the record's own checksum standing, which
  // then no longer matches.
  for (CheckCase& c : cases)
    if (c.name == std::string("IntelDataDigitChanged"))
      c.fault = [] {
        std::string l = SplitLines(Files().intel, "\r\n")[6];
        const int old_digit = std::stoi(l.substr(12, 1), nullptr, 16);
        const int new_digit = l[12] == '0' ? 1 : 0;
        // The checksum is the two's complement of the sum, so it falls by as much as the data
        // rises. A digit going from 5 to 0 under checksum 3C needs 41; one going from 0 to 1 under
        // checksum 00 needs -1, which the mask turns into FF.
        const int need = (std::stoi(l.substr(l.size() - 2), nullptr, 16) - (new_digit - old_digit)) & 0xFF;
        char text[3];
        std::snprintf(text, sizeof text, "%02X", need);
        return Line(7, "checksum is " + l.substr(l.size() - 2) + ", the record's bytes need " + text);
      };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckTest,
                         ::testing::Combine(::testing::ValuesIn(AllCases()),
                                            ::testing::Values(Input::kPiped, Input::kRedirected)),
                         [](const auto& info) {
                           // Each case runs twice, so the suffix keeps the names apart, as
                           // GoogleTest does not accept two tests of one name in a suite.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Input::kPiped ? "Piped" : "Redirected");
                         });

TEST(CheckNameTest, ARedirectedFileIsNamedAsFromItsFolder) {
  FakePort port;
  const std::string dir = Files().dir;
  std::ofstream(dir + "/cut.hex", std::ios::binary) << WithoutLastLine(Files().intel);
  // The shell changes folder and opens the file by its bare name, so the message must show
  // "cut.hex" without a path. With exec the loader takes the shell's place, and its exit status is
  // the one returned.
  ProcessResult result = RunProcess(
      {"sh", "-c",
       "cd '" + dir + "' && exec '" HEXPOUR_PATH "' --check --device=" + port.path() + " < cut.hex"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.err.rfind("hexpour: cut.hex line ", 0), 0u) << result.err;
}

// A build may rewrite the file while a checked load of it is still going out
// on a slow line; what goes out is the file as it was checked.
TEST(CheckSpoolTest, ARedirectedFileIsSentAsCheckedThoughRewrittenDuringTheLoad) {
  const std::string file = Files().dir + "/rewritten.hex";
  Samples::Run("'" MAKEHEX_PATH "' 400000 3 > '" + file + "'");
  // Read before the file is overwritten, as the expected wire bytes come from a plain load of this
  // copy.
  const std::string checked = ReadFile(file);
  FakePort plain;
  ProcessOptions piped;
  piped.input = checked;
  ASSERT_EQ(RunProcess({HEXPOUR_PATH, "-s", "--unpaced", "--device=" + plain.path()}, piped).exit_status, 0);
  const std::string expected = plain.Received();

  FakePort port;
  // Set before the loader starts, so that the load cannot run through before the file is
  // rewritten.
  port.PaceAt(20000);
  RunningProcess loader(
      {"sh", "-c", "exec '" HEXPOUR_PATH "' --check -s --unpaced --device=" + port.path() + " < '" + file + "'"});
  // A first byte on the port means that the check is over and sending has begun, so the rewrite
  // below falls between the two.
  ASSERT_GT(port.WaitForCount(1, 30000), 0u) << "the load did not start";
  // If most of the load had gone out by now, the rewrite would come too late to show anything.
  ASSERT_LT(port.ByteCount(), expected.size() / 2) << "the load is not held by the line";
  // Rewritten in place, as a build's output is: shorter, and not a HEX file.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not checked\r\n";
  port.PaceAt(0);
  loader.CloseInput();
  ProcessResult result = loader.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string wire = port.Received();
  EXPECT_EQ(wire.size(), expected.size());
  EXPECT_TRUE(wire == expected) << "the port got other bytes than the checked file's";
}

TEST(CheckSpoolTest, APipedInputIsSpooledWhereTheSystemSaysAndNothingStays) {
  FakePort port;
  const std::string tmp = Files().dir + "/tmp";
  mkdir(tmp.c_str(), 0700);
  ProcessOptions options;
  options.input = Files().intel;
  options.env = {{"TMPDIR", tmp}};
  ProcessResult result = RunProcess({HEXPOUR_PATH, "--check", "-s", "--unpaced", "--device=" + port.path()}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // rmdir fails on a folder that is not empty, so this both removes the folder and proves that
  // nothing was left in it.
  EXPECT_EQ(rmdir(tmp.c_str()), 0) << "the spool was left behind";
  // The second run uses the same port, so this count is the mark that must not move when that load
  // is refused.
  const std::size_t sent = port.Received().size();
  EXPECT_GT(sent, 0u);

  // No room for the spool: reported as a failure to read the input, nothing sent.
  options.env = {{"TMPDIR", Files().dir + "/missing"}};
  // TMPDIR now names a folder that does not exist. The error naming it also shows that the loader
  // follows the variable, which the empty folder above could not prove alone.
  result = RunProcess({HEXPOUR_PATH, "--check", "-s", "--unpaced", "--device=" + port.path()}, options);
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.out,
            "Runtime error 100: cannot make a temporary file (keeping a copy of standard input in " +
                Files().dir + "/missing): No such file or directory\r\n");
  EXPECT_EQ(port.Received().size(), sent);
}

}  // namespace
