// Statement texts of module "Towary" in the SQL Server dialect, as recorded
// by a connection that sends nothing. Other programs share these tables and
// SQL Server drops the constraints by name, so the texts are fixed word for
// word.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/connection.h"
#include "stock/stock_schema.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns the statements in the order they were recorded. Each one must have no parameters,
// because only the text is compared: a bound value would be part of what the step does and yet
// stay invisible to the callers. EXPECT is used rather than ASSERT, since ASSERT cannot return
// from a function with a result.
std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& statement : connection.Recorded()) {
    texts.push_back(statement.SQL);
    EXPECT_TRUE(statement.Params.empty()) << statement.SQL;
  }
  return texts;
}

// The expected output of one schema step.
struct StepTexts {
  // Must be the position in the list plus one, because the test looks up the real step at index
  // Version - 1.
  int Version;
  // One entry per statement, in execution order. Neighbouring literals without a comma join into
  // one statement, so a comma lost between two entries would merge them and shift everything after
  // it.
  std::vector<std::string> Sql;
};

// The order inside a step matters as much as the wording. Step 2 drops each check before adding
// one of the same name, since a constraint name can exist only once. Step 3 creates magazyn before
// adding the columns that reference it, and step 5 creates zamowienie, then its lines, then their
// realisations, each referring to the table before it. Columns added to existing tables are either
// nullable or NOT NULL with a default, as SQL Server needs to fill the rows already there.
const std::vector<StepTexts>& SqlServerTexts() {
  // Step 9 is the one step that also moves data. The boundary in magazyn_fifo is the highest line
  // id, or 0 when there are no lines. Opening lots sum the quantities per product, warehouse and
  // purchase price, with a missing warehouse counted as 0: lines of 5 and 3 without a warehouse,
  // for a product bought at 10, give one lot of 8 at price 10 in warehouse 0. Lines of 5 and -5
  // sum to 0 and give no lot, because of the HAVING clause.
  static const std::vector<StepTexts> steps = {
      {1,
       {"CREATE TABLE towar (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT NULL, "
        "rodzaj SMALLINT NOT NULL, kod NVARCHAR(50) NOT NULL, nazwa NVARCHAR(512) NOT NULL, "
        "jednostka NVARCHAR(20) NOT NULL, stawka_vat NVARCHAR(10) NOT NULL, "
        "cena_netto DECIMAL(18,4) DEFAULT 0 NOT NULL, cena_brutto DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "od_brutto SMALLINT DEFAULT 0 NOT NULL, cena_zakupu DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "pkwiu NVARCHAR(50), cn NVARCHAR(50), gtin NVARCHAR(20), gtu NVARCHAR(10), "
        "grupa NVARCHAR(100), opis NVARCHAR(1000), stan_minimalny DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "aktywny SMALLINT DEFAULT 1 NOT NULL, utworzyl NVARCHAR(100), data_utworzenia DATETIME2, "
        "zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_towar_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT uq_towar_kod UNIQUE (id_firma, kod), "
        "CONSTRAINT ck_towar_rodzaj CHECK (rodzaj BETWEEN 1 AND 3), "
        "CONSTRAINT ck_towar_od_brutto CHECK (od_brutto IN (0, 1)), "
        "CONSTRAINT ck_towar_aktywny CHECK (aktywny IN (0, 1)))",
        "CREATE INDEX ix_towar_firma ON towar (id_firma, rodzaj)",
        "CREATE TABLE towar_skladnik (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_towar INTEGER NOT NULL, id_towar_skladnik INTEGER NOT NULL, kolejnosc SMALLINT NOT NULL, "
        "ilosc DECIMAL(18,4) NOT NULL, "
        "CONSTRAINT fk_towar_skladnik_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT fk_towar_skladnik_skladnik FOREIGN KEY (id_towar_skladnik) REFERENCES towar (id), "
        "CONSTRAINT uq_towar_skladnik UNIQUE (id_towar, id_towar_skladnik), "
        "CONSTRAINT ck_towar_skladnik_ilosc CHECK (ilosc > 0), "
        "CONSTRAINT ck_towar_skladnik_sam CHECK (id_towar <> id_towar_skladnik))",
        "CREATE INDEX ix_towar_skladnik_skladnik ON towar_skladnik (id_towar_skladnik)",
        "CREATE TABLE magazyn_dokument (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_firma INTEGER NOT NULL, rodzaj SMALLINT NOT NULL, rok SMALLINT NOT NULL, "
        "numer_kolejny INTEGER NOT NULL, data DATETIME2 NOT NULL, opis NVARCHAR(500), "
        "zrodlo SMALLINT DEFAULT 0 NOT NULL, id_zrodlo INTEGER, numer_zrodla NVARCHAR(256), "
        "utworzyl NVARCHAR(100), data_utworzenia DATETIME2, zmienil NVARCHAR(100), "
        "data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_magazyn_dokument_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT uq_magazyn_dokument_numer UNIQUE (id_firma, rodzaj, rok, numer_kolejny), "
        "CONSTRAINT ck_magazyn_dokument_rodzaj CHECK (rodzaj BETWEEN 1 AND 6), "
        "CONSTRAINT ck_magazyn_dokument_zrodlo CHECK (zrodlo BETWEEN 0 AND 2))",
        "CREATE INDEX ix_magazyn_dokument_data ON magazyn_dokument (id_firma, data)",
        "CREATE INDEX ix_magazyn_dokument_zrodlo ON magazyn_dokument (id_firma, zrodlo, id_zrodlo)",
        "CREATE TABLE magazyn_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_magazyn_dokument INTEGER NOT NULL, kolejnosc SMALLINT NOT NULL, "
        "id_towar INTEGER NOT NULL, ilosc DECIMAL(18,4) NOT NULL, "
        "cena DECIMAL(18,4) DEFAULT 0 NOT NULL, rola SMALLINT DEFAULT 1 NOT NULL, "
        "id_towar_zestaw INTEGER, "
        "CONSTRAINT fk_magazyn_pozycja_dokument FOREIGN KEY (id_magazyn_dokument) "
        "REFERENCES magazyn_dokument (id), "
        "CONSTRAINT fk_magazyn_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT fk_magazyn_pozycja_zestaw FOREIGN KEY (id_towar_zestaw) REFERENCES towar (id), "
        "CONSTRAINT ck_magazyn_pozycja_rola CHECK (rola BETWEEN 1 AND 2))",
        "CREATE INDEX ix_magazyn_pozycja_dokument ON magazyn_pozycja (id_magazyn_dokument, kolejnosc)",
        "CREATE INDEX ix_magazyn_pozycja_towar ON magazyn_pozycja (id_towar)"}},
      {2,
       {"ALTER TABLE magazyn_dokument DROP CONSTRAINT ck_magazyn_dokument_rodzaj",
        "ALTER TABLE magazyn_dokument DROP CONSTRAINT ck_magazyn_dokument_zrodlo",
        "ALTER TABLE magazyn_dokument ADD CONSTRAINT ck_magazyn_dokument_rodzaj "
        "CHECK (rodzaj BETWEEN 1 AND 20)",
        "ALTER TABLE magazyn_dokument ADD CONSTRAINT ck_magazyn_dokument_zrodlo "
        "CHECK (zrodlo BETWEEN 0 AND 20)"}},
      {3,
       {"ALTER TABLE magazyn_pozycja DROP CONSTRAINT ck_magazyn_pozycja_rola",
        "ALTER TABLE magazyn_pozycja ADD CONSTRAINT ck_magazyn_pozycja_rola "
        "CHECK (rola BETWEEN 1 AND 20)",
        "CREATE TABLE magazyn (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT NULL, "
        "kod NVARCHAR(20) NOT NULL, nazwa NVARCHAR(100) NOT NULL, opis NVARCHAR(500), "
        "aktywny SMALLINT DEFAULT 1 NOT NULL, utworzyl NVARCHAR(100), data_utworzenia DATETIME2, "
        "zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_magazyn_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT uq_magazyn_kod UNIQUE (id_firma, kod), "
        "CONSTRAINT ck_magazyn_aktywny CHECK (aktywny IN (0, 1)))",
        "ALTER TABLE magazyn_dokument ADD id_magazyn INTEGER "
        "CONSTRAINT fk_magazyn_dokument_magazyn REFERENCES magazyn (id)",
        "ALTER TABLE magazyn_dokument ADD id_magazyn_docelowy INTEGER "
        "CONSTRAINT fk_magazyn_dokument_docelowy REFERENCES magazyn (id)",
        "ALTER TABLE magazyn_pozycja ADD id_magazyn INTEGER "
        "CONSTRAINT fk_magazyn_pozycja_magazyn REFERENCES magazyn (id)",
        "CREATE INDEX ix_magazyn_pozycja_magazyn ON magazyn_pozycja (id_magazyn, id_towar)"}},
      {4,
       {"ALTER TABLE magazyn_dokument ADD id_kontrahent INTEGER",
        "ALTER TABLE magazyn_dokument ADD kontrahent_nazwa NVARCHAR(512)",
        "ALTER TABLE magazyn_dokument ADD kontrahent_identyfikator NVARCHAR(50)",
        "ALTER TABLE magazyn_dokument ADD id_faktura_wz INTEGER",
        "ALTER TABLE magazyn_dokument ADD numer_faktury_wz NVARCHAR(256)",
        "CREATE INDEX ix_magazyn_dokument_faktura_wz ON magazyn_dokument (id_firma, id_faktura_wz)"}},
      {5,
       {"CREATE TABLE zamowienie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_firma INTEGER NOT NULL, rodzaj SMALLINT NOT NULL, rok SMALLINT NOT NULL, "
        "numer_kolejny INTEGER NOT NULL, data DATETIME2 NOT NULL, termin DATETIME2, "
        "id_kontrahent INTEGER, kontrahent_nazwa NVARCHAR(512) NOT NULL, "
        "kontrahent_identyfikator NVARCHAR(50), numer_kontrahenta NVARCHAR(100), "
        "uwagi NVARCHAR(1000), anulowane SMALLINT DEFAULT 0 NOT NULL, utworzyl NVARCHAR(100), "
        "data_utworzenia DATETIME2, zmienil NVARCHAR(100), data_modyfikacji DATETIME2, "
        "wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_zamowienie_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT uq_zamowienie_numer UNIQUE (id_firma, rodzaj, rok, numer_kolejny), "
        "CONSTRAINT ck_zamowienie_rodzaj CHECK (rodzaj BETWEEN 1 AND 20), "
        "CONSTRAINT ck_zamowienie_anulowane CHECK (anulowane IN (0, 1)))",
        "CREATE INDEX ix_zamowienie_data ON zamowienie (id_firma, data)",
        "CREATE TABLE zamowienie_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_zamowienie INTEGER NOT NULL, kolejnosc SMALLINT NOT NULL, id_towar INTEGER NOT NULL, "
        "ilosc DECIMAL(18,4) NOT NULL, cena DECIMAL(18,4), "
        "CONSTRAINT fk_zamowienie_pozycja_zamowienie FOREIGN KEY (id_zamowienie) "
        "REFERENCES zamowienie (id), "
        "CONSTRAINT fk_zamowienie_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT ck_zamowienie_pozycja_ilosc CHECK (ilosc > 0))",
        "CREATE INDEX ix_zamowienie_pozycja_zamowienie ON zamowienie_pozycja (id_zamowienie, kolejnosc)",
        "CREATE INDEX ix_zamowienie_pozycja_towar ON zamowienie_pozycja (id_towar)",
        "CREATE TABLE zamowienie_realizacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_zamowienie_pozycja INTEGER NOT NULL, zrodlo SMALLINT NOT NULL, "
        "id_dokument INTEGER NOT NULL, numer_dokumentu NVARCHAR(256), data DATETIME2 NOT NULL, "
        "ilosc DECIMAL(18,4) NOT NULL, "
        "CONSTRAINT fk_zamowienie_realizacja_pozycja FOREIGN KEY (id_zamowienie_pozycja) "
        "REFERENCES zamowienie_pozycja (id), "
        "CONSTRAINT ck_zamowienie_realizacja_zrodlo CHECK (zrodlo BETWEEN 1 AND 20), "
        "CONSTRAINT ck_zamowienie_realizacja_ilosc CHECK (ilosc > 0))",
        "CREATE INDEX ix_zamowienie_realizacja_pozycja ON zamowienie_realizacja (id_zamowienie_pozycja)",
        "CREATE INDEX ix_zamowienie_realizacja_dokument ON zamowienie_realizacja (zrodlo, id_dokument)",
        "ALTER TABLE magazyn_dokument ADD id_zamowienie INTEGER "
        "CONSTRAINT fk_magazyn_dokument_zamowienie REFERENCES zamowienie (id)"}},
      {6,
       {"CREATE TABLE towar_jednostka (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_towar INTEGER NOT NULL, kolejnosc SMALLINT NOT NULL, jednostka NVARCHAR(20) NOT NULL, "
        "przelicznik DECIMAL(18,4) NOT NULL, gtin NVARCHAR(20), "
        "CONSTRAINT fk_towar_jednostka_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT uq_towar_jednostka UNIQUE (id_towar, jednostka), "
        "CONSTRAINT ck_towar_jednostka_przelicznik CHECK (przelicznik > 0))",
        "CREATE INDEX ix_towar_jednostka_gtin ON towar_jednostka (gtin)",
        "ALTER TABLE magazyn_pozycja ADD jednostka NVARCHAR(20)",
        "ALTER TABLE magazyn_pozycja ADD przelicznik DECIMAL(18,4)",
        "ALTER TABLE zamowienie_pozycja ADD jednostka NVARCHAR(20)",
        "ALTER TABLE zamowienie_pozycja ADD przelicznik DECIMAL(18,4)",
        "CREATE TABLE cennik (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT NULL, "
        "nazwa NVARCHAR(100) NOT NULL, opis NVARCHAR(500), aktywny SMALLINT DEFAULT 1 NOT NULL, "
        "utworzyl NVARCHAR(100), data_utworzenia DATETIME2, zmienil NVARCHAR(100), "
        "data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_cennik_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT uq_cennik_nazwa UNIQUE (id_firma, nazwa), "
        "CONSTRAINT ck_cennik_aktywny CHECK (aktywny IN (0, 1)))",
        "CREATE TABLE cennik_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_cennik INTEGER NOT NULL, id_towar INTEGER, grupa NVARCHAR(100), "
        "cena_netto DECIMAL(18,4), rabat DECIMAL(9,4), "
        "CONSTRAINT fk_cennik_pozycja_cennik FOREIGN KEY (id_cennik) REFERENCES cennik (id), "
        "CONSTRAINT fk_cennik_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT ck_cennik_pozycja_cel CHECK ((id_towar IS NOT NULL AND grupa IS NULL) OR "
        "(id_towar IS NULL AND grupa IS NOT NULL)), "
        "CONSTRAINT ck_cennik_pozycja_cena CHECK ((cena_netto IS NOT NULL AND rabat IS NULL) OR "
        "(cena_netto IS NULL AND rabat IS NOT NULL)))",
        "CREATE INDEX ix_cennik_pozycja_cennik ON cennik_pozycja (id_cennik)",
        "CREATE INDEX ix_cennik_pozycja_towar ON cennik_pozycja (id_towar)",
        "CREATE TABLE cennik_kontrahent (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_firma INTEGER NOT NULL, id_kontrahent INTEGER NOT NULL, id_cennik INTEGER NOT NULL, "
        "CONSTRAINT fk_cennik_kontrahent_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT fk_cennik_kontrahent_cennik FOREIGN KEY (id_cennik) REFERENCES cennik (id), "
        "CONSTRAINT uq_cennik_kontrahent UNIQUE (id_firma, id_kontrahent))"}},
      {7,
       {"CREATE TABLE inwentaryzacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_firma INTEGER NOT NULL, rok SMALLINT NOT NULL, numer_kolejny INTEGER NOT NULL, "
        "data DATETIME2 NOT NULL, id_magazyn INTEGER, grupa NVARCHAR(100), opis NVARCHAR(500), "
        "zamknieta SMALLINT DEFAULT 0 NOT NULL, utworzyl NVARCHAR(100), data_utworzenia DATETIME2, "
        "zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_inwentaryzacja_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
        "CONSTRAINT fk_inwentaryzacja_magazyn FOREIGN KEY (id_magazyn) REFERENCES magazyn (id), "
        "CONSTRAINT uq_inwentaryzacja_numer UNIQUE (id_firma, rok, numer_kolejny), "
        "CONSTRAINT ck_inwentaryzacja_zamknieta CHECK (zamknieta IN (0, 1)))",
        "CREATE TABLE inwentaryzacja_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_inwentaryzacja INTEGER NOT NULL, kolejnosc INTEGER NOT NULL, id_towar INTEGER NOT NULL, "
        "stan DECIMAL(18,4) DEFAULT 0 NOT NULL, spisano DECIMAL(18,4), "
        "cena DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "CONSTRAINT fk_inwentaryzacja_pozycja_inwentaryzacja FOREIGN KEY (id_inwentaryzacja) "
        "REFERENCES inwentaryzacja (id), "
        "CONSTRAINT fk_inwentaryzacja_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
        "CONSTRAINT uq_inwentaryzacja_pozycja UNIQUE (id_inwentaryzacja, id_towar), "
        "CONSTRAINT ck_inwentaryzacja_pozycja_spisano CHECK (spisano IS NULL OR spisano >= 0))"}},
      {8, {"ALTER TABLE inwentaryzacja ADD slepa SMALLINT DEFAULT 0 NOT NULL"}},
      {9,
       {"ALTER TABLE towar ADD partie SMALLINT DEFAULT 0 NOT NULL",
        "ALTER TABLE magazyn_pozycja ADD partia NVARCHAR(50)",
        "ALTER TABLE magazyn_pozycja ADD data_waznosci DATETIME2",
        "ALTER TABLE magazyn_pozycja ADD id_partia INTEGER",
        "CREATE TABLE magazyn_partia (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_towar INTEGER NOT NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, "
        "id_pozycja_przychodu INTEGER DEFAULT 0 NOT NULL, id_dokument INTEGER DEFAULT 0 NOT NULL, "
        "data DATETIME2, partia NVARCHAR(50), data_waznosci DATETIME2, "
        "cena DECIMAL(18,4) DEFAULT 0 NOT NULL, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "kolejnosc INTEGER DEFAULT 0 NOT NULL)",
        "CREATE INDEX ix_magazyn_partia_towar ON magazyn_partia (id_towar)",
        "CREATE TABLE magazyn_rozchod_partii (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "id_towar INTEGER NOT NULL, id_pozycja INTEGER NOT NULL, "
        "id_pozycja_przychodu INTEGER DEFAULT 0 NOT NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, "
        "partia NVARCHAR(50), data_waznosci DATETIME2, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL, "
        "cena DECIMAL(18,4) DEFAULT 0 NOT NULL, brak SMALLINT DEFAULT 0 NOT NULL)",
        "CREATE INDEX ix_magazyn_rozchod_partii_towar ON magazyn_rozchod_partii (id_towar)",
        "CREATE INDEX ix_magazyn_rozchod_partii_pozycja ON magazyn_rozchod_partii (id_pozycja)",
        "CREATE TABLE magazyn_fifo (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
        "granica_pozycji INTEGER DEFAULT 0 NOT NULL)",
        "INSERT INTO magazyn_fifo (granica_pozycji) SELECT COALESCE(MAX(id), 0) FROM magazyn_pozycja",
        "CREATE TABLE magazyn_fifo_otwarcie (id_towar INTEGER NOT NULL PRIMARY KEY, "
        "cena DECIMAL(18,4) DEFAULT 0 NOT NULL)",
        "INSERT INTO magazyn_fifo_otwarcie (id_towar, cena) "
        "SELECT id, COALESCE(cena_zakupu, 0) FROM towar WHERE rodzaj = 1",
        "INSERT INTO magazyn_partia (id_towar, id_magazyn, cena, ilosc) "
        "SELECT p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0), SUM(p.ilosc) "
        "FROM magazyn_pozycja p INNER JOIN towar t ON t.id = p.id_towar "
        "GROUP BY p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0) "
        "HAVING SUM(p.ilosc) > 0"}},
      {10,
       {"ALTER TABLE magazyn_dokument ADD id_faktura_zakupu INTEGER",
        "ALTER TABLE magazyn_dokument ADD numer_faktury_zakupu NVARCHAR(256)",
        "CREATE INDEX ix_magazyn_dokument_faktura_zakupu ON magazyn_dokument (id_faktura_zakupu)"}},
      {11,
       {"ALTER TABLE inwentaryzacja ADD spis_od DATETIME2",
        "ALTER TABLE inwentaryzacja ADD spis_do DATETIME2"}},
  };
  return steps;
}

// Runs each step on its own against a recording connection and compares the whole text of every
// statement. A changed space, a renamed constraint or a swapped pair of statements fails the test,
// so an intended change to a step has to be made in the table above as well.
TEST(StockSchemaSqlServer, EveryStepRecordsItsStatementsInOrder) {
  // Both lists must be equally long, or a step added to the schema without expected texts would go
  // unnoticed. ASSERT also keeps the indexing below within range.
  ASSERT_EQ(SqlServerTexts().size(), StockSchemaSteps().size());
  for (const StepTexts& expected : SqlServerTexts()) {
    SCOPED_TRACE(expected.Version);
    // Versions start at 1 and the list at 0, so version 9 is found at index 8.
    const TStockSchemaStep& step = StockSchemaSteps()[expected.Version - 1];
    // Stops before comparing texts if the schema list is out of order, as the differences would
    // then belong to another step.
    ASSERT_EQ(step.Version, expected.Version);
    // A new connection for each step keeps the statements of earlier steps out of the comparison.
    // The step does not need those earlier steps to have run, because nothing reaches a database.
    auto connection = TUniConnection::CreateRecording();
    step.Proc(*connection);
    // ElementsAreArray requires the same number of elements in the same order, so an extra
    // statement fails as surely as a missing one.
    EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected.Sql));
  }
}

// The compact mode keeps SQL Server's words except the date-time type, and
// widens checks by constraint name like SQL Server (no table-text rewrite).
TEST(StockSchemaSqlServer, CompactModeUsesDatetimeAndDropsChecksByName) {
  // All the steps share one connection here, since the test looks for words across the complete
  // set of texts and not for the output of a single step.
  auto connection = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  for (const TStockSchemaStep& step : StockSchemaSteps()) step.Proc(*connection);
  const std::vector<std::string> texts = RecordedSql(*connection);

  // Counts the statements with a date-time column. Without it the loop would also pass if the
  // steps recorded nothing, or if the type had been replaced by some other word.
  int withDatetime = 0;
  for (const std::string& sql : texts) {
    // The plain mode writes "spis_do DATETIME2" where this mode must write "spis_do DATETIME".
    EXPECT_THAT(sql, Not(HasSubstr("DATETIME2")));
    // An edit of sqlite_master belongs to the SQLite way of widening a check and has no meaning on
    // SQL Server.
    EXPECT_THAT(sql, Not(HasSubstr("sqlite_master")));
    // DATETIME is also the beginning of DATETIME2, so this search alone could not tell the two
    // apart; the expectation above does that.
    if (sql.find("DATETIME") != std::string::npos) ++withDatetime;
  }
  EXPECT_GT(withDatetime, 0);
  // Contains compares whole elements, not parts of them, so a statement with anything before or
  // after this text does not count.
  EXPECT_THAT(texts, ::testing::Contains(
                         "ALTER TABLE magazyn_pozycja DROP CONSTRAINT ck_magazyn_pozycja_rola"));
  // For the same reason this line would fail on DATETIME2, even though that text begins in the
  // same way.
  EXPECT_THAT(texts, ::testing::Contains("ALTER TABLE inwentaryzacja ADD spis_do DATETIME"));
}

TEST(StockSchemaRegistration, RegistersElevenStepsInVersionOrderOnce) {
  // A local migrator keeps the count exact, because no other test can have registered steps in it.
  TDbMigrator migrator;
  RegisterStockSchema(migrator);
  RegisterStockSchema(migrator);  // a second call must not raise or add

  // ASSERT, since the loop and the descriptions below index up to 10. Together with the two calls
  // above it also proves that the second registration added nothing: a doubled list would hold 22.
  ASSERT_EQ(migrator.Count(), 11);
  const std::vector<TDbMigration>& steps = migrator.Migrations();
  // Index i must hold version i + 1, which rules out gaps, duplicates and a wrong order in one
  // pass.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(steps[i].Module, "Towary");
    EXPECT_EQ(steps[i].Version, i + 1);
    // A step registered without a procedure would convert to false here, rather than come to light
    // when a database is migrated.
    EXPECT_TRUE(static_cast<bool>(steps[i].Proc));
  }
  // The descriptions are compared word for word because they reach the user: the migrator puts the
  // description of the failing step into its error message, after the module and version.
  EXPECT_EQ(steps[0].Description,
            "Towary: kartoteka towarów, usług i zestawów, skład zestawów i receptury, "
            "dokumenty magazynowe");
  // The rollback test for step 2 expects this same text inside the migrator's error, so a change
  // of wording has to be made in both places.
  EXPECT_EQ(steps[1].Description,
            "Towary: rodzaje i źródła dokumentów magazynowych - rozliczenie spisu z natury "
            "(PW / RW)");
  // The test with the stray table magazyn repeats this text as well.
  EXPECT_EQ(steps[2].Description,
            "Towary: kilka magazynów - kartoteka magazynów, magazyn dokumentu i pozycji, "
            "przesunięcia MM");
  // Version 4 adds columns to magazyn_dokument without foreign keys, so the ids of the customer
  // and the invoice are not checked by the database.
  EXPECT_EQ(steps[3].Description,
            "Towary: obrót magazynowy - odbiorca wydania zewnętrznego bez faktury, faktura do WZ");
  // Version 5 creates the orders. A realisation has a foreign key to its order line but none to
  // the document in id_dokument, which is stored with its source in zrodlo.
  EXPECT_EQ(steps[4].Description,
            "Towary: obrót magazynowy - zamówienia od klientów (ZK) i do dostawców (ZD), "
            "realizacje, WZ z zamówienia");
  // Version 6 makes a price list entry name either a product or a group, and carry either a net
  // price or a discount. Its two checks refuse an entry with both of a pair and one with neither.
  EXPECT_EQ(steps[5].Description,
            "Towary: obrót magazynowy - jednostki alternatywne towarów, jednostka pozycji "
            "dokumentów i zamówień, cenniki");
  // Version 7 lets spisano be NULL or at least 0, so a line not yet counted stays distinct from
  // one counted as 0.
  EXPECT_EQ(steps[6].Description,
            "Towary: obrót magazynowy - inwentaryzacja magazynowa (arkusze spisu, PW / RW różnic)");
  // Version 8 is a single column with default 0, so stocktakings that already exist get 0.
  EXPECT_EQ(steps[7].Description,
            "Towary: obrót magazynowy - spis ślepy (inwentaryzacja bez stanu programu do "
            "zamknięcia)");
  // Version 9 reads towar and magazyn_pozycja while it runs, so the opening lots reflect the stock
  // and purchase prices at the moment of migration.
  EXPECT_EQ(steps[8].Description,
            "Towary: wycena FIFO z partiami (numer partii, data ważności, rozchód FEFO), stan "
            "otwarcia po cenie zakupu");
  // Version 10 adds nullable columns, so documents already stored simply have no purchase invoice.
  EXPECT_EQ(steps[9].Description,
            "Towary: PZ z dostawy bez faktury (magazyn z WMS) - faktura zakupu dołączana później");
  // Version 11 adds spis_od and spis_do as nullable columns, leaving both empty on older
  // stocktakings.
  EXPECT_EQ(steps[10].Description,
            "Towary: inwentaryzacja - początek i koniec spisu (termin w sekcji INW struktury "
            "JPK_MAG (2))");
}

TEST(StockSchemaRegistration, GlobalRegistrationIsIdempotent) {
  // The global migrator lives as long as the process, and other tests may have registered the
  // module already. The count is therefore compared with its own earlier value and not with a
  // fixed number.
  const int before = TDbMigrator::Global().Count();
  RegisterStockSchema();
  const int after = TDbMigrator::Global().Count();
  // The second call finds the module registered whatever ran before, so the count must stay
  // exactly where the first call left it.
  RegisterStockSchema();
  // The module is registered as "Towary"; asking for it in capitals shows that the lookup ignores
  // case.
  EXPECT_TRUE(TDbMigrator::Global().HasModule("TOWARY"));
  EXPECT_EQ(TDbMigrator::Global().Count(), after);
  // The difference is 11 when this test registers the module first and 0 when it was there before,
  // so only an upper bound holds in every test order.
  EXPECT_LE(after - before, 11);
}

}  // namespace
}  // namespace trelvik
