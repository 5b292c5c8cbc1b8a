// Location import from delimited text: one location per line (address, zone
// code, barcode, pick order), every bad row reported with its number, the
// good rows added through AddLocations.

#include <cctype>
#include <charconv>

#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

// The separator of the whole text, fixed by its first non-blank line.
char ImportSeparator(const std::vector<std::string>& lines) {
  // The first non-blank line decides alone, and a semicolon anywhere in it outranks a tab:
  // "A-01;Z1" gives ';', while a line with neither falls back to a comma.
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    if (line.find(';') != std::string::npos) return ';';
    if (line.find('\t') != std::string::npos) return '\t';
    return ',';
  }
  return ',';
}

// A plain decimal integer of 0 or more (an optional "+" allowed), nothing
// else: no blanks inside, no hexadecimal forms.
bool ParsePickOrder(const std::string& text, int& value) {
  // std::from_chars accepts no leading "+", so it is cut off here; a lone "+" then leaves nothing
  // and fails.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  // The digit test turns away "-5", which from_chars would accept for an int.
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // A number too large for int comes back as an error and leaves value unchanged.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

// Walks the line once, switching between quoted and unquoted state; a separator inside quotes is
// plain text. With ';' the line A-1;"x;""y""";5 gives A-1, x;"y" and 5. An unclosed quote runs to
// the end of the line.
std::vector<std::string> TWmsRepository::SplitImportLine(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted) {
      if (c == '"') {
        quoted = true;
      } else if (c == separator) {
        fields.push_back(Trim(field));
        field.clear();
      } else {
        field += c;
      }
    } else if (c == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else {
      field += c;
    }
  }
  // The last field has no separator after it. Pushing it unconditionally means the result is never
  // empty, so the caller may read fields[0] unchecked.
  fields.push_back(Trim(field));
  return fields;
}

int TWmsRepository::ImportLocations(int companyId, int warehouseId, const std::string& text,
                                    const std::string& user, std::vector<std::string>& skipped,
                                    std::vector<std::string>& errors) {
  skipped.clear();
  errors.clear();
  const std::vector<TWmsZone> zones = GetZones(companyId, warehouseId, true);
  const std::vector<std::string> lines = SplitLines(text);
  const char separator = ImportSeparator(lines);
  std::vector<TWmsLocation> imported;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Blank lines count too, so the number matches the line's place in the text.
    const int row = static_cast<int>(i) + 1;
    if (Trim(lines[i]).empty()) continue;
    const std::vector<std::string> fields = SplitImportLine(lines[i], separator);
    if (row == 1 && SameTextUser(fields[0], "adres")) continue;

    // Columns that are absent or empty keep the values set here.
    TWmsLocation location = DefaultWmsLocation(companyId, warehouseId);
    location.Code = fields[0];
    if (fields.size() > 1 && !fields[1].empty()) {
      int zoneId = 0;
      for (const TWmsZone& zone : zones) {
        if (SameTextUser(zone.Code, fields[1])) zoneId = zone.Id;  // the last match counts
      }
      if (zoneId == 0) {
        errors.push_back(Format("Wiersz %d: nie ma strefy %s w tym magazynie.", row, fields[1]));
        continue;
      }
      location.ZoneId = zoneId;
    }
    if (fields.size() > 2) location.Barcode = fields[2];
    if (fields.size() > 3 && !fields[3].empty() && !ParsePickOrder(fields[3], location.PickOrder)) {
      errors.push_back(
          Format("Wiersz %d: kolejność zbiórki „%s” nie jest liczbą.", row, fields[3]));
      continue;
    }
    // AddLocations throws on the first invalid location, so a bad row is reported and dropped here
    // to let the others through.
    const std::string message = ValidateWmsLocation(location);
    if (!message.empty()) {
      errors.push_back(Format("Wiersz %d: %s", row, message));
      continue;
    }
    imported.push_back(location);
  }
  if (imported.empty()) return 0;
  // An address already in the warehouse, or repeated in the text, lands in skipped, but a taken
  // barcode throws. AddLocations checks the whole list before its first insert, so no row is added
  // then.
  return AddLocations(companyId, warehouseId, imported, user, skipped);
}

}  // namespace trelvik
