#include "record_batch.h"

#include <algorithm>
#include <utility>

namespace loader {

RecordBatch::RecordBatch(RecordPort& port, ConsoleOutput& console, std::function<void(const SentSoFar&)> on_sent,
                         std::size_t block_bytes)
    : writer_(port), console_(console), counter_(std::move(on_sent)), block_bytes_(block_bytes ? block_bytes : 1) {}

void RecordBatch::AppendLine(std::string_view bytes) {
  if (long_line_) return AppendToBlocks(bytes);
  const std::size_t begin = records_.empty() ? 0 : records_.back().wire;
  if (bytes_.size() - begin + bytes.size() <= block_bytes_) {
    bytes_.append(bytes);
    return;
  }
  // The line has grown long: what it has in bytes_ moves to the first block.
  long_line_ = true;
  long_length_ = 0;
  AppendToBlocks(std::string_view(bytes_).substr(begin));
  bytes_.resize(begin);
  AppendToBlocks(bytes);
}

void RecordBatch::AppendToBlocks(std::string_view bytes) {
  if (reread_) {
    long_length_ += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == block_bytes_) {
      blocks_.emplace_back();
      blocks_.back().reserve(block_bytes_);
    }
    std::string& block = blocks_.back();
    const std::size_t count = std::min(bytes.size(), block_bytes_ - block.size());
    block.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
  }
}

void RecordBatch::FinishRecord(std::string_view trailer, std::string_view step, std::uint64_t input_bytes) {
  if (long_line_) return SendLongRecord(trailer, step, input_bytes);
  bytes_.append(trailer);
  steps_.append(step);
  input_ += input_bytes;
  records_.push_back({bytes_.size(), input_});
  step_ends_.push_back(steps_.size());
  if (console_.is_console() && group_ > 1 && unwaited_ >= kProvenBytes) {
    if (bytes_.size() >= kConsoleBatchBytes || writer_.Now() - last_send_ >= kConsoleInterval) Send();
    return;
  }
  const std::size_t limit = unwaited_ < kProvenBytes ? kSmallBatchBytes : kBatchBytes;
  if (records_.size() >= group_ || bytes_.size() >= limit) Send();
}

// A long record is larger than any batch: the records before it go out
// first, then it alone, its blocks and trailer offered one after another.
void RecordBatch::SendLongRecord(std::string_view trailer, std::string_view step, std::uint64_t input_bytes) {
  long_line_ = false;
  std::vector<std::string> pieces = std::move(blocks_);
  blocks_.clear();
  std::size_t size = 0;
  if (reread_) {
    Send();
    reread_record_ = Reread{line_start_, long_length_, std::string(trailer)};
    size = static_cast<std::size_t>(long_length_) + trailer.size();
  } else {
    pieces.emplace_back(trailer);
    Send();
    long_record_ = std::move(pieces);
    for (const std::string& piece : long_record_) size += piece.size();
  }
  steps_.assign(step);
  input_ = input_bytes;
  records_.push_back({size, input_});
  step_ends_.push_back(steps_.size());
  Send();
  long_record_.clear();
  reread_record_.reset();
}

void RecordBatch::Send() {
  if (failed_) return;
  blocks_.clear();
  long_line_ = false;
  const std::size_t end = records_.empty() ? 0 : records_.back().wire;
  if (long_record_.empty() && !reread_record_) bytes_.resize(end);  // a long record is not in bytes_
  if (!records_.empty()) {
    ShowSteps();
    Deliver(end);
    last_send_ = writer_.Now();
  }
  // A record of a very long line leaves a large buffer behind; it is not kept.
  if (bytes_.capacity() > 2 * kConsoleBatchBytes) std::string().swap(bytes_);
  bytes_.clear();
  steps_.clear();
  records_.clear();
  step_ends_.clear();
  input_ = 0;
}

void RecordBatch::CountInput(std::uint64_t input_bytes) {
  if (input_bytes == 0) return;
  if (!records_.empty()) {
    records_.back().input += input_bytes;
    input_ += input_bytes;
    return;
  }
  counter_.CountInput(input_bytes);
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
      const std::size_t begin = written == 0 ? 0 : step_ends_[written - 1];
      const std::size_t end = step_ends_[written];
      if (end > begin) console_.Write(steps_.substr(begin, end - begin));
    }
  } catch (const IoError&) {
    failed_ = true;
    if (written > 0) Deliver(records_[written - 1].wire);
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
  // The bytes go out as one run: bytes_, a long record's pieces, or a long
  // record read again from the input a block at a time.
  std::vector<std::string_view> pieces;
  if (reread_record_) {
    counter_.BeginRun(records_);
    bool paced = false;
    auto took = [&](std::size_t taken, bool paced_so_far) { counter_.Took(taken, paced_so_far); };
    std::string block(std::min<std::uint64_t>(block_bytes_, std::max<std::uint64_t>(reread_record_->length, 1)),
                      '\0');
    for (std::uint64_t at = 0; at < reread_record_->length;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), reread_record_->length - at));
      std::size_t got = 0;
      while (got < want) {
        const std::size_t n = reread_(reread_record_->start + at + got,
                                      reinterpret_cast<unsigned char*>(&block[got]), want - got);
        if (n == 0) throw IoError(IoError::kReadError, "the input ended while a long line was sent");
        got += n;
      }
      paced = writer_.Write({std::string_view(block.data(), want)}, want, took) || paced;
      at += want;
    }
    const std::string& trailer = reread_record_->trailer;
    if (!trailer.empty()) paced = writer_.Write({std::string_view(trailer)}, trailer.size(), took) || paced;
    NotePace(paced, end);
    return;
  }
  if (long_record_.empty()) {
    pieces.emplace_back(bytes_.data(), end);
  } else {
    for (const std::string& piece : long_record_) pieces.emplace_back(piece);
  }
  counter_.BeginRun(records_);
  const bool paced = writer_.Write(pieces, end, [&](std::size_t taken, bool paced_so_far) {
    counter_.Took(taken, paced_so_far);
  });
  NotePace(paced, end);
}

void RecordBatch::NotePace(bool paced, std::size_t end) {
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
