// The load of several ports at once: each port on a thread of its own, at
// its own pace, from one shared copy of the input. Each board is a session
// of the one engine (RunBoardSession), as a single load is; one that
// fails is reported and the others go on. Ports may be added while others
// load (a station), and every load can be stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_session.h"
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
  // `events` hears each board's events (board_session.h) with its index, on
  // that board's thread; its kEnded before the board counts as ended.
  using Events = std::function<void(BoardEventKind, std::size_t, const BoardStatus&)>;
  MultiLoad(const LoaderOptions& options, LineReader::LineEnds ends, SharedInput& input, Events events = {},
            PortOpener open = {});
  // Stops what still runs and waits for it.
  ~MultiLoad();
  MultiLoad(const MultiLoad&) = delete;
  MultiLoad& operator=(const MultiLoad&) = delete;

  // Each board's changes before its first byte (BoardSession::prepare);
  // given before the first Add.
  void Prepare(std::function<std::shared_ptr<const LinePatches>(BoardStatus&)> prepare) {
    prepare_ = std::move(prepare);
  }
  // Starts the load of `port` at once; its index among the boards.
  std::size_t Add(const std::string& port);
  // Every load that runs ends at its next write, reported as stopped; none
  // starts from now on.
  void StopAll();
  // Waits until a load ends or `ms` milliseconds pass.
  void WaitForEnd(int ms);
  // Loads started and not ended.
  std::size_t Running() const;
  // Threads that run a load or have not been joined yet.
  std::size_t Threads() const;
  // Every board so far, in the order they were added.
  std::vector<BoardStatus> Boards() const;
  // The boards whose loads have ended since the last call. The threads of
  // the loads that have ended are joined here (and by Add): a station that
  // runs a shift keeps no thread, stack or mapping of a board gone.
  std::vector<BoardStatus> TakeEnded();

 private:
  void Run(std::size_t index);
  void JoinEnded();

  const LoaderOptions options_;
  const LineReader::LineEnds ends_;
  SharedInput& input_;
  const Events events_;
  const PortOpener open_;
  std::function<std::shared_ptr<const LinePatches>(BoardStatus&)> prepare_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<BoardStatus> boards_;
  std::map<std::size_t, std::thread> threads_;  // by board
  std::vector<std::size_t> unjoined_;           // boards whose thread has ended its work
  std::vector<BoardStatus> newly_ended_;
  std::size_t running_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace loader
