/*
 * Builds and registers the migration steps that create and extend the user tables, and lets the
 * repository test for them and run them. RegisterUserSchema hands the steps to the global migrator
 * and must run before CreateSchema, which asks that migrator to bring one connection's database up
 * to date. The larger steps are functions that compose CREATE TABLE text from column lists, with
 * types chosen for the connection's dialect; the small ones are fixed SQL. Later steps alter or
 * refer to tables of earlier ones, so their order matters.
 */
#include "foundation/user_schema.h"

#include <string>
#include <vector>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "foundation/user_repository.h"
#include "platform/db/query.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Filled by position in the brace lists below: name, type, suffix.
struct TColumnDef {
  std::string Name;
  std::string Type;
  std::string Suffix;  // empty: none
};

// "CREATE TABLE t (col type suffix, ..., constraint, ...)": one statement,
// as every dialect takes it.
std::string CreateTableSql(const std::string& table, const std::vector<TColumnDef>& columns,
                           const std::vector<std::string>& constraints) {
  // Columns come first and table constraints last, as SQL expects. Columns {"id", "INTEGER", "NOT
  // NULL"} and {"opis", "TEXT", ""} for table t give "CREATE TABLE t (id INTEGER NOT NULL, opis
  // TEXT)"; an empty suffix adds no trailing space.
  std::vector<std::string> parts;
  for (const TColumnDef& c : columns)
    parts.push_back(c.Name + " " + c.Type + (c.Suffix.empty() ? "" : " " + c.Suffix));
  for (const std::string& constraint : constraints) parts.push_back(constraint);
  return "CREATE TABLE " + table + " (" + JoinStrings(parts, ", ") + ")";
}

void Exec(TUniConnection& c, const std::string& sql) {
  TUniQuery q(c, sql);
  q.Execute();
}

// The five rights of the first version of the permission tables; the send
// and receive columns come with step 6.
std::vector<TColumnDef> FirstRightColumns(const TUniConnection& c) {
  // Keep this list at five. Step 6 adds wysylanie and pobieranie with ALTER TABLE, and would fail
  // on a new database if the columns were already created here.
  std::vector<TColumnDef> columns;
  // The default of 0 means that a right left out of an INSERT is not granted.
  for (const char* name : {"podglad", "dodawanie", "edycja", "kasowanie", "wydruk"})
    columns.push_back({name, SqlSmallInt(c), "DEFAULT 0 NOT NULL"});
  return columns;
}

// The id is a plain integer without an identity, because the repository assigns it through
// NextUserId. The column skala_okien is absent on purpose: step 2 adds it.
std::string UserTableSql(const TUniConnection& c) {
  const std::string date = SqlDateTime(c);
  return CreateTableSql("uzytkownik",
                        {{"id", SqlInteger(c), "NOT NULL PRIMARY KEY"},
                         {"login", SqlNVarChar(c, 50), "NOT NULL"},
                         {"imie_nazwisko", SqlNVarChar(c, 100), ""},
                         {"email", SqlNVarChar(c, 100), ""},
                         {"skrot_hasla", SqlNVarChar(c, 128), "NOT NULL"},
                         {"administrator", SqlSmallInt(c), "DEFAULT 0 NOT NULL"},
                         {"aktywny", SqlSmallInt(c), "DEFAULT 1 NOT NULL"},
                         {"wymagana_zmiana_hasla", SqlSmallInt(c), "DEFAULT 0 NOT NULL"},
                         {"uwagi", SqlNVarChar(c, 1000), ""},
                         {"data_utworzenia", date, ""},
                         {"data_modyfikacji", date, ""},
                         {"data_ostatniego_logowania", date, ""}},
                        {"CONSTRAINT uq_uzytkownik_login UNIQUE (login)"});
}

// uzytkownik_uprawnienie or rola_uprawnienie: the rights of one owner per
// function code.
std::string PermissionTableSql(const TUniConnection& c, const std::string& table,
                               const std::string& keyColumn, const std::string& foreignKey,
                               const std::string& ownerTable) {
  // Here the id is an identity column, which is why WritePermissions inserts rows without naming
  // it.
  std::vector<TColumnDef> columns = {{"id", SqlIdentityKey(c, false), ""},
                                     {keyColumn, SqlInteger(c), "NOT NULL"},
                                     {"kod_funkcji", SqlNVarChar(c, 50), "NOT NULL"}};
  for (TColumnDef& right : FirstRightColumns(c)) columns.push_back(right);
  // Allows one row per owner and function code. For rola_uprawnienie and id_rola the first
  // constraint reads "CONSTRAINT uq_rola_uprawnienie UNIQUE (id_rola, kod_funkcji)". Deleting the
  // owner removes its rights by cascade.
  return CreateTableSql(table, columns,
                        {"CONSTRAINT uq_" + table + " UNIQUE (" + keyColumn + ", kod_funkcji)",
                         "CONSTRAINT " + foreignKey + " FOREIGN KEY (" + keyColumn +
                             ") REFERENCES " + ownerTable + " (id) ON DELETE CASCADE"});
}

void CreateUserTablesV1(TUniConnection& c) {
  // Databases of older programs may hold both tables already; they are kept.
  if (!TableExists(c, "uzytkownik")) Exec(c, UserTableSql(c));
  // Tested apart from uzytkownik, so a database that holds only one of the two tables gets the
  // other. It comes second because its foreign key refers to uzytkownik.
  if (!TableExists(c, "uzytkownik_uprawnienie"))
    Exec(c, PermissionTableSql(c, "uzytkownik_uprawnienie", "id_uzytkownik",
                               "fk_uzytkownik_uprawnienie_uzytkownik", "uzytkownik"));
}

// The table rola is created first, since the two tables after it refer to it; uzytkownik comes
// from step 1.
void CreateRoleTablesV3(TUniConnection& c) {
  const std::string date = SqlDateTime(c);
  Exec(c, CreateTableSql("rola",
                         {{"id", SqlInteger(c), "NOT NULL PRIMARY KEY"},
                          {"nazwa", SqlNVarChar(c, 100), "NOT NULL"},
                          {"opis", SqlNVarChar(c, 500), ""},
                          {"aktywny", SqlSmallInt(c), "DEFAULT 1 NOT NULL"},
                          {"data_utworzenia", date, ""},
                          {"data_modyfikacji", date, ""}},
                         {"CONSTRAINT uq_rola_nazwa UNIQUE (nazwa)"}));
  Exec(c, PermissionTableSql(c, "rola_uprawnienie", "id_rola", "fk_rola_uprawnienie_rola", "rola"));
  // The two foreign keys differ: deleting a user removes the links by cascade, while deleting a
  // role that is still linked is refused.
  Exec(c, CreateTableSql(
              "uzytkownik_rola",
              {{"id", SqlIdentityKey(c, false), ""},
               {"id_uzytkownik", SqlInteger(c), "NOT NULL"},
               {"id_rola", SqlInteger(c), "NOT NULL"}},
              {"CONSTRAINT uq_uzytkownik_rola UNIQUE (id_uzytkownik, id_rola)",
               "CONSTRAINT fk_uzytkownik_rola_uzytkownik FOREIGN KEY (id_uzytkownik) "
               "REFERENCES uzytkownik (id) ON DELETE CASCADE",
               "CONSTRAINT fk_uzytkownik_rola_rola FOREIGN KEY (id_rola) REFERENCES rola (id)"}));
  // The unique constraint starts with id_uzytkownik and does not help a search by role alone,
  // which RoleUserNames and the foreign key check on rola need.
  Exec(c, "CREATE INDEX ix_uzytkownik_rola_rola ON uzytkownik_rola (id_rola)");
}

void CreateRememberedLoginTableV4(TUniConnection& c) {
  const std::string date = SqlDateTime(c);
  // Only selektor is unique, so one user may have several remembered logins, and a search by
  // selektor finds at most one. Each row must carry an end date in wazny_do.
  Exec(c, CreateTableSql(
              "uzytkownik_zapamietanie",
              {{"id", SqlIdentityKey(c, false), ""},
               {"id_uzytkownik", SqlInteger(c), "NOT NULL"},
               {"selektor", SqlNVarChar(c, 32), "NOT NULL"},
               {"skrot_klucza", SqlNVarChar(c, 64), "NOT NULL"},
               {"stanowisko", SqlNVarChar(c, 100), ""},
               {"utworzono", date, ""},
               {"wazny_do", date, "NOT NULL"},
               {"ostatnie_uzycie", date, ""}},
              {"CONSTRAINT uq_uzytkownik_zapamietanie UNIQUE (selektor)",
               "CONSTRAINT fk_uzytkownik_zapamietanie_uzytkownik FOREIGN KEY (id_uzytkownik) "
               "REFERENCES uzytkownik (id) ON DELETE CASCADE"}));
  // Serves the deletes by user, such as the one in TUserRepository::Delete.
  Exec(c,
       "CREATE INDEX ix_uzytkownik_zapamietanie_uzytk ON uzytkownik_zapamietanie (id_uzytkownik)");
}

void CreateUserCompanyTablesV5(TUniConnection& c) {
  // The column id_firma has no foreign key in either table of this step, so these constraints
  // neither check that a company exists nor remove its rows when it goes.
  Exec(c, CreateTableSql("uzytkownik_firma",
                         {{"id", SqlIdentityKey(c, false), ""},
                          {"id_uzytkownik", SqlInteger(c), "NOT NULL"},
                          {"id_firma", SqlInteger(c), "NOT NULL"}},
                         {"CONSTRAINT uq_uzytkownik_firma UNIQUE (id_uzytkownik, id_firma)",
                          "CONSTRAINT fk_uzytkownik_firma_uzytkownik FOREIGN KEY (id_uzytkownik) "
                          "REFERENCES uzytkownik (id) ON DELETE CASCADE"}));
  // The unique key spans all three columns, so a user may hold the same role in several companies,
  // but only once in each.
  Exec(c, CreateTableSql(
              "uzytkownik_rola_firma",
              {{"id", SqlIdentityKey(c, false), ""},
               {"id_uzytkownik", SqlInteger(c), "NOT NULL"},
               {"id_rola", SqlInteger(c), "NOT NULL"},
               {"id_firma", SqlInteger(c), "NOT NULL"}},
              {"CONSTRAINT uq_uzytkownik_rola_firma UNIQUE (id_uzytkownik, id_rola, id_firma)",
               "CONSTRAINT fk_uzytkownik_rola_firma_uzytk FOREIGN KEY (id_uzytkownik) "
               "REFERENCES uzytkownik (id) ON DELETE CASCADE",
               "CONSTRAINT fk_uzytkownik_rola_firma_rola FOREIGN KEY (id_rola) REFERENCES rola "
               "(id)"}));
  Exec(c, "CREATE INDEX ix_uzytkownik_rola_firma_rola ON uzytkownik_rola_firma (id_rola)");
}

}  // namespace

void RegisterUserSchema() {
  TDbMigrator& m = TDbMigrator::Global();
  // A second call ends here, so the steps are not added twice.
  if (m.HasModule(kUserModule)) return;
  m.AddProc(kUserModule, 1, "Tabele użytkowników i uprawnień", CreateUserTablesV1);
  // The default fills the rows that exist already, which NOT NULL requires; every stored user
  // starts with 100.
  m.AddCommon(kUserModule, 2, "Skala okien użytkownika",
              {"ALTER TABLE uzytkownik ADD skala_okien SMALLINT DEFAULT 100 NOT NULL"});
  m.AddProc(kUserModule, 3, "Role użytkowników (nazwane zestawy uprawnień)", CreateRoleTablesV3);
  m.AddProc(kUserModule, 4, "Zapamiętane logowanie na komputerze", CreateRememberedLoginTableV4);
  m.AddProc(kUserModule, 5, "Firmy użytkownika i role w firmie", CreateUserCompanyTablesV5);
  // The columns are added before the UPDATEs that fill them. A row with edycja = 1 and dodawanie =
  // 0 gets both new rights; a row with only podglad or kasowanie keeps 0 in both.
  m.AddCommon(kUserModule, 6, "Uprawnienia: wysyłka i pobieranie",
              {"ALTER TABLE uzytkownik_uprawnienie ADD wysylanie SMALLINT DEFAULT 0 NOT NULL",
               "ALTER TABLE uzytkownik_uprawnienie ADD pobieranie SMALLINT DEFAULT 0 NOT NULL",
               "ALTER TABLE rola_uprawnienie ADD wysylanie SMALLINT DEFAULT 0 NOT NULL",
               "ALTER TABLE rola_uprawnienie ADD pobieranie SMALLINT DEFAULT 0 NOT NULL",
               "UPDATE uzytkownik_uprawnienie SET wysylanie = 1, pobieranie = 1 "
               "WHERE dodawanie = 1 OR edycja = 1",
               "UPDATE rola_uprawnienie SET wysylanie = 1, pobieranie = 1 "
               "WHERE dodawanie = 1 OR edycja = 1"});
}

bool TUserRepository::SchemaExists() {
  // Looks only for the two tables of step 1. True therefore does not mean that the later steps
  // have run; CreateSchema sees to those.
  return TableExists(*FConnection, "uzytkownik") &&
         TableExists(*FConnection, "uzytkownik_uprawnienie");
}

void TUserRepository::CreateSchema() {
  // The migrator reports failure by its result and a text, which becomes an EUserError here like
  // the repository's other refusals.
  std::string error;
  if (!TDbMigrator::Global().MigrateModule(*FConnection, kUserModule, error))
    throw EUserError(error);
}

}  // namespace trelvik
