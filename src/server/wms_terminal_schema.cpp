#include "server/wms_terminal_schema.h"

#include <string>
#include <vector>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "foundation/user_repository.h"
#include "platform/db/query.h"
#include "server/wms_terminal.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

using stock_schema::kDefault0;
using stock_schema::kDefault1;
using stock_schema::kNotNull;
using stock_schema::TCreateTable;

constexpr const char* kStepDescription =
    "Terminale WMS: operatorzy z PIN-em, terminale, sesje i operacje terminali";
constexpr const char* kRequestHashStepDescription =
    "Terminale WMS: zapamiętana odpowiedź operacji związana z jej żądaniem";

constexpr const char* kSessionTriggerStepDescription =
    "Terminale WMS: sesje kończone przez bazę przy zmianie PIN-u, karty, aktywności operatora "
    "lub użytkownika i przy zablokowaniu terminala";
constexpr const char* kInsertTriggerStepDescription =
    "Terminale WMS: sesje kończone przez bazę także przy wstawieniu lub zastąpieniu wiersza "
    "operatora, użytkownika i terminala oraz przy przeniesieniu operatora na innego użytkownika";
constexpr const char* kBindingStepDescription =
    "Terminale WMS: sesja związana z wierszami operatora, użytkownika i terminala z chwili "
    "logowania; pole aktywny czytane przez wyzwalacze tak jak przez serwer";
constexpr const char* kEndReasonStepDescription =
    "Terminale WMS: powód zakończenia sesji zapisywany przez serwer i wyzwalacze";
constexpr const char* kDirectEndStepDescription =
    "Terminale WMS: sesja zakończona w programie wprost (bez powodu) ma powód zakończenia w "
    "programie";

// What a trigger writes into the sessions it ends: before step 6 the flag
// alone; since then the reason as well (TWmsSessionEnd).
constexpr const char* kEnded = "zakonczona = 1";
std::string EndedFor(TWmsSessionEnd reason) {
  return std::string(kEnded) + ", powod_zakonczenia = " + std::to_string(SessionEndCode(reason));
}
// The reason of the first case when `test` holds, else of the second.
std::string EndedWhen(const std::string& test, TWmsSessionEnd then, TWmsSessionEnd otherwise) {
  return std::string(kEnded) + ", powod_zakonczenia = CASE WHEN " + test + " THEN " +
         std::to_string(SessionEndCode(then)) + " ELSE " +
         std::to_string(SessionEndCode(otherwise)) + " END";
}

// The active flag as steps 3 and 4 read it: inactive when it equals 0 (so
// text such as 'nie', which SQLite keeps as it was written, read active).
std::string ZeroInactive(const std::string& flag) { return flag + " = 0"; }
// As the server reads it (IsActiveFlag), and the triggers since step 5:
// active exactly when it holds a number other than 0; NULL and text that is
// no number read inactive.
std::string FlagActive(bool sqlServer, const std::string& flag) {
  if (sqlServer) return "ISNULL(" + flag + ", 0) <> 0";
  return "typeof(" + flag + ") IN ('integer', 'real') AND " + flag + " <> 0";
}
std::string FlagInactive(bool sqlServer, const std::string& flag) {
  if (sqlServer) return "ISNULL(" + flag + ", 0) = 0";
  return "NOT (" + FlagActive(false, flag) + ")";
}

// The triggers that end sessions, each with `ended` what it writes into
// them (kEnded, or with the reason since step 6). Those that read the
// active flag take `inactive`, the test of the new row's flag.
std::string OperatorUpdateTriggerSqlite(const std::string& inactive, const std::string& ended) {
  return "CREATE TRIGGER tr_wms_operator_sesja_u AFTER UPDATE OF skrot_pin, kod_karty, aktywny ON "
         "wms_operator FOR EACH ROW WHEN NEW.skrot_pin IS NOT OLD.skrot_pin OR NEW.kod_karty IS "
         "NOT OLD.kod_karty OR " +
         inactive + " BEGIN UPDATE wms_sesja SET " + ended +
         " WHERE id_uzytkownik = NEW.id_uzytkownik AND zakonczona = 0; END";
}
std::string OperatorDeleteTriggerSqlite(const std::string& ended) {
  return "CREATE TRIGGER tr_wms_operator_sesja_d AFTER DELETE ON wms_operator FOR EACH ROW BEGIN "
         "UPDATE wms_sesja SET " +
         ended + " WHERE id_uzytkownik = OLD.id_uzytkownik AND zakonczona = 0; END";
}
std::string TerminalUpdateTriggerSqlite(const std::string& ended) {
  return "CREATE TRIGGER tr_wms_terminal_sesja AFTER UPDATE OF zatwierdzony, zablokowany ON "
         "wms_terminal FOR EACH ROW WHEN NEW.zablokowany <> 0 OR NEW.zatwierdzony = 0 BEGIN UPDATE "
         "wms_sesja SET " +
         ended + " WHERE id_wms_terminal = NEW.id AND zakonczona = 0; END";
}
std::string OperatorInsertTriggerSqlite(const std::string& ended) {
  return "CREATE TRIGGER tr_wms_operator_sesja_i AFTER INSERT ON wms_operator FOR EACH ROW BEGIN "
         "UPDATE wms_sesja SET " +
         ended +
         " WHERE zakonczona = 0 AND (id_uzytkownik = NEW.id_uzytkownik OR id_uzytkownik NOT IN "
         "(SELECT id_uzytkownik FROM wms_operator)); END";
}
std::string OperatorMovedTriggerSqlite(const std::string& ended) {
  return "CREATE TRIGGER tr_wms_operator_sesja_uzytkownik AFTER UPDATE OF id_uzytkownik ON "
         "wms_operator FOR EACH ROW WHEN NEW.id_uzytkownik IS NOT OLD.id_uzytkownik BEGIN UPDATE "
         "wms_sesja SET " +
         ended +
         " WHERE zakonczona = 0 AND id_uzytkownik IN (OLD.id_uzytkownik, NEW.id_uzytkownik); END";
}
std::string TerminalInsertTriggerSqlite(const std::string& ended) {
  return "CREATE TRIGGER tr_wms_terminal_sesja_i AFTER INSERT ON wms_terminal FOR EACH ROW WHEN "
         "NEW.zablokowany <> 0 OR NEW.zatwierdzony = 0 BEGIN UPDATE wms_sesja SET " +
         ended + " WHERE id_wms_terminal = NEW.id AND zakonczona = 0; END";
}
// On `event` of uzytkownik (`suffix` names the trigger).
std::string UserTriggerSqlite(const std::string& suffix, const std::string& event,
                              const std::string& inactive, const std::string& ended) {
  return "CREATE TRIGGER tr_uzytkownik_wms_sesja" + suffix + " AFTER " + event +
         " ON uzytkownik FOR EACH ROW WHEN " + inactive + " BEGIN UPDATE wms_sesja SET " + ended +
         " WHERE id_uzytkownik = NEW.id AND zakonczona = 0; END";
}
// SQL Server's one trigger of uzytkownik: `verb` CREATE or ALTER, `events`
// the events it takes.
std::string UserTriggerSqlServer(const std::string& verb, const std::string& events,
                                 const std::string& inactive, const std::string& ended) {
  return verb + " TRIGGER tr_uzytkownik_wms_sesja ON uzytkownik AFTER " + events +
         " AS BEGIN SET NOCOUNT ON; UPDATE s SET " + ended +
         " FROM wms_sesja s INNER JOIN inserted i ON i.id = s.id_uzytkownik WHERE s.zakonczona = "
         "0 AND " +
         inactive + "; END";
}
// SQL Server's one trigger of wms_terminal since step 4 (ALTER).
std::string TerminalTriggerSqlServer(const std::string& ended) {
  return "ALTER TRIGGER tr_wms_terminal_sesja ON wms_terminal AFTER INSERT, UPDATE AS BEGIN SET "
         "NOCOUNT ON; UPDATE s SET " +
         ended +
         " FROM wms_sesja s INNER JOIN inserted i ON i.id = s.id_wms_terminal WHERE s.zakonczona "
         "= 0 AND (i.zablokowany <> 0 OR i.zatwierdzony = 0); END";
}
// SQL Server's one trigger of wms_operator since step 4 (ALTER): a row
// deleted, inserted, moved to another user, with another PIN hash or card,
// or inactive, ends the sessions of its users.
std::string OperatorTriggerSqlServer(const std::string& inactive, const std::string& ended) {
  const std::string changed =
      " OR " + inactive +
      " OR EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, i.kod_karty EXCEPT SELECT "
      "d.id_uzytkownik, d.skrot_pin, d.kod_karty)))";
  return "ALTER TRIGGER tr_wms_operator_sesja ON wms_operator AFTER INSERT, UPDATE, DELETE AS "
         "BEGIN SET NOCOUNT ON; UPDATE s SET " +
         ended +
         " FROM wms_sesja s WHERE s.zakonczona = 0 AND (EXISTS (SELECT 1 FROM deleted d LEFT "
         "JOIN inserted i ON i.id = d.id WHERE d.id_uzytkownik = s.id_uzytkownik AND (i.id IS "
         "NULL" +
         changed +
         " OR EXISTS (SELECT 1 FROM inserted i LEFT JOIN deleted d ON d.id = i.id WHERE "
         "i.id_uzytkownik = s.id_uzytkownik AND (d.id IS NULL" +
         changed + "); END";
}

// Step 3: what ends a user's or a terminal's open sessions, whoever writes
// the row: a changed or removed PIN or card, an inactive operator or user, a
// blocked or unapproved terminal. SQL Server has one trigger per table for
// all its events.
std::vector<std::string> SessionTriggersV3(bool sqlServer) {
  if (sqlServer) {
    return {
        "CREATE TRIGGER tr_wms_operator_sesja ON wms_operator AFTER UPDATE, DELETE AS BEGIN SET "
        "NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s INNER JOIN deleted d ON "
        "d.id_uzytkownik = s.id_uzytkownik LEFT JOIN inserted i ON i.id = d.id WHERE "
        "s.zakonczona = 0 AND (i.id IS NULL OR i.aktywny = 0 OR EXISTS (SELECT i.skrot_pin, "
        "i.kod_karty EXCEPT SELECT d.skrot_pin, d.kod_karty)); END",
        "CREATE TRIGGER tr_wms_terminal_sesja ON wms_terminal AFTER UPDATE AS BEGIN SET NOCOUNT "
        "ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s INNER JOIN inserted i ON i.id = "
        "s.id_wms_terminal WHERE s.zakonczona = 0 AND (i.zablokowany <> 0 OR i.zatwierdzony = "
        "0); END",
        UserTriggerSqlServer("CREATE", "UPDATE", ZeroInactive("i.aktywny"), kEnded),
    };
  }
  return {
      OperatorUpdateTriggerSqlite(ZeroInactive("NEW.aktywny"), kEnded),
      OperatorDeleteTriggerSqlite(kEnded),
      TerminalUpdateTriggerSqlite(kEnded),
      UserTriggerSqlite("", "UPDATE OF aktywny", ZeroInactive("NEW.aktywny"), kEnded),
  };
}

// Sessions open on what the triggers would have ended, when a step runs:
// those of a blocked or unapproved terminal or of a user whose flag reads
// `userInactive`, and, by the operator's row, `operatorRule`.
std::string EndRevokedSessions(const std::string& userInactive, const std::string& operatorRule) {
  return "UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND (id_wms_terminal IN "
         "(SELECT id FROM wms_terminal WHERE zablokowany <> 0 OR zatwierdzony = 0) OR "
         "id_uzytkownik IN (SELECT id FROM uzytkownik WHERE " +
         userInactive + ") OR " + operatorRule + ")";
}

// Step 4: a row inserted ends what the row it replaced carried. SQLite's
// REPLACE deletes the old row without its delete triggers (unless the
// writer turned recursive triggers on) and inserts the new one, so:
//   - an operator row inserted ends its user's sessions (a user with open
//     sessions had a row: the new one replaces it), and the sessions of
//     every user left without an operator row (the row a REPLACE took away
//     from another user; a session needs an operator with a PIN);
//   - an operator row moved to another user ends the sessions of both;
//   - a user or terminal row inserted in a state that ends sessions ends
//     them, as the update to that state would have.
// SQL Server fires its triggers for every row a statement inserts, updates
// or deletes, MERGE included: its one trigger per table takes the events it
// lacked, and the operator's compares the user too.
std::vector<std::string> InsertTriggersV4(bool sqlServer) {
  if (sqlServer) {
    return {
        OperatorTriggerSqlServer(ZeroInactive("i.aktywny"), kEnded),
        TerminalTriggerSqlServer(kEnded),
        UserTriggerSqlServer("ALTER", "INSERT, UPDATE", ZeroInactive("i.aktywny"), kEnded),
    };
  }
  return {
      OperatorInsertTriggerSqlite(kEnded),
      OperatorMovedTriggerSqlite(kEnded),
      TerminalInsertTriggerSqlite(kEnded),
      UserTriggerSqlite("_i", "INSERT", ZeroInactive("NEW.aktywny"), kEnded),
  };
}

// Step 5: the triggers that read the active flag read it as the server
// does (FlagInactive), so a value such as 'nie' ends the sessions it shuts.
std::vector<std::string> FlagTriggersV5(bool sqlServer) {
  if (sqlServer) {
    return {OperatorTriggerSqlServer(FlagInactive(true, "i.aktywny"), kEnded),
            UserTriggerSqlServer("ALTER", "INSERT, UPDATE", FlagInactive(true, "i.aktywny"),
                                 kEnded)};
  }
  const std::string inactive = FlagInactive(false, "NEW.aktywny");
  return {"DROP TRIGGER tr_wms_operator_sesja_u",
          OperatorUpdateTriggerSqlite(inactive, kEnded),
          "DROP TRIGGER tr_uzytkownik_wms_sesja",
          UserTriggerSqlite("", "UPDATE OF aktywny", inactive, kEnded),
          "DROP TRIGGER tr_uzytkownik_wms_sesja_i",
          UserTriggerSqlite("_i", "INSERT", inactive, kEnded)};
}

// Step 6: every trigger that ends sessions writes why, as the server does
// where it ends them: a PIN hash, card or operator row changed, removed,
// replaced or moved (wseOperatorChanged), unless the operator's row now
// reads inactive (wseOperatorInactive); the account inactive
// (wseUserInactive); the terminal blocked (wseTerminalBlocked), else
// unapproved (wseTerminalUnapproved). SQLite's triggers are dropped and
// created anew, SQL Server's altered.
std::vector<std::string> ReasonTriggersV6(bool sqlServer) {
  using R = TWmsSessionEnd;
  const std::string user = EndedFor(R::wseUserInactive);
  const std::string moved = EndedFor(R::wseOperatorChanged);
  if (sqlServer) {
    const std::string inactive = FlagInactive(true, "i.aktywny");
    return {
        OperatorTriggerSqlServer(
            inactive, EndedWhen("EXISTS (SELECT 1 FROM inserted i WHERE i.id_uzytkownik = "
                                "s.id_uzytkownik AND " + inactive + ")",
                                R::wseOperatorInactive, R::wseOperatorChanged)),
        TerminalTriggerSqlServer(
            EndedWhen("i.zablokowany <> 0", R::wseTerminalBlocked, R::wseTerminalUnapproved)),
        UserTriggerSqlServer("ALTER", "INSERT, UPDATE", inactive, user),
    };
  }
  const std::string inactive = FlagInactive(false, "NEW.aktywny");
  const std::string terminal =
      EndedWhen("NEW.zablokowany <> 0", R::wseTerminalBlocked, R::wseTerminalUnapproved);
  return {
      "DROP TRIGGER tr_wms_operator_sesja_u",
      OperatorUpdateTriggerSqlite(
          inactive, EndedWhen(inactive, R::wseOperatorInactive, R::wseOperatorChanged)),
      "DROP TRIGGER tr_wms_operator_sesja_d",
      OperatorDeleteTriggerSqlite(moved),
      "DROP TRIGGER tr_wms_terminal_sesja",
      TerminalUpdateTriggerSqlite(terminal),
      "DROP TRIGGER tr_uzytkownik_wms_sesja",
      UserTriggerSqlite("", "UPDATE OF aktywny", inactive, user),
      "DROP TRIGGER tr_wms_operator_sesja_i",
      OperatorInsertTriggerSqlite(EndedWhen("id_uzytkownik = NEW.id_uzytkownik AND (" +
                                                inactive + ")",
                                            R::wseOperatorInactive, R::wseOperatorChanged)),
      "DROP TRIGGER tr_wms_operator_sesja_uzytkownik",
      OperatorMovedTriggerSqlite(moved),
      "DROP TRIGGER tr_wms_terminal_sesja_i",
      TerminalInsertTriggerSqlite(terminal),
      "DROP TRIGGER tr_uzytkownik_wms_sesja_i",
      UserTriggerSqlite("_i", "INSERT", inactive, user),
  };
}

std::string OperatorTable(TUniConnection& c) {
  return TCreateTable(c, "wms_operator")
      .Column("id_uzytkownik", stock_schema::IntType(c), kNotNull)
      .Column("skrot_pin", stock_schema::TextType(c, 128))
      .Column("kod_karty", stock_schema::TextType(c, 50))
      .Column("aktywny", stock_schema::SmallType(c), kDefault1)
      .Column("nieudane_proby", stock_schema::IntType(c), kDefault0)
      .Column("zablokowany_do", stock_schema::DateTimeType(c))
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_wms_operator_uzytkownik FOREIGN KEY (id_uzytkownik) "
          "REFERENCES uzytkownik (id)")
      .Constraint("CONSTRAINT uq_wms_operator_uzytkownik UNIQUE (id_uzytkownik)")
      .Constraint("CONSTRAINT ck_wms_operator_aktywny CHECK (aktywny IN (0, 1))")
      .Sql();
}

std::string TerminalTable(TUniConnection& c) {
  return TCreateTable(c, "wms_terminal")
      .Column("identyfikator", stock_schema::TextType(c, 64), kNotNull)
      .Column("nazwa", stock_schema::TextType(c, 100))
      .Column("zatwierdzony", stock_schema::SmallType(c), kDefault0)
      .Column("zablokowany", stock_schema::SmallType(c), kDefault0)
      .Column("zarejestrowany", stock_schema::DateTimeType(c))
      .Column("zatwierdzil", stock_schema::TextType(c, 100))
      .Column("ostatnie_uzycie", stock_schema::DateTimeType(c))
      .Column("ostatni_adres", stock_schema::TextType(c, 64))
      .Column("wersja", stock_schema::IntType(c), kDefault0)
      .Constraint("CONSTRAINT uq_wms_terminal_identyfikator UNIQUE (identyfikator)")
      .Constraint("CONSTRAINT ck_wms_terminal_zatwierdzony CHECK (zatwierdzony IN (0, 1))")
      .Constraint("CONSTRAINT ck_wms_terminal_zablokowany CHECK (zablokowany IN (0, 1))")
      .Sql();
}

std::string SessionTable(TUniConnection& c) {
  return TCreateTable(c, "wms_sesja")
      .Column("skrot_tokenu", stock_schema::TextType(c, 64), kNotNull)
      .Column("id_uzytkownik", stock_schema::IntType(c), kNotNull)
      .Column("id_wms_terminal", stock_schema::IntType(c), kNotNull)
      .Column("id_firma", stock_schema::IntType(c))
      .Column("id_magazyn", stock_schema::IntType(c), kDefault0)
      .Column("utworzona", stock_schema::DateTimeType(c), kNotNull)
      .Column("ostatnia_aktywnosc", stock_schema::DateTimeType(c), kNotNull)
      .Column("wygasa", stock_schema::DateTimeType(c), kNotNull)
      .Column("zakonczona", stock_schema::SmallType(c), kDefault0)
      .Constraint(
          "CONSTRAINT fk_wms_sesja_uzytkownik FOREIGN KEY (id_uzytkownik) "
          "REFERENCES uzytkownik (id)")
      .Constraint(
          "CONSTRAINT fk_wms_sesja_terminal FOREIGN KEY (id_wms_terminal) "
          "REFERENCES wms_terminal (id)")
      .Constraint("CONSTRAINT fk_wms_sesja_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_wms_sesja_token UNIQUE (skrot_tokenu)")
      .Constraint("CONSTRAINT ck_wms_sesja_zakonczona CHECK (zakonczona IN (0, 1))")
      .Sql();
}

std::string OperationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_operacja")
      .Column("id_operacji", stock_schema::TextType(c, 64), kNotNull)
      .Column("id_wms_sesja", stock_schema::IntType(c))
      .Column("data", stock_schema::DateTimeType(c), kNotNull)
      .Column("wynik", SqlLongText(c))
      .Constraint("CONSTRAINT uq_wms_operacja UNIQUE (id_operacji)")
      .Sql();
}

}  // namespace

void CreateWmsTerminalTablesV1(TUniConnection& connection) {
  const std::string statements[] = {
      OperatorTable(connection),
      "CREATE INDEX ix_wms_operator_kod_karty ON wms_operator (kod_karty)",
      TerminalTable(connection),
      SessionTable(connection),
      "CREATE INDEX ix_wms_sesja_terminal ON wms_sesja (id_wms_terminal)",
      OperationTable(connection),
  };
  for (const std::string& sql : statements) stock_schema::Execute(connection, sql);
}

void AddWmsOperationRequestHashV2(TUniConnection& connection) {
  stock_schema::Execute(connection, "ALTER TABLE wms_operacja ADD " +
                                        std::string(IsSqlServerConnection(connection) ? "" : "COLUMN ") +
                                        "skrot_zadania " + stock_schema::TextType(connection, 64));
}

void CreateWmsTerminalSessionTriggersV3(TUniConnection& connection) {
  for (const std::string& sql : SessionTriggersV3(IsSqlServerConnection(connection)))
    stock_schema::Execute(connection, sql);
  stock_schema::Execute(connection,
                        EndRevokedSessions(ZeroInactive("aktywny"),
                                           "id_uzytkownik IN (SELECT id_uzytkownik FROM "
                                           "wms_operator WHERE aktywny = 0)"));
}

void CreateWmsTerminalInsertTriggersV4(TUniConnection& connection) {
  for (const std::string& sql : InsertTriggersV4(IsSqlServerConnection(connection)))
    stock_schema::Execute(connection, sql);
  // What a REPLACE made before the step: the sessions of an inactive
  // operator, or of a user left without an operator row.
  stock_schema::Execute(connection,
                        EndRevokedSessions(ZeroInactive("aktywny"),
                                           "id_uzytkownik NOT IN (SELECT id_uzytkownik FROM "
                                           "wms_operator WHERE aktywny = 1)"));
}

void BindWmsSessionsToTheirRowsV5(TUniConnection& connection) {
  const bool sqlServer = IsSqlServerConnection(connection);
  const std::string add = std::string("ALTER TABLE wms_sesja ADD ") + (sqlServer ? "" : "COLUMN ");
  stock_schema::Execute(connection, add + "id_wms_operator " + stock_schema::IntType(connection));
  stock_schema::Execute(connection,
                        add + "login_uzytkownika " + stock_schema::TextType(connection, 50));
  stock_schema::Execute(connection,
                        add + "identyfikator_terminala " + stock_schema::TextType(connection, 64));
  // The sessions open at the upgrade go on, bound to the rows they rest on
  // now; those whose user or terminal row is gone end.
  stock_schema::Execute(
      connection,
      "UPDATE wms_sesja SET id_wms_operator = (SELECT o.id FROM wms_operator o WHERE "
      "o.id_uzytkownik = wms_sesja.id_uzytkownik), login_uzytkownika = (SELECT u.login FROM "
      "uzytkownik u WHERE u.id = wms_sesja.id_uzytkownik), identyfikator_terminala = (SELECT "
      "t.identyfikator FROM wms_terminal t WHERE t.id = wms_sesja.id_wms_terminal) WHERE "
      "zakonczona = 0");
  stock_schema::Execute(connection,
                        "UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND "
                        "(login_uzytkownika IS NULL OR identyfikator_terminala IS NULL)");
  for (const std::string& sql : FlagTriggersV5(sqlServer)) stock_schema::Execute(connection, sql);
  // What the old reading let through: the sessions of a user or an operator
  // whose flag reads inactive now.
  stock_schema::Execute(
      connection, EndRevokedSessions(FlagInactive(sqlServer, "aktywny"),
                                     "id_uzytkownik NOT IN (SELECT id_uzytkownik FROM "
                                     "wms_operator WHERE " +
                                         FlagActive(sqlServer, "aktywny") + ")"));
}

void RecordWmsSessionEndReasonsV6(TUniConnection& connection) {
  const bool sqlServer = IsSqlServerConnection(connection);
  stock_schema::Execute(connection, std::string("ALTER TABLE wms_sesja ADD ") +
                                        (sqlServer ? "" : "COLUMN ") + "powod_zakonczenia " +
                                        stock_schema::SmallType(connection));
  for (const std::string& sql : ReasonTriggersV6(sqlServer)) stock_schema::Execute(connection, sql);
}

void RecordDirectSessionEndsV7(TUniConnection& connection) {
  const std::string office = std::to_string(SessionEndCode(TWmsSessionEnd::wseEndedInOffice));
  if (IsSqlServerConnection(connection)) {
    stock_schema::Execute(
        connection,
        "CREATE TRIGGER tr_wms_sesja_powod ON wms_sesja AFTER UPDATE AS BEGIN SET NOCOUNT ON; "
        "UPDATE s SET powod_zakonczenia = " + office +
            " FROM wms_sesja s INNER JOIN inserted i ON i.id = s.id INNER JOIN deleted d ON "
            "d.id = i.id WHERE i.zakonczona <> 0 AND d.zakonczona = 0 AND i.powod_zakonczenia IS "
            "NULL; END");
    return;
  }
  stock_schema::Execute(
      connection,
      "CREATE TRIGGER tr_wms_sesja_powod AFTER UPDATE OF zakonczona ON wms_sesja WHEN "
      "NEW.zakonczona <> 0 AND OLD.zakonczona = 0 AND NEW.powod_zakonczenia IS NULL BEGIN "
      "UPDATE wms_sesja SET powod_zakonczenia = " + office + " WHERE id = NEW.id; END");
}

std::string WmsTerminalUserUsage(TUniConnection& connection, int32_t userId) {
  if (!TableExists(connection, "wms_sesja")) return {};
  TUniQuery query(connection,
                  "SELECT (SELECT COUNT(*) FROM wms_operator WHERE id_uzytkownik = "
                  ":id_uzytkownik) + (SELECT COUNT(*) FROM wms_sesja WHERE id_uzytkownik = "
                  ":id_uzytkownik) AS liczba");
  query.ParamByName("id_uzytkownik") = TDbValue(userId);
  query.Open();
  const bool used = !query.Eof() && !query.Field(0).IsNull() && query.Field(0).AsInt64() > 0;
  return used ? "jest operatorem terminali WMS (PIN, sesje)" : std::string();
}

void RegisterWmsTerminalModule() {
  TDbMigrator& migrator = TDbMigrator::Global();
  if (!migrator.HasModule(kWmsTerminalModule)) {
    migrator.AddProc(kWmsTerminalModule, 1, kStepDescription, &CreateWmsTerminalTablesV1);
    migrator.AddProc(kWmsTerminalModule, 2, kRequestHashStepDescription,
                     &AddWmsOperationRequestHashV2);
    migrator.AddProc(kWmsTerminalModule, 3, kSessionTriggerStepDescription,
                     &CreateWmsTerminalSessionTriggersV3);
    migrator.AddProc(kWmsTerminalModule, 4, kInsertTriggerStepDescription,
                     &CreateWmsTerminalInsertTriggersV4);
    migrator.AddProc(kWmsTerminalModule, 5, kBindingStepDescription,
                     &BindWmsSessionsToTheirRowsV5);
    migrator.AddProc(kWmsTerminalModule, 6, kEndReasonStepDescription,
                     &RecordWmsSessionEndReasonsV6);
    migrator.AddProc(kWmsTerminalModule, 7, kDirectEndStepDescription,
                     &RecordDirectSessionEndsV7);
  }
  TUserRepository::RegisterUsageCheck(kWmsTerminalUsageCheck, &WmsTerminalUserUsage);
}

void UnregisterWmsTerminalModule() {
  TUserRepository::UnregisterUsageCheck(kWmsTerminalUsageCheck);
}

}  // namespace trelvik
