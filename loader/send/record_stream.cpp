#include "record_stream.h"

#include <string>
#include <string_view>
#include <utility>

namespace loader {

namespace {
const std::string kLineEnd = "\r\n";
const char kRunCommand[] = "*";
// The spinner's steps: CR and one of "<^>v", in turn.
const std::string kSpinnerSteps[] = {"\r<", "\r^", "\r>", "\rv"};

// The bytes that follow every line on the wire: the pad run and CR LF.
std::string LineTrailer(const LoaderOptions& options) {
  return std::string(PadLength(options), '\xFF') + kLineEnd;
}
}  // namespace

void StreamRecords(const LoaderOptions& options, LineReader& input, ConsoleOutput& console, RecordPort& port,
                   std::function<void(const SentSoFar&)> on_sent, std::size_t block_bytes, bool spinner_too,
                   const InputReread& reread, const LinePatches* patches) {
  const std::string trailer = LineTrailer(options);
  const bool spinner_shown = !on_sent || spinner_too;
  RecordBatch batch(port, console, std::move(on_sent), block_bytes);
  if (reread) batch.RereadFrom(reread);
  int spinner = 0;
  std::string_view step;
  bool reading_line = false;
  // The LF of a CR LF is read only with what follows it: each record counts
  // the input from the end of the one before.
  std::uint64_t counted = input.Consumed();
  std::size_t next_patch = 0;
  // The records added before the line at `at` (or, past the end, after the last).
  auto add_records = [&](std::uint64_t at) {
    while (patches && next_patch < patches->size() && (*patches)[next_patch].at <= at) {
      const LinePatch& patch = (*patches)[next_patch++];
      for (const std::string& record : patch.added) {
        spinner = spinner % 4 + 1;
        if (spinner_shown) step = kSpinnerSteps[spinner - 1];
        batch.AppendLine(record);
        batch.FinishRecord(trailer, step, 0);
      }
      if (patch.at == at && patch.line) return &*patch.line;
    }
    return static_cast<const std::string*>(nullptr);
  };
  try {
    while (true) {
      if (input.WouldWait()) batch.Send();
      if (input.AtEnd()) break;
      const std::string* changed = patches ? add_records(input.Consumed()) : nullptr;
      spinner = spinner % 4 + 1;
      if (spinner_shown) step = kSpinnerSteps[spinner - 1];

      reading_line = true;
      batch.LineStartsAt(input.Consumed());
      if (changed) {
        input.ReadLine([](std::string_view) {});
        batch.AppendLine(*changed);
      } else {
        input.ReadLine([&batch](std::string_view bytes) { batch.AppendLine(bytes); });
      }
      reading_line = false;
      batch.FinishRecord(trailer, step, input.Consumed() - counted);
      counted = input.Consumed();
    }
    if (patches) add_records(~std::uint64_t{0});
    batch.CountInput(input.Consumed() - counted);
  } catch (const IoError& error) {
    if (error.code() == IoError::kReadError) {
      // The step of the line whose read failed was shown before the read.
      batch.Send();
      if (reading_line) batch.Show(step);
    }
    throw;
  }
  batch.Send();
  if (options.RunAfterLoad) {
    batch.AppendLine(kRunCommand);
    batch.FinishRecord("", "", 0);
    batch.Send();
  }
}

}  // namespace loader
