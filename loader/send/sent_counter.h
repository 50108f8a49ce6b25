// What the port has taken so far, in wire bytes and in the input bytes of
// the records it took (a record taken in part counts its share): the
// progress display's count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace loader {

struct SentSoFar {
  std::uint64_t input_bytes = 0;  // of the input, counted through the records the port took
  std::uint64_t wire_bytes = 0;   // every byte the port took
  bool line_paced = false;        // the port has been found sending at the line's own pace
};

// Where a record of a run ends, counted from the run's first byte.
struct RecordEnd {
  std::size_t wire;
  std::uint64_t input;
};

class SentCounter {
 public:
  // `on_sent`, when given, hears every new count.
  explicit SentCounter(std::function<void(const SentSoFar&)> on_sent = {}) : on_sent_(std::move(on_sent)) {}

  // A run of records whose ends are `ends` goes to the port.
  void BeginRun(const std::vector<RecordEnd>& ends);
  // The port took `taken` more bytes of the run; `paced`: it sets the line's pace.
  void Took(std::size_t taken, bool paced);
  // Input bytes that belong to no record (the LF of the last line end),
  // counted with what was sent.
  void CountInput(std::uint64_t input_bytes);

  const SentSoFar& sent() const { return sent_; }

 private:
  std::function<void(const SentSoFar&)> on_sent_;
  SentSoFar sent_;
  const std::vector<RecordEnd>* ends_ = nullptr;
  std::uint64_t input_before_ = 0;  // counted before the run
  std::size_t at_ = 0;              // taken of the run
  std::size_t record_ = 0;          // the first record of the run not yet wholly taken
};

}  // namespace loader
