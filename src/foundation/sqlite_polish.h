// Polish text for SQL run on SQLite: the collations "POLISH", "POLISH_CI" and
// "POLISH_CI_AI" and the scalar functions "PL_UPPER", "PL_LOWER" and
// "PL_UNACCENT", registered on an open SQLite connection so that queries,
// views, indexes and column definitions (also those of another program that
// shares the file) sort and map case the way the rest of the system does.
//
//   SELECT nazwa FROM towar ORDER BY nazwa COLLATE POLISH_CI;
//   SELECT PL_UPPER(nazwa), PL_UNACCENT(nazwa) FROM firma;
//
// The database module calls both after every successful open of a SQLite
// connection; TdmDatabase offers them as class operations as well.
#pragma once

#include <functional>

#include "platform/db/connection.h"

namespace trelvik {

// Registers, in this order, "POLISH" (case and accents count), "POLISH_CI"
// (case ignored) and "POLISH_CI_AI" (case and accents ignored; ł equals l).
// The connection must be open and of the "SQLite" provider; raises
// EDatabaseError otherwise. Registering again replaces the collations.
void RegisterSQLitePolishCollations(TUniConnection& connection);

// Registers, in this order, "PL_UPPER", "PL_LOWER" and "PL_UNACCENT", each of
// one argument: NULL for NULL, otherwise the argument as text (a number as its
// decimal text) upper-cased, lower-cased, or without Polish accents (case
// unchanged). Same conditions and errors as the collations.
void RegisterSQLitePolishFunctions(TUniConnection& connection);

// Tests only: a function run at the start of RegisterSQLitePolishCollations;
// it may raise, standing for a registration that fails. An empty function
// removes it. Not synchronised: set it before any thread connects.
void SetPolishRegistrationHookForTesting(std::function<void()> hook);

}  // namespace trelvik
