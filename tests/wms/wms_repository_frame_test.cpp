// Construction of the WMS repository, its schema operation, the code
// resolver hook, the transaction it writes in, and the SQL Server form of
// its inserts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::WmsDb;
using testing::WmsErrorOf;

TEST(WmsRepositoryFrame, RefusesMissingArgumentsAndOtherProviders) {
  TUniConnection sqlite;
  sqlite.ProviderName = "SQLite";
  TProductRepository products(&sqlite);
  try {
    TWmsRepository repo(nullptr, &products);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium WMS wymaga połączenia z bazą danych.");
  }
  try {
    TWmsRepository repo(&sqlite, nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium WMS wymaga repozytorium kartoteki towarów.");
  }
  TUniConnection other;
  other.ProviderName = "PostgreSQL";
  EXPECT_EQ(WmsErrorOf([&] { TWmsRepository repo(&other, &products); }),
            "Magazyn WMS jest obsługiwany w bazach SQL Server i SQLite (wybrano: PostgreSQL).");
  TWmsRepository repo(&sqlite, &products);
  EXPECT_EQ(&repo.Connection(), &sqlite);
  EXPECT_EQ(&repo.Products(), &products);
}

class FixedResolver : public IWmsCodeResolver {
 public:
  TWmsScanResult Resolve(int, int, const std::string& code, const TStockParty&) override {
    TWmsScanResult r;
    r.Code = code;
    return r;
  }
  void AssignCode(int, const std::string&, int, const std::string&, const TStockParty&,
                  const std::string&) override {}
};

TEST(WmsRepositoryFrame, CodeResolverIsInstalledAndRemoved) {
  TUniConnection sqlite;
  sqlite.ProviderName = "SQLite";
  TProductRepository products(&sqlite);
  TWmsRepository repo(&sqlite, &products);
  EXPECT_EQ(repo.CodeResolver(), nullptr);
  auto resolver = std::make_shared<FixedResolver>();
  repo.InstallCodeResolver(resolver);
  EXPECT_EQ(repo.CodeResolver().get(), resolver.get());
  EXPECT_EQ(resolver.use_count(), 2);
  repo.RemoveCodeResolver();
  EXPECT_EQ(repo.CodeResolver(), nullptr);
  EXPECT_EQ(resolver.use_count(), 1);
}

TEST(WmsRepositoryFrame, FailedStockMigrationIsRaisedAsAWmsError) {
  RegisterWms();
  TUniConnection db;
  db.ProviderName = "SQLite";
  db.Database = ":memory:";
  db.Connect();
  TUniQuery(db, "CREATE TABLE towar (id INTEGER)").Execute();
  TProductRepository products(&db);
  TWmsRepository repo(&db, &products);
  EXPECT_THAT(WmsErrorOf([&] { repo.CreateSchema(); }),
              HasSubstr("Aktualizacja struktury bazy danych przerwana na kroku Towary v1 - "));
  EXPECT_FALSE(repo.SchemaExists());
}

// On SQL Server the new id comes back from the INSERT itself.
TEST(WmsRepositoryFrame, SqlServerInsertsReturnTheirIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TWmsRepository repo(server.get(), &products);
  TWmsZone zone;
  zone.CompanyId = 1;
  zone.Code = "A";
  // The recording connection returns no rows, so the saved zone is not found.
  EXPECT_EQ(WmsErrorOf([&] { repo.SaveZone(zone, "Jan"); }), "Nie znaleziono zapisanej strefy.");
  const TDbRecordedStatement* insert = nullptr;
  for (const TDbRecordedStatement& s : server->Recorded()) {
    if (s.SQL.rfind("INSERT INTO wms_strefa", 0) == 0) insert = &s;
  }
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->SQL,
            "INSERT INTO wms_strefa (id_firma, id_magazyn, kod, nazwa, rodzaj, opis, aktywna, "
            "utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja) OUTPUT INSERTED.id "
            "VALUES (:id_firma, :id_magazyn, :kod, :nazwa, :rodzaj, :opis, :aktywna, :utworzyl, "
            ":data_utworzenia, :utworzyl, :data_utworzenia, 1)");
  // The warehouse 0 is a number, the empty name a NULL; :utworzyl, used
  // twice, has one value.
  std::map<std::string, TDbValue> params(insert->Params.begin(), insert->Params.end());
  EXPECT_EQ(params["id_magazyn"], TDbValue(int32_t{0}));
  EXPECT_TRUE(params["nazwa"].IsNull());
  EXPECT_EQ(params["utworzyl"], TDbValue(std::string("Jan")));
  EXPECT_EQ(params["rodzaj"], TDbValue(int32_t{1}));
  for (const TDbRecordedStatement& s : server->Recorded())
    EXPECT_EQ(s.SQL.find("last_insert_rowid"), std::string::npos);
}

class WmsFrameDb : public WmsDb {};

// A save inside a transaction the caller holds joins it: nothing is
// committed, and the caller's rollback takes the zone away.
TEST_F(WmsFrameDb, SavesJoinAnOpenTransaction) {
  Db().StartTransaction();
  SaveZone("A");
  EXPECT_TRUE(Db().InTransaction());
  Db().Rollback();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 0);

  SaveZone("B");
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 1);
}

// A refusal inside the caller's transaction reaches the caller, who decides.
TEST_F(WmsFrameDb, AFailureInsideAnOpenTransactionReachesItsOwner) {
  TWmsZone zone = SaveZone("A");
  zone.Version = 99;
  Db().StartTransaction();
  SaveZone("B");
  EXPECT_THROW(Wms().SaveZone(zone, "Jan"), EWmsConflictError);
  EXPECT_TRUE(Db().InTransaction());
  Db().Commit();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 2);
}

}  // namespace
}  // namespace trelvik
