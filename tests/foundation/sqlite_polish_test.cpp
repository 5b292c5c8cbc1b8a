/*
 * Checks Polish sorting, comparison and text functions in SQLite by running real SQL on a database
 * file. The fixture opens the connection, registers the collations and the functions on it, and
 * then creates the word table; the tests insert words and compare what queries return. The three
 * collations differ in whether case and accents count, and the functions must pass NULL through. A
 * separate test uses a recording connection to show that both registrations refuse a provider
 * other than SQLite.
 */
#include "foundation/sqlite_polish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/query.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

// A SQLite file with the Polish collations and functions and a table of words.
class SqlitePolishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_.ProviderName = "SQLite";
    conn_.Database = dir_.File("polski.db");
    // The file does not exist yet, so Connect has to be allowed to create it.
    conn_.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    conn_.Connect();
    // SQLite keeps collations and functions per open connection, not in the file, so registering
    // has to follow Connect.
    RegisterSQLitePolishCollations(conn_);
    RegisterSQLitePolishFunctions(conn_);
    Exec("CREATE TABLE slowo (id INTEGER PRIMARY KEY, tekst TEXT)");
  }

  void Exec(const std::string& sql) {
    TUniQuery q(conn_, sql);
    q.Execute();
  }

  // Words go in one at a time, so their ids rise in the order given and ORDER BY id returns them
  // in that order.
  void Insert(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
      TUniQuery q(conn_, "INSERT INTO slowo (tekst) VALUES (:tekst)");
      q.ParamByName("tekst") = w;
      q.Execute();
    }
  }

  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> result;
    TUniQuery q(conn_, sql);
    for (q.Open(); !q.Eof(); q.Next()) result.push_back(q.Field(0).AsString());
    return result;
  }

  // The SQL must name its parameter :a and return a row, as the first field is read without a
  // check for the end.
  TDbValue Scalar(const std::string& sql, const TDbValue& arg) {
    TUniQuery q(conn_, sql);
    q.ParamByName("a") = arg;
    q.Open();
    return q.Field(0).Value();
  }

  // Declared before conn_ so that it is destroyed after it: the connection closes the file before
  // the directory goes.
  testing::TempDir dir_;
  TUniConnection conn_;
};

// Each accented letter sorts right after its base letter, so "łódź" follows "lody" and the order
// z, ź, ż gives zebra, źrebię, żaba.
TEST_F(SqlitePolishTest, OrdersByPolishCollation) {
  Insert({"zebra", "bela", "ąla", "ala", "żaba", "źrebię", "łódź", "lody"});
  EXPECT_EQ(
      Column("SELECT tekst FROM slowo ORDER BY tekst COLLATE POLISH"),
      (std::vector<std::string>{"ala", "ąla", "bela", "lody", "łódź", "zebra", "źrebię", "żaba"}));
  // The binary order the collation replaces puts every Polish letter last.
  EXPECT_EQ(
      Column("SELECT tekst FROM slowo ORDER BY tekst"),
      (std::vector<std::string>{"ala", "bela", "lody", "zebra", "ąla", "łódź", "źrebię", "żaba"}));
}

// The collations widen step by step: POLISH matches one of the five words, POLISH_CI the three
// that differ only in case, POLISH_CI_AI all five.
TEST_F(SqlitePolishTest, MatchesIgnoringCaseAndAccents) {
  Insert({"łódź", "Łódź", "ŁÓDŹ", "lodz", "Lodz"});
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  } cases[] = {
      {"SELECT tekst FROM slowo WHERE tekst = 'ŁÓDŹ' COLLATE POLISH ORDER BY id", {"ŁÓDŹ"}},
      {"SELECT tekst FROM slowo WHERE tekst = 'łódź' COLLATE POLISH_CI ORDER BY id",
       {"łódź", "Łódź", "ŁÓDŹ"}},
      {"SELECT tekst FROM slowo WHERE tekst = 'lodz' COLLATE POLISH_CI_AI ORDER BY id",
       {"łódź", "Łódź", "ŁÓDŹ", "lodz", "Lodz"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Column(c.sql), c.expected) << c.sql;
}

TEST_F(SqlitePolishTest, CollationServesColumnDefinitionsAndIndexes) {
  Exec("CREATE TABLE firma (skrot TEXT COLLATE POLISH_CI UNIQUE)");
  Exec("INSERT INTO firma (skrot) VALUES ('Żuraw')");
  TUniQuery dup(conn_, "INSERT INTO firma (skrot) VALUES ('ŻURAW')");
  EXPECT_THROW(dup.Execute(), EDatabaseError);         // equal under the column's collation
  Exec("INSERT INTO firma (skrot) VALUES ('Zuraw')");  // accents still count
  // Without a COLLATE clause the ordering uses the collation from the column's definition.
  EXPECT_EQ(Column("SELECT skrot FROM firma ORDER BY skrot"),
            (std::vector<std::string>{"Zuraw", "Żuraw"}));
}

// PL_UNACCENT changes only Polish letters, so the French accents stay. A number is taken as its
// text, 42 becoming "42".
TEST_F(SqlitePolishTest, FunctionsMapTextAndKeepNull) {
  struct Case {
    const char* sql;
    TDbValue arg;
    TDbValue expected;
  } cases[] = {
      {"SELECT PL_UPPER(:a)", "żółć", "ŻÓŁĆ"},
      {"SELECT PL_LOWER(:a)", "ŻÓŁĆ", "żółć"},
      {"SELECT PL_UNACCENT(:a)", "Źdźbło", "Zdzblo"},
      {"SELECT PL_UNACCENT(:a)", "Crème brûlée", "Crème brûlée"},
      {"SELECT PL_UPPER(:a)", int64_t{42}, "42"},
      {"SELECT PL_LOWER(:a)", TDbValue(), TDbValue()},
      {"SELECT PL_UPPER(:a)", TDbValue(), TDbValue()},
      {"SELECT PL_UNACCENT(:a)", TDbValue(), TDbValue()},
  };
  for (const Case& c : cases) {
    TDbValue result = Scalar(c.sql, c.arg);
    // Nullness is compared apart from the text, so an empty string returned for NULL would fail.
    EXPECT_EQ(result.IsNull(), c.expected.IsNull()) << c.sql;
    if (!c.expected.IsNull()) {
      EXPECT_EQ(result.AsString(), c.expected.AsString()) << c.sql;
    }
  }
}

// A wrong argument count surfaces as an error when the query opens, and the connection still
// serves a correct call afterwards.
TEST_F(SqlitePolishTest, FunctionsTakeExactlyOneArgument) {
  TUniQuery q(conn_, "SELECT PL_UPPER('a', 'b')");
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_EQ(Column("SELECT PL_UPPER('ą')"), (std::vector<std::string>{"Ą"}));
}

TEST(SqlitePolishRegistrationTest, RefusesConnectionsOtherThanSqlite) {
  auto recording = TUniConnection::CreateRecording();
  EXPECT_THROW(RegisterSQLitePolishCollations(*recording), EDatabaseError);
  EXPECT_THROW(RegisterSQLitePolishFunctions(*recording), EDatabaseError);
}

}  // namespace
}  // namespace trelvik
