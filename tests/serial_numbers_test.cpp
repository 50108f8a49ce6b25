// The numbers and their state file: a crash or a power cut at every step
// of every reservation never lets a number be given again; state files
// that are not the loader's, locked or full are refused; stations that
// share a range or a list never overlap; a sequence that runs out says so.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "serial_numbers.h"

namespace {

using loader::SerialError;
using loader::SerialNumbers;
using loader::SerialSource;
using loader::SerialValue;

struct Crash {};

// Files as a disk keeps them: a file's bytes are safe once synced, a name
// (a rename) once its folder is synced; a power cut takes back the rest. A
// crash ends the "process" right before the step it is set for.
class FakeFiles : public loader::StateFiles {
 public:
  class HeldLock : public Lock {
   public:
    explicit HeldLock(bool& held) : held_(held) { held_ = true; }
    ~HeldLock() override { held_ = false; }

   private:
    bool& held_;
  };

  std::optional<std::string> Read(const std::string& path) override {
    Step();
    const auto name = names_.find(path);
    if (name == names_.end()) return std::nullopt;
    return content_[name->second];
  }
  void Write(const std::string& path, const std::string& bytes) override {
    Step();
    if (full_disk) throw SerialError(loader::kExitSerialState, "cannot write " + path + ": the disk is full");
    auto name = names_.find(path);
    if (name == names_.end()) name = names_.emplace(path, next_file_++).first;
    content_[name->second] = bytes;
  }
  void Sync(const std::string& path) override {
    Step();
    const int file = names_.at(path);
    synced_content_[file] = content_[file];
  }
  void Rename(const std::string& from, const std::string& to) override {
    Step();
    names_[to] = names_.at(from);
    names_.erase(from);
  }
  void SyncFolder(const std::string&) override {
    Step();
    synced_names_ = names_;
  }
  std::unique_ptr<Lock> TryLock(const std::string&) override {
    Step();
    if (held_) return nullptr;
    return std::make_unique<HeldLock>(held_);
  }

  // The power goes: what was not synced is gone.
  void PowerCut() {
    names_ = synced_names_;
    content_.clear();
    for (const auto& [file, bytes] : synced_content_) content_[file] = bytes;
    held_ = false;
  }
  // The process died: its lock goes with it.
  void ProcessDied() { held_ = false; }
  void Put(const std::string& path, const std::string& bytes) {
    names_[path] = next_file_;
    content_[next_file_] = synced_content_[next_file_] = bytes;
    synced_names_ = names_;
    ++next_file_;
  }
  std::optional<std::string> Get(const std::string& path) const {
    const auto name = names_.find(path);
    if (name == names_.end()) return std::nullopt;
    return content_.at(name->second);
  }

  int crash_at = -1;  // the step that does not happen; -1: none
  int steps = 0;
  bool full_disk = false;
  bool held_ = false;

 private:
  void Step() {
    if (steps++ == crash_at) throw Crash();
  }
  std::map<std::string, int> names_, synced_names_;
  std::map<int, std::string> content_, synced_content_;
  int next_file_ = 1;
};

SerialSource Counter(std::uint64_t start, std::uint64_t step = 1, std::uint64_t stride = 1, std::uint64_t offset = 0) {
  SerialSource source;
  source.field.address = 0x100;
  source.field.width = 4;
  source.start = start;
  source.step = step;
  source.stride = stride;
  source.offset = offset;
  source.state_path = "/state/serials";
  return source;
}

SerialSource List(std::size_t values, std::uint64_t stride = 1, std::uint64_t offset = 0) {
  SerialSource source = Counter(0, 1, stride, offset);
  source.list = true;
  source.list_path = "macs.txt";
  for (std::size_t i = 0; i < values; ++i)
    source.values.push_back(SerialValue{{0, 0, 0, static_cast<unsigned char>(i)}, "line" + std::to_string(i + 1)});
  return source;
}

std::vector<std::string> Take(SerialNumbers& numbers, std::size_t count) {
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < count; ++i) taken.push_back(numbers.Reserve().text);
  return taken;
}

int StatusOf(const std::function<void()>& action, std::string* what = nullptr) {
  try {
    action();
  } catch (const SerialError& error) {
    if (what) *what = error.what();
    return error.status();
  }
  return 0;
}

TEST(SerialNumbers, ACrashAtAnyStepNeverGivesANumberAgain) {
  // How many steps an Open and five reservations take.
  FakeFiles count;
  {
    SerialNumbers numbers(Counter(1000), count);
    numbers.Open();
    Take(numbers, 5);
  }
  const int all_steps = count.steps;
  ASSERT_GT(all_steps, 20);
  for (const bool power_cut : {false, true})
    for (int crash_at = 0; crash_at < all_steps; ++crash_at) {
      SCOPED_TRACE(std::string(power_cut ? "power cut" : "process killed") + " before step " +
                   std::to_string(crash_at));
      FakeFiles files;
      files.crash_at = crash_at;
      std::set<std::string> given;
      try {
        SerialNumbers numbers(Counter(1000), files);
        numbers.Open();
        for (int i = 0; i < 5; ++i) given.insert(numbers.Reserve().text);
      } catch (const Crash&) {
      }
      if (power_cut)
        files.PowerCut();
      else
        files.ProcessDied();
      files.crash_at = -1;
      // The next run finds a state file it can use, and goes on past every number given.
      SerialNumbers again(Counter(1000), files);
      ASSERT_NO_THROW(again.Open());
      for (const std::string& number : Take(again, 3)) {
        EXPECT_EQ(given.count(number), 0u) << number;
        if (!given.empty()) {
          EXPECT_GT(std::stoull(number), std::stoull(*given.rbegin()));
        }
      }
    }
}

TEST(SerialNumbers, StationsThatShareARangeOrAListNeverOverlap) {
  FakeFiles files;
  SerialNumbers first(Counter(100, 10, 3, 0), files), second(Counter(100, 10, 3, 1), files);
  // Each station keeps its own state file.
  SerialSource third_source = Counter(100, 10, 3, 2);
  third_source.state_path = "/state/third";
  SerialNumbers third(third_source, files);
  SerialSource second_source = Counter(100, 10, 3, 1);
  second_source.state_path = "/state/second";
  SerialNumbers second_own(second_source, files);
  EXPECT_EQ(Take(first, 3), (std::vector<std::string>{"100", "130", "160"}));
  EXPECT_EQ(Take(second_own, 3), (std::vector<std::string>{"110", "140", "170"}));
  EXPECT_EQ(Take(third, 2), (std::vector<std::string>{"120", "150"}));
  // The second station on the first one's state file would take its numbers.
  std::string what;
  EXPECT_EQ(StatusOf([&] { second.Reserve(); }, &what), loader::kExitSerialState);
  EXPECT_NE(what.find("not one of this run's"), std::string::npos) << what;

  SerialSource even = List(5, 2, 0), odd = List(5, 2, 1);
  even.state_path = "/state/even";
  odd.state_path = "/state/odd";
  SerialNumbers even_numbers(even, files), odd_numbers(odd, files);
  EXPECT_EQ(Take(even_numbers, 3), (std::vector<std::string>{"line1", "line3", "line5"}));
  EXPECT_EQ(Take(odd_numbers, 2), (std::vector<std::string>{"line2", "line4"}));
  EXPECT_EQ(StatusOf([&] { even_numbers.Reserve(); }), loader::kExitSerialsRanOut);
  EXPECT_EQ(StatusOf([&] { odd_numbers.Reserve(); }), loader::kExitSerialsRanOut);
  EXPECT_TRUE(odd_numbers.ran_out());
  EXPECT_EQ(*files.Get("/state/odd"), "hexpour serial state 1\nkind list\nnext 6\n");
}

TEST(SerialNumbers, ARunOutSequenceRefusesBeforeAnyBoardAndIsNotMoved) {
  FakeFiles files;
  {
    SerialNumbers numbers(List(2), files);
    numbers.Open();
    EXPECT_EQ(Take(numbers, 2), (std::vector<std::string>{"line1", "line2"}));
    EXPECT_FALSE(numbers.ran_out());
    std::string what;
    EXPECT_EQ(StatusOf([&] { numbers.Reserve(); }, &what), loader::kExitSerialsRanOut);
    EXPECT_NE(what.find("has run out"), std::string::npos) << what;
  }
  const std::optional<std::string> state = files.Get("/state/serials");
  SerialNumbers next_run(List(2), files);
  EXPECT_EQ(StatusOf([&] { next_run.Open(); }), loader::kExitSerialsRanOut);
  EXPECT_EQ(files.Get("/state/serials"), state);
  // A counter whose next number is wider than its field has run out too.
  SerialSource narrow = Counter(0xFFFE);
  narrow.field.width = 2;
  narrow.state_path = "/state/narrow";
  SerialNumbers counter(narrow, files);
  EXPECT_EQ(Take(counter, 2), (std::vector<std::string>{"65534", "65535"}));
  EXPECT_EQ(StatusOf([&] { counter.Reserve(); }), loader::kExitSerialsRanOut);
}

TEST(SerialNumbers, StateFilesThatCannotBeUsedAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool locked, full;
    const char* says;
  };
  const Case cases[] = {
      {"someone else's file", std::string("#!/bin/sh\necho hello\n"), false, false, "not one of the loader's"},
      {"an empty file", std::string(""), false, false, "not one of the loader's"},
      {"damaged", std::string("hexpour serial state 1\nkind counter\nnext x\n"), false, false, "damaged"},
      {"a list's", std::string("hexpour serial state 1\nkind list\nnext 3\n"), false, false, "counts a list"},
      {"below the start", std::string("hexpour serial state 1\nkind counter\nnext 999\n"), false, false,
       "not one of this run's"},
      {"locked by another loader", std::nullopt, true, false, "locked by another loader"},
      {"on a full disk", std::nullopt, false, true, "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    if (c.content) files.Put("/state/serials", *c.content);
    files.held_ = c.locked;
    files.full_disk = c.full;
    SerialNumbers numbers(Counter(1000), files, 50);
    std::string what;
    EXPECT_EQ(StatusOf([&] { numbers.Open(); }, &what), loader::kExitSerialState);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
    EXPECT_EQ(files.Get("/state/serials"), c.content);
  }
}

TEST(SerialNumbers, APreviewSpendsNothing) {
  FakeFiles files;
  SerialNumbers numbers(Counter(7, 2), files);
  numbers.Open();
  Take(numbers, 1);
  const auto state = files.Get("/state/serials");
  std::vector<std::string> shown;
  for (const SerialValue& value : numbers.Peek(3)) shown.push_back(value.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"9", "11", "13"}));
  EXPECT_EQ(files.Get("/state/serials"), state);
  EXPECT_EQ(numbers.Reserve().text, "9");
  EXPECT_EQ(numbers.Peek(5).size(), 5u);
  // A list's preview on a counter's state file is refused as its load would be.
  SerialNumbers list(List(3), files);
  EXPECT_EQ(StatusOf([&] { list.Peek(5); }), loader::kExitSerialState);
}

}  // namespace
