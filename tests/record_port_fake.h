// Ports for the record stream's rules, on a clock of their own: one that
// keeps up, one that takes a few bytes at a time, one that sends at a line's
// pace from a small buffer, and one that blocks each write for its wire time.
// Each remembers what the console showed at every offer.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "expected_wire.h"
#include "record_batch.h"
#include "byte_streams.h"

namespace testing_support {

// The record rules read plainly: each line followed by the pad run and CR
// LF, then the run command when asked; the spinner turns once per line.
struct ExpectedStream {
  std::string wire;
  std::string steps;
  std::vector<std::size_t> record_starts;  // where each line begins on the wire
};

inline ExpectedStream ExpectStream(const std::string& input, int pad_repeat, bool run) {
  ExpectedStream e;
  for (const std::string& line : LinesOf(input)) {
    e.record_starts.push_back(e.wire.size());
    e.wire += line + LineTrailer(pad_repeat);
    e.steps += std::string{'\r', "<^>v"[(e.record_starts.size() - 1) % 4]};
  }
  if (run) e.wire += '*';
  return e;
}

// Each line's step was on the console before the offer that took the line's
// first byte. Returns what was wrong, or "".
template <class Port>
std::string CheckStepsLeadTheirLines(const Port& port, const ExpectedStream& e) {
  std::size_t offer = 0;
  for (std::size_t r = 0; r < e.record_starts.size() && e.record_starts[r] < port.wire.size(); ++r) {
    while (offer + 1 < port.offers.size() && port.offers[offer + 1].wire_before <= e.record_starts[r]) ++offer;
    if (port.offers[offer].console_before < 2 * (r + 1))
      return "line " + std::to_string(r + 1) + " went out before its step";
  }
  return "";
}

enum class PortKind { kKeepsUp, kTrickles, kLinePaced, kBlocks };

inline const char* PortKindName(PortKind kind) {
  switch (kind) {
    case PortKind::kKeepsUp: return "KeepsUp";
    case PortKind::kTrickles: return "Trickles";
    case PortKind::kLinePaced: return "LinePaced";
    case PortKind::kBlocks: return "Blocks";
  }
  return "?";
}

// Everything the console was given, write by write.
class ConsoleRecord : public loader::ByteSink {
 public:
  void Write(const char* bytes, std::size_t count) override { text.append(bytes, count); }
  std::string text;
};

class FakeRecordPort : public loader::RecordPort {
 public:
  static constexpr double kBytesPerSecond = 1920;
  static constexpr std::size_t kBuffer = 100;  // what the line-paced port holds

  FakeRecordPort(PortKind kind, const std::string& console) : kind_(kind), console_(console) {}

  std::size_t Offer(std::string_view bytes, int wait_ms) override {
    offers.push_back({wire.size(), console_.size(), now_});
    std::size_t taken = 0;
    switch (kind_) {
      case PortKind::kKeepsUp: taken = bytes.size(); break;
      case PortKind::kTrickles: taken = std::min<std::size_t>(3, bytes.size()); break;
      case PortKind::kBlocks:
        taken = bytes.size();
        Advance(static_cast<double>(taken) / kBytesPerSecond);
        break;
      case PortKind::kLinePaced:
        taken = Room(bytes.size());
        if (taken < bytes.size() && wait_ms > 0) {
          Advance(wait_ms / 1000.0);
          taken += Room(bytes.size() - taken);
        }
        break;
    }
    wire.append(bytes.substr(0, taken));
    return taken;
  }

  Clock::time_point Now() const override {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(now_)));
  }

  struct OfferSeen {
    std::size_t wire_before;     // bytes taken before this offer
    std::size_t console_before;  // console bytes shown before it
    double seconds;
  };
  std::string wire;
  std::vector<OfferSeen> offers;

 private:
  void Advance(double seconds) { now_ += seconds; }
  // Bytes the line-paced port takes now. Its buffer drains at the line's
  // pace; time in which it was empty is lost, as on a real line.
  std::size_t Room(std::size_t wanted) {
    queued_ = std::max(0.0, queued_ - (now_ - drained_at_) * kBytesPerSecond);
    drained_at_ = now_;
    const double room = static_cast<double>(kBuffer) - queued_;
    const std::size_t taken = std::min(wanted, room > 0 ? static_cast<std::size_t>(room) : 0);
    queued_ += static_cast<double>(taken);
    return taken;
  }

  PortKind kind_;
  const std::string& console_;
  double now_ = 0;
  double queued_ = 0;
  double drained_at_ = 0;
};

}  // namespace testing_support
