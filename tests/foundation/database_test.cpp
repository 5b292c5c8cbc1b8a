/*
 * Exercises provider lookup, option building, connecting, transactions and queries of the database
 * module, mostly against real SQLite files in a temporary folder. The provider tests call static
 * helpers and need no open connection; the fixture tests begin with db_ connected to a file of
 * their own that holds an empty table t. Connect and ConnectByString answer false and leave the
 * reason in LastError, while query calls and NewConnection throw, so the tests read failures in
 * two ways. Several tests open a second connection to the same file, to prove what was really
 * committed or to hold a lock. Compact handling of query parameters is checked on a recording
 * connection, by looking at the query object.
 */
#include "foundation/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/sqlite_polish.h"
#include "platform/file_system.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using Lines = std::vector<std::string>;

// Gives the whole refusal text with the provider spelled as the caller passed it, so the tests
// compare complete messages.
std::string NotAvailable(const std::string& provider) {
  return "Provider \"" + provider +
         "\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase.inc.";
}

// SpecificOptions is left alone, so nothing here asks for a missing SQLite file to be created. The
// refusal tests depend on this to get the missing-file message instead of a new database.
TDbConnectionParams Params(const std::string& provider, const std::string& database = "") {
  TDbConnectionParams p;
  p.Provider = provider;
  p.Database = database;
  return p;
}

// The creation option lets the first connect make the file, which does not exist yet in a fresh
// folder; later connects to the same path find the existing data. The closing CR LF matters as
// well: the lock test appends another option line straight after it.
TDbConnectionParams SqliteParams(const std::string& file) {
  TDbConnectionParams p;
  p.Provider = "SQLite";
  p.Database = file;
  p.SpecificOptions = "SQLite.ForceCreateDatabase=True\r\n";
  return p;
}

// ---- Providers ----

TEST(DatabaseProvidersTest, ListsReplaceTheirContent) {
  // The old entry must be gone after the call. Appending instead of replacing would leave it in
  // front and fail the comparison, which also checks order.
  Lines list = {"stare"};
  TdmDatabase::GetProgramProviderNames(list);
  EXPECT_EQ(list, (Lines{"SQL Server Compact", "SQL Server", "SQLite"}));
  list = {"stare"};
  TdmDatabase::GetProviderNames(list);
  EXPECT_EQ(list, TUniConnection::RegisteredProviderNames());
  list = {"stare"};
  TdmDatabase::GetAllProviderNames(list);
  // The full list is the registered names with Compact added at the end, since the layer does not
  // register Compact as a provider of its own.
  Lines expected = TUniConnection::RegisteredProviderNames();
  expected.push_back("SQL Server Compact");
  EXPECT_EQ(list, expected);
}

// UniProviderName turns the Compact name, in either case shown, into "SQL Server" and returns the
// other names with the caller's spelling, so "SQL SERVER" stays in capitals. "SQL" and the empty
// name belong to no group, which shows that a mere prefix of a known name is not enough to match.
TEST(DatabaseProvidersTest, GroupsIgnoreCase) {
  struct Case {
    const char* provider;
    bool file, compact, windowsAuth, unicode;
    const char* uniName;
  } cases[] = {
      {"SQL Server Compact", true, true, false, false, "SQL Server"},
      {"sql server compact", true, true, false, false, "SQL Server"},
      {"SQL Server", false, false, true, false, "SQL Server"},
      {"SQL SERVER", false, false, true, false, "SQL SERVER"},
      {"SQLite", true, false, false, true, "SQLite"},
      {"sqlite", true, false, false, true, "sqlite"},
      {"Excel", true, false, false, true, "Excel"},
      {"ODBC", false, false, false, true, "ODBC"},
      {"PostgreSQL", false, false, false, true, "PostgreSQL"},
      {"Oracle", false, false, false, true, "Oracle"},
      {"SQL", false, false, false, false, "SQL"},
      {"", false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(TdmDatabase::IsFileProvider(c.provider), c.file);
    EXPECT_EQ(TdmDatabase::IsSqlCompactProvider(c.provider), c.compact);
    EXPECT_EQ(TdmDatabase::SupportsWindowsAuthentication(c.provider), c.windowsAuth);
    EXPECT_EQ(TdmDatabase::SupportsUnicodeOption(c.provider), c.unicode);
    EXPECT_EQ(TdmDatabase::UniProviderName(c.provider), c.uniName);
  }
}

// Availability is a separate question from the groups above: PostgreSQL takes the Unicode option
// there, yet is not available here.
TEST(DatabaseProvidersTest, AvailabilityFollowsTheLayer) {
  struct Case {
    const char* provider;
    bool available;
  } cases[] = {
      {"SQLite", true},      {"sqlite", true}, {"SQL Server", true},          {"ODBC", true},
      {"PostgreSQL", false}, {"", false},      {"SQL Server Compact", false},  // no SQL Server
                                                                               // Compact on this
                                                                               // platform
  };
  for (const Case& c : cases)
    EXPECT_EQ(TdmDatabase::IsProviderAvailable(c.provider), c.available) << c.provider;
}

// A user's option suppresses the default of the same name, with or without the provider prefix and
// in any case. With "LockingMode=lmExclusive" only UseUnicode is still added, after the user's
// line. Line ends come out as CR LF even when the input used a bare LF or had no final line end.
// The UseUnicode default carries the provider name as typed, while LockingMode is written with
// "SQLite.", hence the mixed prefixes in the "sqlite" row.
TEST(DatabaseProvidersTest, BuildsOptionLines) {
  struct Case {
    const char* provider;
    const char* userOptions;
    bool windowsAuth;
    const char* expected;
  } cases[] = {
      {"SQLite", "", false, "SQLite.UseUnicode=True\r\nSQLite.LockingMode=lmNormal\r\n"},
      {"sqlite", "", false, "sqlite.UseUnicode=True\r\nSQLite.LockingMode=lmNormal\r\n"},
      {"SQL Server", "", true, "SQL Server.Authentication=auWindows\r\n"},
      {"SQL Server", "", false, ""},
      {"SQL Server Compact", "", true, "SQL Server.Provider=prCompact\r\n"},
      {"PostgreSQL", "", true, "PostgreSQL.UseUnicode=True\r\n"},
      // The user's lines come first, unchanged, and win over the defaults.
      {"SQLite", "LockingMode=lmExclusive", false,
       "LockingMode=lmExclusive\r\nSQLite.UseUnicode=True\r\n"},
      {"SQLite", "UseUnicode=False\nSQLite.BusyTimeout=100", false,
       "UseUnicode=False\r\nSQLite.BusyTimeout=100\r\nSQLite.LockingMode=lmNormal\r\n"},
      {"SQLite", "sqlite.useunicode=False\r\nsqlite.lockingmode=lmNormal", false,
       "sqlite.useunicode=False\r\nsqlite.lockingmode=lmNormal\r\n"},
      {"SQL Server", "Authentication=auServer", true, "Authentication=auServer\r\n"},
      {"SQL Server Compact", "Provider=prCompact", false, "Provider=prCompact\r\n"},
      // The creation request never reaches the layer, however often it is given.
      {"SQL Server Compact",
       "SQL Server.ForceCreateDatabase=True\r\nA=1\r\nForceCreateDatabase=True\r\n"
       "SQL Server.ForceCreateDatabase=True",
       false, "A=1\r\nSQL Server.Provider=prCompact\r\n"},
      // For other providers it is the user's line like any other.
      {"SQLite", "ForceCreateDatabase=True", false,
       "ForceCreateDatabase=True\r\nSQLite.UseUnicode=True\r\nSQLite.LockingMode=lmNormal\r\n"},
  };
  for (const Case& c : cases) {
    TDbConnectionParams p;
    p.Provider = c.provider;
    p.SpecificOptions = c.userOptions;
    // The flag yields an authentication line for "SQL Server" alone; the Compact and PostgreSQL
    // rows that set it show no such line.
    p.WindowsAuthentication = c.windowsAuth;
    EXPECT_EQ(TdmDatabase::BuildSpecificOptions(p), c.expected)
        << c.provider << " / " << c.userOptions;
  }
}

TEST(DatabaseProvidersTest, ConfiguresConnection) {
  TDbConnectionParams p;
  p.Provider = "SQL Server Compact";
  p.Server = "serwer";
  p.Port = 1433;
  p.Database = "C:/dane/baza.sdf";
  p.UserName = "sa";
  p.Password = "tajne";
  p.WindowsAuthentication = true;
  TUniConnection conn;
  // A leftover from earlier use of the connection. The later comparison with a one-line list fails
  // if ConfigureConnection adds to the old options instead of replacing them.
  conn.SpecificOptions = {"Stara=1"};
  TdmDatabase::ConfigureConnection(conn, p);
  EXPECT_EQ(conn.ProviderName, "SQL Server");
  EXPECT_EQ(conn.Server, "serwer");
  EXPECT_EQ(conn.Port, 1433);
  EXPECT_EQ(conn.Database, "C:/dane/baza.sdf");
  EXPECT_EQ(conn.Username, "");  // Windows authentication drops what the file holds
  EXPECT_EQ(conn.Password, "");
  EXPECT_EQ(conn.SpecificOptions, (Lines{"SQL Server.Provider=prCompact"}));
  EXPECT_TRUE(conn.EnableBCD);

  // The same connection object is configured again, so the second call has to undo the first: the
  // login returns, the Compact option disappears and EnableBCD goes back to false.
  p.Provider = "SQL Server";
  p.WindowsAuthentication = false;
  TdmDatabase::ConfigureConnection(conn, p);
  EXPECT_EQ(conn.Username, "sa");
  EXPECT_EQ(conn.Password, "tajne");
  EXPECT_TRUE(conn.SpecificOptions.empty());
  EXPECT_FALSE(conn.EnableBCD);
}

// Small integers widen to int32_t, which holds all their values: 65535 fits. A uint32_t needs
// int64_t, because 4000000000 is above the int32_t maximum of 2147483647. Null and text pass
// through unchanged.
TEST(DatabaseProvidersTest, NormalizesSmallIntegers) {
  struct Case {
    TDbValue in;
    TDbValue out;
  } cases[] = {
      {int8_t{-5}, int32_t{-5}},
      {uint8_t{200}, int32_t{200}},
      {int16_t{-30000}, int32_t{-30000}},
      {uint16_t{65535}, int32_t{65535}},
      {uint32_t{4000000000u}, int64_t{4000000000}},
      {int32_t{7}, int32_t{7}},
      {int64_t{-1}, int64_t{-1}},
      {TDbValue(), TDbValue()},
      {"tekst", "tekst"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TdmDatabase::NormalizeParamValue(c.in), c.out) << c.in.AsString();
}

// ---- Connecting ----

class DatabaseTest : public ::testing::Test {
 protected:
  // A failed ASSERT ends SetUp before the table is created, and GoogleTest then skips the test
  // body, so no test runs on a closed module.
  void SetUp() override {
    ASSERT_TRUE(db_.Connect(SqliteParams(file_))) << db_.LastError();
    db_.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, nazwa TEXT, liczba INTEGER)", {}, {});
  }
  // Reads through db_ itself and would therefore also see rows of a transaction db_ still has
  // open. The tests call it once such a transaction has ended.
  int64_t Count() { return db_.GetValue("SELECT COUNT(*) FROM t", {}, {}).AsInt64(); }

  // The order of the members is needed: file_ is initialised from dir_, and db_, declared last, is
  // destroyed first, so its connection is closed before the folder object goes.
  testing::TempDir dir_;
  std::string file_ = dir_.File("baza.db");
  TdmDatabase db_;
};

TEST_F(DatabaseTest, ConnectsSqliteWithPolishExtensions) {
  EXPECT_TRUE(db_.IsConnected());
  EXPECT_EQ(db_.LastError(), "");
  // SQLite's own upper() changes ASCII letters only, so the right answer shows that the Polish
  // functions were registered on this connection.
  EXPECT_EQ(db_.GetValue("SELECT PL_UPPER(:t)", {"t"}, {"żółć"}).AsString(), "ŻÓŁĆ");
  db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('zebra'), ('ąla'), ('ala')", {}, {});
  // Under SQLite's default byte order "ąla" would come after "zebra", since the first UTF-8 byte
  // of "ą" (0xC4) is greater than "z" (0x7A). The collation puts it right after "ala".
  auto q = db_.OpenQuery("SELECT nazwa FROM t ORDER BY nazwa COLLATE POLISH", {}, {});
  Lines names;
  // OpenQuery returns a query already open and standing on its first row, so the loop reads before
  // it calls Next.
  for (; !q->Eof(); q->Next()) names.push_back(q->Field(0).AsString());
  EXPECT_EQ(names, (Lines{"ala", "ąla", "zebra"}));
}

TEST_F(DatabaseTest, ProviderNameInAnyCaseConnectsTheSameWay) {
  for (const char* provider : {"sqlite", "SQLITE", "SqLite"}) {
    SCOPED_TRACE(provider);
    TDbConnectionParams p = SqliteParams(file_);
    p.Provider = provider;
    ASSERT_TRUE(db_.Connect(p)) << db_.LastError();
    // SpecificOption is asked without the provider prefix. Finding the default locking mode shows
    // that the name was taken for SQLite in this spelling too.
    EXPECT_EQ(db_.UniConnection().SpecificOption("LockingMode"), "lmNormal");
    EXPECT_EQ(db_.GetValue("SELECT PL_UPPER(:t)", {"t"}, {"łódź"}).AsString(), "ŁÓDŹ");
    // An explicit COLLATE on one operand governs the whole comparison in SQLite. This collation
    // ignores case and accents, so the two words are equal and the result is 1.
    EXPECT_EQ(db_.GetValue("SELECT 'Łódź' = 'lodz' COLLATE POLISH_CI_AI", {}, {}).AsInteger(), 1);
    // A connection made outside the module has to get the same Polish functions, again for each
    // spelling of the provider.
    auto other = TdmDatabase::NewConnection(p);
    TUniQuery q(*other, "SELECT PL_UNACCENT('ść')");
    q.Open();
    EXPECT_EQ(q.Field(0).AsString(), "sc");
  }
}

TEST_F(DatabaseTest, RefusedConnectKeepsReasonAndLeavesModuleClosed) {
  // The folder "brak" does not exist either, and Params does not request creation.
  std::string missing = dir_.File("brak/baza.db");
  struct Case {
    TDbConnectionParams params;
    std::string error;
  } cases[] = {
      {Params("Paradox"), NotAvailable("Paradox")},
      {Params("SQL Server Compact", "a.sdf"), NotAvailable("SQL Server Compact")},
      {Params("SQLite", missing), "Nie znaleziono pliku bazy danych " + missing + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.Provider);
    // Each pass starts with db_ connected, by SetUp or by the reconnect at the end of the previous
    // pass. A refused Connect must therefore also drop the connection that was working before it.
    EXPECT_FALSE(db_.Connect(c.params));
    EXPECT_EQ(db_.LastError(), c.error);
    EXPECT_FALSE(db_.IsConnected());
    // The module connects again as before.
    ASSERT_TRUE(db_.Connect(SqliteParams(file_))) << db_.LastError();
    EXPECT_EQ(db_.LastError(), "");
    // The query succeeds only if table t is there, so this also proves that the original file was
    // reopened.
    EXPECT_EQ(Count(), 0);
  }
}

TEST_F(DatabaseTest, ReconnectRollsBackOpenTransaction) {
  db_.StartTransaction();
  db_.ExecSQL("INSERT INTO t (nazwa) VALUES (:n)", {"n"}, {"w transakcji"});
  // Connecting again while a transaction is open gives up the old connection, and its uncommitted
  // row must go with it.
  ASSERT_TRUE(db_.Connect(SqliteParams(file_)));
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Count(), 0);
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
  db_.Commit();  // nothing open: nothing happens
  db_.Rollback();
  EXPECT_FALSE(db_.InTransaction());

  db_.StartTransaction();
  EXPECT_TRUE(db_.InTransaction());
  db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('a')", {}, {});
  db_.Rollback();
  EXPECT_EQ(Count(), 0);

  db_.StartTransaction();
  db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('b')", {}, {});
  db_.Commit();
  EXPECT_FALSE(db_.InTransaction());
  // Closing and reopening shows that the committed row is in the file and not just in the state of
  // one connection. The count of 1 is "b" alone, as "a" was rolled back.
  db_.Disconnect();
  EXPECT_FALSE(db_.IsConnected());
  ASSERT_TRUE(db_.Connect(SqliteParams(file_)));
  EXPECT_EQ(Count(), 1);
}

TEST_F(DatabaseTest, DestroyingModuleRollsBack) {
  {
    // The closing brace destroys this module with its transaction still open. Count then reads
    // through db_, a separate connection to the same file, so 0 means that nothing was committed.
    TdmDatabase other;
    ASSERT_TRUE(other.Connect(SqliteParams(file_)));
    other.StartTransaction();
    other.ExecSQL("INSERT INTO t (nazwa) VALUES ('x')", {}, {});
  }
  EXPECT_EQ(Count(), 0);
}

// ---- Queries ----

TEST_F(DatabaseTest, ParameterCountMismatchRunsNothing) {
  // Two names come with one value. The lists are compared before the statement runs, so no row
  // with a half-filled set of parameters can get in; the count of 0 at the end confirms it.
  try {
    db_.ExecSQL("INSERT INTO t (nazwa, liczba) VALUES (:nazwa, :liczba)", {"nazwa", "liczba"},
                {"a"});
    FAIL() << "no exception";
  } catch (const TrelvikError& e) {
    EXPECT_STREQ(e.what(), "Liczba nazw parametrów różni się od liczby wartości.");
  }
  // The mismatch is refused in both directions: here a value without a name, in the next call a
  // name without a value.
  EXPECT_THROW(db_.OpenQuery("SELECT * FROM t", {}, {1}), TrelvikError);
  EXPECT_THROW(db_.GetValue("SELECT 1", {"a"}, {}), TrelvikError);
  EXPECT_EQ(Count(), 0);
}

TEST_F(DatabaseTest, NamesTheSqlLacksAreSkipped) {
  // Values are paired with parameters by name, not by position, and case is ignored: "NAZWA" fills
  // :nazwa although it is second in the list. The name the SQL does not use is dropped together
  // with its value 1.
  EXPECT_EQ(db_.ExecSQL("INSERT INTO t (nazwa) VALUES (:nazwa)", {"nieuzywany", "NAZWA"},
                        {int32_t{1}, "Łódź"}),
            1);
  EXPECT_EQ(db_.GetValue("SELECT nazwa FROM t WHERE nazwa = :n", {"n"}, {"Łódź"}).AsString(),
            "Łódź");
}

TEST_F(DatabaseTest, GetValueWithoutRowsIsNull) {
  // Table t is empty, so no row has id 5. The call answers with a null value and does not throw.
  EXPECT_TRUE(db_.GetValue("SELECT nazwa FROM t WHERE id = :id", {"id"}, {int32_t{5}}).IsNull());
}

TEST_F(DatabaseTest, ExecReturnsRowsAffected) {
  db_.ExecSQL("INSERT INTO t (liczba) VALUES (1), (2), (3)", {}, {});
  // Of the rows 1, 2 and 3, the last two satisfy the condition, hence 2.
  EXPECT_EQ(db_.ExecSQL("UPDATE t SET nazwa = 'x' WHERE liczba >= :od", {"od"}, {int32_t{2}}), 2);
}

TEST_F(DatabaseTest, WideIntegersReachTheDatabase) {
  db_.ExecSQL("INSERT INTO t (id, liczba) VALUES (:id, :liczba)", {"id", "liczba"},
              {uint8_t{200}, uint32_t{4000000000u}});
  auto q = db_.OpenQuery("SELECT id, liczba, typeof(liczba) FROM t", {}, {});
  EXPECT_EQ(q->Field(0).AsInt64(), 200);
  // Squeezed into 32 signed bits this value would come back as -294967296. It arrives whole
  // because uint32_t parameters are widened to int64_t.
  EXPECT_EQ(q->Field(1).AsInt64(), 4000000000);
  EXPECT_EQ(q->Field(2).AsString(), "integer");
}

TEST_F(DatabaseTest, MalformedSqlRaisesAndConnectionStaysUsable) {
  // An unknown table, a misspelt keyword and an incomplete SELECT each go through a different
  // call, and each must raise EDatabaseError. The insert that follows shows that none of them left
  // the connection blocked.
  EXPECT_THROW(db_.ExecSQL("INSERT INTO brak_tabeli VALUES (1)", {}, {}), EDatabaseError);
  EXPECT_THROW(db_.OpenQuery("SELEKT * FROM t", {}, {}), EDatabaseError);
  EXPECT_THROW(db_.GetValue("SELECT FROM WHERE", {}, {}), EDatabaseError);
  EXPECT_TRUE(db_.IsConnected());
  EXPECT_EQ(db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('po błędzie')", {}, {}), 1);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DatabaseTest, FailedPolishRegistrationClosesTheConnection) {
  // The hook makes the registration of the Polish functions throw during Connect. Connect must
  // turn the exception into a false result and keep its text in LastError.
  SetPolishRegistrationHookForTesting([] { throw EDatabaseError("rejestracja nieudana"); });
  const bool connected = db_.Connect(SqliteParams(file_));
  // Taken out before anything else happens, because the second Connect below would fail in the
  // same way with the hook in place.
  SetPolishRegistrationHookForTesting(nullptr);
  EXPECT_FALSE(connected);
  EXPECT_EQ(db_.LastError(), "rejestracja nieudana");
  EXPECT_FALSE(db_.IsConnected());
  // IsConnected is the module's answer and this is the underlying connection's. Checking both
  // catches a connection left open behind a module that reports itself closed.
  EXPECT_FALSE(db_.UniConnection().Connected());
  // Nothing half-open is left behind: the next connect works.
  ASSERT_TRUE(db_.Connect(SqliteParams(file_))) << db_.LastError();
  EXPECT_EQ(Count(), 0);
}

TEST_F(DatabaseTest, LockedDatabaseRaisesAndConnectionStaysUsable) {
  // A short busy timeout makes the blocked insert give up soon. The option is set through a new
  // Connect, since the connection from SetUp was made without it.
  TDbConnectionParams params = SqliteParams(file_);
  params.SpecificOptions += "SQLite.BusyTimeout=50\r\n";
  ASSERT_TRUE(db_.Connect(params));
  // The second connection takes SQLite's exclusive lock and holds it until its Rollback below, so
  // the insert through db_ cannot get in.
  auto other = TdmDatabase::NewConnection(SqliteParams(file_));
  TUniQuery lock(*other, "BEGIN EXCLUSIVE");
  lock.Execute();
  // Must come before the failing insert, whose log entry is read back from this folder.
  SetLogFolder(dir_.Path().string());
  try {
    db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('a')", {}, {});
    // Unlike FAIL, this does not return from the test, so the log folder is still reset and the
    // lock still released.
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseBusy& e) {
    EXPECT_STREQ(e.what(),
                 "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.");
  }
  // SQLite's own words are kept in the log.
  const std::vector<uint8_t> log = ReadFileBytes(LogFileName());
  // Reset only after the bytes have been read, because LogFileName follows the folder that is
  // currently set.
  SetLogFolder("");
  EXPECT_NE(std::string(log.begin(), log.end()).find("SQLite (5): database is locked"),
            std::string::npos);
  // Releases the lock. The insert below then succeeds on the same db_ connection, with no
  // reconnect in between.
  other->Rollback();
  EXPECT_TRUE(db_.IsConnected());
  EXPECT_EQ(db_.ExecSQL("INSERT INTO t (nazwa) VALUES ('b')", {}, {}), 1);
}

TEST(DatabaseQueryTest, CompactConnectionDescribesParameters) {
  auto compact = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  TUniQuery withParams(*compact, "SELECT * FROM t WHERE id = :id");
  // The recording connection has only its provider option to show that it is Compact. AssignParams
  // reads that, adds DescribeParams to the query and stores the uint16_t value as int32_t.
  TdmDatabase::AssignParams(withParams, {"id"}, {uint16_t{3}});
  EXPECT_EQ(withParams.SpecificOptions, (Lines{"SQL Server.DescribeParams=True"}));
  EXPECT_EQ(withParams.ParamByName("id").Value(), TDbValue(int32_t{3}));

  // Without parameters there is nothing to describe, so the option is left out even on Compact.
  TUniQuery withoutParams(*compact, "SELECT * FROM t");
  TdmDatabase::AssignParams(withoutParams, {}, {});
  EXPECT_TRUE(withoutParams.SpecificOptions.empty());

  // The same query with a parameter on a connection without the Compact option gets no extra
  // option, so the addition depends on both conditions.
  auto server = TUniConnection::CreateRecording();
  TUniQuery plain(*server, "SELECT * FROM t WHERE id = :id");
  TdmDatabase::AssignParams(plain, {"id"}, {int32_t{3}});
  EXPECT_TRUE(plain.SpecificOptions.empty());
}

// ---- Other ways to connect ----

TEST_F(DatabaseTest, ConnectsByConnectionString) {
  // The string names only the provider and the file. UseUnicode=True and the Polish functions
  // checked below are added by ConnectByString.
  ASSERT_TRUE(db_.ConnectByString("Provider Name=SQLite;Database=" + file_)) << db_.LastError();
  EXPECT_EQ(db_.LastError(), "");
  EXPECT_EQ(db_.UniConnection().SpecificOption("UseUnicode"), "True");
  EXPECT_EQ(db_.GetValue("SELECT PL_UNACCENT(:t)", {"t"}, {"Źdźbło"}).AsString(), "Zdzblo");

  // The user's own UseUnicode stays as given.
  ASSERT_TRUE(
      db_.ConnectByString("Provider Name=SQLite;Database=" + file_ + ";SQLite.UseUnicode=False"));
  EXPECT_EQ(db_.UniConnection().SpecificOption("UseUnicode"), "False");
  // The list holds the user's line and nothing else: on this path no LockingMode default is added,
  // unlike in BuildSpecificOptions.
  EXPECT_EQ(db_.UniConnection().SpecificOptions, (Lines{"SQLite.UseUnicode=False"}));

  // Compact is recognised here by its provider option under the name "SQL Server", and an unknown
  // provider gets a text different from the one Connect gives.
  struct Case {
    std::string connectString;
    std::string error;
  } cases[] = {
      {"Provider Name=SQLite;Database=" + dir_.File("brak/x.db"),
       "Nie znaleziono pliku bazy danych " + dir_.File("brak/x.db") + "."},
      {"Provider Name=SQL Server;Data Source=a.sdf;SQL Server.Provider=prCompact",
       "SQL Server Compact nie jest dostępny w tym systemie (Linux)."},
      {"Provider Name=Paradox;Database=x", "Nieznany rodzaj bazy danych \"Paradox\"."},
  };
  // The first case starts with db_ connected and the next two with it already closed by the
  // failure before them, so a refusal is checked from both states.
  for (const Case& c : cases) {
    EXPECT_FALSE(db_.ConnectByString(c.connectString));
    EXPECT_EQ(db_.LastError(), c.error);
    EXPECT_FALSE(db_.IsConnected());
  }
  ASSERT_TRUE(db_.Connect(SqliteParams(file_)));
  EXPECT_EQ(Count(), 0);
}

TEST_F(DatabaseTest, NewConnectionIsSeparateAndOwnedByCaller) {
  auto conn = TdmDatabase::NewConnection(SqliteParams(file_));
  ASSERT_TRUE(conn->Connected());
  EXPECT_FALSE(conn->LoginPrompt);
  {
    // PL_LOWER gives "ąę", which equals "ae" only through the collation, so one query checks both
    // the function and the collation. The enclosing block ends the query before the connection it
    // refers to is released.
    TUniQuery q(*conn, "SELECT PL_LOWER('ĄĘ') = 'ae' COLLATE POLISH_CI_AI");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 1);
  }
  // The transaction belongs to this connection alone, and db_ must not report it.
  conn->StartTransaction();
  EXPECT_FALSE(db_.InTransaction());
  // Releases the connection with its transaction still open; the module's own connection has to
  // survive that.
  conn.reset();
  EXPECT_TRUE(db_.IsConnected());
}

// NewConnection has no LastError to leave a reason in, so it throws. Compact has a message of its
// own here instead of the general text about an unavailable provider. In the last case the folder
// exists and only the file is missing; it is refused and not created.
TEST(DatabaseNewConnectionTest, RefusesWithMessages) {
  testing::TempDir dir;
  struct Case {
    TDbConnectionParams params;
    std::string error;
  } cases[] = {
      {Params("SQL Server Compact"),
       "Osobne połączenie w tle nie obsługuje bazy SQL Server Compact."},
      {Params("Paradox"), NotAvailable("Paradox")},
      {Params("SQLite", dir.File("brak.db")),
       "Nie znaleziono pliku bazy danych " + dir.File("brak.db") + "."},
  };
  for (const Case& c : cases) {
    try {
      TdmDatabase::NewConnection(c.params);
      ADD_FAILURE() << "no exception for " << c.params.Provider;
    } catch (const EDatabaseError& e) {
      // The right side is a std::string, so this compares the texts and not two pointers.
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace trelvik
