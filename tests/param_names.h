// Names for the rows of parameterised tables. A row prints as its name (a
// friend PrintTo), so that the test list a binary prints parses back into
// exactly its tests; gtest itself fails a table whose names are invalid
// (letters, digits and _ only) or repeated.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace testing_support {

// The name generator of a table: the row's `name`, a member (a C string or
// std::string) or a member function that makes it from the row.
struct RowName {
  template <class Info>
  std::string operator()(const Info& info) const {
    using Row = std::decay_t<decltype(info.param)>;
    if constexpr (std::is_member_function_pointer_v<decltype(&Row::name)>)
      return info.param.name();
    else
      return std::string(info.param.name);
  }
};

// A name spelled from the text a row is about: letters and digits as they
// are, blanks as _, the usual punctuation by name, any other byte in hex.
inline std::string SpelledName(const std::string& text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case ' ': name += "_"; break;
      case '-': name += "Dash"; break;
      case '/': name += "Slash"; break;
      case '\\': name += "Backslash"; break;
      case '"': name += "Quote"; break;
      case '?': name += "Query"; break;
      case '=': name += "Eq"; break;
      case '.': name += "Dot"; break;
      case ':': name += "Colon"; break;
      default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "x%02X", c);
        name += hex;
      }
    }
  }
  return name;
}

// The words of an argument list, each spelled, joined by _.
inline std::string SpelledName(const std::vector<std::string>& words) {
  if (words.empty()) return "NoWords";
  std::string name;
  for (const auto& w : words) name += (name.empty() ? "" : "_") + SpelledName(w);
  return name;
}

}  // namespace testing_support
