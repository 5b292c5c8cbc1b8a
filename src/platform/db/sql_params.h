// Named parameters of SQL text: finds ":name" placeholders outside string
// literals ('...' with '' inside), quoted identifiers ("...", [...], `...`)
// and comments (-- to the end of the line, /* ... */), and turns each into the
// positional "?" that drivers take. "::" (a cast in some dialects) is kept as
// it is and is no parameter. A name is letters, digits, "_" and any non-ASCII
// character; names compare without regard to the case of A to Z.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

struct TDbParsedSql {
  std::string SQL;                  // the text as written
  std::string DriverSQL;            // the text with "?" in place of each placeholder
  std::vector<std::string> Names;   // distinct names, in order of first appearance
  std::vector<int> Occurrences;     // per "?", the index into Names
};

TDbParsedSql ParseSqlParams(std::string_view sql);

// Parameter and field names are equal without regard to the case of A to Z.
inline bool SameSqlName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    char lower = static_cast<char>(x | 0x20);
    if (lower != static_cast<char>(y | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace trelvik
