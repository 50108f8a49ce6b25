// The loader's stream: whatever the input and however it arrives, the bytes
// that reach the port are the input up to its end marker with every line end
// replaced by the pad run and CR LF, then the run command when asked; the
// spinner turns once per line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line_reader.h"
#include "memory_source.h"
#include "record_stream.h"
#include "streams.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class StringSink : public loader::ByteSink {
 public:
  void Write(const char* bytes, std::size_t count) override { text.append(bytes, count); }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  loader::LoaderOptions options;
  options.PadRepeat = (data[0] & 1) ? 2 : 1;
  options.RunAfterLoad = data[0] & 2;
  const std::size_t buffer = 1 + data[1] % 64;
  const std::size_t piece = 1 + data[2] % 97;
  const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);

  // The rule, read plainly.
  const std::string trailer = std::string(8 * static_cast<std::size_t>(options.PadRepeat), '\xFF') + "\r\n";
  const std::string s = input.substr(0, input.find('\x1A'));
  std::string expected, spinner;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t cr = s.find('\r', i);
    std::size_t end = cr == std::string::npos ? s.size() : cr;
    expected += s.substr(i, end - i) + trailer;
    spinner += std::string{'\r', "<^>v"[lines++ % 4]};
    i = end + 1;
    if (cr != std::string::npos && i < s.size() && s[i] == '\n') ++i;
  }
  if (options.RunAfterLoad) expected += '*';

  testing_support::MemorySource source(input, piece);
  loader::LineReader reader(source, buffer);
  StringSink sink;
  loader::ConsoleOutput console(sink, true);
  std::string sent;
  loader::StreamRecords(options, reader, console, [&](const std::string& bytes) { sent += bytes; });
  Check(sent == expected);
  Check(sink.text == spinner);
  return 0;
}
