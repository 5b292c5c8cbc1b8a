/*
 * Keeps named text values in one database table and converts them to integers and Booleans on the
 * way in and out. The table comes from a migration step, which has to be registered and then run
 * by the migrator before a TProgramParameters is used. The typed getters go through Read, the
 * typed setters through SetString, so the name and length checks sit in those few places. Nothing
 * is cached: each call queries the borrowed connection again.
 */
#include "foundation/program_parameters.h"

#include <charconv>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/text.h"

namespace trelvik {

namespace {

void ValidateName(const std::string& name) {
  if (TrimWhiteSpace(name).empty())
    throw EProgramParameterError("Parametry programu: podaj nazwę parametru.");
  // The limit matches the width of column nazwa in CreateParameterTable; change the two together.
  if (Utf16Length(name) > static_cast<size_t>(kProgramParameterNameMax))
    throw EProgramParameterError(Format("Parametry programu: nazwa parametru dłuższa niż %d znaków.",
                                        kProgramParameterNameMax));
}

void CreateParameterTable(TUniConnection& c) {
  // The widths repeat kProgramParameterNameMax and kProgramParameterValueMax as literals. A
  // database that already has step 1 applied does not run it again, so a new width needs a step
  // with a higher version.
  TUniQuery q(c, "CREATE TABLE parametr_programu (nazwa " + SqlNVarChar(c, 100) + " NOT NULL, " +
                     "wartosc " + SqlNVarChar(c, 4000) + ", " + "data_modyfikacji " +
                     SqlDateTime(c) + ", " +
                     "CONSTRAINT pk_parametr_programu PRIMARY KEY (nazwa))");
  q.Execute();
}

}  // namespace

void RegisterProgramParameterSchema() {
  TDbMigrator& migrator = TDbMigrator::Global();
  // A second AddProc for version 1 would raise EDbMigration. The test covers the whole module, so
  // further steps belong below it in this function.
  if (migrator.HasModule(kProgramParameterModule)) return;
  migrator.AddProc(kProgramParameterModule, 1, "Tabela parametrów programu", CreateParameterTable);
}

TProgramParameters::TProgramParameters(TUniConnection* connection) : FConnection(connection) {
  if (FConnection == nullptr)
    throw EProgramParameterError("Parametry programu: brak połączenia z bazą danych.");
}

bool TProgramParameters::Read(const std::string& name, std::string& value) {
  ValidateName(name);
  TUniQuery q(*FConnection, "SELECT wartosc FROM parametr_programu WHERE nazwa = :nazwa");
  q.ParamByName("nazwa") = name;
  q.Open();
  // Leaves `value` untouched, so callers must go by the result to tell a missing row from an empty
  // value.
  if (q.Eof()) return false;
  value = q.Field(0).AsString();  // NULL reads as ""
  return true;
}

bool TProgramParameters::Exists(const std::string& name) {
  std::string value;
  return Read(name, value);
}

std::string TProgramParameters::GetString(const std::string& name,
                                          const std::string& defaultValue) {
  std::string value;
  return Read(name, value) ? value : defaultValue;
}

int32_t TProgramParameters::GetInteger(const std::string& name, int32_t defaultValue) {
  std::string value;
  if (!Read(name, value)) return defaultValue;
  const std::string text = TrimWhiteSpace(value);
  int32_t result = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, result, 10);
  // The whole text must be used up: "12a" stops at "a" and gives the default, as do "+5", which
  // from_chars does not accept, and "3000000000", which overflows 32 bits.
  if (text.empty() || ec != std::errc() || ptr != end) return defaultValue;
  return result;
}

bool TProgramParameters::GetBoolean(const std::string& name, bool defaultValue) {
  std::string value;
  if (!Read(name, value)) return defaultValue;
  const std::string text = TrimWhiteSpace(value);
  if (text == "1") return true;
  if (text == "0") return false;
  return defaultValue;
}

void TProgramParameters::SetString(const std::string& name, const std::string& value) {
  ValidateName(name);
  if (Utf16Length(value) > static_cast<size_t>(kProgramParameterValueMax))
    throw EProgramParameterError(Format("Parametr %s: wartość dłuższa niż %d znaków.", name,
                                        kProgramParameterValueMax));
  TUniQuery update(*FConnection,
                   "UPDATE parametr_programu SET wartosc = :wartosc, "
                   "data_modyfikacji = :data_modyfikacji WHERE nazwa = :nazwa");
  update.ParamByName("wartosc") = value;
  update.ParamByName("data_modyfikacji") = Now();
  update.ParamByName("nazwa") = name;
  update.Execute();
  // No row updated means the name is new, so the insert below runs; otherwise returning here
  // avoids a duplicate key.
  if (update.RowsAffected() > 0) return;

  TUniQuery insert(*FConnection,
                   "INSERT INTO parametr_programu (nazwa, wartosc, data_modyfikacji) "
                   "VALUES (:nazwa, :wartosc, :data_modyfikacji)");
  insert.ParamByName("nazwa") = name;
  insert.ParamByName("wartosc") = value;
  insert.ParamByName("data_modyfikacji") = Now();
  insert.Execute();
}

void TProgramParameters::SetInteger(const std::string& name, int32_t value) {
  SetString(name, std::to_string(value));
}

void TProgramParameters::SetBoolean(const std::string& name, bool value) {
  SetString(name, value ? "1" : "0");
}

void TProgramParameters::Delete(const std::string& name) {
  ValidateName(name);
  TUniQuery q(*FConnection, "DELETE FROM parametr_programu WHERE nazwa = :nazwa");
  q.ParamByName("nazwa") = name;
  q.Execute();
}

std::vector<std::string> TProgramParameters::Names(const std::string& prefix) {
  TUniQuery q(*FConnection,
              "SELECT nazwa FROM parametr_programu WHERE nazwa LIKE :prefiks ORDER BY nazwa");
  // An empty prefix becomes the pattern "%", which matches every name.
  q.ParamByName("prefiks") = prefix + "%";
  std::vector<std::string> names;
  // LIKE lets through more than a plain prefix: a case-insensitive
  // comparison, and "_" or "%" inside the prefix acting as wildcards.
  for (q.Open(); !q.Eof(); q.Next()) {
    std::string name = q.Field(0).AsString();
    // With prefix "a_", LIKE also lets "ab1" through and this drops it. A name shorter than the
    // prefix compares unequal, so it needs no length check.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace trelvik
