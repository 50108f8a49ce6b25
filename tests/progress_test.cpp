#include <gtest/gtest.h>

#include <cstdlib>

#include "progress.h"

namespace {

using loader::FormatBytes;
using loader::FormatDuration;
using loader::ProgressDisplay;
using loader::SentSoFar;

struct TextCase {
  const char* name;
  std::string text;
  std::string expected;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, Reads) {
  EXPECT_EQ(GetParam().text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressTextTest,
                         ::testing::Values(TextCase{"Bytes", FormatBytes(812), "812 B"},
                                           TextCase{"JustUnderAKilobyte", FormatBytes(1023), "1023 B"},
                                           TextCase{"Kilobytes", FormatBytes(20582), "20.1 KB"},
                                           TextCase{"Megabytes", FormatBytes(3565158), "3.40 MB"},
                                           TextCase{"Seconds", FormatDuration(7.4), "0:07"},
                                           TextCase{"Minutes", FormatDuration(754), "12:34"},
                                           TextCase{"Hours", FormatDuration(3723), "1:02:03"},
                                           TextCase{"NeverNegative", FormatDuration(-3), "0:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

SentSoFar Sent(std::uint64_t input, std::uint64_t wire, bool paced = false) {
  SentSoFar s;
  s.input_bytes = input;
  s.wire_bytes = wire;
  s.line_paced = paced;
  return s;
}

// A load of `size` input bytes going out at the line's 1920 wire bytes a
// second (input is 45/55 of the wire), sampled every `step` seconds.
std::vector<std::string> LineSpeedLoad(ProgressDisplay& display, std::uint64_t size, double step) {
  std::vector<std::string> texts;
  const double seconds = static_cast<double>(size) * 55 / 45 / 1920;
  for (double t = 0; t < seconds; t += step) {
    const auto wire = static_cast<std::uint64_t>(t * 1920);
    std::string text = display.Update(Sent(wire * 45 / 55, wire, t > 0), t);
    if (!text.empty()) texts.push_back(text);
  }
  const auto wire = static_cast<std::uint64_t>(seconds * 1920);
  texts.push_back(display.Finish(Sent(size, wire, true), seconds));
  return texts;
}

TEST(ProgressDisplayTest, AConsoleIsRedrawnInPlaceAFewTimesASecond) {
  ProgressDisplay display(20000, true, "\r\n");
  const std::vector<std::string> texts = LineSpeedLoad(display, 20000, 0.01);
  const double seconds = 20000.0 * 55 / 45 / 1920;
  EXPECT_LE(texts.size(), static_cast<std::size_t>(seconds * ProgressDisplay::kRedrawsPerSecond) + 2);
  EXPECT_GE(texts.size(), static_cast<std::size_t>(seconds * ProgressDisplay::kRedrawsPerSecond) - 1);
  for (const std::string& text : texts) EXPECT_EQ(text[0], '\r') << text;
  EXPECT_EQ(texts.back().substr(texts.back().size() - 2), "\r\n");
  EXPECT_NE(texts.back().find("100%  19.5 KB of 19.5 KB"), std::string::npos) << texts.back();
  // Halfway: the line's own rate and the time the rest needs.
  const std::string& half = texts[texts.size() / 2];
  EXPECT_NE(half.find("1.9 KB/s"), std::string::npos) << half;
  EXPECT_NE(half.find(" left"), std::string::npos) << half;
}

TEST(ProgressDisplayTest, WhatFilledThePortsBuffersIsNotCountedInTheRate) {
  ProgressDisplay display(100000, true, "\r\n");
  // 14 KB taken at once, the port found full, 4 KB more into a buffer
  // behind the first a moment later, then the line's pace.
  display.Update(Sent(11000, 14000), 0.01);
  display.Update(Sent(11000, 14000, true), 0.03);
  display.Update(Sent(14500, 18000, true), 0.04);
  std::string text;
  for (double t = 0.5; t < 4; t += 0.25) {
    const double wire = 18000 + (t - 0.04) * 1920;
    text = display.Update(Sent(static_cast<std::uint64_t>(wire * 45 / 55), static_cast<std::uint64_t>(wire), true), t);
  }
  EXPECT_NE(text.find("1.9 KB/s"), std::string::npos) << text;
}

TEST(ProgressDisplayTest, EachRedrawCoversTheLineBefore) {
  ProgressDisplay display(3000000, true, "\r\n");
  // A fast start, then the line's pace: the time left comes and goes.
  std::vector<std::string> texts;
  texts.push_back(display.Update(Sent(0, 0), 0));
  texts.push_back(display.Update(Sent(2000000, 2400000), 1));
  for (double t = 2; t < 4; t += 0.5) texts.push_back(display.Update(Sent(2000000 + t * 1000, 2400000 + t * 1200, true), t));
  texts.push_back(display.Finish(Sent(3000000, 3600000, true), 5));
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    std::string shown = texts[i].substr(1);
    if (i + 1 == texts.size()) shown.resize(shown.size() - 2);
    // What was visible: the last text drawn, without its covering blanks.
    std::string before;
    for (std::size_t j = i; j-- > 0 && before.empty();) before = texts[j];
    before.erase(before.find_last_not_of(' ') + 1);
    EXPECT_GE(shown.size(), before.size() - 1) << "\"" << before << "\" then \"" << texts[i] << "\"";
  }
}

// A line as wide as the console wraps at every redraw, leaving a new row.
TEST(ProgressDisplayTest, ARedrawStaysWithinTheConsolesWidth) {
  ProgressDisplay display(3000000, true, "\r\n", 30);
  std::vector<std::string> texts = LineSpeedLoad(display, 3000, 0.3);
  ASSERT_GE(texts.size(), 2u);
  for (const std::string& text : texts) {
    const std::string drawn = text.substr(0, text.find_first_of("\n", 1));
    EXPECT_LE(drawn.size(), 1u + 29 + 2) << text;  // CR, the line, CR LF at the end
    EXPECT_LE(drawn.substr(1, drawn.find_last_not_of("\r\n ") ).size(), 29u) << text;
  }
  // Without a width the whole line is drawn.
  ProgressDisplay wide(3000000, true, "\r\n");
  EXPECT_GT(wide.Finish(Sent(3000000, 3600000, true), 5).size(), 32u);
}

// The size is taken when the load starts; a file that grew meanwhile ends
// with what was read of it.
TEST(ProgressDisplayTest, AGrowingFileEndsWithWhatWasRead) {
  ProgressDisplay display(150000, false, "\n");
  const std::string last = display.Finish(Sent(256000, 312000, true), 130);
  EXPECT_EQ(last.rfind("100%  250.0 KB of 250.0 KB", 0), 0u) << last;
}

TEST(ProgressDisplayTest, ALogGetsAPlainLineAtEachTenth) {
  ProgressDisplay display(20000, false, "\n");
  const std::vector<std::string> texts = LineSpeedLoad(display, 20000, 0.01);
  ASSERT_EQ(texts.size(), 10u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::atoi(texts[i].c_str()), static_cast<int>(10 * (i + 1))) << texts[i];
    EXPECT_EQ(texts[i].find('\r'), std::string::npos);
    EXPECT_EQ(texts[i].back(), '\n');
  }
}

TEST(ProgressDisplayTest, UnknownSizeShowsBytesAndRateOnly) {
  ProgressDisplay display(std::nullopt, true, "\r\n");
  std::string text;
  for (double t = 0; t < 3; t += 0.3) text += display.Update(Sent(t * 1000, t * 1200), t);
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  EXPECT_EQ(text.find("left"), std::string::npos) << text;
  EXPECT_NE(text.find("KB/s"), std::string::npos) << text;
}

TEST(ProgressDisplayTest, UnknownSizeInALogGetsALineNowAndThen) {
  ProgressDisplay display(std::nullopt, false, "\n");
  int lines = 0;
  for (double t = 0; t < 35; t += 0.5) lines += !display.Update(Sent(t * 1000, t * 1200), t).empty();
  EXPECT_EQ(lines, 3);
}

TEST(ProgressDisplayTest, EmptyInputIsWhollySentAtOnce) {
  ProgressDisplay display(0, false, "\n");
  EXPECT_EQ(display.Update(Sent(0, 0), 0), "");
  EXPECT_EQ(display.Finish(Sent(0, 0), 0).substr(0, 4), "100%");
}

}  // namespace
