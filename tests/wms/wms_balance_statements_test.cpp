// Random statements of every form SQLite takes, written by another program's
// connection on the WMS fixture's file into the tables the kept balances are
// derived from (document lines and headers, WMS moves and settings): plain
// inserts, updates and deletes, REPLACE INTO, INSERT and UPDATE OR REPLACE,
// OR IGNORE, OR ABORT, OR FAIL, OR ROLLBACK, upserts (DO UPDATE, DO
// NOTHING), the key set by its every name (the column, rowid, _rowid_,
// oid), NULL where REPLACE writes a NOT NULL column's default, several rows
// at once and INSERT ... SELECT, inside savepoints rolled back or kept, with
// recursive triggers and foreign keys on and off. After each step every kept
// balance equals its derivation and the guard against REPLACE keeps nothing
// stashed; and each step succeeds or fails, and leaves the tables, as on a
// twin of the file without the guard's triggers.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"
#include "wms_stock_fixture.h"

namespace trelvik {
namespace {

using testing::TRawSqlite;

const char* const kSources[] = {"magazyn_pozycja", "wms_ruch", "magazyn_dokument", "wms_magazyn"};

class WmsBalanceStatementsTest : public testing::WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    Exec("INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (1, 0, 1), (2, " +
         std::to_string(warehouseC_) + ", 1)");
    Exec("UPDATE wms_magazyn SET granica_dokumentu = 2 WHERE id_magazyn = " +
         std::to_string(warehouseA_));
    for (const char* code : {"T1", "T2", "T3"}) products_.push_back(AddProduct(code));
    warehouses_ = {warehouseA_, 0, warehouseC_};
    for (int i = 0; i < 5; ++i) {
      const int document = AddDocument();
      for (int product : products_)
        AddLine(product, (i % 2 ? "-" : "") + std::to_string(3 + i), warehouses_[i % 3],
                document);
    }
    AddMove(warehouseA_, 0, l1_, products_[0], "4");
    AddMove(warehouseA_, 0, l2_, products_[1], "2");
    AddMove(warehouseA_, l1_, 0, products_[0], "1");
    Exec("UPDATE wms_ruch SET id_magazyn_dokument = 2 WHERE id_wms_lokalizacja_do IS NULL");
    ASSERT_EQ(Differences(), 0);
  }

  int Differences() { return CheckWmsBalances(Db(), false) + CheckStockBalance(Db(), false); }

  std::vector<std::string> StashTables() {
    std::vector<std::string> stashes;
    TUniQuery q(Db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                      "'zastapione_*'");
    for (q.Open(); !q.Eof(); q.Next()) stashes.push_back(q.Field(0).AsString());
    return stashes;
  }

  // The rows left in the stashes of the guard against REPLACE, and of them
  // those whose row no longer stands at its rowid (which a later statement
  // would take back).
  int64_t Stashed(int64_t& stray) {
    int64_t stashed = 0;
    stray = 0;
    for (const std::string& stash : StashTables()) {
      std::string source;
      for (const char* table : kSources)
        if (stash.rfind(std::string("zastapione_") + table + "_", 0) == 0) source = table;
      EXPECT_FALSE(source.empty()) << stash;
      stashed += Scalar("SELECT COUNT(*) FROM " + stash);
      stray += Scalar("SELECT COUNT(*) FROM " + stash + " z WHERE NOT EXISTS (SELECT 1 FROM " +
                      source + " s WHERE s.rowid = z.id_wiersza)");
    }
    return stashed;
  }

  // The rows of each journal table, in order of rowid, on `db`.
  std::string Rows(TRawSqlite& db) {
    std::string rows;
    for (const char* table : kSources) {
      std::vector<std::string> columns = {"quote(rowid)"};
      TUniQuery info(Db(), std::string("SELECT name FROM pragma_table_info('") + table + "')");
      for (info.Open(); !info.Eof(); info.Next())
        columns.push_back("quote(" + info.Field(0).AsString() + ")");
      rows += std::string(table) + ": " +
              db.Text("SELECT group_concat(r, '; ') FROM (SELECT " + Join(columns, " || ',' || ") +
                      " AS r FROM " + table + " ORDER BY rowid)") +
              "\n";
    }
    return rows;
  }

  static std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
    return joined;
  }

  struct TRun {
    int Steps = 0, Wrong = 0, Stray = 0, Stashed = 0, Unlike = 0, Written = 0;
    std::string FirstWrong, FirstUnlike;
    std::map<std::string, int> Forms;  // steps of each form whose statement succeeded
  };

  // `steps` random steps of the seed on another program's connection; each
  // step whose balances came out wrong is counted and the balances rebuilt.
  TRun Run(unsigned seed, int steps) {
    TRun run;
    // The twin: the same file without the guard's triggers, which must change
    // no statement's outcome.
    const std::string twinFile = dir_.File("twin-" + std::to_string(seed) + ".db");
    Exec("VACUUM INTO '" + twinFile + "'");
    TRawSqlite twin(twinFile);
    {
      std::vector<std::string> guards;
      TUniQuery q(Db(), "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name GLOB "
                        "'*_z[a-z]'");
      for (q.Open(); !q.Eof(); q.Next()) guards.push_back(q.Field(0).AsString());
      EXPECT_FALSE(guards.empty());
      for (const std::string& guard : guards) twin.Exec("DROP TRIGGER " + guard);
    }
    TRawSqlite other(dir_.File("wms.db"));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto ids = [&](const char* table) {
      std::vector<int> found;
      TUniQuery q(Db(), std::string("SELECT id FROM ") + table + " ORDER BY id");
      for (q.Open(); !q.Eof(); q.Next()) found.push_back(q.Field(0).AsInteger());
      return found;
    };
    // An id of the table: mostly one that exists, else a new one.
    auto id = [&](const char* table) {
      const std::vector<int> found = ids(table);
      if (found.empty() || pick(4) == 0) return std::to_string(900000 + pick(3));
      return std::to_string(found[pick(static_cast<int>(found.size()))]);
    };
    auto existing = [&](const char* table) {
      const std::vector<int> found = ids(table);
      return found.empty() ? std::string("0")
                           : std::to_string(found[pick(static_cast<int>(found.size()))]);
    };
    auto quantity = [&] { return std::to_string(1 + pick(9)) + "." + std::to_string(pick(10)); };
    auto warehouse = [&](bool nullForMain) {
      const int w = warehouses_[pick(3)];
      return w == 0 && nullForMain ? std::string("NULL") : std::to_string(w);
    };
    auto product = [&] { return std::to_string(products_[pick(3)]); };
    struct TTable {
      const char* Name;
      const char* Columns;
      std::function<std::string()> Row;
      std::vector<const char*> Values;  // "column = value" for an update
    };
    const std::vector<TTable> tables = {
        {"magazyn_pozycja", "id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn",
         [&] {
           return (pick(8) ? existing("magazyn_dokument") : std::string("777777")) + ", 1, " +
                  product() + ", " + (pick(2) ? "-" : "") + quantity() + ", " + warehouse(true);
         },
         {"ilosc", "id_towar", "id_magazyn", "id_magazyn_dokument", "cena"}},
        {"wms_ruch",
         "id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, "
         "id_towar, ilosc, id_magazyn_dokument",
         [&] {
           const int way = pick(3);
           return std::to_string(1 + pick(5) / 4) + ", " + warehouse(false) +
                  ", '2026-03-14', 3, " + (way == 0 ? "NULL" : std::to_string(l1_)) + ", " +
                  (way == 1 ? "NULL" : std::to_string(l2_)) + ", " + product() + ", " +
                  quantity() + ", " + (pick(2) ? existing("magazyn_dokument") : "NULL");
         },
         {"ilosc", "id_towar", "id_wms_lokalizacja_do", "id_magazyn_dokument", "id_firma"}},
        {"magazyn_dokument", "id_firma, rodzaj, rok, numer_kolejny, data",
         [&] {
           return std::to_string(1 + pick(4) / 3) + ", 1, 2026, " + std::to_string(1 + pick(8)) +
                  ", '2026-03-14'";
         },
         {"id_firma", "numer_kolejny", "opis"}},
        {"wms_magazyn", "id_firma, id_magazyn, wlaczony, granica_dokumentu",
         [&] {
           return std::to_string(1 + pick(4) / 3) + ", " +
                  (pick(4) ? warehouse(false) : std::string("NULL")) + ", " +
                  std::to_string(pick(3) ? 1 : 0) + ", " + std::to_string(pick(5));
         },
         {"wlaczony", "granica_dokumentu", "id_magazyn", "id_firma"}},
    };
    const char* const conflicts[] = {"", " OR REPLACE", " OR IGNORE", " OR ABORT", " OR FAIL",
                                     " OR ROLLBACK", " OR REPLACE", " OR IGNORE"};
    const char* const keys[] = {"id", "rowid", "_rowid_", "oid"};
    // One statement of a random form; `form` receives its name.
    auto statement = [&](std::string& form) {
      const TTable& t = tables[pick(static_cast<int>(tables.size()))];
      const std::string table = t.Name;
      const std::string conflict = conflicts[pick(8)];
      const std::string key = keys[pick(4)];
      auto value = [&](const std::string& column) {
        if (column == "ilosc") return (table == "magazyn_pozycja" && pick(2) ? "-" : "") + quantity();
        if (column == "id_towar") return product();
        if (column == "id_magazyn") return pick(3) ? warehouse(table == "magazyn_pozycja") : "NULL";
        if (column == "id_magazyn_dokument") return existing("magazyn_dokument");
        if (column == "id_firma") return std::to_string(1 + pick(2));
        if (column == "numer_kolejny") return std::to_string(1 + pick(8));
        if (column == "wlaczony") return std::to_string(pick(2));
        if (column == "granica_dokumentu") return std::to_string(pick(5));
        if (column == "id_wms_lokalizacja_do") return std::to_string(pick(2) ? l1_ : l2_);
        return std::string("'x'");
      };
      const std::string set = std::string(t.Values[pick(static_cast<int>(t.Values.size()))]);
      // The key set by one of its names onto another row's or a new one.
      auto keyUpdate = [&] {
        form = "update of " + key + conflict;
        return "UPDATE" + conflict + " " + table + " SET " + key + " = " + id(t.Name) +
               " WHERE id = " + existing(t.Name);
      };
      switch (pick(11)) {
        case 0:
          form = "insert" + conflict;
          return "INSERT" + conflict + " INTO " + table + " (" + t.Columns + ") VALUES (" +
                 t.Row() + ")" + (pick(2) ? ", (" + t.Row() + ")" : "");
        case 1:
          form = pick(2) ? "replace into" : "insert or replace on the key";
          return (form == "replace into" ? "REPLACE" : "INSERT OR REPLACE") + std::string(" INTO ") +
                 table + " (" + key + ", " + t.Columns + ") VALUES (" + id(t.Name) + ", " +
                 t.Row() + ")";
        case 2: {
          const std::string target = pick(2) ? " (id)" : "";
          if (pick(2)) {
            form = "upsert do nothing";
            return "INSERT INTO " + table + " (id, " + t.Columns + ") VALUES (" + id(t.Name) +
                   ", " + t.Row() + ") ON CONFLICT" + target + " DO NOTHING";
          }
          form = "upsert do update";
          return "INSERT INTO " + table + " (id, " + t.Columns + ") VALUES (" + id(t.Name) +
                 ", " + t.Row() + ") ON CONFLICT (id) DO UPDATE SET " + set + " = excluded." +
                 set + (pick(3) == 0 ? ", id = " + id(t.Name) : "");
        }
        case 3:
        case 9:
        case 10:
          return keyUpdate();
        case 4:
          form = "update of a value" + conflict;
          return "UPDATE" + conflict + " " + table + " SET " + set + " = " + value(set) +
                 " WHERE id " + (pick(2) ? "= " + existing(t.Name)
                                         : "IN (" + existing(t.Name) + ", " + existing(t.Name) +
                                               ")");
        case 5:
          form = "delete";
          return "DELETE FROM " + table + " WHERE id = " + existing(t.Name);
        case 6: {
          form = "insert select" + conflict;
          const std::string shift = pick(2) ? "" : " + " + std::to_string(1 + pick(2));
          return "INSERT" + conflict + " INTO " + table + " (id, " + t.Columns + ") SELECT id" +
                 shift + ", " + t.Columns + " FROM " + table + " WHERE id IN (" +
                 existing(t.Name) + ", " + existing(t.Name) + ")";
        }
        case 7:
          if (table == "wms_magazyn") {
            form = "settings onto another warehouse" + conflict;
            return "UPDATE" + conflict + " wms_magazyn SET id_magazyn = " +
                   (pick(2) ? std::string("NULL") : warehouse(false)) + ", id_firma = " +
                   std::to_string(1 + pick(2)) + " WHERE id = " + existing(t.Name);
          }
          if (table == "magazyn_dokument") {
            form = "document onto another number" + conflict;
            return "UPDATE" + conflict + " magazyn_dokument SET numer_kolejny = " +
                   std::to_string(1 + pick(8)) + " WHERE id = " + existing(t.Name);
          }
          return keyUpdate();
        default:
          form = "replace of settings through a default";
          return std::string("INSERT OR REPLACE INTO wms_magazyn (id_firma, id_magazyn, "
                             "wlaczony, granica_dokumentu) VALUES (") +
                 std::to_string(1 + pick(2)) + ", NULL, " + std::to_string(pick(2)) + ", " +
                 std::to_string(pick(3)) + ")";
      }
    };
    for (int step = 0; step < steps; ++step) {
      if (pick(10) == 0) {
        const char* pragma =
            pick(2) ? "PRAGMA recursive_triggers = ON" : "PRAGMA recursive_triggers = OFF";
        other.Run(pragma);
        twin.Run(pragma);
      }
      if (pick(10) == 0) {
        const char* pragma = pick(2) ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF";
        other.Run(pragma);
        twin.Run(pragma);
      }
      std::string form, second;
      std::string sql = statement(form);
      const int wrap = pick(10);
      if (wrap == 0) {
        sql = "SAVEPOINT k; " + sql + "; " + statement(second) + "; ROLLBACK TO k; RELEASE k";
        form = "rolled back";
      } else if (wrap == 1) {
        sql = "SAVEPOINT k; " + sql + "; " + statement(second) + "; RELEASE k";
        form = "savepoint";
      }
      const int result = other.Run(sql);
      if (result != SQLITE_OK) other.Run("ROLLBACK");
      const int twinResult = twin.Run(sql);
      if (twinResult != SQLITE_OK) twin.Run("ROLLBACK");
      if (result == SQLITE_OK) {
        ++run.Forms[form];
        ++run.Written;
      }
      ++run.Steps;
      const std::string rows = Rows(other), twinRows = Rows(twin);
      if (result != twinResult || rows != twinRows) {
        if (run.FirstUnlike.empty())
          run.FirstUnlike = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                            ": " + sql + " (" + std::to_string(result) + " where the twin " +
                            std::to_string(twinResult) + ")\n" + rows + "twin:\n" + twinRows;
        ++run.Unlike;
        break;
      }
      const int wrong = Differences();
      int64_t stray = 0;
      const int64_t stashed = Stashed(stray);
      if (wrong != 0 || stashed != 0) {
        if (run.FirstWrong.empty())
          run.FirstWrong = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                           ": " + sql + " (" + std::to_string(wrong) + " balance rows, " +
                           std::to_string(stashed) + " stashed, " + std::to_string(stray) +
                           " of them stray)";
        run.Wrong += wrong != 0;
        run.Stray += stray != 0;
        run.Stashed += stashed != 0;
        for (const std::string& stash : StashTables()) Exec("DELETE FROM " + stash);
        CheckWmsBalances(Db(), true);
        CheckStockBalance(Db(), true);
      }
    }
    return run;
  }

  std::vector<int> products_;
  std::vector<int> warehouses_;
};

TEST_F(WmsBalanceStatementsTest, EveryBalanceStaysItsDerivationAfterEveryStatement) {
  TRun all;
  for (unsigned seed : {1u, 2u, 3u}) {
    const TRun run = Run(seed, 400);
    EXPECT_EQ(run.Unlike, 0) << run.FirstUnlike;
    EXPECT_EQ(run.Wrong, 0) << run.FirstWrong;
    EXPECT_EQ(run.Stashed, 0) << run.FirstWrong;
    all.Written += run.Written;
    for (const auto& [form, count] : run.Forms) all.Forms[form] += count;
  }
  // The sequences write through every form.
  EXPECT_GT(all.Written, 400);
  for (const char* form :
       {"insert", "insert OR REPLACE", "insert OR IGNORE", "replace into",
        "insert or replace on the key", "upsert do nothing", "upsert do update", "update of rowid",
        "update of oid", "update of _rowid_ OR REPLACE", "update of rowid OR REPLACE",
        "update of a value", "delete", "insert select OR REPLACE", "rolled back", "savepoint",
        "settings onto another warehouse OR REPLACE", "document onto another number OR REPLACE",
        "replace of settings through a default"})
    EXPECT_GT(all.Forms[form], 0) << form;
}

// The same sequences on a database whose guard is as it was first made:
// the checker finds what it let through.
TEST_F(WmsBalanceStatementsTest, TheFirstGuardLeavesBalancesWrong) {
  for (const std::string& sql : WmsBalanceFirstGuardSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceFirstGuardSql(Db())) Exec(sql);
  int wrong = 0;
  for (unsigned seed : {1u, 2u, 3u}) wrong += Run(seed, 400).Wrong;
  EXPECT_GT(wrong, 0);
}

// The same on a database whose guard stashed what any statement met: rows
// are left stashed after the statements that replaced nothing (never one
// that is gone), the balances right.
TEST_F(WmsBalanceStatementsTest, TheGuardBeforeLeavesRowsStashed) {
  for (const std::string& sql : WmsBalanceNettedSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceNettedSql(Db())) Exec(sql);
  TRun all;
  for (unsigned seed : {1u, 2u, 3u}) {
    const TRun run = Run(seed, 400);
    EXPECT_EQ(run.Unlike, 0) << run.FirstUnlike;
    all.Wrong += run.Wrong;
    all.Stray += run.Stray;
    all.Stashed += run.Stashed;
  }
  EXPECT_EQ(all.Wrong, 0);
  EXPECT_EQ(all.Stray, 0);
  EXPECT_GT(all.Stashed, 0);
}

}  // namespace
}  // namespace trelvik
