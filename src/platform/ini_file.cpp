/*
 * Keeps ini text as an ordered list of sections, each with an ordered list of keys. Parse fills
 * the list, the look-ups scan it from the front so that the first match wins, and ToText writes it
 * back in the same order. Comments and ignored lines are not stored, so they are gone from the
 * written text.
 */
#include "platform/ini_file.h"

#include "platform/case_fold.h"
#include "platform/text.h"

namespace trelvik {

const TIniKey* TIniSection::FindKey(std::string_view name) const {
  for (const TIniKey& key : Keys)
    if (SameTextFolded(key.Name, name)) return &key;
  return nullptr;
}

std::string TIniSection::ReadString(std::string_view name, std::string_view fallback) const {
  const TIniKey* key = FindKey(name);
  // A key that is present with an empty value gives "", not the fallback.
  return key != nullptr ? key->Value : std::string(fallback);
}

TIniFile TIniFile::Parse(std::string_view text) {
  TIniFile ini;
  TIniSection* current = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      // The pointer stays good because only AddSection grows the list, and each call here replaces
      // it.
      current = &ini.AddSection(Trim(std::string_view(line).substr(1, line.size() - 2)));
      continue;
    }
    // Only the first "=" splits: "a=b=c" is key "a" with value "b=c".
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    current->Keys.push_back({Trim(std::string_view(line).substr(0, equals)),
                             Trim(std::string_view(line).substr(equals + 1))});
  }
  return ini;
}

const TIniSection* TIniFile::FindSection(std::string_view name) const {
  for (const TIniSection& section : sections_)
    if (SameTextFolded(section.Name, name)) return &section;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  const TIniSection* found = FindSection(section);
  return found != nullptr ? found->ReadString(key, fallback) : std::string(fallback);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The const look-up is reused for writing; casting is allowed because this method is not const
  // and owns the sections.
  TIniSection* target = const_cast<TIniSection*>(FindSection(section));
  if (target == nullptr) target = &AddSection(section);
  if (TIniKey* found = const_cast<TIniKey*>(target->FindKey(key))) {
    found->Value = std::string(value);
  } else {
    target->Keys.push_back({std::string(key), std::string(value)});
  }
}

TIniSection& TIniFile::AddSection(std::string_view name) {
  // Growing the vector may move its elements, so pointers from an earlier FindSection must not be
  // used afterwards.
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

std::string TIniFile::ToText() const {
  std::string out;
  for (const TIniSection& section : sections_) {
    out += "[" + section.Name + "]\r\n";
    for (const TIniKey& key : section.Keys) out += key.Name + "=" + key.Value + "\r\n";
    out += "\r\n";
  }
  return out;
}

}  // namespace trelvik
