#include "frontend_state.h"

#include "window_arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

#include "progress.h"

namespace frontend {

namespace {

struct LaunchError {
  const char* brief;  // for the title
  const char* text;   // for the hint
};

LaunchError DescribeLaunchError(long long shell_result) {
  switch (shell_result) {
    case 0:
    case 8: return {"out of memory", "out of memory"};
    case 2: return {"not found", "not found"};
    case 3: return {"no folder", "its folder was not found"};
    case 5: return {"access denied", "access denied"};
    case 11: return {"bad program", "not a valid program"};
    case 26: return {"in use", "sharing violation"};
    case 31: return {"no .bat handler", "no program is set to run .bat files"};
    case 32: return {"library missing", "a library it needs was not found"};
    default: return {nullptr, nullptr};
  }
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string PosixFileNamePart(const std::string& path) {
  std::size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

namespace {

// The segments of `text` between any of `separators`, without the other
// control characters a console does not show (the bell, say); empty ones
// left out.
std::vector<std::string> Segments(const std::string& text, const char* separators) {
  std::vector<std::string> segments;
  std::string segment;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const bool ends = at == text.size() || std::strchr(separators, text[at]) != nullptr;
    if (ends) {
      if (!segment.empty()) segments.push_back(segment);
      segment.clear();
    } else if (static_cast<unsigned char>(text[at]) >= 0x20 ? text[at] != 0x7F
                                                            : text[at] == '\r' || text[at] == '\n') {
      segment += text[at];
    }
  }
  return segments;
}

}  // namespace

std::string ConsoleText(const std::string& output) {
  std::string text;
  for (const std::string& line : Segments(output, "\n")) {
    // A carriage return starts the line over; the last stretch is what shows.
    const std::vector<std::string> stretches = Segments(line, "\r");
    if (stretches.empty()) continue;
    if (!text.empty()) text += '\n';
    text += stretches.back();
  }
  return text;
}

std::string LastOutputSegment(const std::string& output) {
  const std::vector<std::string> segments = Segments(output, "\r\n");
  return segments.empty() ? std::string() : segments.back();
}

std::string UnpassableCharacter(const std::string& path) {
  // Inside double quotes the interpreter leaves blanks, & ^ ( ) ; , = ! alone,
  // but expands %NAME% even there, and no escape for % works the same way on
  // every interpreter; a quote would end the quoting, and a control byte
  // would end or split the command line.
  for (unsigned char c : path) {
    if (c == '%' || c == '"') return std::string(1, static_cast<char>(c));
    if (c < 0x20) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02X", c);
      return text;
    }
  }
  return "";
}

std::string QuotePathForScript(const std::string& path) {
  // Such a path is refused rather than handed over changed.
  if (!UnpassableCharacter(path).empty()) return "";
  return "\"" + path + "\"";
}

std::string LaunchErrorText(long long shell_result) {
  const LaunchError error = DescribeLaunchError(shell_result);
  return error.text ? error.text : "error " + std::to_string(shell_result);
}

std::string EscapeControlBytes(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

namespace {

// Reads the JSON of one event line: an object whose members are kept by
// name when they are a text, a number, true, false or null; nested values are
// read and passed over. Only what the events need.
class JsonLine {
 public:
  struct Member {
    enum Kind { kText, kNumber, kLiteral, kNested } kind = kNested;
    std::string text;  // the text decoded, the number or the literal as written
  };

  explicit JsonLine(const std::string& line) : line_(line) {}

  bool ReadObject(std::map<std::string, Member>& members) {
    if (!ReadMembers(&members, 0)) return false;
    Blanks();
    return at_ == line_.size();
  }

 private:
  // Deeper nesting is no event's, and would only use up the stack.
  static constexpr int kDeepest = 16;

  void Blanks() {
    while (at_ < line_.size() &&
           (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\r' || line_[at_] == '\n'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ >= line_.size() || line_[at_] != c) return false;
    ++at_;
    return true;
  }
  // An object; its members go to `members` when given.
  bool ReadMembers(std::map<std::string, Member>* members, int depth) {
    if (depth > kDeepest || !Take('{')) return false;
    if (Take('}')) return true;
    do {
      Member value;
      std::string name;
      Blanks();
      if (!ReadText(name) || !Take(':') || !ReadValue(value, depth)) return false;
      if (members) (*members)[name] = value;
    } while (Take(','));
    return Take('}');
  }
  bool ReadValue(Member& member, int depth) {
    Blanks();
    if (at_ >= line_.size()) return false;
    const char c = line_[at_];
    if (c == '{') return ReadMembers(nullptr, depth + 1);
    if (c == '[') {
      ++at_;
      if (depth + 1 > kDeepest) return false;
      if (Take(']')) return true;
      do {
        Member item;
        if (!ReadValue(item, depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      member.kind = Member::kText;
      return ReadText(member.text);
    }
    for (const char* literal : {"true", "false", "null"}) {
      if (line_.compare(at_, std::strlen(literal), literal) == 0) {
        at_ += std::strlen(literal);
        member.kind = Member::kLiteral;
        member.text = literal;
        return true;
      }
    }
    member.kind = Member::kNumber;
    return ReadNumber(member.text);
  }
  bool ReadNumber(std::string& number) {
    const std::size_t start = at_;
    auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < line_.size() && line_[at_] == '-') ++at_;
    const std::size_t first = at_;
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && line_[first] == '0')) return false;
    if (at_ < line_.size() && line_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < line_.size() && (line_[at_] == 'e' || line_[at_] == 'E')) {
      ++at_;
      if (at_ < line_.size() && (line_[at_] == '+' || line_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    number = line_.substr(start, at_ - start);
    return true;
  }
  bool ReadHex4(unsigned& code) {
    if (line_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = line_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      code = code * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }
  bool ReadText(std::string& text) {
    if (at_ >= line_.size() || line_[at_] != '"') return false;
    ++at_;
    text.clear();
    while (at_ < line_.size()) {
      const unsigned char c = static_cast<unsigned char>(line_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        text += static_cast<char>(c);
        continue;
      }
      if (at_ >= line_.size()) return false;
      const char escape = line_[at_++];
      const char* const escapes = "\"\\/bfnrt";
      const char* const plain = escape == '\0' ? nullptr : std::strchr(escapes, escape);
      if (plain) {
        text += "\"\\/\b\f\n\r\t"[plain - escapes];
        continue;
      }
      unsigned code = 0;
      if (escape != 'u' || !ReadHex4(code)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        // A character beyond the first plane comes as a surrogate pair.
        unsigned low = 0;
        if (line_.compare(at_, 2, "\\u") != 0) return false;
        at_ += 2;
        if (!ReadHex4(low) || low < 0xDC00 || low >= 0xE000) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        return false;
      }
      AppendUtf8(text, code);
    }
    return false;
  }
  static void AppendUtf8(std::string& text, unsigned code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code >> 18);
      text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  const std::string& line_;
  std::size_t at_ = 0;
};

using JsonMembers = std::map<std::string, JsonLine::Member>;

// A number member; `value` is left as it was when there is none. Read apart
// from the locale, which may write its decimals otherwise.
template <class Number>
bool ReadMember(const JsonMembers& members, const char* name, Number& value) {
  const auto member = members.find(name);
  if (member == members.end() || member->second.kind != JsonLine::Member::kNumber) return false;
  const std::string& text = member->second.text;
  Number read{};
  const auto end = std::from_chars(text.data(), text.data() + text.size(), read);
  if (end.ec != std::errc() || end.ptr != text.data() + text.size()) return false;
  value = read;
  return true;
}

}  // namespace

bool ParseLoadEvent(const std::string& line, LoadEvent& event) {
  JsonMembers members;
  if (!JsonLine(line).ReadObject(members)) return false;
  const auto name = members.find("event");
  if (name == members.end() || name->second.kind != JsonLine::Member::kText) return false;
  event = LoadEvent();
  event.event = name->second.text;
  // Counts are whole numbers from 0 up.
  const bool bytes = ReadMember(members, "bytes", event.bytes);
  const bool input_bytes = ReadMember(members, "input_bytes", event.input_bytes);
  const bool records = ReadMember(members, "records", event.records);
  const bool seconds = ReadMember(members, "seconds", event.seconds);
  event.has_figures = bytes && input_bytes && records && seconds;
  event.input_size_known = ReadMember(members, "input_size", event.input_size);
  const auto reason = members.find("reason");
  if (reason != members.end() && reason->second.kind == JsonLine::Member::kText)
    event.reason = reason->second.text;
  return true;
}

int ShareSent(const LoadEvent& event) {
  if (!event.input_size_known) return -1;
  // A file that grew while it was read is all sent once its size is.
  if (event.input_size == 0 || event.input_bytes >= event.input_size) return 100;
  return static_cast<int>(event.input_bytes * 100 / event.input_size);
}

std::string ProgressText(const LoadEvent& event) {
  if (!event.input_size_known) return loader::FormatBytes(event.input_bytes) + " sent";
  const unsigned long long size = std::max(event.input_size, event.input_bytes);
  std::string text = std::to_string(ShareSent(event)) + "%  " + loader::FormatBytes(event.input_bytes) +
                     " of " + loader::FormatBytes(size);
  // The figures are the line's, whose pace is steady: the time left follows
  // from the pace so far.
  if (event.input_bytes > 0 && event.input_bytes < size && event.seconds > 0)
    text += "  " +
            loader::FormatDuration(static_cast<double>(size - event.input_bytes) * event.seconds /
                                   static_cast<double>(event.input_bytes)) +
            " left";
  return text;
}

void FrontendState::FormCreate() {
  PortIndex_ = 0;
  PortOption_ = "-c1";
  HexFilePath_.clear();
  RunOption_.clear();
  SilentOption_.clear();
  ClearProblem();
}

void WindowsFrontendState::ComboBox1Change(int index) {
  if (index == 9 && !named_device_.empty()) {
    PortIndex_ = index;
    PortOption_ = "--device=" + named_device_;
    return;
  }
  if (index < 0 || index > 8) return;  // no selection: keep the port
  PortIndex_ = index;
  PortOption_ = "-c" + std::to_string(index + 1);
}

std::string WindowsFrontendState::PortName() const {
  return PortIndex_ == 9 && !named_device_.empty() ? named_device_ : "COM" + std::to_string(PortIndex_ + 1);
}

int WindowsFrontendState::DeviceNamed(const std::string& device) {
  if (device.empty() || !UnpassableCharacter(device).empty() || device.find(' ') != std::string::npos)
    return -1;
  int index = gui::ComListIndex(device);
  if (index < 0) {
    named_device_ = device;
    index = 9;
  }
  ComboBox1Change(index);
  return index;
}

void FrontendState::QuickRunClick(bool ticked) {
  RunOption_ = ticked ? "-r" : "";
}

void FrontendState::SilentClick(bool ticked) {
  SilentOption_ = ticked ? "-s" : "";
}

void FrontendState::FileChosen(const std::string& path) {
  if (loading_) {
    // The progress and the result belong to the file being sent, not to one
    // chosen meanwhile: that one waits for the load to end.
    next_file_ = path;
    return;
  }
  HexFilePath_ = path;
  next_file_.clear();
  ClearProblem();
  load_status_.clear();
  load_report_.clear();
  outcome_ = LoadOutcome::kNone;
}

bool WindowsFrontendState::PrepareLaunch(std::string& parameters) {
  if (HexFilePath_.empty()) return false;
  const std::string refused = UnpassableCharacter(HexFilePath_);
  if (!refused.empty()) {
    problem_brief_ = refused + " in path: rename it";
    problem_text_ = std::string(kLaunchScript) + " cannot be handed a path with " + refused +
                    "; rename the file or folder";
    return false;
  }
  // An option that is off leaves only its separating blank. The command
  // interpreter splits a script's arguments at "=" too, so the word of a
  // named port goes in double quotes, which the loader's start-up removes.
  const std::string port = PortOption_.rfind("--", 0) == 0 ? "\"" + PortOption_ + "\"" : PortOption_;
  parameters = QuotePathForScript(HexFilePath_) + " " + port + " " + RunOption_ + " " + SilentOption_;
  return true;
}

void WindowsFrontendState::LaunchResult(long long shell_result) {
  ClearProblem();
  if (shell_result > 32) return;
  const LaunchError error = DescribeLaunchError(shell_result);
  const std::string text = LaunchErrorText(shell_result);
  problem_brief_ = std::string(kLaunchScript) + ": " + (error.brief ? error.brief : text);
  problem_text_ = "cannot start " + std::string(kLaunchScript) + ": " + text;
}

void WindowsFrontendState::LaunchStarted() {
  loading_ = true;
  load_file_ = HexFilePath_;
  next_file_.clear();
  load_status_.clear();
  outcome_ = LoadOutcome::kNone;
}

void WindowsFrontendState::LaunchEnded(bool stopped) {
  if (!loading_) return;
  loading_ = false;
  if (!next_file_.empty()) {
    HexFilePath_ = next_file_;
    next_file_.clear();
  }
  // Nothing else is known of the load: its console told the user.
  if (stopped && HexFilePath_ == load_file_) {
    outcome_ = LoadOutcome::kStopped;
    load_status_ = "stopped";
  }
}

void PosixFrontendState::FormCreate() {
  FrontendState::FormCreate();
  PortIndex_ = -1;
  PortOption_.clear();
}

void PosixFrontendState::PortChosen(int index, const std::string& device) {
  if (index < 0 || device.empty()) return;
  PortIndex_ = index;
  PortOption_ = "--device=" + device;
}

bool PosixFrontendState::PrepareLaunchArguments(std::vector<std::string>& arguments, std::string& refusal) {
  if (HexFilePath_.empty()) return false;
  if (PortOption_.empty() && !loading_) {
    refusal = "No port is chosen. Pick the board's port in the list, then click Download again.";
    return false;
  }
  if (loading_) {
    // A second loader would only find the port taken, and its output would
    // mix with the first one's in the title.
    refusal = "A download is still running. Wait until it has finished, then click Download again.";
    return false;
  }
  arguments = {HexFilePath_, PortOption_};
  for (const std::string* word : {&RunOption_, &SilentOption_})
    if (!word->empty()) arguments.push_back(*word);
  ClearProblem();
  load_file_ = HexFilePath_;
  next_file_.clear();
  load_report_.clear();
  load_status_ = "starting";
  loading_ = true;
  outcome_ = LoadOutcome::kRunning;
  share_ = -1;
  stop_requested_ = false;
  pending_line_.clear();
  skipping_line_ = false;
  messages_.clear();
  told_done_ = told_failed_ = told_stopped_ = false;
  failed_reason_.clear();
  return true;
}

void PosixFrontendState::LoadEnded() {
  loading_ = false;
  // The file chosen during the load is the one Download loads now.
  if (!next_file_.empty()) HexFilePath_ = next_file_;
}

void PosixFrontendState::LaunchFailed(const std::string& reason) {
  LoadEnded();
  load_status_.clear();
  outcome_ = LoadOutcome::kFailed;
  problem_brief_ = launch_script_ + ": " + reason;
  problem_text_ = "cannot start " + launch_script_ + ": " + reason;
}

void PosixFrontendState::LoadEvents(const std::string& arrived) {
  // A pipe hands the output over in pieces: a line still being written
  // waits for its LF, so that no event is read from half of one. A line too
  // long to be an event is passed over, so that one that never ends cannot
  // fill the memory.
  std::size_t from = 0;
  for (std::size_t end; (end = arrived.find('\n', from)) != std::string::npos; from = end + 1) {
    if (!skipping_line_ && pending_line_.size() + (end - from) <= kLongestLine) {
      pending_line_.append(arrived, from, end - from);
      EventLine(pending_line_);
    }
    pending_line_.clear();
    skipping_line_ = false;
  }
  if (skipping_line_) return;
  if (pending_line_.size() + (arrived.size() - from) > kLongestLine) {
    pending_line_.clear();
    skipping_line_ = true;
  } else {
    pending_line_.append(arrived, from, std::string::npos);
  }
}

void PosixFrontendState::LoadMessages(const std::string& arrived) {
  Message(arrived);
}

void PosixFrontendState::Message(const std::string& text) {
  // Only the end is kept, where a report stands.
  messages_ += text;
  if (messages_.size() > kMessagesKept) messages_.erase(0, messages_.size() - kMessagesKept);
}

void PosixFrontendState::EventLine(const std::string& line) {
  if (!loading_) return;
  const std::string text = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
  LoadEvent event;
  if (!ParseLoadEvent(text, event)) {
    // Words an edited script prints count as its messages; a broken object
    // (a loader killed as it wrote) says nothing to read.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] != '{') Message(text + "\n");
    return;
  }
  const bool ends = event.event == "done" || event.event == "failed" || event.event == "stopped";
  if ((ends || event.event == "progress") && event.has_figures) {
    share_ = ShareSent(event);
    load_status_ = ProgressText(event);
  }
  if (event.event == "done") told_done_ = true;
  if (event.event == "stopped") told_stopped_ = true;
  if (event.event == "failed") {
    if (!told_failed_) failed_reason_ = event.reason;
    told_failed_ = true;
  }
}

void PosixFrontendState::StopRequested() {
  if (loading_) stop_requested_ = true;
}

std::string FrontendState::StopQuestion() {
  return "A download is running. Stop it? The board is then left half loaded.";
}

void PosixFrontendState::LoadFinished(int exit_status) {
  // The output has ended: a last line without its LF is whole.
  if (!skipping_line_ && !pending_line_.empty()) EventLine(pending_line_);
  pending_line_.clear();
  skipping_line_ = false;
  LoadEnded();
  // The loader tells of a done load once the port has sent the last byte; a
  // script that ends well without running it has sent nothing.
  if (exit_status == 0 && told_done_ && !told_failed_) {
    outcome_ = LoadOutcome::kDone;
    load_status_ = "done";
    return;
  }
  std::string why;
  const std::string last = LastOutputSegment(messages_);
  if (told_failed_ && !failed_reason_.empty()) {
    outcome_ = LoadOutcome::kFailed;
    why = EscapeControlBytes(failed_reason_);
    load_status_ = "failed: " + why;
  } else if (told_stopped_ || (stop_requested_ && exit_status != 0)) {
    outcome_ = LoadOutcome::kStopped;
    why = "stopped";
    load_status_ = why;
  } else if (exit_status == 0 && !told_failed_) {
    outcome_ = LoadOutcome::kNoLoad;
    why = launch_script_ + " ended without a load (status 0)";
    load_status_ = "no load: " + why;
  } else {
    outcome_ = LoadOutcome::kFailed;
    why = exit_status < 0 ? "the loader was killed"
          : last.empty()  ? "exit status " + std::to_string(exit_status)
                          : last;
    load_status_ = "failed: " + why;
  }
  load_report_ = ConsoleText(messages_);
  if (outcome_ == LoadOutcome::kNoLoad) load_report_ += (load_report_.empty() ? "" : "\n") + why;
  if (load_report_.empty()) load_report_ = why;
}

std::string FrontendState::DownloadCaption() const {
  switch (outcome_) {
    case LoadOutcome::kRunning: return share_ < 0 ? "Loading" : "Loading " + std::to_string(share_) + "%";
    case LoadOutcome::kDone: return "Done";
    case LoadOutcome::kFailed: return "Failed";
    case LoadOutcome::kStopped: return "Stopped";
    case LoadOutcome::kNoLoad: return "No load";
    case LoadOutcome::kNone: break;
  }
  return "Download";
}

const std::string& FrontendState::ShownFile() const {
  return outcome_ == LoadOutcome::kNone ? HexFilePath_ : load_file_;
}

std::string FrontendState::Title() const {
  if (!problem_brief_.empty()) return std::string(kProgramTitle) + " | " + problem_brief_;
  if (ShownFile().empty()) return kProgramTitle;
  std::string title = std::string(kProgramTitle) + " | " + EscapeControlBytes(file_name_part_(ShownFile()));
  if (!load_status_.empty()) title += " | " + load_status_;
  if (!next_file_.empty()) title += " | next: " + EscapeControlBytes(file_name_part_(next_file_));
  return title;
}

std::string FrontendState::DownloadHint() const {
  // The loader's report is a console's text: its lines end in LF alone.
  std::string report = problem_text_;
  if (report.empty()) {
    for (char c : load_report_) report += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  std::string path = EscapeControlBytes(ShownFile());
  if (!next_file_.empty()) path += "\r\nnext: " + EscapeControlBytes(next_file_);
  if (report.empty()) return path;
  return report + "\r\n" + path;
}

}  // namespace frontend
