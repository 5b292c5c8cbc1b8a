// Where a count stands in the move journal: the positions that counts and
// marks store, read inside the count's own write and, on SQL Server, under
// a lock that waits for the moves in flight; the moves after a position,
// each read once through the journal's indexes by location; and the plan of
// a closed sheet. What the close makes of them is count_moves_since_test's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "platform/db/odbc_driver.h"
#include "platform/db/query.h"

namespace trelvik {

// The journal reads of recording and planning, private to the repository.
struct TWmsCountRepositoryProbe {
  static int LastMoveId(const TWmsCountRepository& counts, bool wait) {
    return counts.LastMoveId(wait);
  }
  static int NextKnowledge(const TWmsCountRepository& counts) { return counts.NextKnowledge(); }
  static std::vector<TWmsMove> MovesSince(TWmsCountRepository& counts, int locationId,
                                          int afterId) {
    std::vector<TWmsMove> moves;
    for (TWmsCountJournalMove& journal : counts.MovesSince(locationId, afterId))
      moves.push_back(std::move(journal.Move));
    return moves;
  }
};

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CountDb;
using testing::Qty;
using Probe = TWmsCountRepositoryProbe;

class CountPositions : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01").Id;
    a02_ = SaveLocation("A-02").Id;
    nut_ = AddProduct("NK1");
    TWmsCountScope scope;
    scope.LocationIds = {a01_, a02_};
    sheet_ = NewSheet(scope).Id;
  }
  // The stored position of the sheet's line and of a location; -1 for none.
  int64_t LinePosition() {
    return Scalar("SELECT COALESCE(ostatni_ruch, -1) FROM wms_spis_pozycja");
  }
  int64_t LocationPosition(int location) {
    return Scalar("SELECT COALESCE(ostatni_ruch, -1) FROM wms_spis_lokalizacja WHERE "
                  "id_wms_lokalizacja = " + std::to_string(location));
  }
  int64_t LastMove() { return Scalar("SELECT MAX(id) FROM wms_ruch"); }
  void Set(const char* quantity, bool replace) {
    Counts().SetCount(1, 0, sheet_, a01_, nut_, "", TDateTime(), Qty(quantity), replace, "Jan");
  }
  void Mark(int location, bool counted) {
    Counts().SetLocationCounted(1, 0, sheet_, location, counted, "Jan");
  }

  int a01_ = 0, a02_ = 0, nut_ = 0, sheet_ = 0;
};

TEST_F(CountPositions, ACountAndAMarkRememberTheJournalsLastMove) {
  // An empty journal is position 0, not none.
  Mark(a02_, true);
  EXPECT_EQ(LocationPosition(a02_), 0);

  AddMove(0, 0, a01_, nut_, "5");
  Set("4", true);
  EXPECT_EQ(LinePosition(), LastMove());
  AddMove(0, 0, a01_, nut_, "1");
  Set("1", false);  // an added count is set again
  EXPECT_EQ(LinePosition(), LastMove());

  Mark(a01_, true);
  const int64_t marked = LastMove();
  EXPECT_EQ(LocationPosition(a01_), marked);
  AddMove(0, 0, a01_, nut_, "1");
  Mark(a01_, true);  // marked again: still the first moment
  EXPECT_EQ(LocationPosition(a01_), marked);
  Mark(a01_, false);
  EXPECT_EQ(LocationPosition(a01_), -1);
  Mark(a01_, true);
  EXPECT_EQ(LocationPosition(a01_), LastMove());

  // A cleared count stands nowhere; the sheet's reads carry both.
  TWmsCountSheet sheet;
  ASSERT_TRUE(Counts().FindSheet(sheet_, sheet));
  ASSERT_EQ(sheet.Lines.size(), 1u);
  EXPECT_EQ(sheet.Lines[0].LastMoveId, std::optional<int>(static_cast<int>(LastMove()) - 1));
  EXPECT_EQ(sheet.Locations[0].LastMoveId, std::optional<int>(static_cast<int>(LastMove())));
  EXPECT_EQ(sheet.Locations[1].LastMoveId, std::optional<int>(0));
  Counts().ClearCount(1, 0, sheet.Lines[0].Id, "Jan");
  EXPECT_EQ(LinePosition(), -1);
}

// Every count and every first mark takes the next number of the one
// knowledge sequence, across sheets, whatever the journal did; a mark made
// again keeps its number, an unmarked location and a cleared count have
// none.
TEST_F(CountPositions, CountsAndMarksTakeTheNextKnowledgeInTurn) {
  auto knowledge = [&](const std::string& table, const std::string& where) {
    return Scalar("SELECT COALESCE(wiedza, -1) FROM " + table + " WHERE " + where);
  };
  const std::string line = "id_wms_spis = " + std::to_string(sheet_);
  const std::string a01 = line + " AND id_wms_lokalizacja = " + std::to_string(a01_);
  Set("4", true);
  const int64_t first = knowledge("wms_spis_pozycja", line);
  EXPECT_GT(first, 0);
  Mark(a01_, true);
  EXPECT_EQ(knowledge("wms_spis_lokalizacja", a01), first + 1);
  Mark(a01_, true);
  EXPECT_EQ(knowledge("wms_spis_lokalizacja", a01), first + 1);
  Set("1", false);
  EXPECT_GT(knowledge("wms_spis_pozycja", line), first + 1);
  Mark(a01_, false);
  EXPECT_EQ(knowledge("wms_spis_lokalizacja", a01), -1);
  TWmsCountSheet sheet;
  ASSERT_TRUE(Counts().FindSheet(sheet_, sheet));
  EXPECT_EQ(sheet.Lines[0].Knowledge,
            std::optional<int>(static_cast<int>(knowledge("wms_spis_pozycja", line))));
  Counts().ClearCount(1, 0, sheet.Lines[0].Id, "Jan");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja WHERE wiedza IS NOT NULL"), 0);
}

// What recording and planning read of the journal: its key's last entry
// and, per counted location, the moves after the counts through the indexes
// by either end; never a scan of its history.
TEST_F(CountPositions, TheJournalIsReadByItsKeysOnly) {
  for (int i = 0; i < 3; ++i) AddMove(0, 0, a01_, nut_, "1");
  std::vector<std::string> statements;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("wms_ruch") != std::string::npos) statements.push_back(sql);
  });
  Set("3", true);
  Mark(a01_, true);
  AddMove(0, a01_, 0, nut_, "1");
  Counts().Plan(1, 0, sheet_, TWmsCountMode::wcmBook, false);
  Db().SetStatementHookForTesting(nullptr);

  std::string plans;
  for (const std::string& sql : statements) {
    TUniQuery plan(Db(), "EXPLAIN QUERY PLAN " + sql);
    for (plan.Open(); !plan.Eof(); plan.Next()) plans += plan.FieldByName("detail").AsString() + "\n";
  }
  EXPECT_THAT(plans, Not(HasSubstr("SCAN wms_ruch")));
  EXPECT_THAT(plans, HasSubstr("SEARCH wms_ruch USING INDEX ix_wms_ruch_lokalizacja_do "
                               "(id_wms_lokalizacja_do=? AND rowid>?)"));
  EXPECT_THAT(plans, HasSubstr("SEARCH wms_ruch USING INDEX ix_wms_ruch_lokalizacja_z "
                               "(id_wms_lokalizacja_z=? AND rowid>?)"));
}

// A closed sheet is planned against the stock of now: its close's own
// corrections, recorded after its counts, are not netted as moves since.
TEST_F(CountPositions, AClosedSheetIsPlannedAgainstTheStockOfNow) {
  AddMove(0, 0, a01_, nut_, "5");
  Set("3", true);
  Mark(a01_, true);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet_, TWmsCountMode::wcmPlacement, false, "Ewa");
  ASSERT_EQ(result.MoveCount, 1);
  const TWmsCountPlan plan = Counts().Plan(1, 0, sheet_, TWmsCountMode::wcmPlacement, false);
  EXPECT_TRUE(plan.Corrections.empty());
  EXPECT_TRUE(plan.Warnings.empty());
}

// The position is read inside the count's own write transaction, once per
// count and per mark: nothing committed between the read and the write.
TEST_F(CountPositions, ThePositionIsReadInTheCountsWrite) {
  AddMove(0, 0, a01_, nut_, "5");
  std::vector<bool> reads;  // whether each read ran inside a transaction
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("MAX(id) FROM wms_ruch") != std::string::npos)
      reads.push_back(Db().InTransaction());
  });
  Set("4", true);
  EXPECT_THAT(reads, ElementsAre(true));
  Mark(a01_, true);
  EXPECT_THAT(reads, ElementsAre(true, true));
  Db().SetStatementHookForTesting(nullptr);
}

// SQL Server gives a move its id at the insert, not at the commit. The
// position is read under a shared lock of the whole journal, which a
// transaction that has inserted a move and not ended holds off, and is
// held to the end of the count's transaction: every move committed after
// the count has a higher id. A count does not wait for it (NOWAIT: the
// server's lock timeout, raised as EDatabaseBusy, sets the terminal's
// request aside); a close does. SQLite (one writer) reads the key as it is.
TEST(CountPositionsSqlServer, ThePositionIsReadBehindTheMovesInFlight) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"SQL Server.Provider=prCompact"}}) {
    auto server = TUniConnection::CreateRecording(options);
    TProductRepository products(server.get());
    TWmsRepository wms(server.get(), &products);
    TWmsCountRepository counts(&wms);
    server->ClearRecorded();
    EXPECT_EQ(Probe::LastMoveId(counts, false), 0);
    EXPECT_EQ(Probe::LastMoveId(counts, true), 0);
    ASSERT_EQ(server->Recorded().size(), 2u);
    EXPECT_EQ(server->Recorded()[0].SQL,
              "SELECT MAX(id) FROM wms_ruch WITH (TABLOCK, HOLDLOCK, NOWAIT)");
    EXPECT_EQ(server->Recorded()[1].SQL, "SELECT MAX(id) FROM wms_ruch WITH (TABLOCK, HOLDLOCK)");
  }
}

// The next number of the knowledge sequence is taken by one statement that
// raises the counter's row and reads it back, in the server's dialect
// (OUTPUT) as in SQLite's (RETURNING): no second read between the two.
TEST(CountPositionsSqlServer, TheNextKnowledgeIsRaisedAndReadInOneStatement) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"SQL Server.Provider=prCompact"}}) {
    auto server = TUniConnection::CreateRecording(options);
    TProductRepository products(server.get());
    TWmsRepository wms(server.get(), &products);
    TWmsCountRepository counts(&wms);
    server->ClearRecorded();
    EXPECT_EQ(Probe::NextKnowledge(counts), 0);
    ASSERT_EQ(server->Recorded().size(), 1u);
    EXPECT_EQ(server->Recorded()[0].SQL,
              "UPDATE wms_spis_wiedza SET ostatnia = ostatnia + 1 OUTPUT INSERTED.ostatnia");
    EXPECT_TRUE(server->Recorded()[0].Params.empty());
  }
}

// The server's answers that give a lock up: its lock timeout (a count's
// position behind a move in flight) and a deadlock's victim raise
// EDatabaseBusy, which the dispatcher sets aside and tries again; any other
// failure stays an error.
TEST(CountPositionsSqlServer, AGivenUpLockIsTheDatabaseBusy) {
  EXPECT_TRUE(OdbcLockGivenUp("HYT00", 1222));
  EXPECT_TRUE(OdbcLockGivenUp("HY000", 1222));
  EXPECT_TRUE(OdbcLockGivenUp("40001", 1205));
  EXPECT_TRUE(OdbcLockGivenUp("40001", 0));
  EXPECT_FALSE(OdbcLockGivenUp("23000", 2627));  // a unique key
  EXPECT_FALSE(OdbcLockGivenUp("HYT00", 0));     // the login's timeout
  EXPECT_FALSE(OdbcLockGivenUp("42000", 1204));  // out of locks
}

TEST(CountPositionsSqlServer, TheMovesSinceACountInTheServersDialect) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TWmsRepository wms(server.get(), &products);
  TWmsCountRepository counts(&wms);
  server->ClearRecorded();
  EXPECT_TRUE(Probe::MovesSince(counts, 4, 17).empty());
  ASSERT_EQ(server->Recorded().size(), 1u);
  const TDbRecordedStatement& s = server->Recorded()[0];
  const std::string columns =
      "SELECT wms_ruch.id, wms_ruch.rodzaj, wms_ruch.id_wms_lokalizacja_z, "
      "wms_ruch.id_wms_lokalizacja_do, wms_ruch.id_towar, wms_ruch.partia, "
      "wms_ruch.data_waznosci, (wms_ruch.ilosc + 0.0) AS ilosc, wms_ruch.id_wms_zadanie, "
      "wms_ruch.uwagi, k.id AS korekta, k.pewna, s.rok, s.numer_kolejny FROM wms_ruch LEFT JOIN "
      "wms_spis_korekta k ON k.id = wms_ruch.id_wms_spis_korekta LEFT JOIN wms_spis s ON s.id = "
      "k.id_wms_spis WHERE ";
  EXPECT_EQ(s.SQL,
            columns +
                "wms_ruch.id_wms_lokalizacja_do = :id_lokalizacja AND wms_ruch.id > :id_ruchu AND "
                "COALESCE(wms_ruch.id_wms_lokalizacja_z, 0) <> :id_lokalizacja UNION ALL " +
                columns +
                "wms_ruch.id_wms_lokalizacja_z = :id_lokalizacja AND wms_ruch.id > :id_ruchu AND "
                "COALESCE(wms_ruch.id_wms_lokalizacja_do, 0) <> :id_lokalizacja ORDER BY 1");
  using TParam = std::pair<std::string, TDbValue>;
  EXPECT_THAT(s.Params, ElementsAre(TParam{"id_lokalizacja", TDbValue(int32_t{4})},
                                    TParam{"id_ruchu", TDbValue(int32_t{17})}));
}

// Each move into or out of the location once, in journal order, with what
// tells goods from corrections; a move from the location to itself not at
// all, and none of another location.
TEST_F(CountPositions, TheMovesSinceACountComeOnceEach) {
  AddMove(0, 0, a01_, nut_, "5");     // in
  AddMove(0, a01_, a01_, nut_, "3");  // within A-01
  AddMove(0, a01_, a02_, nut_, "1");  // out to A-02
  AddMove(0, a02_, 0, nut_, "1");     // A-02 only
  AddMove(0, a02_, a01_, nut_, "2");  // back in
  Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
       "id_towar, ilosc, uwagi) VALUES (1, 0, '2026-03-14 09:30:00.000', 7, " +
       std::to_string(a01_) + ", " + std::to_string(nut_) + ", 2, 'Spis SPL 4/2026')");
  const int64_t first = Scalar("SELECT MIN(id) FROM wms_ruch");

  std::vector<std::string> read;
  for (const TWmsMove& m : Probe::MovesSince(Counts(), a01_, 0)) {
    read.push_back(std::to_string(m.Id - first) + " " + std::to_string(WmsMoveKindToDb(m.Kind)) +
                   " " + std::to_string(m.FromLocationId == a01_) +
                   std::to_string(m.ToLocationId == a01_) + " " + FormatWmsQuantity(m.Quantity) +
                   " " + m.Note);
  }
  EXPECT_THAT(read, ElementsAre("0 3 01 5 ", "2 3 10 1 ", "4 3 01 2 ", "5 7 10 2 Spis SPL 4/2026"));
  EXPECT_EQ(Probe::MovesSince(Counts(), a01_, static_cast<int>(first) + 2).size(), 2u);
}

}  // namespace
}  // namespace trelvik
