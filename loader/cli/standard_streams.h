// The process's own streams and command line, per platform.
#pragma once

#include <string>
#include <vector>

#include "byte_streams.h"

namespace loader {

// Readies the standard streams: on POSIX a closed output pipe must not kill
// the process (so that the failure is reported) and a closed stream must stay
// closed; on Windows the handles need nothing.
void PrepareProcess();

// The arguments after the program name. On Windows they come from the raw
// command line, split by the loader's own rule.
std::vector<std::string> ProgramArguments(int argc, char** argv);

class StandardInput : public ByteSource {
 public:
  StandardInput();
  // Waits for input when standard input was left non-blocking.
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override;
  // For a regular file: the bytes from the current position to its end.
  std::optional<std::uint64_t> KnownSize() const override;
  // The regular file's name, relative to the current folder when it lies
  // below it; empty when there is none or the system cannot say for sure.
  std::string Name() const;

 private:
  std::int64_t start_ = -1;  // the file's position at the start; -1: not a regular file
};

class StandardOutput : public ByteSink {
 public:
  void Write(const char* bytes, std::size_t count) override;
};

bool StandardOutputIsConsole();
// The console's width in characters, where standard output is one that
// tells; 0 otherwise.
std::size_t ConsoleColumns();
// Its height in lines, the same way.
std::size_t ConsoleRows();

// Best effort; used for reports that must be seen even when standard output
// is what failed.
void WriteStandardError(const std::string& text);

// Ends the process with `status` at once, its reports written: no thread
// that still waits (for standard input, for a name lookup) is torn down
// under it (POSIX: _Exit; Windows: TerminateProcess, since ExitProcess lets
// the libraries' teardown run beside such a thread, which crashed under
// Wine).
[[noreturn]] void EndProcess(int status);

// The line end of the platform's own text: LF on POSIX, CR LF on Windows.
// The loader's specified console texts keep theirs.
const char* NativeLineEnd();

// What ends "done" on a console: LF on POSIX, where the shell's prompt would
// otherwise follow on its line; nothing on Windows, whose texts stay as they
// have always been.
const char* ConsoleLastLineEnd();

// The console takes cursor movement (the several boards' view redraws in
// place): on POSIX a terminal whose TERM is set and not "dumb"; a Windows
// console always.
bool ConsoleMovesCursor();

// "hexpour: " and the message on standard error, as one line of the platform's.
inline void ReportError(const std::string& message) {
  WriteStandardError("hexpour: " + message + NativeLineEnd());
}

}  // namespace loader
