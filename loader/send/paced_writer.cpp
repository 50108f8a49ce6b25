#include "paced_writer.h"

namespace loader {

bool PacedWriter::Write(const std::vector<std::string_view>& pieces, std::size_t count,
                        const std::function<void(std::size_t taken, bool paced)>& on_taken) {
  std::size_t at = 0;
  std::size_t piece = 0;
  std::size_t in_piece = 0;  // taken of pieces[piece]
  bool paced = false;
  for (bool full = false; at < count;) {
    if (in_piece == pieces[piece].size()) {
      ++piece;
      in_piece = 0;
      continue;
    }
    // The first offer takes what the port has room for now; only when that
    // is not all does the writer wait, a little at a time, for the rest.
    const std::string_view rest = pieces[piece].substr(in_piece, count - at);
    const auto start = port_.Now();
    const std::size_t taken = port_.Offer(rest, full ? kWaitMs : 0);
    const double took = std::chrono::duration<double>(port_.Now() - start).count();
    const double waited_enough = std::chrono::duration<double>(kPacedWait).count();
    full = taken < rest.size();
    if (took >= waited_enough && (full || took >= 0.5 * static_cast<double>(taken) / kLineBytesPerSecond))
      paced = true;
    at += taken;
    in_piece += taken;
    on_taken(taken, paced);
  }
  return paced;
}

}  // namespace loader
