#include "record_batch.h"

#include <utility>

namespace loader {

RecordBatch::RecordBatch(RecordPort& port, ConsoleOutput& console, std::function<void(const SentSoFar&)> on_sent)
    : port_(port), console_(console), on_sent_(std::move(on_sent)) {}

void RecordBatch::FinishRecord(std::string_view trailer, std::string_view step, std::uint64_t input_bytes) {
  bytes_.append(trailer);
  steps_.append(step);
  input_ += input_bytes;
  records_.push_back({bytes_.size(), steps_.size(), input_});
  if (console_.is_console() && group_ > 1 && unwaited_ >= kProvenBytes) {
    if (bytes_.size() >= kConsoleBatchBytes || port_.Now() - last_send_ >= kConsoleInterval) Send();
    return;
  }
  const std::size_t limit = unwaited_ < kProvenBytes ? kSmallBatchBytes : kBatchBytes;
  if (records_.size() >= group_ || bytes_.size() >= limit) Send();
}

void RecordBatch::Send() {
  if (failed_) return;
  bytes_.resize(records_.empty() ? 0 : records_.back().wire_end);
  if (!records_.empty()) {
    ShowSteps();
    Deliver(bytes_.size());
    last_send_ = port_.Now();
  }
  // A record of a very long line leaves a large buffer behind; it is not kept.
  if (bytes_.capacity() > 2 * kConsoleBatchBytes) std::string().swap(bytes_);
  bytes_.clear();
  steps_.clear();
  records_.clear();
  input_ = 0;
}

void RecordBatch::CountInput(std::uint64_t input_bytes) {
  if (input_bytes == 0) return;
  if (!records_.empty()) {
    records_.back().input_end += input_bytes;
    input_ += input_bytes;
    return;
  }
  sent_.input_bytes += input_bytes;
  if (on_sent_) on_sent_(sent_);
}

void RecordBatch::Show(std::string_view text) {
  console_.Write(std::string(text));
  console_.Flush();
}

void RecordBatch::ShowSteps() {
  // A console gets the steps of all the records in one write. A file or a
  // pipe takes them step by step, so that a failure there falls on the step
  // that met it, and the records before that step still go out.
  std::size_t written = 0;
  try {
    if (console_.is_console()) {
      console_.Write(steps_);
      written = records_.size();
    }
    for (; written < records_.size(); ++written) {
      const std::size_t begin = written == 0 ? 0 : records_[written - 1].step_end;
      const std::size_t end = records_[written].step_end;
      if (end > begin) console_.Write(steps_.substr(begin, end - begin));
    }
  } catch (const IoError&) {
    failed_ = true;
    if (written > 0) Deliver(records_[written - 1].wire_end);
    throw;
  }
  try {
    console_.Flush();
  } catch (const IoError&) {
    failed_ = true;
    throw;
  }
}

void RecordBatch::Deliver(std::size_t end) {
  const std::string_view bytes(bytes_.data(), end);
  const std::uint64_t input_before = sent_.input_bytes;
  std::size_t at = 0;
  std::size_t record = 0;  // the first record not yet wholly taken
  bool paced = false;
  for (bool first = true; at < end; first = false) {
    // The first offer takes what the port has room for now; only when that
    // is not all does the batch wait, a little at a time, for the rest.
    const auto start = port_.Now();
    const std::size_t taken = port_.Offer(bytes.substr(at), first ? 0 : kWaitMs);
    const double took = std::chrono::duration<double>(port_.Now() - start).count();
    const double waited_enough = std::chrono::duration<double>(kPacedWait).count();
    if (took >= waited_enough &&
        (taken < end - at || took >= 0.5 * static_cast<double>(taken) / kLineBytesPerSecond))
      paced = true;
    at += taken;

    while (record < records_.size() && records_[record].wire_end <= at) ++record;
    std::uint64_t input = record > 0 ? records_[record - 1].input_end : 0;
    if (record < records_.size()) {
      // Part of a record: its share of the input, for a long line's progress.
      const std::size_t wire_begin = record > 0 ? records_[record - 1].wire_end : 0;
      const std::uint64_t input_size = records_[record].input_end - input;
      input += input_size * (at - wire_begin) / (records_[record].wire_end - wire_begin);
    }
    sent_.input_bytes = input_before + input;
    sent_.wire_bytes += taken;
    if (paced) sent_.line_paced = true;
    if (on_sent_) on_sent_(sent_);
  }
  // While the port keeps up, each batch may hold one record more; once it
  // makes a write wait, records go one at a time, each step with its record.
  if (paced) {
    group_ = 1;
    unwaited_ = 0;
  } else {
    unwaited_ += end;
    if (group_ < kBatchBytes) ++group_;
  }
}

}  // namespace loader
