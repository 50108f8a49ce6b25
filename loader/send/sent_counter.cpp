#include "sent_counter.h"

namespace loader {

void SentCounter::BeginRun(const std::vector<RecordEnd>& ends) {
  ends_ = &ends;
  input_before_ = sent_.input_bytes;
  at_ = 0;
  record_ = 0;
}

void SentCounter::Took(std::size_t taken, bool paced) {
  const std::vector<RecordEnd>& ends = *ends_;
  at_ += taken;
  while (record_ < ends.size() && ends[record_].wire <= at_) ++record_;
  std::uint64_t input = record_ > 0 ? ends[record_ - 1].input : 0;
  if (record_ < ends.size()) {
    // Part of a record: its share of the input, for a long line's progress.
    const std::size_t wire_begin = record_ > 0 ? ends[record_ - 1].wire : 0;
    const std::uint64_t input_size = ends[record_].input - input;
    input += input_size * (at_ - wire_begin) / (ends[record_].wire - wire_begin);
  }
  sent_.input_bytes = input_before_ + input;
  sent_.wire_bytes += taken;
  if (paced) sent_.line_paced = true;
  if (on_sent_) on_sent_(sent_);
}

void SentCounter::CountInput(std::uint64_t input_bytes) {
  sent_.input_bytes += input_bytes;
  if (on_sent_) on_sent_(sent_);
}

}  // namespace loader
