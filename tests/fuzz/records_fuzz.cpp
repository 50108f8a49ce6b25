// The loader's stream: whatever the input, however it arrives and however
// the port takes it (at once, a few bytes at a time, at a line's pace), the
// bytes that reach the port are the input up to its end marker with every
// line end replaced by the pad run and CR LF, then the run command when
// asked; the spinner turns once per line, each step before its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line_reader.h"
#include "memory_source.h"
#include "record_port_fake.h"
#include "record_stream.h"
#include "console_output.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  loader::LoaderOptions options;
  options.PadRepeat = (data[0] & 1) ? 2 : 1;
  options.RunAfterLoad = data[0] & 2;
  const auto kind = static_cast<testing_support::PortKind>((data[0] >> 2) & 3);
  const std::size_t buffer = 1 + data[1] % 64;
  const std::size_t piece = 1 + data[2] % 97;
  const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
  const testing_support::ExpectedStream expected =
      testing_support::ExpectStream(input, options.PadRepeat, options.RunAfterLoad);

  testing_support::MemorySource source(input, piece);
  loader::LineReader reader(source, buffer);
  testing_support::ConsoleRecord sink;
  loader::ConsoleOutput console(sink, true);
  testing_support::FakeRecordPort port(kind, sink.text);
  loader::StreamRecords(options, reader, console, port);
  Check(port.wire == expected.wire);
  Check(sink.text == expected.steps);
  Check(testing_support::CheckStepsLeadTheirLines(port, expected).empty());
  return 0;
}
