/*
 * Checks what a connection remembers about its database: which tables exist and which modules are
 * marked as migrated. Many tests change the file through a second connection, which the first
 * cannot notice, so a stale answer proves memory and a fresh one proves a query. A found table is
 * remembered until a reconnect or a schema step, while a missing one is asked for again.
 * BeginSchemaChange and EndSchemaChange must be paired; between them the memory is bypassed, and
 * the module marks are dropped as well.
 */
#include "foundation/table_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "schema_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::OpenSQLite;
using testing::RecordedSql;

class TableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = OpenSQLite(file_);
    other_ = OpenSQLite(file_);  // another program on the same file
  }
  testing::TempDir dir_;
  // Built from dir_, so dir_ has to be declared first. The connections come last and are therefore
  // closed before the directory goes.
  std::string file_ = dir_.File("baza.db");
  std::unique_ptr<TUniConnection> conn_;
  std::unique_ptr<TUniConnection> other_;
};

// The key is the last dotted part, freed of spaces, brackets, quotes or backticks and put in upper
// case: baza.dbo."Towar" becomes TOWAR. An empty name stays empty.
TEST(NormalizeTableNameTest, StripsQuotesSchemaAndCase) {
  struct Case {
    const char* Name;
    const char* Key;
  } cases[] = {
      {"towar", "TOWAR"},         {"dbo.[Towar]", "TOWAR"}, {"\"towar\"", "TOWAR"},
      {"`Towar`", "TOWAR"},       {"  towar ", "TOWAR"},    {"baza.dbo.\"Towar\"", "TOWAR"},
      {"[dbo].[wersja_bazy]", "WERSJA_BAZY"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeTableName(c.Name), c.Key) << c.Name;
}

// Views count as tables. The whole name has to match, so neither the longer "towary" nor the
// shorter "towa" is found.
TEST_F(TableCacheTest, AnySpellingOfTheNameFindsTheTable) {
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  ExecParamSQL(*conn_, "CREATE VIEW widok_towar AS SELECT id FROM towar");
  for (const char* name : {"towar", "TOWAR", "dbo.[Towar]", "\"towar\"", "`Towar`", "Widok_Towar"}) {
    EXPECT_TRUE(TableExists(*conn_, name)) << name;
  }
  EXPECT_FALSE(TableExists(*conn_, "towary"));
  EXPECT_FALSE(TableExists(*conn_, "dbo.towa"));
}

TEST_F(TableCacheTest, NullConnectionIsRefused) {
  try {
    TableExists(nullptr, "towar");
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Sprawdzenie tabeli wymaga połączenia z bazą danych.");
  }
}

TEST_F(TableCacheTest, ExistingTablesAreAnsweredFromMemoryUntilReconnect) {
  ExecParamSQL(*other_, "CREATE TABLE towar (id INTEGER)");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  ExecParamSQL(*other_, "DROP TABLE towar");
  // The loaded list still holds it: no query was made.
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  // Reconnecting discards the list, so the next call sees that the table was dropped.
  conn_->Disconnect();
  conn_->Connect();
  EXPECT_FALSE(TableExists(*conn_, "towar"));
}

// Absence from the loaded list is not taken as an answer; the database is asked again, which is
// how a table created since then is found.
TEST_F(TableCacheTest, TableCreatedLaterByAnotherProgramIsFound) {
  EXPECT_FALSE(TableExists(*conn_, "towar"));  // loads the list
  ExecParamSQL(*other_, "CREATE TABLE towar (id INTEGER)");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  // Found once, it is kept like the loaded names.
  ExecParamSQL(*other_, "DROP TABLE towar");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
}

TEST_F(TableCacheTest, SchemaStepBypassesTheCacheAndForgetsIt) {
  EXPECT_FALSE(TableExists(*conn_, "towar"));
  ExecParamSQL(*other_, "CREATE TABLE dokument (id INTEGER)");
  // Puts dokument into memory, so that the later checks can tell a remembered answer from a fresh
  // one.
  EXPECT_TRUE(TableExists(*conn_, "dokument"));

  BeginSchemaChange(*conn_);
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  ExecParamSQL(*other_, "DROP TABLE dokument");
  EXPECT_FALSE(TableExists(*conn_, "dokument"));  // asked, not remembered
  ExecParamSQL(*conn_, "DROP TABLE towar");
  EXPECT_FALSE(TableExists(*conn_, "towar"));
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  EndSchemaChange(*conn_);

  // Ending the step must not bring back the earlier list: it held dokument, which has since been
  // dropped, and lacked towar, which now exists.
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  EXPECT_FALSE(TableExists(*conn_, "dokument"));
}

// Two begins and one end leave one step open, so the bypass goes on; only the second end closes
// it.
TEST_F(TableCacheTest, NestedSchemaStepsBypassUntilTheLastEnds) {
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  BeginSchemaChange(*conn_);
  BeginSchemaChange(*conn_);
  EndSchemaChange(*conn_);
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  ExecParamSQL(*other_, "DROP TABLE towar");
  EXPECT_FALSE(TableExists(*conn_, "towar"));  // still bypassed
  EndSchemaChange(*conn_);
  EndSchemaChange(*conn_);  // an extra end does no harm
  // Creating, finding and dropping the table again shows that the surplus end did not upset the
  // count: the last answer comes from memory.
  ExecParamSQL(*other_, "CREATE TABLE towar (id INTEGER)");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  ExecParamSQL(*other_, "DROP TABLE towar");
  EXPECT_TRUE(TableExists(*conn_, "towar"));  // cached again
}

// Table names and module marks both belong to the connection, and destroying it without an
// explicit Disconnect has to clear both.
TEST_F(TableCacheTest, CacheGoesWithItsConnection) {
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  EXPECT_TRUE(TableExists(*conn_, "towar"));
  MarkModulesMigrated(*conn_, {"M|1|TOWARY"});
  conn_.reset();
  // A new connection (perhaps at the same address) to an empty database
  // must not inherit anything.
  auto fresh = OpenSQLite(dir_.File("pusta.db"));
  EXPECT_FALSE(TableExists(*fresh, "towar"));
  EXPECT_FALSE(IsModuleMigrated(*fresh, "M|1|TOWARY"));
}

// Marks are compared without regard to case and held per connection, so other_ does not see them
// even though it uses the same file.
TEST_F(TableCacheTest, ModuleMarksLastUntilForgotten) {
  MarkModulesMigrated(*conn_, {"X|1|FIRMY", "X|1|TOWARY"});
  EXPECT_TRUE(IsModuleMigrated(*conn_, "X|1|FIRMY"));
  EXPECT_TRUE(IsModuleMigrated(*conn_, "x|1|towary"));
  EXPECT_FALSE(IsModuleMigrated(*conn_, "X|2|FIRMY"));
  EXPECT_FALSE(IsModuleMigrated(*other_, "X|1|FIRMY"));

  // The begin alone already drops the marks, and the end does not restore them.
  BeginSchemaChange(*conn_);
  EXPECT_FALSE(IsModuleMigrated(*conn_, "X|1|FIRMY"));
  EndSchemaChange(*conn_);
  EXPECT_FALSE(IsModuleMigrated(*conn_, "X|1|FIRMY"));

  // Set again because the schema step cleared it; otherwise the check after Disconnect would prove
  // nothing.
  MarkModulesMigrated(*conn_, {"X|1|FIRMY"});
  conn_->Disconnect();
  EXPECT_FALSE(IsModuleMigrated(*conn_, "X|1|FIRMY"));
}

// Each migrator has its own prefix, so forgetting one removes its marks on every connection here
// and leaves those of the second.
TEST_F(TableCacheTest, ForgetMigratorDropsOnlyItsOwnMarks) {
  TDbMigrator first;
  TDbMigrator second;
  EXPECT_NE(first.ModuleMarkPrefix(), second.ModuleMarkPrefix());
  const std::string mine = first.ModuleMarkPrefix() + "1|FIRMY";
  const std::string theirs = second.ModuleMarkPrefix() + "1|FIRMY";
  MarkModulesMigrated(*conn_, {mine, theirs});
  MarkModulesMigrated(*other_, {mine});
  ForgetMigrator(first);
  EXPECT_FALSE(IsModuleMigrated(*conn_, mine));
  EXPECT_FALSE(IsModuleMigrated(*other_, mine));
  EXPECT_TRUE(IsModuleMigrated(*conn_, theirs));
}

// Each thread uses its own connection, so what is tested is the state that the cache shares
// between connections. Reconnects and schema steps are mixed in so that entries come and go while
// other threads look theirs up.
TEST_F(TableCacheTest, ConnectionsOnManyThreads) {
  ExecParamSQL(*conn_, "CREATE TABLE towar (id INTEGER)");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The other locals
    // may be captured by reference, as the joins come before they go out of scope.
    threads.emplace_back([&, t] {
      auto c = OpenSQLite(file_);
      for (int i = 0; i < 100; ++i) {
        if (!TableExists(*c, "towar") || TableExists(*c, "brak")) ++wrong;
        // Thread 2, for instance, reconnects at i = 2, 12, 22 and so on, so the threads do it at
        // different steps.
        if (i % 10 == t) {
          c->Disconnect();
          c->Connect();
        }
        if (i % 7 == 0) {
          BeginSchemaChange(*c);
          EndSchemaChange(*c);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// The first call loads the list; clearing the record then isolates the query that the second call
// makes for a missing name. The name travels as a parameter already reduced to TOWAR, which is why
// the SQL compares it with UPPER(TABLE_NAME).
TEST(TableCacheSqlServerTest, DialectQueryOnSqlServer) {
  auto c = TUniConnection::CreateRecording();
  EXPECT_FALSE(TableExists(*c, "dbo.[Towar]"));  // loads the (empty) list
  c->ClearRecorded();
  EXPECT_FALSE(TableExists(*c, "dbo.[Towar]"));
  ASSERT_EQ(c->Recorded().size(), 1u);
  const TDbRecordedStatement& s = c->Recorded()[0];
  EXPECT_EQ(s.SQL, "SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE UPPER(TABLE_NAME) = :nazwa");
  ASSERT_EQ(s.Params.size(), 1u);
  EXPECT_EQ(s.Params[0].second, TDbValue("TOWAR"));
}

}  // namespace
}  // namespace trelvik
