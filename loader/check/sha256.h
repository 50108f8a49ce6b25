// SHA-256 (FIPS 180-4), for the board log's record of which file a board got.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_streams.h"

namespace loader {

class Sha256 {
 public:
  Sha256();
  void Update(const unsigned char* bytes, std::size_t count);
  void Update(const std::string& bytes) {
    Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // The digest as 64 lowercase hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes hashed
};

// The SHA-256 of everything `source` holds from here to its end, in hex.
// The source is read to its end: rewind a spool afterwards to send it.
// Throws IoError.
std::string Sha256OfSource(ByteSource& source);

}  // namespace loader
