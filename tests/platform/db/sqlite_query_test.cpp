// Queries on SQLite: parameters, value kinds, fields, the statement cache,
// collations and functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "platform/db/driver.h"
#include "platform/db/query.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::Exec;
using testing::OpenSqlite;
using testing::Scalar;

// Each test runs on a new fixture object, so it gets its own directory, database file and empty
// table t, and may count rows without regard to the other tests.
class SqliteQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = OpenSqlite(dir_.File("q.db"));
    // Columns a, b and c have no declared type, so SQLite applies no conversion and stores each
    // value in the kind it was bound as. The round-trip and sorting tests depend on this. id is an
    // alias of the rowid.
    Exec(*conn_, "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, c)");
  }

  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file. Keep dir_ declared first.
  testing::TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
};

TEST_F(SqliteQueryTest, RepeatedNameBindsEveryOccurrence) {
  // Names are matched without regard to case: :x and :X are one parameter, so three placeholders
  // make two parameters, and a value set through "x" lands in both a and c.
  TUniQuery ins(*conn_, "INSERT INTO t (a, b, c) VALUES (:x, :y, :X)");
  ASSERT_EQ(ins.Params().size(), 2u);
  ins.ParamByName("x") = int64_t{7};
  ins.ParamByName("Y") = "tekst";
  ins.Execute();
  EXPECT_EQ(ins.RowsAffected(), 1);

  // Neither the ':x' inside quotes nor the :zz after the comment dashes is a placeholder, and :v
  // occurs twice under one name, so one parameter remains.
  TUniQuery sel(*conn_, "SELECT a, b, c, ':x' AS lit FROM t WHERE a = :v OR c = :v -- :zz");
  EXPECT_EQ(sel.Params().size(), 1u);
  sel.ParamByName("v") = int64_t{7};
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.FieldByName("A").AsInt64(), 7);
  EXPECT_EQ(sel.FieldByName("b").AsString(), "tekst");
  EXPECT_EQ(sel.FieldByName("c").AsInt64(), 7);
  EXPECT_EQ(sel.FieldByName("lit").AsString(), ":x");  // a literal stays text
}

TEST_F(SqliteQueryTest, MissingParameterAndField) {
  TUniQuery q(*conn_, "SELECT a FROM t WHERE id = :id");
  // FindParam returns a pointer to the query's own entry in Params(), or null for an unknown name,
  // where ParamByName raises instead.
  EXPECT_EQ(q.FindParam("ID"), &q.Params()[0]);
  EXPECT_EQ(q.FindParam("nazwa"), nullptr);
  try {
    q.ParamByName("nazwa");
    // Without FAIL() the test would pass silently if nothing were thrown.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Brak parametru nazwa.");
  }
  // :id was never set, so the query compares id with NULL and finds no row. The field checks below
  // need just the column list, which an empty result has too.
  q.Open();
  // b is a column of the table but is not in the select list, so the query has no such field.
  EXPECT_EQ(q.FindField("b"), nullptr);
  try {
    q.FieldByName("b");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Brak pola b.");
  }
  try {
    // Fields are numbered from 0, so with one column 1 is the first number out of range.
    q.Field(1);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Brak pola o numerze 1.");
  }
}

TEST_F(SqliteQueryTest, ParameterWithoutValueBindsNull) {
  TUniQuery ins(*conn_, "INSERT INTO t (a, b) VALUES (:a, :b)");
  ins.ParamByName("a") = "x";
  ins.Execute();
  EXPECT_EQ(Scalar(*conn_, "SELECT COUNT(*) FROM t WHERE b IS NULL").AsInteger(), 1);
  // A value set before stays for the next run; Clear() makes it NULL again.
  ins.ParamByName("b") = int64_t{3};
  ins.Execute();
  ins.ParamByName("a").Clear();
  ins.Execute();
  // The three runs store ('x', NULL), ('x', 3) and (NULL, 3). Had the second run lost the "x" set
  // earlier, two rows would match here instead of one.
  EXPECT_EQ(Scalar(*conn_, "SELECT COUNT(*) FROM t WHERE a IS NULL AND b = 3").AsInteger(), 1);
}

TEST_F(SqliteQueryTest, SetParamIfPresentSkipsNamesTheTextLacks) {
  // One parameter set serves the INSERT and the UPDATE.
  const std::pair<const char*, TDbValue> values[] = {
      {"id", int64_t{5}}, {"a", uint8_t{200}}, {"b", "nowy"}, {"wersja", int64_t{1}}};
  // This text has neither :b nor :wersja. Both are passed over without an error, whereas
  // ParamByName would raise.
  TUniQuery ins(*conn_, "INSERT INTO t (id, a) VALUES (:id, :a)");
  for (const auto& [name, value] : values) ins.SetParamIfPresent(name, value);
  EXPECT_TRUE(ins.ParamByName("a").Value().Is<int32_t>());  // widened on the way in
  ins.Execute();
  TUniQuery upd(*conn_, "UPDATE t SET b = :b WHERE id = :id");
  for (const auto& [name, value] : values) upd.SetParamIfPresent(name, value);
  upd.Execute();
  EXPECT_EQ(upd.RowsAffected(), 1);
  // The number 200 followed by the text "nowy" shows that the INSERT wrote a and the UPDATE filled
  // in b without touching a.
  EXPECT_EQ(Scalar(*conn_, "SELECT a || b FROM t WHERE id = 5").AsString(), "200nowy");
}

// Every kind a caller binds comes back as the value it was.
TEST_F(SqliteQueryTest, ValuesRoundTrip) {
  const TDateTime stamp = EncodeDateTime(2024, 2, 29, 23, 59, 58, 999);
  // The length is given because the data contains zero bytes. Built from the bare literal, the
  // string would end at the first of them and be empty.
  const std::string bytes("\x00\x01\xff\x00z", 5);
  // Pairs a value to bind with the check run on the field read back. The loop below stores each
  // value under its own id.
  struct Case {
    TDbValue value;
    std::function<void(const TDbField&)> check;
  };
  // SQLite has no boolean storage class, so true comes back as an int64_t that AsBoolean still
  // reads. A Currency's raw number counts ten-thousandths, so FromRaw(1) is 0.0001. The empty
  // string and the empty bytes must stay distinct from NULL and keep their kind.
  const Case cases[] = {
      {std::numeric_limits<int64_t>::max(),
       [](const TDbField& f) { EXPECT_EQ(f.AsInt64(), std::numeric_limits<int64_t>::max()); }},
      {std::numeric_limits<int64_t>::min(),
       [](const TDbField& f) { EXPECT_EQ(f.AsInt64(), std::numeric_limits<int64_t>::min()); }},
      {std::numeric_limits<int32_t>::min(),
       [](const TDbField& f) { EXPECT_EQ(f.AsInteger(), std::numeric_limits<int32_t>::min()); }},
      {uint32_t{4294967295u}, [](const TDbField& f) { EXPECT_EQ(f.AsInt64(), 4294967295); }},
      {true, [](const TDbField& f) { EXPECT_TRUE(f.Value().Is<int64_t>()); EXPECT_TRUE(f.AsBoolean()); }},
      {false, [](const TDbField& f) { EXPECT_EQ(f.AsInteger(), 0); }},
      {-0.125, [](const TDbField& f) { EXPECT_EQ(f.AsFloat(), -0.125); }},
      {Currency::FromRaw(1), [](const TDbField& f) { EXPECT_EQ(f.AsCurrency().Raw(), 1); }},
      {Currency::FromRaw(-123456789012345),  // -12 345 678 901.2345
       [](const TDbField& f) { EXPECT_EQ(f.AsCurrency().Raw(), -123456789012345); }},
      {Currency::FromRaw(9999999999999),
       [](const TDbField& f) { EXPECT_EQ(f.AsCurrency().Raw(), 9999999999999); }},
      // Beyond what a double carries to four decimals: kept exactly.
      {Currency::FromRaw(std::numeric_limits<int64_t>::max()),
       [](const TDbField& f) { EXPECT_EQ(f.AsCurrency().Raw(), std::numeric_limits<int64_t>::max()); }},
      {Currency::FromRaw(-9223372036854775807),
       [](const TDbField& f) { EXPECT_EQ(f.AsCurrency().Raw(), -9223372036854775807); }},
      {stamp,
       [&](const TDbField& f) {
         EXPECT_EQ(f.AsString(), "2024-02-29 23:59:58.999");  // what other programs read
         // Compared without a tolerance: the stored text must give back exactly the same number,
         // not merely a near one.
         EXPECT_EQ(f.AsDateTime().Value(), stamp.Value());
       }},
      {EncodeDate(1899, 12, 30),
       [](const TDbField& f) { EXPECT_EQ(f.AsString(), "1899-12-30 00:00:00.000"); }},
      {TDbValue(), [](const TDbField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"", [](const TDbField& f) { EXPECT_FALSE(f.IsNull()); EXPECT_EQ(f.AsString(), ""); }},
      {"Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ",
       [](const TDbField& f) { EXPECT_EQ(f.AsString(), "Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ"); }},
      {TDbBytes{bytes},
       [&](const TDbField& f) {
         // An ASSERT, because std::get would throw if the value held another kind.
         ASSERT_TRUE(f.Value().Is<TDbBytes>());
         EXPECT_EQ(std::get<TDbBytes>(f.Value().Get()).Data, bytes);
       }},
      {TDbBytes{}, [](const TDbField& f) { EXPECT_TRUE(f.Value().Is<TDbBytes>()); }},
  };
  // One INSERT and one SELECT serve all cases, so the test also covers running a query again with
  // values of a different kind.
  TUniQuery ins(*conn_, "INSERT INTO t (id, a) VALUES (:id, :a)");
  TUniQuery sel(*conn_, "SELECT a FROM t WHERE id = :id");
  int64_t id = 0;
  for (const auto& c : cases) {
    // Names the value in any failure message, since all cases share the same lines.
    SCOPED_TRACE(c.value.AsString());
    ins.ParamByName("id") = ++id;
    ins.ParamByName("a") = c.value;
    ins.Execute();
    sel.ParamByName("id") = id;
    // Opened again without a Close after the previous case; each Open runs the query anew with the
    // current id.
    sel.Open();
    ASSERT_FALSE(sel.Eof());
    c.check(sel.Field(0));
    sel.Next();
    EXPECT_TRUE(sel.Eof());
  }
}

TEST_F(SqliteQueryTest, DecimalColumnsReadExactly) {
  Exec(*conn_, "CREATE TABLE d (x DECIMAL(18,4), y TEXT)");
  TUniQuery ins(*conn_, "INSERT INTO d VALUES (:x, :y)");
  ins.ParamByName("x") = Currency::FromRaw(1234567);  // 123.4567
  ins.ParamByName("y") = "0.3";
  ins.Execute();
  Exec(*conn_, "UPDATE d SET x = x + 0.1, y = y + 0.0001");  // REAL arithmetic in SQL
  TUniQuery sel(*conn_, "SELECT x, y FROM d");
  sel.Open();
  // 123.4567 + 0.1 is 123.5567, raw 1235567. In y, the text '0.3' becomes a number for the
  // addition, and 0.3001 is raw 3001. Doubles hold such sums only approximately, so reading them
  // as Currency has to round to four decimals; cutting off could lose the last digit.
  EXPECT_EQ(sel.Field(0).AsCurrency().Raw(), 1235567);
  EXPECT_EQ(sel.Field(1).AsCurrency().Raw(), 3001);
}

TEST_F(SqliteQueryTest, RowsAffectedCountsOnlyChanges) {
  for (int i = 0; i < 3; ++i) Exec(*conn_, "INSERT INTO t (a) VALUES (1)");
  EXPECT_EQ(Exec(*conn_, "UPDATE t SET b = 2 WHERE a = 1"), 3);
  EXPECT_EQ(Exec(*conn_, "CREATE TABLE u (x)"), 0);           // no rows, not the last count
  EXPECT_EQ(Exec(*conn_, "SELECT * FROM t"), 0);
  // No row matches, so the count is 0 and not the 3 left by the UPDATE above.
  EXPECT_EQ(Exec(*conn_, "DELETE FROM t WHERE a = 99"), 0);
  EXPECT_EQ(Exec(*conn_, "DELETE FROM t"), 3);
}

TEST_F(SqliteQueryTest, IteratesRowsAndReadsNullAtEnd) {
  for (int i = 1; i <= 3; ++i) Exec(*conn_, "INSERT INTO t (a) VALUES (" + std::to_string(i * 10) + ")");
  TUniQuery q(*conn_, "SELECT a FROM t ORDER BY a");
  std::vector<int> seen;
  for (q.Open(); !q.Eof(); q.Next()) seen.push_back(q.Field(0).AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));
  // The query is still open but stands past its last row. Fields then read as NULL, not as the
  // last row's 30, and do not raise.
  EXPECT_TRUE(q.Field(0).IsNull());
  q.Next();  // past the end: stays there
  EXPECT_TRUE(q.Eof());

  // The new text is given while the query is still open at its end; no Close is needed first.
  q.SetSQL("SELECT a FROM t WHERE a > 100");
  q.Open();
  EXPECT_TRUE(q.Eof());
  // A result without rows still describes its columns.
  EXPECT_EQ(q.FieldCount(), 1);
  EXPECT_TRUE(q.Field(0).IsNull());
}

// The same text open twice at once: each query keeps its own cursor.
TEST_F(SqliteQueryTest, NestedQueriesOnTheSameText) {
  for (int i = 1; i <= 3; ++i) Exec(*conn_, "INSERT INTO t (id, a) VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
  const std::string sql = "SELECT id FROM t WHERE a >= :min ORDER BY id";
  TUniQuery outer(*conn_, sql);
  outer.ParamByName("min") = int64_t{1};
  std::vector<std::string> pairs;
  for (outer.Open(); !outer.Eof(); outer.Next()) {
    TUniQuery inner(*conn_, sql);
    // The inner query starts from the outer row's value: outer 1 gives 11, 12, 13, outer 2 gives
    // 22, 23, outer 3 gives 33. If both ran on one statement, binding and running the inner query
    // would move the outer cursor.
    inner.ParamByName("min") = outer.Field(0).AsInt64();
    for (inner.Open(); !inner.Eof(); inner.Next()) {
      pairs.push_back(outer.Field(0).AsString() + inner.Field(0).AsString());
    }
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"11", "12", "13", "22", "23", "33"}));
}

TEST_F(SqliteQueryTest, StatementCacheHandsOutFreeStatementsOnly) {
  TDbDriver& driver = *conn_->Driver();
  const std::string sql = "SELECT a FROM t";
  auto first = driver.Prepare(sql);
  auto second = driver.Prepare(sql);  // the first is in use
  EXPECT_NE(first, second);
  // Kept just to compare addresses; it owns nothing and is not dereferenced after the reset.
  TDbStatement* raw = first.get();
  first.reset();
  // second is still held here, so the statement just released is the one the cache can hand out.
  EXPECT_EQ(driver.Prepare(sql).get(), raw);  // reused once free
}

TEST_F(SqliteQueryTest, CachedStatementSeesSchemaChange) {
  Exec(*conn_, "INSERT INTO t (a) VALUES (1)");
  TUniQuery q(*conn_, "SELECT * FROM t");
  q.Open();
  EXPECT_EQ(q.FieldCount(), 4);
  q.Close();
  // The star was expanded to four columns when the statement was first prepared. The next Open
  // must notice the changed schema and rebuild its field list, or it would still show four.
  Exec(*conn_, "ALTER TABLE t ADD COLUMN nowa TEXT DEFAULT 'n'");
  q.Open();
  ASSERT_EQ(q.FieldCount(), 5);
  EXPECT_EQ(q.FieldByName("nowa").AsString(), "n");
}

TEST_F(SqliteQueryTest, QueryOfAClosedSessionRaises) {
  Exec(*conn_, "INSERT INTO t (a) VALUES (1)");
  // A second row, so that the Next() below would have somewhere to go if the old cursor were still
  // usable.
  Exec(*conn_, "INSERT INTO t (a) VALUES (2)");
  TUniQuery q(*conn_, "SELECT a FROM t");
  q.Open();
  // The connection is open again right away, but the query's cursor belonged to the session that
  // ended. Next() must raise rather than carry on or report the end of the rows.
  conn_->Disconnect();
  conn_->Connect();
  try {
    q.Next();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Połączenie z bazą danych zostało zamknięte.");
  }
  // The failed Next() also leaves the query inactive, so Open can simply be called again.
  EXPECT_FALSE(q.Active());
  q.Open();  // runs again on the new session
  EXPECT_EQ(q.Field(0).AsInteger(), 1);
}

// Query objects on a text seen before reuse what the connection kept of it;
// nothing of an earlier query may show through.
TEST_F(SqliteQueryTest, NewQueryOnAKnownTextStartsClean) {
  const char* sql = "INSERT INTO t (a, b) VALUES (:a, :b)";
  {
    TUniQuery q(*conn_, sql);
    q.ParamByName("a") = "pierwszy";
    q.ParamByName("b") = "ustawiony";
    q.Execute();
  }
  {
    TUniQuery q(*conn_, sql);
    // The parameter list may be reused for a known text, but the value "ustawiony" set by the
    // first query must not come with it.
    EXPECT_TRUE(q.ParamByName("b").Value().IsNull());
    q.ParamByName("a") = "drugi";
    q.Execute();
  }
  EXPECT_TRUE(Scalar(*conn_, "SELECT b FROM t WHERE a = 'drugi'").IsNull());

  const char* select = "SELECT a, b FROM t WHERE a = :a";
  {
    TUniQuery q(*conn_, select);
    q.ParamByName("a") = "pierwszy";
    q.Open();
    EXPECT_EQ(q.FieldByName("b").AsString(), "ustawiony");
  }
  TUniQuery q(*conn_, select);
  EXPECT_EQ(q.FieldCount(), 0);  // fields come with Open
  q.ParamByName("a") = "brak";
  q.Open();
  EXPECT_TRUE(q.Eof());
  // The column is known although no row was found, and it reads as NULL, not as the "ustawiony" of
  // the earlier query.
  EXPECT_TRUE(q.FieldByName("b").IsNull());
}

// The same buffer holding another text later is another text.
TEST_F(SqliteQueryTest, TextIsKnownByContentNotByAddress) {
  std::string sql = "SELECT 1 AS x";
  // Room for both texts, so that assign() writes into the same buffer. The two texts also have the
  // same length, so neither address nor length tells them apart.
  sql.reserve(64);
  EXPECT_EQ(Scalar(*conn_, sql).AsInteger(), 1);
  const char* before = sql.data();
  sql.assign("SELECT 2 AS x");
  // If the buffer had moved, the check below would prove nothing, so the test stops here.
  ASSERT_EQ(sql.data(), before);
  EXPECT_EQ(Scalar(*conn_, sql).AsInteger(), 2);
}

// SQLite reads a bound value again at every row; changing the parameter
// while the query is open must neither change nor break the running query.
TEST_F(SqliteQueryTest, ParameterChangedWhileOpen) {
  for (int i = 0; i < 3; ++i) Exec(*conn_, "INSERT INTO t (a) VALUES ('szukany')");
  Exec(*conn_, "INSERT INTO t (a) VALUES ('inny')");
  // id is the rowid and a has no index, so SQLite walks the table in order without sorting and
  // compares a with :a step by step, while the loop runs.
  TUniQuery q(*conn_, "SELECT id FROM t WHERE a = :a ORDER BY id");
  q.ParamByName("a") = std::string("szukany");
  q.Open();
  int rows = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    q.ParamByName("a") = std::string(100, 'x');  // frees the earlier text
  }
  // If the running query saw the new value, no later row would match and the count would be 1.
  EXPECT_EQ(rows, 3);
}

TEST_F(SqliteQueryTest, KeptStatementsDoNotOutliveTheSession) {
  const char* sql = "INSERT INTO t (a) VALUES (:a)";
  {
    TUniQuery q(*conn_, sql);
    q.ParamByName("a") = int64_t{1};
    q.Execute();
  }
  TUniQuery held(*conn_, sql);  // keeps the text's entry across the reconnect
  // Ties this query to a statement of the first session, which the reconnect below ends.
  held.Prepare();
  conn_->Disconnect();
  conn_->Connect();
  TUniQuery fresh(*conn_, sql);
  // Both the query prepared before the reconnect and the one created after it must run on a
  // statement of the new session. With the first insert that makes three rows.
  for (TUniQuery* q : {&held, &fresh}) {
    q->ParamByName("a") = int64_t{2};
    q->Execute();
    EXPECT_EQ(q->RowsAffected(), 1);
  }
  EXPECT_EQ(Scalar(*conn_, "SELECT COUNT(*) FROM t").AsInteger(), 3);
}

TEST_F(SqliteQueryTest, CollationsAndFunctions) {
  // Reverse byte order, to tell it apart from the built-in ones.
  conn_->RegisterCollation("ODWROTNIE", [](std::string_view a, std::string_view b) {
    // The arguments are swapped to reverse the order: for a = "a" and b = "b" the result is
    // positive, so "a" sorts after "b".
    return b.compare(a);
  });
  conn_->RegisterFunction("PODWOJ", 1, [](const std::vector<TDbValue>& args) -> TDbValue {
    // NULL is tested first and integers are what remains at the end. Each kind is doubled in its
    // own way: text is repeated, numbers are multiplied.
    if (args[0].IsNull()) return TDbValue();
    if (args[0].Is<std::string>()) return args[0].AsString() + args[0].AsString();
    if (args[0].Is<double>()) return args[0].AsFloat() * 2;
    return args[0].AsInt64() * 2;
  });
  conn_->RegisterFunction("ZAWSZE_BLAD", 0, [](const std::vector<TDbValue>&) -> TDbValue {
    // The exception starts in a callback that SQLite runs, yet the caller must receive an
    // EDatabaseError with the same message.
    throw EDatabaseError("Błąd w funkcji.");
  });
  // Inserted as b, a, c, so neither insertion order nor the default order "abc" can pass for the
  // expected "cba".
  for (const char* v : {"b", "a", "c"}) {
    TUniQuery ins(*conn_, "INSERT INTO t (a) VALUES (:v)");
    ins.ParamByName("v") = v;
    ins.Execute();
  }
  TUniQuery q(*conn_, "SELECT a FROM t ORDER BY a COLLATE ODWROTNIE");
  std::string order;
  for (q.Open(); !q.Eof(); q.Next()) order += q.Field(0).AsString();
  EXPECT_EQ(order, "cba");

  EXPECT_EQ(Scalar(*conn_, "SELECT PODWOJ(21)").AsInt64(), 42);
  EXPECT_EQ(Scalar(*conn_, "SELECT PODWOJ(1.25)").AsFloat(), 2.5);
  EXPECT_EQ(Scalar(*conn_, "SELECT PODWOJ('ą')").AsString(), "ąą");
  EXPECT_TRUE(Scalar(*conn_, "SELECT PODWOJ(NULL)").IsNull());
  try {
    Scalar(*conn_, "SELECT ZAWSZE_BLAD()");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Błąd w funkcji.");
  }
  // Registering again replaces the earlier one.
  conn_->RegisterFunction("PODWOJ", 1, [](const std::vector<TDbValue>&) -> TDbValue { return "x"; });
  EXPECT_EQ(Scalar(*conn_, "SELECT PODWOJ(1)").AsString(), "x");
  // A function used with the wrong number of arguments is SQLite's error.
  EXPECT_THROW(Scalar(*conn_, "SELECT PODWOJ(1, 2)"), EDatabaseError);
}

// Values sorted here by CompareSqliteOrder come in the order SQLite's own
// ORDER BY gives them: NULL, numbers of both kinds by value, texts by bytes
// (a prefix first, upper case and Polish letters by their codes), bytes;
// equal values in the order they were read.
TEST_F(SqliteQueryTest, CompareSqliteOrderSortsAsSqliteOrdersBy) {
  // b repeats the row's id and so identifies each value after sorting. The pairs NULL/NULL, 2/2.0
  // and 'a'/'a' test ties, '10' tests that text sorts after every number, and the two largest
  // numbers compare an integer with a double near the int64 limit.
  Exec(*conn_,
       "INSERT INTO t (a, b) VALUES (NULL, 1), (3, 2), (2.5, 3), ('b', 4), ('ab', 5), ('a', 6), "
       "(x'00', 7), ('Ż', 8), ('Z', 9), ('z', 10), (-1, 11), (2, 12), (2.0, 13), ('', 14), "
       "(NULL, 15), ('a', 16), (9223372036854775807, 17), (9.3e18, 18), (x'', 19), ('10', 20)");
  std::vector<std::pair<TDbValue, int64_t>> rows;
  // Read in insertion order, which is the order that equal values must keep.
  TUniQuery read(*conn_, "SELECT a, b FROM t ORDER BY id");
  for (read.Open(); !read.Eof(); read.Next())
    rows.emplace_back(read.Field(0).Value(), read.Field(1).AsInt64());
  // A plain std::sort could swap equal values, such as 2 (row 12) and 2.0 (row 13), and make the
  // comparison with SQLite fail by chance.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
    return CompareSqliteOrder(x.first, y.first) < 0;
  });
  std::vector<int64_t> here, sqlite;
  for (const auto& row : rows) here.push_back(row.second);
  TUniQuery ordered(*conn_, "SELECT b FROM t ORDER BY a");
  for (ordered.Open(); !ordered.Eof(); ordered.Next()) sqlite.push_back(ordered.Field(0).AsInt64());
  EXPECT_EQ(here, sqlite);
  EXPECT_EQ(here, (std::vector<int64_t>{1, 15, 11, 12, 13, 3, 2, 17, 18, 14, 20, 9, 6, 16, 5, 4,
                                        10, 8, 19, 7}));
}

}  // namespace
}  // namespace trelvik
