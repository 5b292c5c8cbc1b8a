// The tables of users, rights, roles, remembered logins and company
// assignments: schema module "Uzytkownicy", six numbered steps.
//
//   1  uzytkownik and uzytkownik_uprawnienie (kept when they exist already)
//   2  uzytkownik.skala_okien
//   3  rola, rola_uprawnienie, uzytkownik_rola
//   4  uzytkownik_zapamietanie
//   5  uzytkownik_firma, uzytkownik_rola_firma
//   6  the send and receive rights, granted where add or edit was granted
//
// Column types come from the dialect helpers, so one step serves SQL Server,
// its compact mode and SQLite. TUserRepository::SchemaExists and CreateSchema
// are the repository's side of this module.
#pragma once

namespace trelvik {

inline constexpr const char* kUserModule = "Uzytkownicy";

// Registers the six steps with TDbMigrator::Global(). Idempotent; called
// once while the program starts, never from a static initializer.
void RegisterUserSchema();

}  // namespace trelvik
