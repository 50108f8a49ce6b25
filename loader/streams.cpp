#include "streams.h"

namespace loader {

void ConsoleOutput::Write(const std::string& text) {
  pending_ += text;
  if (!is_console_) WriteBlocks(false);
}

void ConsoleOutput::Flush() {
  WriteBlocks(is_console_);
}

void ConsoleOutput::Finish() {
  WriteBlocks(true);
}

void ConsoleOutput::WriteBlocks(bool all) {
  std::size_t size = all ? pending_.size() : pending_.size() / kBlockSize * kBlockSize;
  if (size == 0) return;
  // Whatever happens, these bytes are taken: a failed write is reported once.
  std::string out = pending_.substr(0, size);
  pending_.erase(0, size);
  sink_.Write(out.data(), out.size());
}

}  // namespace loader
