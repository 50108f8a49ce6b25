// The station's rules on simulated time: each row is a run of looks, each
// look with the ports present, the loads that ended just before it and the
// ports it must start.
#include <gtest/gtest.h>

#include "station_state.h"

namespace {

using loader::StationState;
using Ports = std::vector<std::string>;

struct Look {
  int at_ms;
  Ports present;
  Ports started;  // what the look must start
  Ports ended = {};  // LoadEnded before the look
  bool stop = false;  // Stop() before the look
  Ports failed = {};  // LoadFailed before the look
};

// One station's life: a single StationState goes through all the looks in turn, so what a look
// must start depends on the looks before it.
struct StationCase {
  const char* name;
  int settle_ms;
  std::vector<Look> looks;
};

const StationCase kCases[] = {
    {"AppearingPortSettlesThenStarts", 1000, {{0, {"A"}, {}}, {999, {"A"}, {}}, {1000, {"A"}, {"A"}}}},
    {"PortsStartEachAtTheEndOfItsOwnSettling",
     1000,
     {{0, {"A"}, {}}, {400, {"A", "B"}, {}}, {1000, {"B", "A"}, {"A"}}, {1399, {"A", "B"}, {}},
      {1400, {"A", "B"}, {"B"}}}},
    {"PortsDueTogetherStartSortedAndRepeatsCountOnce",
     500,
     {{0, {"B", "A", "B"}, {}}, {600, {"B", "A", "A"}, {"A", "B"}}}},
    {"NoSettlingStartsAtTheFirstLook", 0, {{0, {"A"}, {"A"}}, {200, {"A"}, {}}}},
    {"PortGoneWhileSettlingIsNotStartedAndSettlesAnewWhenBack",
     1000,
     {{0, {"A"}, {}}, {500, {}, {}}, {1000, {"A"}, {}}, {1999, {"A"}, {}}, {2000, {"A"}, {"A"}}}},
    {"PortThatStaysAfterItsLoadIsNotLoadedAgain",
     1000,
     {{0, {"A"}, {}}, {1000, {"A"}, {"A"}}, {1500, {"A"}, {}, {"A"}}, {5000, {"A"}, {}}, {9000, {"A"}, {}}}},
    {"PortThatGoesAfterItsLoadAndComesBackIsLoadedAgain",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1500, {"A"}, {}, {"A"}},
      {2000, {}, {}},
      {2200, {"A"}, {}},
      {3199, {"A"}, {}},
      {3200, {"A"}, {"A"}}}},
    {"PortGoneMidLoadAndBackIsLoadedAgainOnceItsLoadEnded",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1200, {}, {}},
      {1400, {"A"}, {}},
      {2400, {"A"}, {}},  // settled, but its first load still runs
      {3000, {"A"}, {"A"}, {"A"}}}},
    {"PortBackMidLoadSettlesFromTheLookThatSawItBack",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1200, {}, {}},
      {1400, {"A"}, {}},
      {1600, {"A"}, {}, {"A"}},
      {2399, {"A"}, {}},
      {2400, {"A"}, {"A"}}}},
    {"PortGoneMidLoadThatStaysGoneIsForgotten",
     1000,
     {{0, {"A"}, {}}, {1000, {"A"}, {"A"}}, {1200, {}, {}}, {3000, {}, {}, {"A"}}, {3200, {"A"}, {}},
      {4200, {"A"}, {"A"}}}},
    {"PortBackMidLoadThatGoesAgainIsForgottenWhenItsLoadEnds",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1200, {}, {}},
      {1400, {"A"}, {}},
      {1600, {}, {}},
      {5000, {}, {}, {"A"}},
      {5200, {"A"}, {}},
      {6200, {"A"}, {"A"}}}},
    {"AfterStopNoPortStartsNeitherSettlingNorNew",
     1000,
     {{0, {"A"}, {}}, {500, {"A"}, {}, {}, true}, {1000, {"A"}, {}}, {1200, {"A", "B"}, {}}, {9000, {"A", "B"}, {}}}},
    {"StopLetsRunningLoadsEnd",
     1000,
     {{0, {"A", "B"}, {}}, {1000, {"A", "B"}, {"A", "B"}}, {1200, {"A", "B"}, {}, {}, true},
      {1400, {}, {}, {"A"}}, {1600, {"A"}, {}, {"B"}}, {9000, {"A", "B"}, {}}}},
    // Unplugged and plugged in again between two looks: the failed load is
    // the only sign, and the board is loaded once it has settled.
    {"PortWhoseLoadFailedIsLoadedAgainOnceSettled",
     1000,
     {{0, {"A"}, {}}, {1000, {"A"}, {"A"}}, {1100, {"A"}, {}, {}, false, {"A"}}, {2099, {"A"}, {}},
      {2100, {"A"}, {"A"}}}},
    // A port that fails while it stays is tried again after 1, 2, 4 ... s.
    {"PortThatKeepsFailingIsTriedAgainLessOften",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1000, {"A"}, {}, {}, false, {"A"}},
      {2000, {"A"}, {"A"}},
      {2000, {"A"}, {}, {}, false, {"A"}},
      {3999, {"A"}, {}},
      {4000, {"A"}, {"A"}},
      {4000, {"A"}, {}, {}, false, {"A"}},
      {7999, {"A"}, {}},
      {8000, {"A"}, {"A"}}}},
    // With no settling time, a port that failed still waits a second.
    {"PortThatFailsWithNoSettlingWaitsASecondAtLeast",
     0,
     {{0, {"A"}, {"A"}}, {200, {"A"}, {}, {}, false, {"A"}}, {1199, {"A"}, {}}, {1200, {"A"}, {"A"}}}},
    // A look that misses it ends the count: plugged again, it settles as new.
    {"FailuresCountOnlyWhileThePortStays",
     1000,
     {{0, {"A"}, {}},
      {1000, {"A"}, {"A"}},
      {1000, {"A"}, {}, {}, false, {"A"}},
      {2000, {"A"}, {"A"}},
      {2100, {}, {}, {}, false, {"A"}},
      {2200, {"A"}, {}},
      {3200, {"A"}, {"A"}}}},
    // Flapping: whatever the looks saw, the port left plugged is loaded.
    {"PortLeftPluggedAfterFlappingIsLoaded",
     200,
     {{0, {"A"}, {}},
      {200, {"A"}, {"A"}},
      {400, {}, {}},
      {600, {"A"}, {}, {}, false, {"A"}},
      {800, {"A"}, {"A"}},
      {900, {"A"}, {}, {}, false, {"A"}},
      {1000, {}, {}},
      {1200, {"A"}, {}},
      {1400, {"A"}, {"A"}},
      {1600, {"A"}, {}, {"A"}},
      {9000, {"A"}, {}}}},
    {"EndOfALoadNeverStartedChangesNothing",
     1000,
     {{0, {"A"}, {}}, {500, {"A"}, {}, {"A", "Z"}}, {1000, {"A"}, {"A"}}}},
};

class StationStateTest : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationStateTest, StartsWhatTheRulesSay) {
  const StationCase& c = GetParam();
  StationState station{std::chrono::milliseconds(c.settle_ms)};
  const StationState::TimePoint start{std::chrono::hours(1)};
  for (const Look& look : c.looks) {
    for (const std::string& port : look.ended) station.LoadEnded(port);
    for (const std::string& port : look.failed) station.LoadFailed(port);
    if (look.stop) station.Stop();
    EXPECT_EQ(station.Look(look.present, start + std::chrono::milliseconds(look.at_ms)), look.started)
        << "at " << look.at_ms << " ms";
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Looks, StationStateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StationCase>& info) { return info.param.name; });

// What a station sleeps by and counts: the next settling end, the loads running.
TEST(StationStateCountTest, NextStartAndLoadingFollowThePorts) {
  StationState station{std::chrono::milliseconds(1000)};
  const StationState::TimePoint t0{std::chrono::hours(1)};
  using std::chrono::milliseconds;
  // No port has been seen, so there is no time to wake for.
  EXPECT_FALSE(station.NextStart());
  station.Look({"A"}, t0);
  station.Look({"A", "B"}, t0 + milliseconds(300));
  // A is due at 0 + 1000 and B at 300 + 1000; the earlier one is given.
  EXPECT_EQ(station.NextStart(), t0 + milliseconds(1000));
  EXPECT_EQ(station.Loading(), 0u);
  station.Look({"A", "B"}, t0 + milliseconds(1000));
  // A's start removes it from the settling ports, which leaves B at 1300.
  EXPECT_EQ(station.NextStart(), t0 + milliseconds(1300));
  EXPECT_EQ(station.Loading(), 1u);
  station.Look({"A", "B"}, t0 + milliseconds(1300));
  EXPECT_FALSE(station.NextStart());
  EXPECT_EQ(station.Loading(), 2u);
  station.Look({"B"}, t0 + milliseconds(1500));  // A gone mid-load: its load still runs
  EXPECT_EQ(station.Loading(), 2u);
  station.LoadEnded("A");
  station.LoadEnded("B");
  EXPECT_EQ(station.Loading(), 0u);
  // B stayed after its load and is not due again, so the next start is C's alone: 1600 + 1000.
  station.Look({"B", "C"}, t0 + milliseconds(1600));
  EXPECT_EQ(station.NextStart(), t0 + milliseconds(2600));
  station.Stop();
  EXPECT_TRUE(station.Stopped());
  // C was still settling; Stop() takes away its start as well.
  EXPECT_FALSE(station.NextStart());
}

}  // namespace
