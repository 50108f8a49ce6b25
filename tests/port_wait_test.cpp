// --wait's rule on simulated time: how long it looks, what it says, and the
// settling once the port came.
#include <gtest/gtest.h>

#include "port_wait.h"

namespace {

using std::chrono::milliseconds;

struct WaitCase {
  const char* name;
  int wait_ms;
  int settle_ms;
  int appears_ms;  // when the port is there; -1: never
  int goes_ms;     // when it is gone again; -1: never
  bool found;
  int returns_ms;  // when the wait is over
  const char* said;
};

const WaitCase kWaitCases[] = {
    {"ThereAtOnce", 5000, 1000, 0, -1, true, 0, ""},
    {"AppearsLateThenSettles", 5000, 300, 1100, -1, true, 1500, "waiting up to 5 s for P to appear"},
    {"NeverAppears", 1500, 300, -1, -1, false, 1500, "waiting up to 1.5 s for P to appear"},
    {"AppearsAfterTheTimeIsUp", 1000, 0, 1300, -1, false, 1000, "waiting up to 1 s for P to appear"},
    {"NoSettling", 5000, 0, 450, -1, true, 600, "waiting up to 5 s for P to appear"},
    {"GoneWhileItSettles", 5000, 1000, 200, 700, false, 1200, "waiting up to 5 s for P to appear"},
    {"NoTimeGiven", 0, 1000, 100, -1, false, 0, ""},
    {"FractionOfASecond", 250, 0, -1, -1, false, 250, "waiting up to 0.25 s for P to appear"},
};

class PortWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(PortWaitTest, LooksUntilThePortComesOrTheTimeIsUp) {
  const WaitCase& c = GetParam();
  const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
  milliseconds elapsed{0};
  std::string said;
  int longest_sleep = 0;
  loader::PortWaitHooks hooks;
  hooks.present = [&](const std::string& name) {
    EXPECT_EQ(name, "P");
    return c.appears_ms >= 0 && elapsed.count() >= c.appears_ms && (c.goes_ms < 0 || elapsed.count() < c.goes_ms);
  };
  hooks.now = [&] { return start + elapsed; };
  hooks.sleep = [&](milliseconds ms) {
    elapsed += ms;
    if (ms.count() != c.settle_ms) longest_sleep = std::max(longest_sleep, static_cast<int>(ms.count()));
  };
  hooks.say = [&](const std::string& text) { said += text; };
  EXPECT_EQ(loader::WaitForPort("P", c.wait_ms, c.settle_ms, hooks), c.found);
  EXPECT_EQ(said, c.said);
  // The looks come every 200 ms: within a look's time of when it came.
  EXPECT_GE(elapsed.count(), c.returns_ms);
  EXPECT_LE(elapsed.count(), c.returns_ms + 201);
  EXPECT_LE(longest_sleep, 201);
}

INSTANTIATE_TEST_SUITE_P(Waits, PortWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

}  // namespace
