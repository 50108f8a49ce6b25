/*
 * Turns a board's load result into one line of JSON and appends it to a log file. EntryEndingNow
 * starts an entry, the caller fills in the rest, and BoardLogLine renders it, passing its text
 * through JsonString, which relies on Utf8Length to keep the output valid UTF-8. BoardLog owns the
 * open handle from construction to destruction and leaves the actual file work to
 * board_log_detail.
 */
#include "board_log.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace loader {

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when none does.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  std::uint32_t lowest;
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) {
    length = 2;
    lowest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    lowest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed; this test also keeps the loop
  // below within bounds.
  if (at + length > text.size()) return 0;
  // The mask keeps the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. E2 82
  // AC gives 0x2, then 0x82, then 0x20AC.
  std::uint32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = code << 6 | (next & 0x3f);
  }
  // Overlong forms, surrogates and what lies beyond Unicode are no text.
  if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

std::string Number(double value) {
  char text[32];
  // JSON has no NaN or infinity, so either is written as 0.000.
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
  return text;
}

// A USB fact: a string, or null where the system gave none.
std::string Fact(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) {
      json += "\\ufffd";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      // Multi-byte sequences are copied whole here; the escaped cases above are all ASCII, where
      // length is 1.
      json.append(text, at, length);
    }
    at += length;
  }
  return json + "\"";
}

std::string Iso8601Utc(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // floor, unlike a truncating cast, keeps millis within 0 to 999 before 1970 too: -0.5 s becomes
  // second -1 and 500 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &whole);
#else
  gmtime_r(&whole, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

BoardLogEntry EntryEndingNow(const std::string& port) {
  BoardLogEntry entry;
  // Taken before the USB lookup, so the time that takes does not shift the logged end.
  entry.time = std::chrono::system_clock::now();
  entry.port = port;
  entry.usb = serial::UsbFactsOf(port);
  return entry;
}

std::string BoardLogLine(const BoardLogEntry& entry) {
  std::string line = "{\"time\":" + JsonString(Iso8601Utc(entry.time));
  line += ",\"port\":" + JsonString(entry.port);
  line += ",\"usb_vendor_id\":" + Fact(entry.usb.vendor_id);
  line += ",\"usb_product_id\":" + Fact(entry.usb.product_id);
  line += ",\"usb_manufacturer\":" + Fact(entry.usb.manufacturer);
  line += ",\"usb_product\":" + Fact(entry.usb.product);
  line += ",\"usb_serial\":" + Fact(entry.usb.serial);
  line += ",\"sha256\":" + Fact(entry.sha256);
  line += ",\"records\":" + std::to_string(entry.records);
  line += ",\"bytes\":" + std::to_string(entry.bytes);
  line += ",\"seconds\":" + Number(entry.seconds);
  line += ",\"result\":" + JsonString(entry.result);
  line += ",\"reason\":" + (entry.reason.empty() ? std::string("null") : JsonString(entry.reason));
  // Both serial fields appear together or not at all, decided by serial alone.
  if (!entry.serial.empty())
    line += ",\"serial\":" + JsonString(entry.serial) + ",\"serial_hex\":" + JsonString(entry.serial_hex);
  return line + "}\n";
}

BoardLog::BoardLog(const std::string& path) : path_(path), handle_(board_log_detail::OpenForAppend(path)) {}

BoardLog::~BoardLog() {
  board_log_detail::Close(handle_);
}

void BoardLog::Append(const BoardLogEntry& entry) {
  // Formatted before the lock is taken, so threads wait only for each other's file writes.
  const std::string line = BoardLogLine(entry);
  std::lock_guard<std::mutex> hold(mutex_);
  board_log_detail::AppendWhole(handle_, line, path_);
}

void AppendBoardLog(const std::string& path, const BoardLogEntry& entry) {
  BoardLog log(path);
  log.Append(entry);
}

}  // namespace loader
