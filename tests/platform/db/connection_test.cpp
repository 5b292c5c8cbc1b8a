// Provider selection, options, connect strings and the recording connection.
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "platform/error.h"

namespace trelvik {
namespace {

// Returns the message of a failed Connect, or "connected" when it succeeds, so a case that
// unexpectedly connects shows up as a text mismatch. On failure it also checks that the connection
// stays closed.
std::string ConnectError(TUniConnection& conn) {
  try {
    conn.Connect();
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(conn.Connected());
    return e.what();
  }
  return "connected";
}

TEST(ConnectionTest, RegisteredProviderNames) {
  EXPECT_EQ(TUniConnection::RegisteredProviderNames(),
            (std::vector<std::string>{"SQL Server", "SQLite", "ODBC"}));
}

TEST(ConnectionTest, RefusesWhatThisSystemCannotOpen) {
  struct Case {
    const char* provider;
    std::vector<std::string> options;
    const char* message;
  };
  // The second case shows that the provider name and the option value are matched without regard
  // to case, and that blanks around the value are ignored.
  const Case cases[] = {
      {"SQL Server", {"SQL Server.Provider=prCompact"}, "SQL Server Compact nie jest dostępny w tym systemie (Linux)."},
      {"sql server", {"Provider=  PRcompact "}, "SQL Server Compact nie jest dostępny w tym systemie (Linux)."},
      {"SQL Server", {"SQL Server.Authentication=auWindows"},
       "Uwierzytelnianie systemu Windows nie jest dostępne w tym systemie (Linux). "
       "Podaj nazwę użytkownika i hasło SQL Server."},
      {"PostgreSQL", {}, "Nieznany rodzaj bazy danych \"PostgreSQL\"."},
      {"", {}, "Nie wybrano rodzaju bazy danych."},
      {"ODBC", {}, "Podaj tekst połączenia ODBC."},
  };
  for (const auto& c : cases) {
    TUniConnection conn;
    conn.ProviderName = c.provider;
    // ODBC takes its whole connection string from Database, so its case leaves Server empty and
    // passes a single blank, which must count as no string at all.
    bool odbc = c.provider == std::string("ODBC");
    conn.Server = odbc ? "" : "127.0.0.1";
    conn.Database = odbc ? " " : "baza";
    conn.SpecificOptions = c.options;
    EXPECT_EQ(ConnectError(conn), c.message) << c.provider;
  }
}

TEST(ConnectionTest, SpecificOptionLookup) {
  TUniConnection conn;
  conn.ProviderName = "SQLite";
  // A line without a prefix applies to whichever provider is selected; a line with one applies to
  // that provider alone. Names are matched without regard to case, and "Flag" has no "=", so it
  // yields an empty value.
  conn.SpecificOptions = {"LockingMode=lmExclusive", "sqlite.lockingmode=lmNormal",
                          "SQL Server.Provider=prCompact", "Flag", "Empty="};
  EXPECT_EQ(conn.SpecificOption("LockingMode"), "lmNormal");  // the provider's own line wins
  EXPECT_EQ(conn.SpecificOption("Provider"), "");              // another provider's line
  EXPECT_EQ(conn.SpecificOption("flag"), "");
  EXPECT_EQ(conn.SpecificOption("Missing"), "");
  // Setting an option replaces the line with the same prefix and name in place, here taking over
  // the new spelling, and leaves the line without a prefix alone. A name not yet present is
  // appended at the end.
  conn.SetSpecificOption("SQLite.LockingMode", "lmExclusive");
  conn.SetSpecificOption("SQLite.UseUnicode", "True");
  EXPECT_EQ(conn.SpecificOptions,
            (std::vector<std::string>{"LockingMode=lmExclusive", "SQLite.LockingMode=lmExclusive",
                                      "SQL Server.Provider=prCompact", "Flag", "Empty=",
                                      "SQLite.UseUnicode=True"}));
}

TEST(ConnectionTest, ConnectStringReadsAndWritesTheSettings) {
  TUniConnection conn;
  // Quotes let a value contain semicolons, and a doubled quote inside them stands for one:
  // 'p''a;ss' reads as p'a;ss. The empty item and "bez", which has no "=", leave no trace, while
  // the dotted name goes to SpecificOptions.
  conn.SetConnectString(
      "Provider Name=ODBC;Data Source=srv;Port=1433;Database=\"Driver=SQLite3;Database=/tmp/a b.db\";"
      "User ID=jan;Password='p''a;ss';ODBC.UseUnicode=True;;bez");
  EXPECT_EQ(conn.ProviderName, "ODBC");
  EXPECT_EQ(conn.Server, "srv");
  EXPECT_EQ(conn.Port, 1433);
  EXPECT_EQ(conn.Database, "Driver=SQLite3;Database=/tmp/a b.db");
  EXPECT_EQ(conn.Username, "jan");
  EXPECT_EQ(conn.Password, "p'a;ss");
  EXPECT_EQ(conn.SpecificOptions, (std::vector<std::string>{"ODBC.UseUnicode=True"}));

  // What ConnectString writes reads back to the same settings.
  TUniConnection copy;
  // This option must be gone after the next call, since a connect string replaces the settings and
  // does not merge with them.
  copy.SpecificOptions = {"stale=1"};
  copy.SetConnectString(conn.ConnectString());
  EXPECT_EQ(copy.ProviderName, conn.ProviderName);
  EXPECT_EQ(copy.Server, conn.Server);
  EXPECT_EQ(copy.Port, conn.Port);
  EXPECT_EQ(copy.Database, conn.Database);
  EXPECT_EQ(copy.Username, conn.Username);
  EXPECT_EQ(copy.Password, conn.Password);
  EXPECT_EQ(copy.SpecificOptions, conn.SpecificOptions);

  // Server is read as another name for Data Source, which is the one written back. Settings that
  // are empty are left out of the written string.
  copy.SetConnectString("Provider Name=SQLite;Server=x");
  EXPECT_EQ(copy.ConnectString(), "Provider Name=SQLite;Data Source=x");
  EXPECT_TRUE(copy.Database.empty());
  EXPECT_TRUE(copy.SpecificOptions.empty());
}

TEST(ConnectionTest, ConnectStringOpensSqlite) {
  TUniConnection conn;
  conn.SetConnectString("Provider Name=SQLite;Database=:memory:;SQLite.BusyTimeout=77");
  conn.Connect();
  TUniQuery q(conn, "PRAGMA busy_timeout");
  q.Open();
  // The option reached the database: SQLite itself reports the 77 set in the connect string.
  EXPECT_EQ(q.Field(0).AsInteger(), 77);
}

// A recording connection counts as connected without a database. Opening or executing a query
// stores its SQL and bound parameters, and gives back no rows, no fields and zero affected rows.
TEST(RecordingConnectionTest, RecordsStatementsWithParameters) {
  auto conn = TUniConnection::CreateRecording();
  EXPECT_TRUE(conn->Connected());
  EXPECT_TRUE(conn->IsRecording());
  EXPECT_EQ(conn->ProviderName, "SQL Server");

  TUniQuery ins(*conn, "INSERT INTO towar (nazwa, ilosc) OUTPUT INSERTED.id VALUES (:nazwa, :ilosc)");
  // The parameters are set in the reverse of their order in the SQL, so the checks below show that
  // the record follows the statement and not the assignments.
  ins.ParamByName("ilosc") = uint16_t{5};
  ins.ParamByName("nazwa") = "Śruba";
  ins.Open();
  EXPECT_TRUE(ins.Active());
  EXPECT_TRUE(ins.Eof());
  EXPECT_EQ(ins.FieldCount(), 0);

  // :id occurs twice but is recorded as one parameter, after :n, which comes first in the text. :n
  // is not given a value and is recorded as null.
  TUniQuery upd(*conn, "UPDATE towar SET nazwa = :n WHERE id = :id OR id2 = :id");
  upd.ParamByName("id") = int64_t{9};
  upd.Execute();
  EXPECT_EQ(upd.RowsAffected(), 0);

  const auto& rec = conn->Recorded();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].SQL, ins.SQL());
  ASSERT_EQ(rec[0].Params.size(), 2u);
  EXPECT_EQ(rec[0].Params[0].first, "nazwa");
  EXPECT_EQ(rec[0].Params[0].second, TDbValue("Śruba"));
  EXPECT_EQ(rec[0].Params[1].first, "ilosc");
  EXPECT_TRUE(rec[0].Params[1].second.Is<int32_t>());  // normalised like a real bind
  ASSERT_EQ(rec[1].Params.size(), 2u);
  EXPECT_TRUE(rec[1].Params[0].second.IsNull());
  EXPECT_EQ(rec[1].Params[1].second, TDbValue(int64_t{9}));

  conn->ClearRecorded();
  EXPECT_TRUE(conn->Recorded().empty());
  EXPECT_TRUE(conn->GetTableNames().empty());
}

TEST(RecordingConnectionTest, TracksTransactionsAndCompactMode) {
  // The options passed at creation can be looked up as on a real connection, so code that asks for
  // the Compact mode sees it here too.
  auto conn = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  EXPECT_EQ(conn->SpecificOption("Provider"), "prCompact");
  conn->StartTransaction();
  EXPECT_TRUE(conn->InTransaction());
  // Transactions do not nest: a second start raises while one is open, and so does a commit after
  // the rollback has closed it.
  EXPECT_THROW(conn->StartTransaction(), EDatabaseError);
  TUniQuery q(*conn, "DELETE FROM t");
  q.Execute();
  conn->Rollback();
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_THROW(conn->Commit(), EDatabaseError);
  // Only the DELETE is recorded. Starting and rolling back the transaction add no entries, and the
  // rollback does not remove the statement.
  EXPECT_EQ(conn->Recorded().size(), 1u);
  try {
    // A recording connection presents itself as SQL Server, so registering a collation is refused
    // with the message for providers other than SQLite.
    conn->RegisterCollation("PL", [](std::string_view, std::string_view) { return 0; });
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Porównania tekstu można rejestrować tylko w bazie SQLite.");
  }
}

}  // namespace
}  // namespace trelvik
