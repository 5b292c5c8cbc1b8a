// Ini text in memory: sections of "key=value" lines.
//
// Reading: blank lines and lines beginning with ";" carry nothing; blanks
// around a line, a section name, a key and a value are dropped; a line
// "[name]" opens a section; a line with "=" is a key of the current section
// (the key is the text before the first "=", the value everything after);
// lines before the first section and lines without "=" are ignored. Values are
// taken as written: no quotes are removed and nothing is unescaped.
//
// Sections and keys keep the order of the text. Names compare without regard
// to letter case (SameTextFolded). Sections of equal names are kept apart;
// a look-up by name finds the first, as does a look-up of a repeated key.
//
// Writing: "[name]" and "key=value" lines ended by CR LF, each section
// followed by one empty line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

struct TIniKey {
  std::string Name;
  std::string Value;
};

struct TIniSection {
  std::string Name;
  std::vector<TIniKey> Keys;

  // The first key of that name; null when there is none.
  const TIniKey* FindKey(std::string_view name) const;
  // The value of the first key of that name, else `fallback`.
  std::string ReadString(std::string_view name, std::string_view fallback = {}) const;
};

class TIniFile {
 public:
  static TIniFile Parse(std::string_view text);

  const std::vector<TIniSection>& Sections() const { return sections_; }
  // The first section of that name; null when there is none.
  const TIniSection* FindSection(std::string_view name) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;

  // Sets the first key of that name in the first section of that name,
  // appending the section and the key where they are missing.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Appends a section, also when one of that name exists; the reference is
  // valid until the next change of the list of sections.
  TIniSection& AddSection(std::string_view name);

  std::string ToText() const;

 private:
  std::vector<TIniSection> sections_;
};

}  // namespace trelvik
