// hexpour --check against files made by srec_cat and by makehex, and against
// corrupted copies of them: a sound file goes out exactly as without the
// check; a faulty one is refused with its line and fault, and the port is
// never touched. Every case runs with the file piped and redirected.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "pty_harness.h"

namespace {

using namespace testing_support;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The sample files, made once: Intel HEX by makehex, S-records by srec_cat
// from it (with a start address, so with S9, and without, so ending in S5).
struct Samples {
  std::string dir, intel, srec, srec_lf, srec_no_start;
  Samples() {
    char name[] = "/tmp/hexpour-check-XXXXXX";
    dir = mkdtemp(name);
    const std::string hex = dir + "/app.hex";
    Run("'" MAKEHEX_PATH "' 2000 7 > '" + hex + "'");
    Run("srec_cat '" + hex + "' -intel -execution-start-address=0x100 -o '" + dir + "/lf.srec' -motorola");
    Run("srec_cat '" + hex + "' -intel -o '" + dir + "/crlf.srec' -motorola -crlf");
    intel = ReadFile(hex);
    srec_lf = ReadFile(dir + "/lf.srec");
    srec = JoinLines(SplitLines(srec_lf, "\n"), "\r\n");
    srec_no_start = ReadFile(dir + "/crlf.srec");
  }
  ~Samples() { std::system(("rm -rf '" + dir + "'").c_str()); }
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
};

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

std::string WithoutLastLine(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text, "\r\n");
  lines.pop_back();
  return JoinLines(lines, "\r\n");
}

std::size_t LineCount(const std::string& text) {
  return SplitLines(text, "\r\n").size();
}

struct CheckCase {
  const char* name;
  std::function<std::string()> input;
  std::vector<std::string> args;
  // Empty: the records are sound and the load goes out. Otherwise what
  // standard error says after "hexpour: " and the file's name or "".
  std::function<std::string()> fault;
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

enum class Input { kPiped, kRedirected };

ProcessResult Load(FakePort& port, const std::string& input, Input how, const std::string& file,
                   std::vector<std::string> args) {
  args.insert(args.begin(), HEXPOUR_PATH);
  args.push_back("-s");
  args.push_back("--device=" + port.path());
  ProcessOptions options;
  if (how == Input::kPiped) {
    options.input = input;
  } else {
    std::ofstream(file, std::ios::binary) << input;
    options.stdin_path = file;
  }
  return RunProcess(args, options);
}

class CheckTest : public ::testing::TestWithParam<std::tuple<CheckCase, Input>> {};

TEST_P(CheckTest, SendsSoundFilesAsIsAndRefusesFaultyOnesUntouched) {
  const auto& [c, how] = GetParam();
  const std::string input = c.input();
  const std::string file = Files().dir + "/" + c.name + ".in";
  FakePort port;
  const termios before = port.Settings();
  std::vector<std::string> args = c.args;
  args.push_back("--check");
  ProcessResult result = Load(port, input, how, file, args);

  if (!c.fault) {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Exactly what the same load sends without the check.
    FakePort plain;
    ProcessResult unchecked = Load(plain, input, Input::kPiped, file, c.args);
    ASSERT_EQ(unchecked.exit_status, 0);
    const std::string wire = port.Received();
    EXPECT_GT(wire.size(), 0u);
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
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
  std::remove(file.c_str());
}

std::string Line(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

const std::string kIntelEnd =
    "the last record, and no end record (type 01) follows: the file may be cut short";

std::vector<CheckCase> Cases() {
  return {
      {"IntelFromMakehex", [] { return Files().intel; }, {"-r"}, nullptr},
      {"SRecordsFromSrecCat", [] { return Files().srec; }, {}, nullptr},
      {"SRecordsEndingInTheirCountRecord", [] { return Files().srec_no_start; }, {"-d"}, nullptr},
      {"SRecordsWithLfLineEndsAndLf", [] { return Files().srec_lf; }, {"--lf"}, nullptr},
      {"LowerCaseDigitsAndEmptyLines",
       [] {
         std::string text = Files().intel;
         for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         return "\r\n" + WithLine(text, 3, [](std::string l) { return l + "\r\n"; }) + "\r\n";
       },
       {},
       nullptr},
      {"CtrlZEndsTheFileBeforeRubbish", [] { return Files().intel + "\x1A" + "rubbish\r\n"; }, {}, nullptr},

      {"SRecordsWithLfLineEnds",
       [] { return Files().srec_lf; },
       {},
       [] {
         return Line(1,
                     "the file has LF line ends, so all of its records would go out as one line; send it "
                     "with --lf, or give it CR LF line ends");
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
       [] {
         return Line(4,
                     "the line starts with an LF: the line before it ends in CR LF LF; send the file "
                     "with --lf, or give it CR LF line ends alone");
       }},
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
           l[12] = l[12] == '0' ? '1' : '0';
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
           l[20] = 'G';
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
         return Line(LineCount(Files().srec) - 2,
                     "the last record, and no end record (S7, S8 or S9) follows: the file may be cut short");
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
  std::vector<CheckCase> cases = Cases();
  // A changed data digit leaves the record's own checksum standing, which
  // then no longer matches.
  for (CheckCase& c : cases)
    if (c.name == std::string("IntelDataDigitChanged"))
      c.fault = [] {
        std::string l = SplitLines(Files().intel, "\r\n")[6];
        const int old_digit = std::stoi(l.substr(12, 1), nullptr, 16);
        const int new_digit = l[12] == '0' ? 1 : 0;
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
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Input::kPiped ? "Piped" : "Redirected");
                         });

TEST(CheckNameTest, ARedirectedFileIsNamedAsFromItsFolder) {
  FakePort port;
  const std::string dir = Files().dir;
  std::ofstream(dir + "/cut.hex", std::ios::binary) << WithoutLastLine(Files().intel);
  ProcessResult result = RunProcess(
      {"sh", "-c",
       "cd '" + dir + "' && exec '" HEXPOUR_PATH "' --check --device=" + port.path() + " < cut.hex"});
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.err.rfind("hexpour: cut.hex line ", 0), 0u) << result.err;
}

TEST(CheckSpoolTest, APipedInputIsSpooledWhereTheSystemSaysAndNothingStays) {
  FakePort port;
  const std::string tmp = Files().dir + "/tmp";
  mkdir(tmp.c_str(), 0700);
  ProcessOptions options;
  options.input = Files().intel;
  options.env = {{"TMPDIR", tmp}};
  ProcessResult result = RunProcess({HEXPOUR_PATH, "--check", "-s", "--device=" + port.path()}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(rmdir(tmp.c_str()), 0) << "the spool was left behind";
  const std::size_t sent = port.Received().size();
  EXPECT_GT(sent, 0u);

  // No room for the spool: reported as a failure to read the input, nothing sent.
  options.env = {{"TMPDIR", Files().dir + "/missing"}};
  result = RunProcess({HEXPOUR_PATH, "--check", "-s", "--device=" + port.path()}, options);
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.out,
            "Runtime error 100: cannot make a temporary file (keeping a copy of standard input in " +
                Files().dir + "/missing): No such file or directory\r\n");
  EXPECT_EQ(port.Received().size(), sent);
}

}  // namespace
