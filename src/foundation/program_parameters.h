// Program parameters: named text values in table parametr_programu of the
// shared database, through which the programs working on that database leave
// settings for each other (the terminal server writes its address under
// "wms_serwer_adres" at every start for the office program to show).
//
// Values are text; integers are written as decimal text and Booleans as
// "1"/"0". Names are used exactly as passed (not trimmed); whether names
// differing only in letter case are one parameter is up to the database's
// comparison of the key column.
//
// The table belongs to schema module "ParametryProgramu", registered by
// RegisterProgramParameterSchema().
//
// A TProgramParameters borrows the connection (which must outlive it), runs
// on its caller's thread, holds no lock and opens no transaction: every
// write joins whatever transaction the connection has open. Database errors
// (a missing table, a lost connection, a duplicate key when two writers
// insert the same new name at once) propagate as EDatabaseError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/error.h"

namespace trelvik {

// The exception of program parameters, with its Polish message.
TRELVIK_DECLARE_ERROR(EProgramParameterError, TrelvikError);

inline constexpr const char* kProgramParameterModule = "ParametryProgramu";
inline constexpr int kProgramParameterNameMax = 100;
inline constexpr int kProgramParameterValueMax = 4000;

// Registers the module's schema steps with TDbMigrator::Global(); repeated
// calls change nothing.
void RegisterProgramParameterSchema();

class TProgramParameters {
 public:
  // Raises EProgramParameterError "Parametry programu: brak połączenia z bazą
  // danych." for a null connection.
  explicit TProgramParameters(TUniConnection* connection);

  // Every operation but Names first validates the name and raises
  // EProgramParameterError for a name that is blank or longer than 100
  // characters (UTF-16 units, as the column counts); a refused call changes
  // nothing.

  // True when a row with the name exists, whatever its value.
  bool Exists(const std::string& name);
  // The stored value (an empty or NULL one as ""); `defaultValue` only when
  // no row exists.
  std::string GetString(const std::string& name, const std::string& defaultValue);
  // The stored value without surrounding blanks read as a 32-bit decimal
  // integer; `defaultValue` when there is no row or no such integer.
  int32_t GetInteger(const std::string& name, int32_t defaultValue);
  // "1" is true, "0" false (surrounding blanks ignored); anything else and a
  // missing row give `defaultValue`.
  bool GetBoolean(const std::string& name, bool defaultValue);

  // Inserts or replaces the value with the current local time as its time
  // of modification. A value longer than 4000 characters (UTF-16 units)
  // raises EProgramParameterError.
  void SetString(const std::string& name, const std::string& value);
  void SetInteger(const std::string& name, int32_t value);
  void SetBoolean(const std::string& name, bool value);
  // Removes the row; no error when there is none.
  void Delete(const std::string& name);
  // The names beginning with `prefix` (character for character, letter case
  // included), in the database's order of names. "" lists every name.
  std::vector<std::string> Names(const std::string& prefix);

 private:
  // The value of the row; false when there is no row.
  bool Read(const std::string& name, std::string& value);

  TUniConnection* FConnection;  // borrowed
};

}  // namespace trelvik
