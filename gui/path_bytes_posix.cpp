/*
 * Works on paths as raw bytes through POSIX calls, so a name need not be valid text. A toolkit's
 * path is split into names and looked up folder by folder, with the caller's NameCoding as the
 * link between text and bytes. The program's folder and the percent-decoding need no coding.
 */
#include "path_bytes_posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace gui {

namespace {

std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (char c : path + "/") {
    if (c != '/') {
      name += c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  return names;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ExistingPathBytes(const std::string& text, const NameCoding& coding) {
  const std::string bytes = coding.encode(text);
  struct stat info;
  // lstat does not follow links, so a dangling link still counts as existing.
  if (bytes.empty() || bytes[0] != '/' || lstat(bytes.c_str(), &info) == 0) return bytes;
  // Name by name from the root: each one as given when it exists, else the
  // folder's entry that reads the same as text.
  std::string found;
  for (const std::string& name : Names(text)) {
    std::string next = found + "/" + coding.encode(name);
    if (lstat(next.c_str(), &info) != 0) {
      if (DIR* folder = opendir(found.empty() ? "/" : found.c_str())) {
        while (const dirent* entry = readdir(folder)) {
          // Where several entries show the same text, the first that readdir returns wins.
          if (coding.show(entry->d_name) == name) {
            next = found + "/" + entry->d_name;
            break;
          }
        }
        closedir(folder);
      }
    }
    found = next;
  }
  return text.back() == '/' ? found + "/" : found;
}

std::string ProgramFolderBytes(const std::string& fallback) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : fallback;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is erased.
  folder.erase(folder.rfind('/') + 1);
  return folder;
}

std::string PercentDecoded(const std::string& encoded) {
  std::string decoded;
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    // For "%E9" at + 2 is index 2 of size 3, just inside; 14 * 16 + 9 gives 233.
    if (encoded[at] == '%' && at + 2 < encoded.size() && HexDigit(encoded[at + 1]) >= 0 &&
        HexDigit(encoded[at + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(encoded[at + 1]) * 16 + HexDigit(encoded[at + 2]));
      at += 2;
    } else {
      decoded += encoded[at];
    }
  }
  return decoded;
}

}  // namespace gui
