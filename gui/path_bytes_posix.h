// File names as the bytes the system knows them by, apart from the toolkit.
// A toolkit's texts hold only names that are valid in the locale's encoding;
// these find the bytes again.
#pragma once

#include <functional>
#include <string>

namespace gui {

// How a toolkit's text of a name is turned into bytes (`encode`), and how it
// shows a name's bytes as text (`show`), both texts as UTF-8.
struct NameCoding {
  std::function<std::string(const std::string& text)> encode;
  std::function<std::string(const std::string& bytes)> show;
};

// The bytes of the file whose name the toolkit shows as `text` (an absolute
// path). Each name is taken as encoded where that exists; where it does not,
// the entry of its folder that shows the same is taken, so a name that the
// locale cannot hold (Latin-1 on a UTF-8 system, say), given back by a dialog
// with replacement characters, is found. A name that names nothing is taken
// as typed.
std::string ExistingPathBytes(const std::string& text, const NameCoding& coding);

// The folder of the running program, as bytes, ending with "/"; `fallback`
// (the program's path as the toolkit knows it) where the system does not say.
std::string ProgramFolderBytes(const std::string& fallback);

// A URL path's percent-encoding undone, byte for byte ("%E9" is the byte
// 0xE9); a "%" not followed by two hex digits stays as it is.
std::string PercentDecoded(const std::string& encoded);

}  // namespace gui
