#include "foundation/connection_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "foundation/app_data_folder.h"
#include "foundation/file_encryption.h"
#include "platform/argument_error.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/polish_text.h"
#include "platform/text.h"
#include "platform/text_encoding.h"

namespace trelvik {
namespace {

constexpr char kFileSuffix[] = "_Polaczenia.dat";
constexpr char kGeneralSection[] = "General";
constexpr char kDefaultKey[] = "Default";
constexpr char kConnectionPrefix[] = "Connection:";
constexpr char kOptionPrefix[] = "Option.";

// A decimal integer with an optional sign, or "0x" followed by hexadecimal
// digits, that fits in 32 bits; anything else is not a number.
bool TryParseIniInteger(const std::string& text, int& value) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  } else if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 10) return false;
  for (char c : digits) {
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                     : std::isdigit(static_cast<unsigned char>(c)))) {
      return false;
    }
  }
  long long parsed = std::strtoll(text.c_str() + (base == 16 ? 2 : 0), nullptr, base);
  if (parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

// A file that is neither an envelope nor text: an envelope cut short
// (it still begins with the magic) or one whose magic was damaged (its
// iteration count always holds a zero byte, which no ini text does). Read as
// text it would silently yield an empty configuration; sent to Decrypt it is
// refused with the message for data that is not a valid envelope.
bool LooksLikeDamagedEnvelope(TByteView bytes) {
  static constexpr uint8_t kMagic[] = {'V', 'E', 'X', 'E'};
  if (bytes.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    return true;
  }
  bool utf16 = bytes.size() >= 2 &&
               ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
  return !utf16 && std::find(bytes.begin(), bytes.end(), 0) != bytes.end();
}

// Connection names are equal without regard to letter case, as the user's
// locale compares them.
bool SameName(std::string_view a, std::string_view b) { return CompareUserLocale(a, b, true) == 0; }

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Plain text that held passwords is overwritten before it is released.
void Wipe(std::string& text) {
  SecureZero({reinterpret_cast<uint8_t*>(text.data()), text.size()});
  text.clear();
}

TDbConnectionParams ReadConnection(const TIniSection& section) {
  TDbConnectionParams params;
  // Blanks around the name are not part of it, as they are not around the
  // default's name in [General], so the default written back names the
  // same connection.
  params.Name = Trim(section.Name.substr(sizeof kConnectionPrefix - 1));
  params.Provider = section.ReadString("Provider");
  params.Server = section.ReadString("Server");
  if (!TryParseIniInteger(section.ReadString("Port"), params.Port)) params.Port = 0;
  params.Database = section.ReadString("Database");
  params.UserName = section.ReadString("UserName");
  params.Password = section.ReadString("Password");
  int windows = 0;
  if (TryParseIniInteger(section.ReadString("WindowsAuthentication"), windows)) {
    params.WindowsAuthentication = windows != 0;
  } else {
    // Files written before the key existed: a SQL Server connection without
    // a login used the Windows account.
    params.WindowsAuthentication =
        SameTextAscii(params.Provider, "SQL Server") && params.UserName.empty();
  }
  for (const TIniKey& key : section.Keys) {
    // A key that is the bare prefix names no option: no line of options
    // could be written as it, so it carries nothing, as it does on writing.
    if (!StartsWithAscii(key.Name, kOptionPrefix) || key.Name.size() == sizeof kOptionPrefix - 1) {
      continue;
    }
    params.SpecificOptions += key.Name.substr(sizeof kOptionPrefix - 1) + "=" + key.Value + "\r\n";
  }
  return params;
}

void WriteConnection(TIniSection& section, const TDbConnectionParams& params) {
  section.Keys = {
      {"Provider", params.Provider},
      {"Server", params.Server},
      {"Port", std::to_string(params.Port)},
      {"Database", params.Database},
      {"UserName", params.UserName},
      {"Password", params.Password},
      {"WindowsAuthentication", params.WindowsAuthentication ? "1" : "0"},
  };
  for (const std::string& line : SplitLines(params.SpecificOptions)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    section.Keys.push_back({kOptionPrefix + line.substr(0, equals), line.substr(equals + 1)});
  }
}

}  // namespace

std::string TDbConnectionConfig::FileNameOf(const std::string& exeFileName) {
  return ExeBaseNameOf(exeFileName) + kFileSuffix;
}

std::string TDbConnectionConfig::DefaultFileName(const std::string& exeFileName) {
  return ResolveDataFile(FileNameOf(exeFileName), exeFileName);
}

std::string TDbConnectionConfig::LocateFile(const std::string& fileName) {
  std::string name = ExtractFileName(fileName);
  constexpr size_t kSuffixLength = sizeof kFileSuffix - 1;
  if (name.size() <= kSuffixLength ||
      !SameTextAscii(std::string_view(name).substr(name.size() - kSuffixLength), kFileSuffix)) {
    return fileName;
  }
  std::string exe =
      CombinePath(ExtractFileDir(fileName), name.substr(0, name.size() - kSuffixLength) + ".exe");
  std::string found = FindExistingDataFile(name, exe);
  return found.empty() ? fileName : found;
}

TDbConnectionParams TDbConnectionConfig::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EArgumentOutOfRangeException(
        Format("Indeks połączenia %d jest poza zakresem 0..%d.", index, Count() - 1));
  }
  return connections_[static_cast<size_t>(index)];
}

void TDbConnectionConfig::SetDefaultName(const std::string& name) {
  if (name.empty()) {
    defaultName_.clear();
    return;
  }
  int index = IndexOf(name);
  if (index < 0) throw EDbConnectionConfig(Format("Połączenie \"%s\" nie istnieje.", name));
  defaultName_ = connections_[static_cast<size_t>(index)].Name;
}

void TDbConnectionConfig::Clear() {
  connections_.clear();
  defaultName_.clear();
}

int TDbConnectionConfig::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < connections_.size(); ++i)
    if (SameName(connections_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

bool TDbConnectionConfig::Find(const std::string& name, TDbConnectionParams& params) const {
  int index = IndexOf(name);
  params = index < 0 ? TDbConnectionParams{} : connections_[static_cast<size_t>(index)];
  return index >= 0;
}

bool TDbConnectionConfig::GetDefault(TDbConnectionParams& params) const {
  if (defaultName_.empty()) {
    params = {};
    return false;
  }
  return Find(defaultName_, params);
}

void TDbConnectionConfig::AddOrUpdate(const TDbConnectionParams& params) {
  const std::string& name = params.Name;
  if (Trim(name).empty() || name.find_first_of("[]") != std::string::npos) {
    throw EDbConnectionConfig(Format(
        "Nieprawidłowa nazwa połączenia \"%s\". Nazwa nie może być pusta ani zawierać znaków [ ].",
        name));
  }
  // Values are written without escaping, so a line break would end the line
  // early and let the rest be read as further keys or sections.
  const std::pair<const char*, const std::string*> fields[] = {
      {"Name", &params.Name},         {"Provider", &params.Provider},
      {"Server", &params.Server},     {"Database", &params.Database},
      {"UserName", &params.UserName}, {"Password", &params.Password}};
  for (const auto& [field, value] : fields) {
    if (HasLineBreak(*value)) {
      throw EDbConnectionConfig(Format(
          "Nieprawidłowa wartość pola \"%s\" połączenia \"%s\": tekst nie może zawierać znaków "
          "końca wiersza.",
          std::string(field), Trim(name)));
    }
  }
  int index = IndexOf(name);
  if (index < 0) {
    connections_.push_back(params);
  } else {
    TDbConnectionParams& listed = connections_[static_cast<size_t>(index)];
    // The default keeps pointing at this connection under its new spelling.
    if (SameName(defaultName_, listed.Name)) defaultName_ = params.Name;
    listed = params;
  }
  if (defaultName_.empty()) defaultName_ = name;
}

void TDbConnectionConfig::Delete(const std::string& name) {
  int index = IndexOf(name);
  if (index < 0) return;
  connections_.erase(connections_.begin() + index);
  if (SameName(defaultName_, name)) {
    defaultName_ = connections_.empty() ? std::string() : connections_.front().Name;
  }
}

void TDbConnectionConfig::GetNames(std::vector<std::string>& list) const {
  std::vector<std::string> names;
  names.reserve(connections_.size());
  for (const TDbConnectionParams& params : connections_) names.push_back(params.Name);
  list = std::move(names);
}

void TDbConnectionConfig::LoadFromFile(const std::string& fileName) {
  Clear();
  if (!FileExists(fileName)) return;
  TBytes bytes = ReadFileBytes(fileName);
  try {
    LoadFromBytes(bytes);
  } catch (...) {
    SecureZero(bytes);
    throw;
  }
  SecureZero(bytes);
}

void TDbConnectionConfig::LoadFromBytes(TByteView content) {
  Clear();
  TBytes bytes(content.begin(), content.end());
  if (TFileEncryption::IsEncrypted(bytes) || LooksLikeDamagedEnvelope(bytes)) {
    TBytes sealed = std::move(bytes);
    try {
      bytes = TFileEncryption::Decrypt(sealed);
    } catch (...) {
      SecureZero(sealed);
      throw;
    }
    SecureZero(sealed);
  }
  std::string text = DecodeTextBytes(bytes);
  SecureZero(bytes);
  LoadFromIniText(text);
  Wipe(text);
}

TBytes TDbConnectionConfig::ToBytes() const {
  std::string text = ToIniText();
  TBytes envelope = TFileEncryption::Encrypt(BytesOf(text));
  Wipe(text);
  return envelope;
}

void TDbConnectionConfig::LoadFromIniText(const std::string& text) {
  TIniFile ini = TIniFile::Parse(text);
  TDbConnectionConfig loaded;
  for (const TIniSection& section : ini.Sections()) {
    if (!StartsWithAscii(section.Name, kConnectionPrefix)) continue;
    TDbConnectionParams params = ReadConnection(section);
    // A section without a name could never be chosen as the default nor
    // written back; the first section of a name wins.
    if (params.Name.empty() || loaded.IndexOf(params.Name) >= 0) continue;
    loaded.connections_.push_back(std::move(params));
  }
  int index = loaded.IndexOf(ini.ReadString(kGeneralSection, kDefaultKey));
  if (index >= 0) {
    loaded.defaultName_ = loaded.connections_[static_cast<size_t>(index)].Name;
  } else if (!loaded.connections_.empty()) {
    loaded.defaultName_ = loaded.connections_.front().Name;
  }
  *this = std::move(loaded);
}

std::string TDbConnectionConfig::ToIniText() const {
  TIniFile ini;
  ini.WriteString(kGeneralSection, kDefaultKey, defaultName_);
  for (const TDbConnectionParams& params : connections_) {
    WriteConnection(ini.AddSection(kConnectionPrefix + params.Name), params);
  }
  return ini.ToText();
}

void TDbConnectionConfig::SaveToFile(const std::string& fileName) const {
  std::string folder = ExtractFileDir(fileName);
  if (!folder.empty() && !ForceDataDirectories(folder)) {
    throw EDbConnectionConfig(Format("Nie można utworzyć katalogu \"%s\".", folder));
  }
  TBytes envelope = ToBytes();
  int errorCode = 0;
  if (!ReplaceFileAtomically(fileName, envelope, errorCode)) {
    throw EDbConnectionConfig(
        Format("Nie można zapisać pliku \"%s\": %s", fileName, SystemErrorMessage(errorCode)));
  }
}

}  // namespace trelvik
