/*
 * Loads several ports at once, one thread per port, and gathers their statuses. Add starts a
 * thread on Run, which builds a BoardSession, runs it to its end and then lists the board as
 * ended. The owner sleeps in WaitForEnd and collects with TakeEnded, which also joins the finished
 * threads. One mutex guards the lists and the count, while the stop flag is atomic and read
 * without it. Apart from this, DeviceKey and SameDeviceTwice find two port names that mean one
 * device.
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

namespace loader {

std::string DeviceKey(const std::string& port) {
  if (serial::IsNetworkUrl(port)) return serial::NetworkServerKey(port);
  const std::string path = serial::DevicePath(port);
#ifdef _WIN32
  // Both `\\.\COM3` and `com3` become `name:COM3`: the four prefix characters go, then the case is
  // levelled.
  std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "name:" + name;
#else
  struct stat st;
  // stat follows links, so a link to a tty yields the number of the tty itself.
  if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return "rdev:" + std::to_string(st.st_rdev);
  if (char* real = realpath(path.c_str(), nullptr)) {
    const std::string resolved = real;
    free(real);
    return "path:" + resolved;
  }
  // A path that cannot be resolved, such as one that does not exist, is compared as written.
  return "path:" + path;
#endif
}

std::string SameDeviceTwice(const std::vector<std::string>& ports) {
  std::vector<std::string> keys;
  // Keys are made once per port, before the pairs are compared, so the file system is not asked
  // again for each pair.
  for (const std::string& port : ports) keys.push_back(DeviceKey(port));
  for (std::size_t i = 0; i < ports.size(); ++i)
    for (std::size_t j = i + 1; j < ports.size(); ++j)
      if (keys[i] == keys[j]) return ports[i] + " and " + ports[j];
  return "";
}

MultiLoad::MultiLoad(const LoaderOptions& options, LineReader::LineEnds ends, SharedInput& input, Events events,
                     PortOpener open)
    : options_(options), ends_(ends), input_(input), events_(std::move(events)), open_(std::move(open)) {}

// The threads are moved out under the lock but joined without it: Run takes the same mutex to note
// its end, so joining with it held would deadlock.
MultiLoad::~MultiLoad() {
  StopAll();
  std::map<std::size_t, std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& [index, thread] : threads)
    if (thread.joinable()) thread.join();
}

std::size_t MultiLoad::Add(const std::string& port) {
  // Called before the lock is taken, because JoinEnded locks the same mutex, which is not
  // recursive.
  JoinEnded();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t index = boards_.size();
  BoardStatus board;
  board.port = port;
  boards_.push_back(board);
  ++running_;
  // The new thread's Run first waits for the mutex held here, so its entry in threads_ exists
  // before it can report its end.
  threads_.emplace(index, std::thread([this, index] { Run(index); }));
  return index;
}

void MultiLoad::StopAll() {
  // The flag is set before the input is abandoned, so a session that comes back from a read
  // already finds its stop callback answering true.
  stopping_ = true;
  input_.Abandon();
}

void MultiLoad::WaitForEnd(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once while ended boards have not been taken, so a loop around it must call
  // TakeEnded or it will spin.
  ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !newly_ended_.empty(); });
}

std::size_t MultiLoad::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::size_t MultiLoad::Threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

std::vector<BoardStatus> MultiLoad::Boards() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boards_;
}

std::vector<BoardStatus> MultiLoad::TakeEnded() {
  std::vector<BoardStatus> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended.swap(newly_ended_);
  }
  // Every board taken here has left its work (its end and its thread are
  // noted at once): none of them keeps a thread after this.
  JoinEnded();
  return ended;
}

void MultiLoad::JoinEnded() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t index : unjoined_) {
      auto at = threads_.find(index);
      // The destructor may have taken the thread already.
      if (at == threads_.end()) continue;
      done.push_back(std::move(at->second));
      threads_.erase(at);
    }
    unjoined_.clear();
  }
  // Each has left its work: the join waits no more than its return.
  for (std::thread& thread : done) thread.join();
}

void MultiLoad::Run(std::size_t index) {
  BoardSession session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session.port = boards_[index].port;
  }
  session.options = &options_;
  session.stop = [this] { return stopping_.load(); };
  session.open = open_;
  session.prepare = prepare_;
  session.reread = [this](std::uint64_t offset, unsigned char* buffer, std::size_t capacity) {
    return input_.ReadAt(offset, buffer, capacity);
  };
  // The single load's wait, silent: the board's line shows it has not
  // opened yet.
  session.wait.say = [](const std::string&) {};
  session.events = [this, index](BoardEventKind kind, const BoardStatus& status) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The copy is made under the lock, but the handler below runs outside it, so it may call
      // Boards() or Running() without deadlock.
      boards_[index] = status;
    }
    // A view that fails says so itself (the console, the log): it never
    // ends a board's load.
    try {
      if (events_) events_(kind, index, status);
    } catch (...) {
    }
  };
  // Each board has a reader of its own, so a slow board keeps its own place in the input.
  const std::unique_ptr<ByteSource> reader = input_.NewReader();
  LineReader lines(*reader, ends_);
  session.input = &lines;
  RunBoardSession(session);
  std::lock_guard<std::mutex> lock(mutex_);
  // The count and both lists change under one lock: whoever takes this board from newly_ended_
  // also finds its thread in unjoined_.
  --running_;
  newly_ended_.push_back(boards_[index]);
  unjoined_.push_back(index);
  ended_.notify_all();
}

}  // namespace loader
