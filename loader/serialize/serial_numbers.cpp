#include "serial_numbers.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace loader {

namespace {

const char kStateHeader[] = "hexpour serial state 1";

const char* KindOf(const SerialSource& source) {
  return source.list ? "list" : "counter";
}

bool MultiplyAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& out) {
  // a + b * c, false when it overflows.
  if (c != 0 && b > (~std::uint64_t{0} - a) / c) return false;
  out = a + b * c;
  return true;
}

// The state file's text for `next`; "counter" or "list".
std::string StateText(const char* kind, std::uint64_t next) {
  return std::string(kStateHeader) + "\nkind " + kind + "\nnext " + std::to_string(next) + "\n";
}

}  // namespace

std::vector<SerialValue> ReadSerialList(const std::string& path, const SerialField& field) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SerialError(kExitSerialRefused, "cannot read the serial list " + path);
  std::vector<SerialValue> values;
  // The field's bytes of each line, by the line that gave them first: two
  // spellings of one value ("00:11", "0011"; "12", "0012") would give two
  // boards the same number.
  std::map<std::vector<unsigned char>, std::uint64_t> seen;
  std::string line;
  std::uint64_t number = 0;
  std::string why;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::optional<SerialValue> value = ParseListLine(field, line, why);
    if (!value)
      throw SerialError(kExitSerialRefused, path + " line " + std::to_string(number) + ": " + why);
    const auto [first, fresh] = seen.emplace(value->bytes, number);
    if (!fresh)
      throw SerialError(kExitSerialRefused, path + " line " + std::to_string(number) + " gives the field the same bytes as line " +
                                                std::to_string(first->second) + ": no value may go to two boards");
    values.push_back(std::move(*value));
  }
  if (in.bad()) throw SerialError(kExitSerialRefused, "cannot read the serial list " + path);
  if (values.empty()) throw SerialError(kExitSerialRefused, "the serial list " + path + " holds no values");
  return values;
}

SerialNumbers::SerialNumbers(SerialSource source, StateFiles& files, int lock_wait_ms)
    : source_(std::move(source)), files_(files), lock_wait_ms_(lock_wait_ms) {}

std::uint64_t SerialNumbers::First() const {
  std::uint64_t first = 0;
  if (source_.list) return 1 + source_.offset;
  if (!MultiplyAdd(source_.start, source_.step, source_.offset, first))
    throw SerialError(kExitSerialRefused, "--serial-offset= puts this station's first number past 64 bits");
  return first;
}

std::optional<std::uint64_t> SerialNumbers::After(std::uint64_t position) const {
  std::uint64_t next = 0;
  const std::uint64_t step = source_.list ? 1 : source_.step;
  std::uint64_t distance = 0;
  if (!MultiplyAdd(0, step, source_.stride, distance) || !MultiplyAdd(position, distance, 1, next)) return std::nullopt;
  return next;
}

std::optional<SerialValue> SerialNumbers::ValueAt(std::uint64_t position) const {
  if (source_.list) {
    if (position == 0 || position > source_.values.size()) return std::nullopt;
    return source_.values[position - 1];
  }
  return EncodeNumber(source_.field, position);
}

void SerialNumbers::RanOut(std::uint64_t position) {
  ran_out_ = true;
  if (source_.list)
    throw SerialError(kExitSerialsRanOut, "the serial list " + source_.list_path + " has run out: its " +
                                              std::to_string(source_.values.size()) + " values are spent (" +
                                              source_.state_path + " holds the next line, " +
                                              std::to_string(position) + ")");
  throw SerialError(kExitSerialsRanOut, "the serial numbers have run out: " + std::to_string(position) +
                                            " does not fit the field of " + std::to_string(source_.field.width) +
                                            " bytes as " + SerialFormName(source_.field.form));
}

std::unique_ptr<StateFiles::Lock> SerialNumbers::TakeLock() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  while (true) {
    if (std::unique_ptr<StateFiles::Lock> lock = files_.TryLock(source_.state_path + ".lock")) return lock;
    if (std::chrono::steady_clock::now() >= until)
      throw SerialError(kExitSerialState, "the serial state file " + source_.state_path +
                                              " is locked by another loader (its lock " + source_.state_path +
                                              ".lock was not let go for " + std::to_string(lock_wait_ms_) +
                                              " ms)");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::uint64_t SerialNumbers::ReadNext() {
  const std::string& path = source_.state_path;
  // No state file (a preview): the sequence from its start.
  if (path.empty()) return First();
  const std::optional<std::string> text = files_.Read(path);
  if (!text) return First();
  const std::string not_ours = "the serial state file " + path + " is not one of the loader's";
  std::istringstream in(*text);
  std::string header, kind_word, kind, next_word, next_text, rest;
  std::getline(in, header);
  if (header != kStateHeader)
    throw SerialError(kExitSerialState, not_ours + " (it does not start with \"" + kStateHeader +
                                            "\"): name another file with --serial-file=, or one it made");
  in >> kind_word >> kind >> next_word >> next_text;
  const std::optional<std::uint64_t> next = ParseSerialNumber(next_text);
  if (kind_word != "kind" || next_word != "next" || !next || (in >> rest))
    throw SerialError(kExitSerialState, not_ours + ": it is damaged (it holds no next number)");
  if (kind != KindOf(source_))
    throw SerialError(kExitSerialState, "the serial state file " + path + " counts a " + kind + ", this run a " +
                                            KindOf(source_) + ": name another file with --serial-file=");
  // A next number that is not this station's would overlap another's.
  const std::uint64_t first = First();
  const std::uint64_t distance = (source_.list ? 1 : source_.step) * source_.stride;
  if (*next < first || (distance != 0 && (*next - first) % distance != 0))
    throw SerialError(kExitSerialState,
                      "the serial state file " + path + " holds next " + std::to_string(*next) +
                          ", which is not one of this run's (" +
                          (source_.list ? std::string("list lines from ") : "numbers from ") + std::to_string(first) +
                          " in steps of " + std::to_string(distance) +
                          "): give the options it was made with, or name another file with --serial-file=");
  return *next;
}

void SerialNumbers::WriteNext(std::uint64_t next) {
  // The new state goes to a file of its own, on the disk before it takes
  // the old one's name: the state file is always one state or the other.
  const std::string& path = source_.state_path;
  const std::string temporary = path + ".new";
  files_.Write(temporary, StateText(KindOf(source_), next));
  files_.Sync(temporary);
  files_.Rename(temporary, path);
  files_.SyncFolder(path);
}

void SerialNumbers::Open() {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::unique_ptr<StateFiles::Lock> lock = TakeLock();
  const std::uint64_t next = ReadNext();
  if (!ValueAt(next)) RanOut(next);
  WriteNext(next);
}

SerialValue SerialNumbers::Reserve() {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::unique_ptr<StateFiles::Lock> lock = TakeLock();
  const std::uint64_t next = ReadNext();
  std::optional<SerialValue> value = ValueAt(next);
  const std::optional<std::uint64_t> after = After(next);
  // A number whose follower cannot be written down is not given: the one
  // after it could not be told from it.
  if (!value || !after) RanOut(next);
  WriteNext(*after);
  return std::move(*value);
}

std::vector<SerialValue> SerialNumbers::Peek(std::size_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<SerialValue> values;
  std::optional<std::uint64_t> next = ReadNext();
  for (; next && values.size() < count; next = After(*next)) {
    std::optional<SerialValue> value = ValueAt(*next);
    if (!value) break;
    values.push_back(std::move(*value));
  }
  return values;
}

bool SerialNumbers::ran_out() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return ran_out_;
}

}  // namespace loader
