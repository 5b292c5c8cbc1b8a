// The tables of the terminal model: schema module "WmsTerminal".
//
//   1  wms_operator (PIN hash, card, active flag, lock-out of one user),
//      wms_terminal (devices), wms_sesja (logins, by token hash) and
//      wms_operacja (stored answers of modifying requests)
//   2  wms_operacja.skrot_zadania: the hash of the request a stored answer
//      answered (NULL in rows stored before)
//   3  triggers that end sessions in the database itself, whichever program
//      writes the row: a user's open sessions when their PIN hash or card
//      changes, their operator row is deleted or made inactive, or their
//      account is made inactive; a terminal's when it is blocked or its
//      approval withdrawn (so unblocking it later revives nothing). Sessions
//      already open on such rows are ended by the step.
//   4  the same on an inserted row, so a REPLACE (which deletes without
//      triggers) ends what the replaced row carried: a user's sessions when
//      an operator row of theirs is inserted, and those of a user left
//      without one; both users' when an operator row moves to another user;
//      a user's or a terminal's when its row is inserted inactive, blocked
//      or unapproved. Sessions already open on such rows are ended.
//   5  wms_sesja.id_wms_operator, login_uzytkownika and
//      identyfikator_terminala: the user's operator row, the user's login
//      and the terminal's device id at login, which authentication compares
//      with the rows as they are (a row gone, replaced or moved to another
//      id ends the session). Open sessions are filled from their rows as
//      they are at the upgrade and go on; those whose user or terminal row
//      is gone are ended. The triggers that read "aktywny" read it as the
//      server does (IsActiveFlag: a number other than 0 is active, NULL and
//      text such as 'nie' inactive), and sessions open on a flag that now
//      reads inactive are ended.
//   6  wms_sesja.powod_zakonczenia: why a session ended (TWmsSessionEnd,
//      stored by SessionEndCode; NULL while open or expired, and for the
//      sessions ended before the step), written by the server where it
//      ends a session and by every trigger that does: its operator's data
//      changed (PIN, card, the row removed, replaced or moved), the
//      operator or the account made inactive, the terminal blocked or its
//      approval withdrawn.
//
// The tables refer to uzytkownik and firma (modules "Uzytkownicy" and
// "Firmy"). Column types come from the dialect helpers, so the one step
// serves SQL Server, its compact mode and SQLite.
//
// The unit also owns the user usage check "WMS-terminale": a user who has an
// operator row or any session, ended or not, cannot be deleted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsTerminalModule = "WmsTerminal";
inline constexpr const char* kWmsTerminalUsageCheck = "WMS-terminale";

// The steps, run on the connection they are given.
void CreateWmsTerminalTablesV1(TUniConnection& connection);
void AddWmsOperationRequestHashV2(TUniConnection& connection);
void CreateWmsTerminalSessionTriggersV3(TUniConnection& connection);
void CreateWmsTerminalInsertTriggersV4(TUniConnection& connection);
void BindWmsSessionsToTheirRowsV5(TUniConnection& connection);
void RecordWmsSessionEndReasonsV6(TUniConnection& connection);
// A session another program ends by writing its row alone (no reason)
// takes the reason of an office's end (wseEndedInOffice).
void RecordDirectSessionEndsV7(TUniConnection& connection);

// The usage check: the empty text while table wms_sesja does not exist, else
// "jest operatorem terminali WMS (PIN, sesje)" for a user with an operator
// row or a session.
std::string WmsTerminalUserUsage(TUniConnection& connection, int32_t userId);

// Registers the schema step with TDbMigrator::Global() and the usage check
// with TUserRepository. Idempotent; called where the program registers its
// units, never from a static initializer.
void RegisterWmsTerminalModule();
// Removes the usage check (the migrator keeps its steps for the process).
void UnregisterWmsTerminalModule();

}  // namespace trelvik
