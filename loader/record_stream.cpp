#include "record_stream.h"

namespace loader {

namespace {
const std::string kPadBlock(8, '\xFF');
const std::string kLineEnd = "\r\n";
const char kRunCommand = '*';
const char kSpinnerGlyphs[] = "<^>v";
// Spares the system calls of three writes a line; no more than a real
// port's own buffer holds.
const std::size_t kBatchBytes = 4096;

// The bytes that follow every line on the wire: the pad run and CR LF.
std::string LineTrailer(int pad_repeat) {
  std::string trailer;
  for (int i = 0; i < pad_repeat; ++i) trailer += kPadBlock;
  return trailer + kLineEnd;
}
}  // namespace

void StreamRecords(const LoaderOptions& options, LineReader& input, ConsoleOutput& console,
                   const std::function<void(const std::string&)>& send) {
  const std::string trailer = LineTrailer(options.PadRepeat);
  std::string pending;
  std::size_t whole = 0;  // pending[0, whole) are complete records
  auto send_whole = [&] {
    if (whole == 0) return;
    send(pending.substr(0, whole));
    pending.erase(0, whole);
    whole = 0;
  };
  int spinner = 0;
  try {
    while (true) {
      if (input.WouldWait()) send_whole();
      if (input.AtEnd()) break;
      spinner = spinner % 4 + 1;
      console.Write(std::string{'\r', kSpinnerGlyphs[spinner - 1]});
      console.Flush();

      input.ReadLine(pending);
      pending += trailer;
      whole = pending.size();
      if (whole >= kBatchBytes) send_whole();
    }
  } catch (const IoError&) {
    send_whole();
    throw;
  }
  if (options.RunAfterLoad) pending += kRunCommand;
  whole = pending.size();
  send_whole();
}

}  // namespace loader
