#include "serial_setup.h"

#include <filesystem>

namespace loader {

namespace {

std::string ResolvedStatePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path given(path);
  std::filesystem::path resolved = std::filesystem::canonical(given, error);
  if (error) {
    // Not there yet: its folder resolved, its own name kept.
    const std::filesystem::path folder = given.has_parent_path() ? given.parent_path() : ".";
    resolved = std::filesystem::canonical(folder, error);
    if (error) return path;
    resolved /= given.filename();
  }
  return resolved.string();
}

std::uint64_t NumberOption(const std::string& text, const char* option, std::uint64_t least) {
  const std::optional<std::uint64_t> number = ParseSerialNumber(text);
  if (!number || *number < least)
    throw SerialError(kExitSerialRefused, std::string(option) + text + ": " + option + " takes a number" +
                                              (least ? " from " + std::to_string(least) : std::string()) +
                                              " (decimal, or hex as 0x...)");
  return *number;
}

}  // namespace

bool SerialAsked(const LoaderOptions& options) {
  return !options.SerialField.empty() || !options.SerialStart.empty() || !options.SerialStep.empty() ||
         !options.SerialForm.empty() || !options.SerialFile.empty() || !options.SerialList.empty() ||
         !options.SerialStride.empty() || !options.SerialOffset.empty() || options.SerialPreview >= 0;
}

SerialSource SerialSourceOf(const LoaderOptions& options) {
  auto refuse = [](const std::string& why) { return SerialError(kExitSerialRefused, why); };
  if (options.SerialField.empty())
    throw refuse("the --serial-... options need --serial=ADDR:BYTES, the field the number goes to");
  std::string why;
  std::optional<SerialField> field = ParseSerialField(options.SerialField, why);
  if (!field) throw refuse(why);
  if (!options.SerialForm.empty()) {
    const std::optional<SerialForm> form = ParseSerialForm(options.SerialForm);
    if (!form)
      throw refuse("--serial-form=" + options.SerialForm + ": the forms are le, be, bcd, ascii and ascii-hex");
    field->form = *form;
  }
  SerialSource source;
  source.field = *field;
  source.list = !options.SerialList.empty();
  if (source.list && (!options.SerialStart.empty() || !options.SerialStep.empty()))
    throw refuse("--serial-list= takes its numbers from the list: give no --serial-start= or --serial-step=");
  if (options.SerialFile.empty() && options.SerialPreview < 0)
    throw refuse(std::string("--serial needs --serial-file=FILE, which keeps the next ") +
                 (source.list ? "line of the list" : "number") + " so that no number is given twice");
  // The one name of the state file, whatever link led to it: its lock and
  // its replacement are made beside it, and a rename over a link would
  // leave the link's target behind as a second state.
  source.state_path = ResolvedStatePath(options.SerialFile);
  if (!options.SerialStart.empty()) source.start = NumberOption(options.SerialStart, "--serial-start=", 0);
  if (!options.SerialStep.empty()) source.step = NumberOption(options.SerialStep, "--serial-step=", 1);
  if (!options.SerialStride.empty()) source.stride = NumberOption(options.SerialStride, "--serial-stride=", 1);
  if (!options.SerialOffset.empty()) source.offset = NumberOption(options.SerialOffset, "--serial-offset=", 0);
  if (source.offset >= source.stride)
    throw refuse("--serial-offset=" + std::to_string(source.offset) + " is no station of --serial-stride=" +
                 std::to_string(source.stride) + ": the stations are 0 to " + std::to_string(source.stride - 1));
  if (source.list) {
    source.list_path = options.SerialList;
    source.values = ReadSerialList(options.SerialList, source.field);
  } else if (!EncodeNumber(source.field, source.start)) {
    throw refuse("--serial-start=" + options.SerialStart + " is too wide for the field of " +
                 std::to_string(source.field.width) + " bytes as " + SerialFormName(source.field.form) +
                 " (at most " + std::to_string(LargestNumber(source.field)) + ")");
  }
  return source;
}

BoardSerials::BoardSerials(SerialPlan plan, SerialSource source, std::unique_ptr<StateFiles> files)
    : plan_(std::move(plan)), files_(std::move(files)), numbers_(std::move(source), *files_) {}

std::shared_ptr<const BoardSerial> BoardSerials::Next() {
  auto board = std::make_shared<BoardSerial>();
  board->value = numbers_.Reserve();
  board->patches = plan_.For(board->value);
  return board;
}

std::string BoardSerials::Preview(std::size_t count, const std::string& line_end, bool& all) {
  const std::vector<SerialValue> shown = numbers_.Peek(count);
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    text += "board " + std::to_string(i + 1) + ": serial " + shown[i].text + " (field " + HexOf(shown[i].bytes) + ")" +
            line_end;
    for (const LinePatch& patch : plan_.For(shown[i])) {
      for (const std::string& record : patch.added) text += record + line_end;
      if (patch.line) text += *patch.line + line_end;
    }
  }
  all = shown.size() == count;
  return text;
}

}  // namespace loader
