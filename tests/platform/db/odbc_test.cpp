// The ODBC back end: the same behaviours on the SQLite ODBC driver (every
// run) and on SQL Server when TRELVIK_TEST_MSSQL holds an ODBC connection
// string for a scratch database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "platform/db/odbc_driver.h"
#include "platform/db/query.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::Exec;
using testing::Scalar;

// What differs between the two databases that run the same tests. Both scripts must create the
// same column names, because the tests use one set of statements for both.
struct Backend {
  const char* name;
  // Column types of the test table: key, integer, real, decimal, date, text, blob.
  const char* createTable;
  // Must succeed when the table is absent, since it also runs before the table is first created.
  const char* dropTable;
  // Parts of the driver's messages for a syntax error, a duplicate key and
  // a missing table.
  const char* errors[3];
};

// The UNIQUE column u gives the error test a duplicate to run into, and the four decimals of d
// hold a Currency value exactly.
const Backend kSqliteOdbc{
    "SQLiteOdbc",
    "CREATE TABLE odbc_t (id INTEGER PRIMARY KEY, i BIGINT, r DOUBLE, d DECIMAL(18,4), "
    "dt TIMESTAMP, s VARCHAR(200), b BLOB, u INTEGER UNIQUE)",
    "DROP TABLE IF EXISTS odbc_t",
    {"near \"SELEC\": syntax error", "UNIQUE constraint failed: odbc_t.u", "no such table: brak_tabeli"}};
// The message parts are shorter than for SQLite and pick out just the mistyped word, the kind of
// constraint and the table name.
const Backend kMsSql{
    "MsSql",
    "CREATE TABLE odbc_t (id INT PRIMARY KEY, i BIGINT, r FLOAT, d DECIMAL(19,4), "
    "dt DATETIME2, s NVARCHAR(MAX), b VARBINARY(MAX), u INT UNIQUE)",
    "IF OBJECT_ID('odbc_t') IS NOT NULL DROP TABLE odbc_t",
    {"SELEC", "UNIQUE KEY", "brak_tabeli"}};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of the raw bytes of the struct.
void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

// Gives each test an open connection and an empty odbc_t table. The SQLite file lives in a
// directory of the test's own, while the SQL Server database is shared between runs, so the table
// is dropped both before and after.
class OdbcTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    conn_.ProviderName = "ODBC";
    // This compares pointers, not text. It holds because the test parameter is a copy of the
    // constant and carries the same pointer.
    if (GetParam().name == kMsSql.name) {
      const char* text = std::getenv("TRELVIK_TEST_MSSQL");
      // Skipping returns from SetUp at once, so the connection is still closed when TearDown runs.
      if (!text || !*text) GTEST_SKIP() << "TRELVIK_TEST_MSSQL holds no ODBC connection string";
      conn_.Database = text;
    } else {
      // The driver as the SQLite ODBC package registers it.
      conn_.Database = "Driver=SQLite3;Database=" + dir_.File("odbc.db");
    }
    conn_.Connect();
    // A run that was cut short may have left its table in the scratch database, and creating it
    // again would then fail.
    Exec(conn_, GetParam().dropTable);
    Exec(conn_, GetParam().createTable);
  }
  void TearDown() override {
    // After a skip or a failed connect there is nothing to drop, and a statement on a closed
    // connection would add a second error to the first.
    if (conn_.Connected()) Exec(conn_, GetParam().dropTable);
  }

  int Count() { return Scalar(conn_, "SELECT COUNT(*) FROM odbc_t").AsInteger(); }

  // Members are destroyed in reverse order, so conn_ goes before the directory that holds its
  // file.
  testing::TempDir dir_;
  TUniConnection conn_;
};

TEST_P(OdbcTest, NamedParametersBindEveryOccurrence) {
  // :v and :V are the same parameter, so the one assignment of 5 fills both i and u. The query
  // below finds the row only if both columns received it.
  TUniQuery ins(conn_, "INSERT INTO odbc_t (id, i, u) VALUES (:id, :v, :V)");
  ins.ParamByName("id") = int32_t{1};
  ins.ParamByName("v") = int64_t{5};
  ins.Execute();
  EXPECT_EQ(ins.RowsAffected(), 1);
  // Inside quotes :v is plain text and must come back unchanged, while the two outside the quotes
  // are both bound.
  TUniQuery sel(conn_, "SELECT s, ':v' AS lit FROM odbc_t WHERE i = :v AND u = :v");
  sel.ParamByName("v") = int64_t{5};
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_TRUE(sel.FieldByName("s").IsNull());  // a parameter never set was NULL
  EXPECT_EQ(sel.FieldByName("lit").AsString(), ":v");
  sel.Next();
  EXPECT_TRUE(sel.Eof());
}

TEST_P(OdbcTest, ValuesRoundTrip) {
  const TDateTime stamp = EncodeDateTime(2024, 2, 29, 23, 59, 58, 125);
  // The explicit length keeps the zero bytes; without it the string would end at the first one and
  // be empty.
  const std::string bytes("\x00\x01\xff\x00z", 5);
  const std::string polish = "Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ";
  const std::string longText(3000, 'x');
  TUniQuery ins(conn_, "INSERT INTO odbc_t (id, i, r, d, dt, s, b) VALUES (:id, :i, :r, :d, :dt, :s, :b)");
  struct Row {
    TDbValue i, r, d, dt, s, b;
  };
  // The rows cover both ends of the 64-bit range, a large double, negative and tiny amounts, an
  // empty string, nulls in all six columns, a bool stored as an integer, and long text and binary
  // values.
  const Row rows[] = {
      {std::numeric_limits<int64_t>::max(), -0.125, Currency::FromRaw(-123456789012345), stamp, polish, TDbBytes{bytes}},
      {std::numeric_limits<int64_t>::min(), 1e300, Currency::FromRaw(1), EncodeDate(2000, 1, 1), "", TDbBytes{std::string(10000, '\x7f')}},
      {TDbValue(), TDbValue(), TDbValue(), TDbValue(), TDbValue(), TDbValue()},
      {true, 2.5, Currency::FromRaw(99999999999999), stamp, longText, TDbBytes{"a"}},
  };
  int id = 0;
  // One query object serves all rows. Each pass sets all seven parameters, so the null row cannot
  // pick up values from the row before it.
  for (const auto& r : rows) {
    ins.ParamByName("id") = int32_t{++id};
    ins.ParamByName("i") = r.i;
    ins.ParamByName("r") = r.r;
    ins.ParamByName("d") = r.d;
    ins.ParamByName("dt") = r.dt;
    ins.ParamByName("s") = r.s;
    ins.ParamByName("b") = r.b;
    ins.Execute();
  }
  TUniQuery sel(conn_, "SELECT i, r, d, dt, s, b FROM odbc_t ORDER BY id");
  sel.Open();
  // Ids were handed out from 1 in array order, so ORDER BY id returns the rows in step with the
  // array.
  for (const auto& r : rows) {
    ASSERT_FALSE(sel.Eof());
    SCOPED_TRACE(sel.FieldByName("i").AsString());
    EXPECT_EQ(sel.FieldByName("i").IsNull(), r.i.IsNull());
    EXPECT_EQ(sel.FieldByName("i").AsInt64(), r.i.AsInt64());
    EXPECT_EQ(sel.FieldByName("r").AsFloat(), r.r.AsFloat());
    EXPECT_EQ(sel.FieldByName("d").AsCurrency(), r.d.AsCurrency());
    EXPECT_EQ(sel.FieldByName("dt").AsDateTime().Value(), r.dt.AsDateTime().Value());
    // The null check is needed beside the text check: the second row holds an empty string and the
    // third a null, and the two must stay distinct.
    EXPECT_EQ(sel.FieldByName("s").IsNull(), r.s.IsNull());
    EXPECT_EQ(sel.FieldByName("s").AsString(), r.s.AsString());
    EXPECT_EQ(sel.FieldByName("b").IsNull(), r.b.IsNull());
    EXPECT_EQ(sel.FieldByName("b").AsString(), r.b.AsString());
    sel.Next();
  }
  EXPECT_TRUE(sel.Eof());
}

TEST_P(OdbcTest, TransactionsCommitAndRollBack) {
  conn_.StartTransaction();
  Exec(conn_, "INSERT INTO odbc_t (id) VALUES (1)");
  EXPECT_THROW(conn_.StartTransaction(), EDatabaseError);
  conn_.Commit();
  EXPECT_FALSE(conn_.InTransaction());
  conn_.StartTransaction();
  Exec(conn_, "INSERT INTO odbc_t (id) VALUES (2)");
  // The connection sees its own row before the commit; after the rollback the count falls back to
  // 1.
  EXPECT_EQ(Count(), 2);
  conn_.Rollback();
  EXPECT_EQ(Count(), 1);
  // Back in autocommit: a statement outside a transaction stays.
  Exec(conn_, "INSERT INTO odbc_t (id) VALUES (3)");
  // A transaction ends while a query still hands out rows, and a write runs
  // between them.
  conn_.StartTransaction();
  // Opened while the table holds rows 1 and 3. Row 4 is added after that and then committed, and
  // the reader must still deliver exactly its two rows, hence "13".
  TUniQuery rows(conn_, "SELECT id FROM odbc_t ORDER BY id");
  rows.Open();
  Exec(conn_, "INSERT INTO odbc_t (id) VALUES (4)");
  conn_.Commit();
  std::string ids;
  for (; !rows.Eof(); rows.Next()) ids += rows.Field(0).AsString();
  EXPECT_EQ(ids, "13");
  Exec(conn_, "DELETE FROM odbc_t WHERE id = 4");
  // A new connection sees only what was really stored. After row 4 is deleted, rows 1 and 3
  // remain, which shows that the insert made outside a transaction was not lost.
  conn_.Disconnect();
  conn_.Connect();
  EXPECT_EQ(Count(), 2);
}

TEST_P(OdbcTest, ErrorsLeaveTheConnectionUsable) {
  // This row is stored before the transaction starts, so it is the one that survives the rollback
  // at the end.
  Exec(conn_, "INSERT INTO odbc_t (id, u) VALUES (1, 1)");
  conn_.StartTransaction();
  Exec(conn_, "INSERT INTO odbc_t (id, u) VALUES (2, 2)");
  const char* statements[] = {"SELEC 1", "INSERT INTO odbc_t (id, u) VALUES (3, 1)",
                              "SELECT * FROM brak_tabeli"};
  // After each failure the two rows must still be there and the transaction still open: a failed
  // statement is undone alone and does not end the work around it.
  for (int k = 0; k < 3; ++k) {
    TUniQuery q(conn_, statements[k]);
    try {
      q.Open();
      ADD_FAILURE() << statements[k];
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().errors[k]), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(conn_.InTransaction());
  }
  conn_.Rollback();  // the work before the errors is still the transaction's
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Exec(conn_, "UPDATE odbc_t SET i = 1"), 1);
  // A statement that matches no row succeeds with a count of 0 and raises nothing.
  EXPECT_EQ(Exec(conn_, "UPDATE odbc_t SET i = 2 WHERE id = 99"), 0);
}

TEST_P(OdbcTest, TableNamesAndNestedQueries) {
  auto names = conn_.GetTableNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "odbc_t"), names.end());
  for (int i = 1; i <= 2; ++i) Exec(conn_, "INSERT INTO odbc_t (id) VALUES (" + std::to_string(i) + ")");
  const std::string sql = "SELECT id FROM odbc_t WHERE id >= :m ORDER BY id";
  TUniQuery outer(conn_, sql);
  outer.ParamByName("m") = int32_t{1};
  std::string seen;
  // The inner query has the same SQL text and runs on the same connection while the outer one is
  // still open, so the two must not share a cursor or parameters. Outer row 1 meets inner rows 1
  // and 2, outer row 2 only inner row 2, which gives "11 12 22 ".
  for (outer.Open(); !outer.Eof(); outer.Next()) {
    TUniQuery inner(conn_, sql);
    inner.ParamByName("m") = outer.Field(0).AsInteger();
    for (inner.Open(); !inner.Eof(); inner.Next()) seen += outer.Field(0).AsString() + inner.Field(0).AsString() + " ";
  }
  EXPECT_EQ(seen, "11 12 22 ");
}

INSTANTIATE_TEST_SUITE_P(Backends, OdbcTest, ::testing::Values(kSqliteOdbc, kMsSql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so a backend's name must keep to them.
                           return std::string(info.param.name);
                         });

TEST(OdbcConnectTest, FailureRaisesTheDriverDiagnostics) {
  TUniConnection conn;
  conn.ProviderName = "ODBC";
  conn.Database = "Driver=NieMaTakiegoSterownika;Database=x";
  try {
    conn.Connect();
    FAIL();
  } catch (const EDatabaseError& e) {
    // The name of the absent driver has to appear in the message, so that the user can see which
    // one was asked for.
    EXPECT_NE(std::string(e.what()).find("NieMaTakiegoSterownika"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(conn.Connected());
}

TEST(OdbcConnectTest, FreeTdsConnectionString) {
  // A port given as a number becomes its own item, and plain values are written without braces.
  EXPECT_EQ(BuildFreeTdsConnectionString("srv", 1433, "Magazyn", "sa", "tajne"),
            "Driver={FreeTDS};Server=srv;Port=1433;Database=Magazyn;UID=sa;PWD=tajne;"
            "TDS_Version=7.4;ClientCharset=UTF-8");
  // "host,port" as SQL Server writes it; values that would break the string
  // are braced with "}" doubled.
  EXPECT_EQ(BuildFreeTdsConnectionString("10.0.0.5, 1500", 0, "", "jan", "a;b}c"),
            "Driver={FreeTDS};Server=10.0.0.5;Port=1500;UID=jan;PWD={a;b}}c};"
            "TDS_Version=7.4;ClientCharset=UTF-8");
  // A port of 0 with none in the server text writes no Port item, and the instance name stays part
  // of Server. The blank inside "Baza Firmy" needs no braces, but the leading blank of the
  // password does.
  EXPECT_EQ(BuildFreeTdsConnectionString("srv\\SQLEXPRESS", 0, "Baza Firmy", "u", " p"),
            "Driver={FreeTDS};Server=srv\\SQLEXPRESS;Database=Baza Firmy;UID=u;PWD={ p};"
            "TDS_Version=7.4;ClientCharset=UTF-8");
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

// The "SQL Server" provider goes through FreeTDS: a server that does not
// answer gives the driver's message, and the connection stays closed.
TEST(OdbcConnectTest, SqlServerProviderReachesFreeTds) {
  // No ODBC string is given here: the provider has to build one from the separate settings before
  // the driver can try the server.
  TUniConnection conn;
  conn.ProviderName = "SQL Server";
  conn.Server = "127.0.0.1";
  conn.Port = 1;  // nothing listens there
  conn.Database = "Magazyn";
  conn.Username = "sa";
  conn.Password = "x";
  try {
    conn.Connect();
    FAIL();
  } catch (const EDatabaseError& e) {
    // Only a part of the message is compared, enough to show that the driver was loaded and tried
    // to reach the server.
    EXPECT_NE(std::string(e.what()).find("Unable to connect"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(conn.Connected());
}

}  // namespace
}  // namespace trelvik
