// trelvik_office_schema: takes a database of this build back to the
// triggers and kept sums of an earlier build, for bench/office_lines.sh:
//
//   trelvik_office_schema <database> before|now|unguarded|guarded|none
//
//   before  as the build before the kept sums of the document moves'
//           bounds had it: no wms_saldo_pozycji, wms_saldo_wydan, their
//           triggers or the index of open documents by product (WMS steps
//           9 and 10 taken back);
//   now     as the build of step 9 had it: its triggers, which summed a
//           derived table for every document line, and no indexes of step
//           10 (WMS step 10 taken back);
//   unguarded
//           as the build before the guard against rows a REPLACE deletes
//           had it: the triggers as WMS step 10 and step 4 of
//           "TowaryIndeksy" left them, no stashes (WMS step 11 and step 5 of
//           "TowaryIndeksy" taken back);
//   guarded as the build of the first guard had it: its update triggers
//           limited to the key's columns (an update setting rowid, _rowid_
//           or oid went around them), a default a REPLACE writes not read
//           (WMS step 12 and step 6 of "TowaryIndeksy" taken back);
//   none    every trigger of the file dropped (the floor).
//
// The script checks these against the schema the earlier builds themselves
// make, for those it is given.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"

int main(int argc, char** argv) {
  using namespace trelvik;
  if (argc != 3) {
    std::fprintf(stderr, "trelvik_office_schema <database> before|now|unguarded|guarded|none\n");
    return 2;
  }
  const std::string form = argv[2];
  TUniConnection db;
  db.ProviderName = "SQLite";
  db.Database = argv[1];
  db.Connect();
  std::vector<std::string> sql;
  if (form == "before") {
    sql = WmsBoundBalanceDropSql();
    sql.push_back("DROP INDEX ix_wms_saldo_dokumentu_towar");
    sql.push_back("DROP INDEX ix_towar_partie_wms");
    sql.push_back("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja IN (9, 10)");
  } else if (form == "now") {
    sql = WmsBoundBalanceStepTenUndoSql(db);
    sql.push_back("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 10");
  } else if (form == "unguarded") {
    sql = WmsBalanceGuardUndoSql(db);
    for (std::string& statement : StockBalanceGuardUndoSql(db)) sql.push_back(statement);
    sql.push_back(
        "DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 11) OR (modul = "
        "'TowaryIndeksy' AND wersja = 5)");
  } else if (form == "guarded") {
    sql = WmsBalanceFirstGuardSql(db);
    for (std::string& statement : StockBalanceFirstGuardSql(db)) sql.push_back(statement);
    sql.push_back(
        "DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 12) OR (modul = "
        "'TowaryIndeksy' AND wersja = 6)");
  } else if (form == "none") {
    TUniQuery triggers(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
    for (triggers.Open(); !triggers.Eof(); triggers.Next())
      sql.push_back("DROP TRIGGER " + triggers.Field(0).AsString());
  } else {
    std::fprintf(stderr, "unknown form %s\n", form.c_str());
    return 2;
  }
  db.StartTransaction();
  for (const std::string& statement : sql) TUniQuery(db, statement).Execute();
  db.Commit();
  TUniQuery(db, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
  return 0;
}
