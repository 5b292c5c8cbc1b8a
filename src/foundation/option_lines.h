// Option lines of a database connection: "name=value" texts where the name
// is either "<provider>.<option>" ("SQLite.LockingMode") or the bare option
// ("LockingMode"). A line's name is the text before its first "="; names
// compare without regard to the case of A to Z. The first line of a name wins,
// as the database layer reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The text before the first "=" (the whole line when it has none).
std::string OptionLineName(std::string_view line);

// Position of the first line named `name`, or -1.
int IndexOfOption(const std::vector<std::string>& lines, std::string_view name);
bool HasOption(const std::vector<std::string>& lines, std::string_view name);

// The text after the first "=" of the first line named `name`; empty when
// there is no such line.
std::string OptionValue(const std::vector<std::string>& lines, std::string_view name);

}  // namespace trelvik
