// The load of several ports at once: each port on a thread of its own, at
// its own pace, from one shared copy of the input. A port is opened, set,
// held, sent and drained as a single load does it (LoadPort); one that
// fails is reported and the others go on. Ports may be added while others
// load (a station), and every load can be stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards_view.h"
#include "line_reader.h"
#include "options.h"
#include "shared_input.h"

namespace loader {

// What tells one device from another whatever it is called: on POSIX the
// device number of a character device (a link, a by-id and a by-path name
// of one tty share it), else the path resolved; on Windows the COM name
// without the device namespace's prefix, in one case; a network port's URL
// as given.
std::string DeviceKey(const std::string& port);

// Two ports of `ports` that are one device under two names, as "A and B";
// "" when there are none.
std::string SameDeviceTwice(const std::vector<std::string>& ports);

class MultiLoad {
 public:
  // `on_end` hears each board once its load has ended, on that board's
  // thread, before the board counts as ended.
  MultiLoad(const LoaderOptions& options, LineReader::LineEnds ends, SharedInput& input,
            std::function<void(const BoardStatus&)> on_end = {});
  // Stops what still runs and waits for it.
  ~MultiLoad();
  MultiLoad(const MultiLoad&) = delete;
  MultiLoad& operator=(const MultiLoad&) = delete;

  // Starts the load of `port` at once; its index among the boards.
  std::size_t Add(const std::string& port);
  // Every load that runs ends at its next write, reported as stopped; none
  // starts from now on.
  void StopAll();
  // Waits until a load ends or `ms` milliseconds pass.
  void WaitForEnd(int ms);
  // Loads started and not ended.
  std::size_t Running() const;
  // Every board so far, in the order they were added.
  std::vector<BoardStatus> Boards() const;
  // The ports whose loads have ended since the last call.
  std::vector<std::string> TakeEnded();

 private:
  void Run(std::size_t index);

  const LoaderOptions options_;
  const LineReader::LineEnds ends_;
  SharedInput& input_;
  const std::function<void(const BoardStatus&)> on_end_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<BoardStatus> boards_;
  std::vector<std::thread> threads_;
  std::vector<std::string> newly_ended_;
  std::size_t running_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace loader
