// makehex: writes an Intel HEX file of pseudo-random data, for demos and
// benchmarks. Usage: makehex SIZE_BYTES [SEED] > out.hex
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

namespace {

void Record(std::string& out, unsigned count, unsigned address, unsigned type, const unsigned char* data) {
  static const char kHex[] = "0123456789ABCDEF";
  unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
  auto put = [&](unsigned byte) {
    out += kHex[(byte >> 4) & 0xF];
    out += kHex[byte & 0xF];
  };
  out += ':';
  put(count);
  put(address >> 8);
  put(address & 0xFF);
  put(type);
  for (unsigned i = 0; i < count; ++i) {
    put(data[i]);
    sum += data[i];
  }
  put((0x100 - (sum & 0xFF)) & 0xFF);
  out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("makehex %s\n", SERIAL_TOOLS_VERSION);
    return 0;
  }
  // SIZE in whole bytes only: "10k" or "-5" would make a file of another size,
  // or one without end.
  char* end = nullptr;
  const unsigned long long size = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc < 2 || argv[1][0] < '0' || argv[1][0] > '9' || *end != '\0') {
    std::fputs("usage: makehex SIZE_BYTES [SEED] > out.hex\n", stderr);
    return 64;
  }
  std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u);
  // SIZE is the size of the file, near enough: records are added until it is reached.
  std::string out;
  unsigned long long flushed = 0;
  unsigned char data[16];
  unsigned segment = 0xFFFFFFFF;
  for (unsigned long long offset = 0; flushed + out.size() < size; offset += 16) {
    // An extended linear address record every 64 KiB.
    if ((offset >> 16) != segment) {
      segment = static_cast<unsigned>(offset >> 16);
      unsigned char high[2] = {static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment)};
      Record(out, 2, 0, 4, high);
    }
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    Record(out, 16, offset & 0xFFFF, 0, data);
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      flushed += out.size();
      out.clear();
    }
  }
  Record(out, 0, 0, 1, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
