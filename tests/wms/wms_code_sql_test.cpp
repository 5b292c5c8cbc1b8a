// Module "WmsKody" in the SQL Server dialect, as recorded by a connection
// that sends nothing: the statements of its step, word for word (other
// programs share these tables), its registration, and the statements the
// code repository writes with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/connection.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_schema.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using testing::WmsErrorOf;

// Texts come in the order they were recorded, without their parameters; tests that need the bound
// values go to Recorded() directly.
std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& statement : connection.Recorded()) texts.push_back(statement.SQL);
  return texts;
}

// Only a match at the very start counts, because rfind with position 0 tries no other place. The
// loop runs on after a hit, so the last matching statement wins, and nullptr means there was none.
// The result points at a recorded statement, so finish with it before ClearRecorded.
const TDbRecordedStatement* FindRecorded(TUniConnection& connection, const std::string& start) {
  const TDbRecordedStatement* found = nullptr;
  for (const TDbRecordedStatement& s : connection.Recorded()) {
    if (s.SQL.rfind(start, 0) == 0) found = &s;
  }
  return found;
}

TEST(WmsCodeSchemaSqlServer, StepOneRecordsItsStatementsInOrder) {
  auto connection = TUniConnection::CreateRecording();
  CreateCodeTablesV1(*connection);
  // Neighbouring literals join into one string, and only the comma after a whole statement starts
  // the next element: three tables and two indexes make five. ElementsAreArray then compares the
  // count, the order and each character, so even a changed space in the step fails here.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_schemat_kodu (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma "
      "INTEGER NOT NULL, id_magazyn INTEGER, id_kontrahent INTEGER, kontrahent_nazwa "
      "NVARCHAR(200), kontrahent_nip NVARCHAR(20), nazwa NVARCHAR(100) NOT NULL, rodzaj "
      "SMALLINT NOT NULL, kolejnosc INTEGER DEFAULT 0 NOT NULL, aktywny SMALLINT DEFAULT 1 NOT "
      "NULL, prefiks NVARCHAR(20), wzor NVARCHAR(200), ai_daty NVARCHAR(2), miejsca_dziesietne "
      "SMALLINT DEFAULT 0 NOT NULL, opis NVARCHAR(500), utworzyl NVARCHAR(100), data_utworzenia "
      "DATETIME2, zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 "
      "NOT NULL, CONSTRAINT fk_wms_schemat_kodu_firma FOREIGN KEY (id_firma) REFERENCES firma "
      "(id), CONSTRAINT ck_wms_schemat_kodu_rodzaj CHECK (rodzaj BETWEEN 1 AND 20), CONSTRAINT "
      "ck_wms_schemat_kodu_aktywny CHECK (aktywny IN (0, 1)))",
      "CREATE INDEX ix_wms_schemat_kodu_firma ON wms_schemat_kodu (id_firma, kolejnosc)",
      "CREATE TABLE wms_kod_dostawcy (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma "
      "INTEGER NOT NULL, id_towar INTEGER NOT NULL, id_kontrahent INTEGER, kontrahent_nazwa "
      "NVARCHAR(200), kontrahent_nip NVARCHAR(20), kod NVARCHAR(50) NOT NULL, jednostka "
      "NVARCHAR(20), utworzyl NVARCHAR(100), data_utworzenia DATETIME2, CONSTRAINT "
      "fk_wms_kod_dostawcy_firma FOREIGN KEY (id_firma) REFERENCES firma (id), CONSTRAINT "
      "fk_wms_kod_dostawcy_towar FOREIGN KEY (id_towar) REFERENCES towar (id))",
      "CREATE INDEX ix_wms_kod_dostawcy_kod ON wms_kod_dostawcy (id_firma, kod)",
      "CREATE TABLE wms_schemat_etykiety (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma "
      "INTEGER NOT NULL, nazwa NVARCHAR(100) NOT NULL, symbologia SMALLINT NOT NULL, "
      "zawiera_kod SMALLINT DEFAULT 1 NOT NULL, zawiera_partie SMALLINT DEFAULT 1 NOT NULL, "
      "zawiera_date_waznosci SMALLINT DEFAULT 1 NOT NULL, zawiera_ilosc SMALLINT DEFAULT 0 NOT "
      "NULL, domyslny SMALLINT DEFAULT 0 NOT NULL, utworzyl NVARCHAR(100), data_utworzenia "
      "DATETIME2, zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 "
      "NOT NULL, CONSTRAINT fk_wms_schemat_etykiety_firma FOREIGN KEY (id_firma) REFERENCES "
      "firma (id), CONSTRAINT ck_wms_schemat_etykiety_symbologia CHECK (symbologia BETWEEN 1 "
      "AND 20))",
  };
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));

  // With the compact provider the same step has to choose another type for its date columns. Only
  // the absence of DATETIME2 is checked, and the statement is printed when it fails.
  auto compact = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  CreateCodeTablesV1(*compact);
  for (const std::string& sql : RecordedSql(*compact))
    EXPECT_EQ(sql.find("DATETIME2"), std::string::npos) << sql;
}

TEST(WmsCodeSchemaRegistration, OneStepAfterWmsAndTheUsageCheckOnce) {
  RegisterWmsCodes();
  // The second call must add nothing, which the count of one step below proves.
  RegisterWmsCodes();
  int steps = 0;
  // The list is shared with other modules, so the two entries are picked out by module name and
  // only their relative places are compared.
  int wmsIndex = -1, codesIndex = -1, index = 0;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations()) {
    if (m.Module == "Wms") wmsIndex = index;
    if (m.Module == "WmsKody") {
      ++steps;
      codesIndex = index;
      EXPECT_EQ(m.Version, 1);
      EXPECT_EQ(m.Description,
                "Magazyn WMS: oznaczanie towaru - schematy kodów, kody dostawców, schematy "
                "etykiet");
    }
    // Counted for each migration, whatever its module, so that both remembered indexes are places
    // in the same list.
    ++index;
  }
  EXPECT_EQ(steps, 1);
  EXPECT_LT(wmsIndex, codesIndex);
}

// Members are built in the order they are declared, and each one takes a pointer to an earlier
// one, so the connection has to stay first and the code repository last. Destruction runs the
// other way round. The test framework builds a new fixture for each test, so recordings do not
// mix.
class WmsCodeSqlServer : public ::testing::Test {
 protected:
  std::unique_ptr<TUniConnection> server_ = TUniConnection::CreateRecording();
  TProductRepository products_{server_.get()};
  TWmsRepository wms_{server_.get(), &products_};
  TWmsCodeRepository codes_{&wms_};
};

TEST_F(WmsCodeSqlServer, SchemeInsertReturnsItsIdAndUpdateChecksTheVersion) {
  // Builds a fresh scheme for each half of the test, so the second does not depend on what the
  // failed save left in the first.
  auto cards = [] {
    TWmsCodeScheme scheme;
    scheme.CompanyId = 1;
    scheme.WarehouseId = -1;
    scheme.Name = "Karty";
    scheme.Kind = TWmsCodeSchemeKind::wcsOperator;
    scheme.Prefix = "OP:";
    scheme.Active = true;
    return scheme;
  };
  TWmsCodeScheme scheme = cards();
  // The error is expected: the insert is recorded, but the connection returns no rows, so reading
  // the scheme back finds nothing. The statements sent before that are what the test is after.
  EXPECT_EQ(WmsErrorOf([&] { codes_.SaveScheme(scheme, "Jan"); }),
            "Nie znaleziono zapisanego schematu kodów.");
  EXPECT_THAT(RecordedSql(*server_),
              Contains("SELECT COALESCE(MAX(kolejnosc), 0) FROM wms_schemat_kodu WHERE id_firma = "
                       ":id_firma"));
  const TDbRecordedStatement* insert = FindRecorded(*server_, "INSERT INTO wms_schemat_kodu");
  ASSERT_NE(insert, nullptr);
  // OUTPUT INSERTED.id hands back the new id from the insert itself. The creator and creation time
  // are used a second time for the modifier columns, so a new row shows the same person and time
  // in both, and its version starts at the literal 1.
  EXPECT_EQ(insert->SQL,
            "INSERT INTO wms_schemat_kodu (id_firma, id_magazyn, id_kontrahent, kontrahent_nazwa, "
            "kontrahent_nip, nazwa, rodzaj, kolejnosc, aktywny, prefiks, wzor, ai_daty, "
            "miejsca_dziesietne, opis, utworzyl, data_utworzenia, zmienil, data_modyfikacji, "
            "wersja) OUTPUT INSERTED.id VALUES (:id_firma, :id_magazyn, :id_kontrahent, "
            ":kontrahent_nazwa, :kontrahent_nip, :nazwa, :rodzaj, :kolejnosc, :aktywny, :prefiks, "
            ":wzor, :ai_daty, :miejsca_dziesietne, :opis, :utworzyl, :data_utworzenia, "
            ":utworzyl, :data_utworzenia, 1)");
  // Copied into a map to look values up by name; the copy also stays valid after the recording is
  // cleared.
  std::map<std::string, TDbValue> params(insert->Params.begin(), insert->Params.end());
  // Every warehouse (-1), no supplier and an empty pattern are all bound as NULL, not as -1, 0 or
  // an empty text.
  EXPECT_TRUE(params["id_magazyn"].IsNull());
  EXPECT_TRUE(params["id_kontrahent"].IsNull());
  EXPECT_TRUE(params["wzor"].IsNull());
  // The kind goes into the table as its number. Renumbering the enum would change the meaning of
  // rows already stored, so this value is pinned.
  EXPECT_EQ(params["rodzaj"], TDbValue(int32_t{7}));
  // The query for the highest position returned nothing, which counts as 0, so the first scheme
  // gets 0 + 1 = 1.
  EXPECT_EQ(params["kolejnosc"], TDbValue(int32_t{1}));
  EXPECT_EQ(params["miejsca_dziesietne"], TDbValue(int32_t{0}));

  // Without this the second search would also look through the statements of the insert. The
  // insert pointer is not used from here on.
  server_->ClearRecorded();
  scheme = cards();
  // A non-zero Id turns the save into an update.
  scheme.Id = 4;
  scheme.Version = 2;
  scheme.WarehouseId = 0;
  // The recorded update changes no row, and the repository takes that as a version that no longer
  // matches.
  EXPECT_EQ(WmsErrorOf([&] { codes_.SaveScheme(scheme, "Jan"); }),
            "Schemat kodów zmienił w międzyczasie inny użytkownik - otwórz go ponownie.");
  const TDbRecordedStatement* update = FindRecorded(*server_, "UPDATE wms_schemat_kodu");
  ASSERT_NE(update, nullptr);
  // The position, creator and creation time are missing from the SET list, so an update cannot
  // undo a move or change who made the scheme. The version is both raised and compared in this one
  // statement, which leaves no moment between check and write for another user's save.
  EXPECT_EQ(update->SQL,
            "UPDATE wms_schemat_kodu SET id_magazyn = :id_magazyn, id_kontrahent = "
            ":id_kontrahent, kontrahent_nazwa = :kontrahent_nazwa, kontrahent_nip = "
            ":kontrahent_nip, nazwa = :nazwa, rodzaj = :rodzaj, aktywny = :aktywny, prefiks = "
            ":prefiks, wzor = :wzor, ai_daty = :ai_daty, miejsca_dziesietne = "
            ":miejsca_dziesietne, opis = :opis, zmienil = :zmienil, data_modyfikacji = "
            ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = :wersja AND "
            "id_firma = :id_firma");
  params = std::map<std::string, TDbValue>(update->Params.begin(), update->Params.end());
  // Warehouse 0 is bound as the number 0, in contrast to the NULL for -1 above.
  EXPECT_EQ(params["id_magazyn"], TDbValue(int32_t{0}));
  EXPECT_EQ(params["wersja"], TDbValue(int32_t{2}));
}

TEST_F(WmsCodeSqlServer, LabelSchemeDefaultClearsTheOthersBeforeItsInsert) {
  TWmsLabelScheme scheme = NewLabelScheme(3);
  scheme.Name = "Paleta";
  scheme.IsDefault = true;
  EXPECT_EQ(WmsErrorOf([&] { codes_.SaveLabelScheme(scheme, "Jan"); }),
            "Nie znaleziono zapisanego schematu etykiety.");
  const std::vector<std::string> texts = RecordedSql(*server_);
  // Stops the test before the indexes below could reach past the end.
  ASSERT_GE(texts.size(), 3u);
  // The old default is cleared before the new one is written. A new scheme has no id yet, so the
  // condition on id spares none of the company's stored rows; for an existing scheme it would
  // leave out the scheme itself.
  EXPECT_EQ(texts[0],
            "UPDATE wms_schemat_etykiety SET domyslny = 0 WHERE id_firma = :id_firma AND id <> "
            ":id");
  EXPECT_EQ(texts[1],
            "INSERT INTO wms_schemat_etykiety (id_firma, nazwa, symbologia, zawiera_kod, "
            "zawiera_partie, zawiera_date_waznosci, zawiera_ilosc, domyslny, utworzyl, "
            "data_utworzenia, zmienil, data_modyfikacji, wersja) OUTPUT INSERTED.id VALUES "
            "(:id_firma, :nazwa, :symbologia, :zawiera_kod, :zawiera_partie, "
            ":zawiera_date_waznosci, :zawiera_ilosc, :domyslny, :utworzyl, :data_utworzenia, "
            ":utworzyl, :data_utworzenia, 1)");
  // The read-back by id is the last step; it finds no row here, which gives the error expected
  // above.
  EXPECT_EQ(texts[2],
            "SELECT id, id_firma, nazwa, symbologia, zawiera_kod, zawiera_partie, "
            "zawiera_date_waznosci, zawiera_ilosc, domyslny, utworzyl, data_utworzenia, zmienil, "
            "data_modyfikacji, wersja FROM wms_schemat_etykiety WHERE id = :id");
}

TEST_F(WmsCodeSqlServer, ReadsOfSchemesAndSupplierCodes) {
  codes_.GetSchemes(1, false);
  TWmsSupplierCode found;
  // This one call sends two statements, the exact look-up and then the wider one, so the four
  // calls make five texts.
  codes_.FindSupplierCode(1, " X-1 ", {}, found);
  codes_.GetSupplierCodes(1, 7);
  codes_.GetLabelSchemes(1);
  const std::vector<std::string> texts = RecordedSql(*server_);
  // The three supplier code queries share this beginning and differ only in their filter and
  // order. The join supplies the product's code, name and unit, which the code's own row does not
  // hold.
  const std::string supplierSelect =
      "SELECT k.id, k.id_firma, k.id_towar, k.id_kontrahent, k.kontrahent_nazwa, "
      "k.kontrahent_nip, k.kod, k.jednostka, k.utworzyl, k.data_utworzenia, t.kod AS towar_kod, "
      "t.nazwa AS towar_nazwa, t.jednostka AS towar_jednostka FROM wms_kod_dostawcy k INNER "
      "JOIN towar t ON t.id = k.id_towar WHERE k.id_firma = :id_firma";
  EXPECT_THAT(texts,
              ElementsAreArray(std::vector<std::string>{
                  "SELECT id, id_firma, id_magazyn, id_kontrahent, kontrahent_nazwa, "
                  "kontrahent_nip, nazwa, rodzaj, kolejnosc, aktywny, prefiks, wzor, ai_daty, "
                  "miejsca_dziesietne, opis, utworzyl, data_utworzenia, zmienil, "
                  "data_modyfikacji, wersja FROM wms_schemat_kodu WHERE id_firma = :id_firma AND "
                  "aktywny = 1 ORDER BY kolejnosc, id",
                  supplierSelect + " AND k.kod = :kod ORDER BY k.id",
                  // Not found as written: every code of the company, compared
                  // ignoring case (the collation orders the index).
                  supplierSelect + " ORDER BY k.kontrahent_nazwa, k.kod, k.id",
                  supplierSelect +
                      " AND k.id_towar = :id_towar ORDER BY k.kontrahent_nazwa, k.kod, k.id",
                  "SELECT id, id_firma, nazwa, symbologia, zawiera_kod, zawiera_partie, "
                  "zawiera_date_waznosci, zawiera_ilosc, domyslny, utworzyl, data_utworzenia, "
                  "zmienil, data_modyfikacji, wersja FROM wms_schemat_etykiety WHERE id_firma = "
                  ":id_firma ORDER BY domyslny DESC, nazwa, id"}));
  // Index 1 is the exact look-up, whose last parameter is the code. It is bound without the spaces
  // it was passed with; otherwise the comparison in the database would miss it.
  EXPECT_EQ(server_->Recorded()[1].Params.back().second, TDbValue(std::string("X-1")));
}

}  // namespace
}  // namespace trelvik
