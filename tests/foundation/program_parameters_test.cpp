/*
 * Runs TProgramParameters, a store of named text values, against a freshly migrated SQLite table.
 * The fixture connects, registers the schema step and migrates, in that order, before a test makes
 * its parameters object. Tests then write and read through the class and cross-check with raw SQL
 * on the same connection, which also plants rows and times that the class itself would not write.
 * The last test stands apart: it runs the migration step on a recording connection to pin the SQL
 * Server statement.
 */
#include "foundation/program_parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

// The count n is in repetitions of ch, not bytes: Chars(100, "ż") is 100 letters but 200 bytes of
// UTF-8. The limit tests need that difference.
std::string Chars(size_t n, const char* ch = "x") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += ch;
  return s;
}

// A migrated parametr_programu table in a SQLite file.
class ProgramParametersTest : public ::testing::Test {
 protected:
  // Runs anew for every test while the migrator is global, so the registration here is repeated
  // within one process and must not add a second step.
  void SetUp() override {
    SetLogFolder(dir_.File("log"));
    conn_.ProviderName = "SQLite";
    conn_.Database = dir_.File("dane.db");
    conn_.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    conn_.Connect();
    RegisterProgramParameterSchema();
    std::string error;
    ASSERT_TRUE(TDbMigrator::Global().MigrateModule(conn_, "ParametryProgramu", error)) << error;
  }

  // The stored row as "wartosc|data_modyfikacji" ("<null>" for NULL).
  std::string RawRow(const std::string& name) {
    // Read past the class on purpose: GetString answers "" for both a NULL and an empty text,
    // while the markers here keep them apart.
    TUniQuery q(conn_,
                "SELECT wartosc, data_modyfikacji FROM parametr_programu WHERE nazwa = :n");
    q.ParamByName("n") = name;
    q.Open();
    if (q.Eof()) return "<none>";
    auto text = [](TDbField& f) { return f.IsNull() ? std::string("<null>") : f.AsString(); };
    return text(q.Field(0)) + "|" + text(q.Field(1));
  }

  // Database errors are let through as EDatabaseError, which the primary key check relies on.
  void Exec(const std::string& sql) {
    TUniQuery q(conn_, sql);
    q.Execute();
  }

  int RowCount() {
    TUniQuery q(conn_, "SELECT COUNT(*) FROM parametr_programu");
    q.Open();
    return q.Field(0).AsInteger();
  }

  // Declared before conn_ so that it is destroyed after it: the connection goes first, then the
  // folder holding its file.
  testing::TempDir dir_;
  TUniConnection conn_;
};

TEST_F(ProgramParametersTest, MigrationCreatesTheTableOnce) {
  EXPECT_TRUE(TableExists(conn_, "parametr_programu"));
  RegisterProgramParameterSchema();  // repeated registration adds nothing
  // The list belongs to the global migrator and may hold steps of other modules, so only this
  // module's are counted.
  int steps = 0;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations())
    if (m.Module == "ParametryProgramu") ++steps;
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(TDbMigrator::Global().CurrentVersion(conn_, "ParametryProgramu"), 1);
  // The primary key refuses a second row of the same name.
  Exec("INSERT INTO parametr_programu (nazwa) VALUES ('a')");
  EXPECT_THROW(Exec("INSERT INTO parametr_programu (nazwa) VALUES ('a')"), EDatabaseError);
}

TEST_F(ProgramParametersTest, MissingConnectionIsRefused) {
  try {
    TProgramParameters p(nullptr);
    // Reached only if the constructor accepted the null pointer. An exception of another type is
    // not caught here and fails the test as well.
    FAIL();
  } catch (const EProgramParameterError& e) {
    EXPECT_STREQ(e.what(), "Parametry programu: brak połączenia z bazą danych.");
  }
}

TEST_F(ProgramParametersTest, SetInsertsThenUpdatesInPlace) {
  TProgramParameters p(&conn_);
  EXPECT_FALSE(p.Exists("wms_serwer_adres"));
  p.SetString("wms_serwer_adres", "https://10.0.0.5:8443");
  EXPECT_TRUE(p.Exists("wms_serwer_adres"));
  EXPECT_EQ(p.GetString("wms_serwer_adres", "brak"), "https://10.0.0.5:8443");

  // Plants an old time so that the second write must visibly change it. Comparing two real writes
  // could meet the same millisecond.
  Exec("UPDATE parametr_programu SET data_modyfikacji = '2001-02-03 04:05:06.000'");
  p.SetString("wms_serwer_adres", "http://serwer:8080");
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(p.GetString("wms_serwer_adres", ""), "http://serwer:8080");
  const std::string row = RawRow("wms_serwer_adres");
  EXPECT_EQ(row.substr(0, row.find('|')), "http://serwer:8080");
  EXPECT_NE(row.substr(row.find('|') + 1), "2001-02-03 04:05:06.000");  // the time moved
  // The time must be filled in and begin with 20. The planted 2001 would pass this too, so the
  // check above is needed as well.
  EXPECT_NE(row.find("|20"), std::string::npos);
}

// A missing row gives the default. A row holding NULL or "" gives "" as text, but still the
// default as a number or a boolean, because there is nothing to parse.
TEST_F(ProgramParametersTest, EmptyOrNullValueIsNotTheDefault) {
  TProgramParameters p(&conn_);
  p.SetString("pusty", "");
  EXPECT_TRUE(p.Exists("pusty"));
  EXPECT_EQ(p.GetString("pusty", "domyślna"), "");
  Exec("INSERT INTO parametr_programu (nazwa, wartosc) VALUES ('null', NULL)");
  EXPECT_TRUE(p.Exists("null"));
  EXPECT_EQ(p.GetString("null", "domyślna"), "");
  EXPECT_EQ(p.GetString("brak", "domyślna"), "domyślna");
  EXPECT_EQ(p.GetInteger("null", 7), 7);
  EXPECT_TRUE(p.GetBoolean("null", true));
}

TEST_F(ProgramParametersTest, IntegersAndBooleansFromText) {
  TProgramParameters p(&conn_);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
  // not be an int expression.
  p.SetInteger("liczba", -2147483647 - 1);
  // Eleven characters of the number plus the '|': the separator proves that the stored text ends
  // there.
  EXPECT_EQ(RawRow("liczba").substr(0, 12), "-2147483648|");
  EXPECT_EQ(p.GetInteger("liczba", 0), -2147483647 - 1);
  p.SetBoolean("tak", true);
  p.SetBoolean("nie", false);
  EXPECT_EQ(p.GetString("tak", ""), "1");
  EXPECT_EQ(p.GetString("nie", ""), "0");

  // Surrounding white space is ignored, anything else around the digits is not. 2147483648 is one
  // above the int32_t maximum, so it gives the default instead of wrapping. A boolean needs
  // exactly "0" or "1" after trimming: "01" is the integer 1 but no boolean.
  const struct {
    const char* stored;
    int32_t integer;  // default 99
    int boolean;      // -1: the default
  } cases[] = {
      {" 42 ", 42, -1},     {"\t-7\r\n", -7, -1}, {"4x", 99, -1},     {"", 99, -1},
      {"2147483648", 99, -1}, {"1 000", 99, -1}, {"0x10", 99, -1},    {"1", 1, 1},
      {" 0 ", 0, 0},        {"true", 99, -1},     {"yes", 99, -1},    {"2", 2, -1},
      {"01", 1, -1},
  };
  for (const auto& c : cases) {
    p.SetString("v", c.stored);
    EXPECT_EQ(p.GetInteger("v", 99), c.integer) << c.stored;
    // Asked with both defaults, since one alone could hide a mistake: with the default true, a "1"
    // that was not understood would still look right.
    EXPECT_EQ(p.GetBoolean("v", true), c.boolean == -1 ? true : c.boolean == 1) << c.stored;
    EXPECT_EQ(p.GetBoolean("v", false), c.boolean == -1 ? false : c.boolean == 1) << c.stored;
  }
  EXPECT_EQ(p.GetInteger("brak", 5), 5);
  EXPECT_FALSE(p.GetBoolean("brak", false));
}

TEST_F(ProgramParametersTest, NameAndValueLimits) {
  TProgramParameters p(&conn_);
  // Exactly at both limits, and twice as many bytes: a limit counted in bytes would refuse this
  // write.
  const std::string name100 = Chars(100, "ż");
  p.SetString(name100, Chars(4000, "ą"));
  EXPECT_EQ(p.GetString(name100, ""), Chars(4000, "ą"));

  // Chars(100) + " " makes 101 characters and is refused, so the name is not trimmed before it is
  // counted. 51 emoji are 102 units and 2001 are 4002, each just over its limit.
  const struct {
    std::string name;
    std::string value;
    std::string message;
  } cases[] = {
      {"", "x", "Parametry programu: podaj nazwę parametru."},
      {" \t ", "x", "Parametry programu: podaj nazwę parametru."},
      {Chars(100) + " ", "x", "Parametry programu: nazwa parametru dłuższa niż 100 znaków."},
      {Chars(101, "ś"), "x", "Parametry programu: nazwa parametru dłuższa niż 100 znaków."},
      {"długi", Chars(4001), "Parametr długi: wartość dłuższa niż 4000 znaków."},
      // Counted in UTF-16 units, as the NVARCHAR columns count.
      {Chars(51, "😀"), "x", "Parametry programu: nazwa parametru dłuższa niż 100 znaków."},
      {"emoji", Chars(2001, "😀"), "Parametr emoji: wartość dłuższa niż 4000 znaków."},
  };
  for (const auto& c : cases) {
    try {
      p.SetString(c.name, c.value);
      ADD_FAILURE() << c.name;
    } catch (const EProgramParameterError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(RowCount(), 1);  // refused writes wrote nothing

  // Every named operation validates the name.
  EXPECT_THROW(p.Exists(" "), EProgramParameterError);
  // An invalid name raises on reads too; the default is only for a valid name without a usable
  // value.
  EXPECT_THROW(p.GetString(Chars(101), ""), EProgramParameterError);
  EXPECT_THROW(p.GetInteger("", 0), EProgramParameterError);
  EXPECT_THROW(p.GetBoolean("", false), EProgramParameterError);
  EXPECT_THROW(p.SetInteger("", 1), EProgramParameterError);
  EXPECT_THROW(p.SetBoolean("", true), EProgramParameterError);
  EXPECT_THROW(p.Delete(""), EProgramParameterError);
}

// Trimming serves only to detect a blank name. " a " and "a" stay two separate rows.
TEST_F(ProgramParametersTest, NamesAreUsedAsPassed) {
  TProgramParameters p(&conn_);
  p.SetString(" a ", "spacje");
  p.SetString("a", "bez");
  EXPECT_EQ(p.GetString(" a ", ""), "spacje");
  EXPECT_EQ(p.GetString("a", ""), "bez");
  EXPECT_EQ(RowCount(), 2);
}

TEST_F(ProgramParametersTest, DeleteRemovesOnlyTheName) {
  TProgramParameters p(&conn_);
  p.SetString("a", "1");
  p.SetString("b", "2");
  p.Delete("a");
  // Deleting a name that has no row is not an error.
  p.Delete("nie-ma-takiego");
  EXPECT_FALSE(p.Exists("a"));
  EXPECT_TRUE(p.Exists("b"));
}

TEST_F(ProgramParametersTest, NamesByPlainPrefix) {
  TProgramParameters p(&conn_);
  for (const char* name : {"wms_serwer_adres", "wmsXserwer", "WMS_A", "wms_a", "inny", "wms_%x"})
    p.SetString(name, "v");
  // The underscore is a plain character: as a LIKE wildcard it would also let in "wmsXserwer".
  // Case counts, so "WMS_A" stays out. The result is sorted, not in order of insertion: '%' comes
  // before 'a' and 's'.
  EXPECT_EQ(p.Names("wms_"), (std::vector<std::string>{"wms_%x", "wms_a", "wms_serwer_adres"}));
  EXPECT_EQ(p.Names("wms_%"), (std::vector<std::string>{"wms_%x"}));
  EXPECT_EQ(p.Names("brak"), std::vector<std::string>{});
  EXPECT_EQ(p.Names("").size(), 6u);
}

TEST_F(ProgramParametersTest, WritesJoinTheCallersTransaction) {
  TProgramParameters p(&conn_);
  // Were either write to commit on its own, its row would survive the rollback.
  conn_.StartTransaction();
  p.SetString("a", "1");
  p.SetInteger("b", 2);
  conn_.Rollback();
  EXPECT_FALSE(p.Exists("a"));
  EXPECT_FALSE(p.Exists("b"));
}

TEST_F(ProgramParametersTest, MissingTableErrorPropagates) {
  Exec("DROP TABLE parametr_programu");
  TProgramParameters p(&conn_);
  // The default must not hide a database failure as if the parameter were merely missing.
  EXPECT_THROW(p.GetString("a", ""), EDatabaseError);
  EXPECT_THROW(p.SetString("a", "1"), EDatabaseError);
}

TEST(ProgramParametersSchema, SqlServerStatement) {
  // No fixture here, so the test registers the step itself and does not depend on another test
  // having run.
  RegisterProgramParameterSchema();
  std::unique_ptr<TUniConnection> conn = TUniConnection::CreateRecording();
  const TDbMigration* step = nullptr;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations())
    if (m.Module == "ParametryProgramu" && m.Version == 1) step = &m;
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Description, "Tabela parametrów programu");
  // Calling the step directly records just its own SQL. The column lengths 100 and 4000 are the
  // limits that SetString enforces.
  step->Proc(*conn);
  ASSERT_EQ(conn->Recorded().size(), 1u);
  EXPECT_EQ(conn->Recorded()[0].SQL,
            "CREATE TABLE parametr_programu (nazwa NVARCHAR(100) NOT NULL, wartosc "
            "NVARCHAR(4000), data_modyfikacji DATETIME2, CONSTRAINT pk_parametr_programu "
            "PRIMARY KEY (nazwa))");
}

}  // namespace
}  // namespace trelvik
