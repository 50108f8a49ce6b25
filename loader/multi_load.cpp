/*
 * Runs one thread per port, and the threads share one input and one mutex-guarded table of board
 * states. Add records a board and starts Run, which drives LoadPort through hooks that write
 * progress into the table and poll the stop flag. However the load ends, Run turns the outcome
 * into a state, a reason and a status, tells the callback, and only then counts the board as
 * ended. A caller typically loops over WaitForEnd and TakeEnded until Running is 0.
 */
#include "multi_load.h"

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <cctype>
#include <chrono>

#include "network_url.h"
#include "serial_port.h"
#include "transfer.h"

namespace loader {

std::string DeviceKey(const std::string& port) {
  if (serial::IsNetworkUrl(port)) return "url:" + port;
  const std::string path = serial::DevicePath(port);
#ifdef _WIN32
  // "\\.\COM10" loses its four-character prefix and "com10" is raised to upper case, so both give
  // "name:COM10".
  std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "name:" + name;
#else
  struct stat st;
  // stat follows links, so a link and the tty it points to give the same number.
  if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return "rdev:" + std::to_string(st.st_rdev);
  // Reached when the path is missing or is no character device. realpath allocates its result,
  // which is freed here once copied.
  if (char* real = realpath(path.c_str(), nullptr)) {
    const std::string resolved = real;
    free(real);
    return "path:" + resolved;
  }
  return "path:" + path;
#endif
}

std::string SameDeviceTwice(const std::vector<std::string>& ports) {
  std::vector<std::string> keys;
  // Each key is worked out once per port, as DeviceKey may touch the file system; the pairs below
  // compare only strings.
  for (const std::string& port : ports) keys.push_back(DeviceKey(port));
  for (std::size_t i = 0; i < ports.size(); ++i)
    for (std::size_t j = i + 1; j < ports.size(); ++j)
      if (keys[i] == keys[j]) return ports[i] + " and " + ports[j];
  return "";
}

MultiLoad::MultiLoad(const LoaderOptions& options, LineReader::LineEnds ends, SharedInput& input,
                     std::function<void(const BoardStatus&)> on_end)
    : options_(options), ends_(ends), input_(input), on_end_(std::move(on_end)) {}

MultiLoad::~MultiLoad() {
  // The stop has to come before the joins, or they would wait for whole loads. mutex_ is not held
  // here, because each thread needs it to finish.
  StopAll();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::size_t MultiLoad::Add(const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t index = boards_.size();
  BoardStatus board;
  board.port = port;
  boards_.push_back(board);
  ++running_;
  // The board is stored and counted before its thread exists. Run's first lock waits until Add
  // lets go of the mutex, so it finds its entry. Threads keep an index and no reference, since a
  // later push_back may move the boards.
  threads_.emplace_back([this, index] { Run(index); });
  return index;
}

void MultiLoad::StopAll() {
  stopping_ = true;
  input_.Abandon();
}

void MultiLoad::WaitForEnd(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns at once while ended ports are still untaken, so call TakeEnded between
  // waits or the next one does not wait.
  ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !newly_ended_.empty(); });
}

std::size_t MultiLoad::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::vector<BoardStatus> MultiLoad::Boards() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boards_;
}

std::vector<std::string> MultiLoad::TakeEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ended;
  ended.swap(newly_ended_);
  return ended;
}

void MultiLoad::Run(std::size_t index) {
  using Clock = std::chrono::steady_clock;
  std::string port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    port = boards_[index].port;
  }
  Clock::time_point opened_at{};
  bool opened = false;
  // Reads 0 until the port is open, so time spent before that is not counted.
  auto seconds = [&] { return opened ? std::chrono::duration<double>(Clock::now() - opened_at).count() : 0.0; };
  LoadHooks hooks;
  hooks.opened = [&] {
    opened_at = Clock::now();
    opened = true;
    std::lock_guard<std::mutex> lock(mutex_);
    boards_[index].opened = true;
    boards_[index].state = BoardState::kLoading;
  };
  hooks.progress = [&](const SentSoFar& on_line, std::uint64_t records) {
    std::lock_guard<std::mutex> lock(mutex_);
    BoardStatus& board = boards_[index];
    board.input_bytes = on_line.input_bytes;
    board.wire_bytes = on_line.wire_bytes;
    board.records = records;
    board.seconds = seconds();
  };
  hooks.stop = [this] { return stopping_.load(); };

  BoardState end = BoardState::kDone;
  std::string reason;
  int status = 0;
  try {
    // A board added after StopAll ends here as stopped, with its port never opened.
    if (stopping_) throw LoadStopped();
    std::unique_ptr<ByteSource> reader = input_.NewReader();
    LineReader lines(*reader, ends_);
    LoadPort(port, options_, lines, hooks);
  } catch (const serial::PortError& error) {
    // The words and the status of a single load that failed so.
    end = BoardState::kFailed;
    reason = error.what();
    const bool before_sending = error.stage() == serial::PortError::Stage::kOpen ||
                                error.stage() == serial::PortError::Stage::kConfigure;
    status = before_sending ? kExitPortUnavailable : kExitPortFailed;
  } catch (const IoError& error) {
    end = BoardState::kFailed;
    reason = "Runtime error " + std::to_string(error.code()) + ": " + error.what();
    status = error.code();
  } catch (const LoadStopped& stopped) {
    end = BoardState::kStopped;
    reason = stopped.recalled() ? "stopped" : "stopped; the server still sends what it was given";
  } catch (const InputAbandoned&) {
    end = BoardState::kStopped;
    reason = "stopped";
  }
  // A copy lets the callback run without mutex_, so it may call Boards or Running without
  // deadlock. Callbacks of several boards can run at the same time and must guard what they share.
  BoardStatus ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BoardStatus& board = boards_[index];
    board.state = end;
    board.reason = reason;
    board.status = status;
    board.seconds = seconds();
    ended = board;
  }
  if (on_end_) on_end_(ended);
  std::lock_guard<std::mutex> lock(mutex_);
  // The count and the list change under one lock, so whoever takes an ended port finds it already
  // gone from Running.
  --running_;
  newly_ended_.push_back(port);
  ended_.notify_all();
}

}  // namespace loader
