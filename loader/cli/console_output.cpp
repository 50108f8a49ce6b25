/*
 * Gathers text in one buffer and passes it to the sink, holding back an incomplete block until a
 * console is flushed or everything is asked for.
 */
#include "console_output.h"

namespace loader {

void ConsoleOutput::Write(const std::string& text) {
  const std::size_t end = text.find_last_of("\r\n");
  // "ab", LF, "cd" leaves column 5 - 2 - 1 = 2.
  column_ = end == std::string::npos ? column_ + text.size() : text.size() - end - 1;
  pending_ += text;
  if (!is_console_) WriteBlocks(false);
}

void ConsoleOutput::Flush() {
  WriteBlocks(is_console_);
}

void ConsoleOutput::Finish() {
  WriteBlocks(true);
}

void ConsoleOutput::StartLine() {
  if (column_ == 0) return;
  Write(is_console_ ? "\r" + std::string(column_, ' ') + "\r" : std::string("\r"));
  Flush();
}

void ConsoleOutput::WriteBlocks(bool all) {
  // Of 300 bytes, 256 go out and 44 wait.
  std::size_t size = all ? pending_.size() : pending_.size() / kBlockSize * kBlockSize;
  if (size == 0) return;
  // Whatever happens, these bytes are taken: a failed write is reported once.
  std::string out = pending_.substr(0, size);
  pending_.erase(0, size);
  sink_.Write(out.data(), out.size());
}

}  // namespace loader
