/*
 * Finds "name=value" lines by a linear search that HasOption and OptionValue share through
 * IndexOfOption, so they agree on which line counts.
 */
#include "foundation/option_lines.h"

#include "platform/text.h"

namespace trelvik {

std::string OptionLineName(std::string_view line) {
  // Without "=", find gives npos and substr keeps the whole line, so a bare "Pooling" is a name.
  return std::string(line.substr(0, line.find('=')));
}

int IndexOfOption(const std::vector<std::string>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SameTextAscii(OptionLineName(lines[i]), name)) return static_cast<int>(i);
  }
  return -1;
}

bool HasOption(const std::vector<std::string>& lines, std::string_view name) {
  return IndexOfOption(lines, name) >= 0;
}

std::string OptionValue(const std::vector<std::string>& lines, std::string_view name) {
  int index = IndexOfOption(lines, name);
  if (index < 0) return {};
  const std::string& line = lines[static_cast<size_t>(index)];
  size_t eq = line.find('=');
  // Only the first "=" splits: "a=b=c" gives "b=c".
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace trelvik
