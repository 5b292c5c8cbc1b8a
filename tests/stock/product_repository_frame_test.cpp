/*
 * Tests the common ground of the stock repository: construction, schema creation, parameter and
 * column helpers, transactions, SQL dialects, the clock and the registry of usage checks.
 * Behaviour is checked on in-memory SQLite databases, while recording connections show the SQL
 * meant for SQL Server without running it. Migrations and usage checks are registered
 * process-wide, so tests register what they need first, and the usage checks are removed again
 * after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/company_repository.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/product_repository_fixture.h"
#include "stock/stock_schema.h"
#include "stock_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::ProductRepositoryDb;
using testing::TempDir;

// Each call gives a separate empty database that disappears with the returned connection, so the
// caller keeps it alive for as long as a repository or query uses it.
std::unique_ptr<TUniConnection> MemoryDb() {
  auto db = std::make_unique<TUniConnection>();
  db->ProviderName = "SQLite";
  db->Database = ":memory:";
  db->Connect();
  return db;
}

// --- Construction -------------------------------------------------------------

TEST(ProductRepositoryFrameTest, ProvidersAreCheckedBeforeAnythingIsBuilt) {
  struct Case {
    const char* provider;
    bool accepted;
  };
  // Case is ignored but the whole name must match: "SQL Server Compact" is refused although it
  // begins with an accepted name, and so is an empty one.
  const Case cases[] = {{"SQLite", true},     {"sqlite", true},      {"SQL Server", true},
                        {"sql server", true}, {"PostgreSQL", false}, {"SQL Server Compact", false},
                        {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TProductRepository::IsSupportedProvider(c.provider), c.accepted) << c.provider;
    TUniConnection connection;
    connection.ProviderName = c.provider;
    if (c.accepted) {
      // The connection is never opened in this test, so acceptance rests on ProviderName alone.
      TProductRepository repo(&connection);
      EXPECT_EQ(&repo.Connection(), &connection);
      continue;
    }
    try {
      TProductRepository repo(&connection);
      // ADD_FAILURE records the error and lets the loop go on, where FAIL would leave the test and
      // skip the remaining providers.
      ADD_FAILURE() << "accepted " << c.provider;
    } catch (const EProductError& e) {
      EXPECT_EQ(e.what(),
                "Towary i magazyn są obsługiwane w bazach SQL Server i SQLite (wybrano: " +
                    std::string(c.provider) + ").");
    }
  }
}

TEST(ProductRepositoryFrameTest, MissingConnectionIsRefused) {
  try {
    TProductRepository repo(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium towarów wymaga połączenia z bazą danych.");
  }
}

TEST(ProductRepositoryFrameTest, SchemaIsCreatedThroughTheMigrator) {
  RegisterCompanySchema();
  RegisterStockSchema();
  auto db = MemoryDb();
  TProductRepository repo(db.get());
  // Registering modules only fills the registry; the database stays untouched until CreateSchema
  // runs.
  EXPECT_FALSE(repo.SchemaExists());
  repo.CreateSchema();
  EXPECT_TRUE(repo.SchemaExists());
  // One CreateSchema call also builds the company tables, seen here through the company repository
  // that the product repository exposes.
  EXPECT_TRUE(repo.Companies().SchemaExists());
}

TEST(ProductRepositoryFrameTest, GtinIndexIsAModuleOfItsOwnBesideTheStockModule) {
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  // The repeated call is deliberate: if it added the steps again, the versions collected below
  // would appear twice and the comparison would fail.
  RegisterProductLookupSchema();
  const TDbMigration* step = nullptr;
  int towary = 0;
  std::vector<int> lookup;
  // Counts the stock steps and lists the lookup versions separately, so a step filed under the
  // wrong module upsets one of the two checks.
  for (const TDbMigration& m : TDbMigrator::Global().Migrations()) {
    if (m.Module == kStockSchemaModule) ++towary;
    if (m.Module == kProductLookupSchemaModule) {
      lookup.push_back(m.Version);
      if (m.Version == 1) step = &m;
    }
  }
  EXPECT_EQ(towary, kStockSchemaVersion);
  // The list names the versions in registration order, with the constant standing for the last.
  // When a step is added, the former last number has to join the literals.
  EXPECT_EQ(lookup, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, kProductLookupSchemaVersion}));
  // Stops the test here if version 1 was not found, since step is dereferenced next.
  ASSERT_NE(step, nullptr);

  auto server = TUniConnection::CreateRecording();
  // Runs the step against a connection that only records, so its exact SQL can be read; it must
  // issue a single statement.
  step->Proc(*server);
  ASSERT_EQ(server->Recorded().size(), 1u);
  EXPECT_EQ(server->Recorded()[0].SQL, "CREATE INDEX ix_towar_gtin ON towar (id_firma, gtin)");

  auto db = MemoryDb();
  TProductRepository repo(db.get());
  repo.CreateSchema();
  // Asks SQLite how it would run a lookup by company and GTIN. This shows that the index is really
  // used for such a query, which its mere existence would not prove.
  TUniQuery plan(*db,
                 "EXPLAIN QUERY PLAN SELECT t.id, t.aktywny FROM towar t WHERE t.id_firma = 1 "
                 "AND t.gtin = '5901234123457' ORDER BY t.id");
  std::string details;
  // A plan can have several rows, so their details are joined before searching for the index name.
  for (plan.Open(); !plan.Eof(); plan.Next()) details += plan.FieldByName("detail").AsString();
  EXPECT_THAT(details, HasSubstr("ix_towar_gtin"));
}

TEST(ProductRepositoryFrameTest, FailedMigrationRaisesTheMigratorsMessage) {
  RegisterCompanySchema();
  RegisterStockSchema();
  auto db = MemoryDb();
  // A table named towar already in place makes the first stock step fail, which is why the message
  // below names Towary v1.
  TUniQuery(*db, "CREATE TABLE towar (id INTEGER)").Execute();
  TProductRepository repo(db.get());
  try {
    repo.CreateSchema();
    FAIL();
  } catch (const EProductError& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("Aktualizacja struktury bazy danych przerwana na kroku Towary v1 - "));
  }
  // The stray towar table is still not taken for a finished schema.
  EXPECT_FALSE(repo.SchemaExists());
}

// --- Parameters and column reading --------------------------------------------------

class StockFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame's helpers need no stock schema, so a small table with one column of each kind is
    // enough.
    db_ = MemoryDb();
    frame_ = std::make_unique<TStockRepositoryFrame>(*db_);
    frame_->ExecSql(
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, tekst VARCHAR(20), data TIMESTAMP, "
        "kwota DECIMAL(18,4), id_ref INTEGER)");
  }

  int Count(const std::string& sql) { return frame_->ScalarInt(sql); }

  // Declared before frame_ so that it is destroyed after it; the frame works on this connection.
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TStockRepositoryFrame> frame_;
};

TEST_F(StockFrameTest, EmptyValuesAreStoredAsNullAndReadBackEmpty) {
  auto insert = frame_->NewQuery(
      "INSERT INTO t (tekst, data, kwota, id_ref) VALUES (:tekst, :data, :kwota, :id_ref)");
  TStockRepositoryFrame::SetTextParam(*insert, "tekst", "");
  // A default TDateTime has the value 0.0 and counts as no date, just as id 0 counts as no
  // reference. An amount is different: zero is a real value and is stored as 0, not as NULL.
  TStockRepositoryFrame::SetDateParam(*insert, "data", TDateTime());
  TStockRepositoryFrame::SetCurrencyParam(*insert, "kwota", Currency());
  TStockRepositoryFrame::SetIdParam(*insert, "id_ref", 0);
  TStockRepositoryFrame::SetParam(*insert, "nie_ma_takiego", 5);  // skipped
  const int id = frame_->NewId(*insert);
  EXPECT_EQ(id, 1);

  // Checked in SQL because the Read helpers answer the same for NULL as for a stored empty text or
  // zero, and so could not tell them apart.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t WHERE tekst IS NULL AND data IS NULL AND "
                  "id_ref IS NULL AND kwota = 0"),
            1);
  auto read = frame_->NewQuery("SELECT tekst, data, kwota, id_ref FROM t");
  read->Open();
  EXPECT_EQ(TStockRepositoryFrame::ReadText(*read, "tekst"), "");
  EXPECT_EQ(TStockRepositoryFrame::ReadDate(*read, "data").Value(), 0.0);
  EXPECT_EQ(TStockRepositoryFrame::ReadCurrency(*read, "kwota"), Currency());
  EXPECT_EQ(TStockRepositoryFrame::ReadInt(*read, "id_ref"), 0);
}

TEST_F(StockFrameTest, ValuesSurviveTheRoundTrip) {
  // The 125 milliseconds check that fractions of a second are kept as well.
  const TDateTime when = EncodeDateTime(2026, 2, 28, 23, 59, 58, 125);
  auto insert = frame_->NewQuery(
      "INSERT INTO t (tekst, data, kwota, id_ref) VALUES (:tekst, :data, "
      ":kwota, :id_ref)");
  TStockRepositoryFrame::SetTextParam(*insert, "tekst", "Łódź");
  TStockRepositoryFrame::SetDateParam(*insert, "data", when);
  // Raw amounts count ten-thousandths, so this is -12345.6789: a negative value that uses all four
  // decimals.
  TStockRepositoryFrame::SetCurrencyParam(*insert, "kwota", Currency::FromRaw(-123456789));
  TStockRepositoryFrame::SetIdParam(*insert, "id_ref", 42);
  // Takes id 1 while the other insert is bound but not yet run. NewId executes it, so that row
  // gets id 2.
  frame_->ExecSql("INSERT INTO t (id_ref) VALUES (NULL)");
  EXPECT_EQ(frame_->NewId(*insert), 2);
  // The query now holds the id statement; an INSERT needs a query of its own.
  EXPECT_EQ(insert->SQL(), "SELECT last_insert_rowid()");

  auto read = frame_->NewQuery("SELECT tekst, data, kwota, id_ref FROM t WHERE id = 2");
  read->Open();
  EXPECT_EQ(TStockRepositoryFrame::ReadText(*read, "tekst"), "Łódź");
  EXPECT_EQ(FormatDbDateTime(TStockRepositoryFrame::ReadDate(*read, "data")),
            "2026-02-28 23:59:58.125");
  EXPECT_EQ(TStockRepositoryFrame::ReadCurrency(*read, "kwota"), Currency::FromRaw(-123456789));
  EXPECT_EQ(TStockRepositoryFrame::ReadInt(*read, "id_ref"), 42);
}

TEST_F(StockFrameTest, DecimalsAreReadWithTheInvariantFormat) {
  struct Case {
    const char* sql;
    int64_t raw;
  };
  // The expected raw value is the amount times 10000, so 12.5 gives 125000. In binary floating
  // point 0.1 + 0.2 comes out slightly above 0.3, and reading must round it to exactly 3000.
  const Case cases[] = {
      {"SELECT '12.5' AS x", 125000},   // text, decimal point
      {"SELECT ' -0.0001 ' AS x", -1},  // text with blanks
      {"SELECT 0.1 + 0.2 AS x", 3000},  // a REAL near the stored decimal
      {"SELECT CAST(7 AS INTEGER) AS x", 70000},
      {"SELECT NULL AS x", 0},
  };
  for (const Case& c : cases) {
    auto q = frame_->NewQuery(c.sql);
    q->Open();
    EXPECT_EQ(TStockRepositoryFrame::ReadCurrency(*q, "x"), Currency::FromRaw(c.raw)) << c.sql;
  }
}

TEST_F(StockFrameTest, ScalarIntAnswersZeroWithoutAValue) {
  // Two ways of having no value: this query finds no row, while MAX over the empty table returns
  // one row holding NULL. Both must give 0.
  EXPECT_EQ(frame_->ScalarInt("SELECT id FROM t WHERE id = :id", {{"id", 5}}), 0);
  EXPECT_EQ(frame_->ScalarInt("SELECT MAX(id) FROM t"), 0);
  // Parameters that the statement does not mention, here "absent", are passed over without an
  // error.
  frame_->ExecSql("INSERT INTO t (id_ref) VALUES (:id_ref)", {{"id_ref", 9}, {"absent", 1}});
  EXPECT_EQ(frame_->ScalarInt("SELECT id_ref FROM t WHERE id = :id", {{"id", 1}, {"other", 3}}), 9);
  // ExecSql returns the number of rows changed, which is 1 because the table holds a single row.
  EXPECT_EQ(frame_->ExecSql("UPDATE t SET id_ref = 1"), 1);
}

// --- Transactions -------------------------------------------------------------------

struct WorkFailed : std::runtime_error {
  // A type of its own lets the tests see that InTransaction passes on the very exception the work
  // threw, not a general one.
  WorkFailed() : std::runtime_error("praca przerwana") {}
};

TEST_F(StockFrameTest, OwnTransactionCommitsOrRollsBackAndRaisesAgain) {
  // No transaction is open here, so InTransaction starts one itself and has to end it too.
  frame_->InTransaction([&] { frame_->ExecSql("INSERT INTO t (id_ref) VALUES (1)"); });
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t"), 1);

  // The second row is inserted before the throw. A count that stays at 1 shows that it was rolled
  // back while the committed first row remained.
  EXPECT_THROW(frame_->InTransaction([&] {
    frame_->ExecSql("INSERT INTO t (id_ref) VALUES (2)");
    throw WorkFailed();
  }),
               WorkFailed);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(StockFrameTest, JoinedTransactionIsLeftToItsOwner) {
  // With a transaction already open, InTransaction only runs the work inside it; commit and
  // rollback remain with whoever started it.
  db_->StartTransaction();
  frame_->InTransaction([&] { frame_->ExecSql("INSERT INTO t (id_ref) VALUES (1)"); });
  EXPECT_TRUE(db_->InTransaction());  // not committed by the wrapper
  EXPECT_THROW(frame_->InTransaction([] { throw WorkFailed(); }), WorkFailed);
  EXPECT_TRUE(db_->InTransaction());  // not rolled back either
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t"), 1);
  // The owner's rollback takes the count from 1 to 0, which could not happen if the wrapper had
  // committed the row.
  db_->Rollback();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t"), 0);
}

// --- Dialect and clock ----------------------------------------------------------------

TEST(StockFrameDialectTest, SqlServerInsertsReturnTheirIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TStockRepositoryFrame frame(*server);
  EXPECT_TRUE(frame.IsSqlServer());
  // The statement is passed in two halves because SQL Server expects OUTPUT between the column
  // list and VALUES; for SQLite the halves are simply joined.
  auto insert = frame.NewQuery(frame.InsertSql("INSERT INTO t (a)", " VALUES (:a)"));
  TStockRepositoryFrame::SetParam(*insert, "a", 1);
  EXPECT_EQ(frame.NewId(*insert), 0);  // a recording connection returns no row
  ASSERT_EQ(server->Recorded().size(), 1u);
  EXPECT_EQ(server->Recorded()[0].SQL, "INSERT INTO t (a) OUTPUT INSERTED.id VALUES (:a)");

  auto sqlite = MemoryDb();
  EXPECT_EQ(TStockRepositoryFrame(*sqlite).InsertSql("INSERT INTO t (a)", " VALUES (:a)"),
            "INSERT INTO t (a) VALUES (:a)");
}

TEST(StockFrameDialectTest, ClockCanBeReplacedAndRestored) {
  auto db = MemoryDb();
  TStockRepositoryFrame frame(*db);
  // Taken before the clock is read, so the system time read later cannot be smaller.
  const TDateTime before = Now();
  EXPECT_GE(frame.ClockNow().Value(), before.Value());
  frame.SetClock([] { return TDateTime(46000.5); });
  EXPECT_EQ(frame.ClockNow().Value(), 46000.5);
  // A null clock means the system time again, not a call through an empty function.
  frame.SetClock(nullptr);
  EXPECT_GE(frame.ClockNow().Value(), before.Value());
}

// --- Registries ------------------------------------------------------------------------

class UsageRegistryTest : public ProductRepositoryDb {
 protected:
  // Registered checks outlive the test that added them, and one below holds references to local
  // variables, so they must be gone before another test asks for usage. Unregistering a name that
  // is absent does nothing, so all three can be listed.
  void TearDown() override {
    for (const char* name : {"A", "B", "C"}) TProductRepository::UnregisterUsageCheck(name);
  }
  static TProductUsageCheck Says(std::string reason) {
    // The reason is captured by value because the check runs after Says has returned.
    return [reason](TUniConnection&, int) { return reason; };
  }
};

TEST_F(UsageRegistryTest, ANameRegisteredAgainReplacesTheEntryAndMovesToTheEnd) {
  const int id = AddProduct({.Code = "X1"});
  TProductRepository::RegisterUsageCheck("A", Says("pierwsza A"));
  TProductRepository::RegisterUsageCheck("B", Says("druga B"));
  // Names are matched without regard to case, so "a" drops the entry of "A" and is appended after
  // "B". Answers are joined with "; " in registry order, giving "druga B; nowa a".
  TProductRepository::RegisterUsageCheck("a", Says("nowa a"));
  EXPECT_EQ(Repo().ProductUsage(id), "druga B; nowa a");

  TProductRepository::UnregisterUsageCheck("C");  // unknown: nothing changes
  EXPECT_EQ(Repo().ProductUsage(id), "druga B; nowa a");
  TProductRepository::UnregisterUsageCheck("b");
  EXPECT_EQ(Repo().ProductUsage(id), "nowa a");
}

TEST_F(UsageRegistryTest, ChecksReceiveTheConnectionAndTheProductAndEmptyAnswersAreSkipped) {
  const int id = AddProduct({.Code = "X1"});
  TUniConnection* seen = nullptr;
  int seenId = 0;
  // Captures the locals by reference, so what the repository passed in can be compared after the
  // call.
  TProductRepository::RegisterUsageCheck("A", [&](TUniConnection& c, int productId) {
    seen = &c;
    seenId = productId;
    return std::string();
  });
  // An empty answer means that the check found no use of the product, so it adds nothing to the
  // text.
  EXPECT_EQ(Repo().ProductUsage(id), "");
  EXPECT_EQ(seen, &Db());
  EXPECT_EQ(seenId, id);
}

}  // namespace
}  // namespace trelvik
