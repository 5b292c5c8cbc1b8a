// The look-up over the database and the resolver installed into the WMS
// repository: the catalogue's answers as the recogniser needs them, the
// fallback while the code tables are missing, and the resolver's lifetime.

#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms_code_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::WmsCodeDb;
using testing::WmsDb;

const std::string kGtin1 = "5901234123457";
const std::string kCartonGtin = "15901234123454";

// Runs the look-up against a real database holding one product with a carton, one whose code looks
// like a GTIN, and one inactive.
class CodeLookupTest : public WmsCodeDb {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the product helpers below work on the database it
    // prepares.
    WmsCodeDb::SetUp();
    tow1_ = AddGtinProduct("TOW1", kGtin1);
    AddUnit(tow1_, "karton", "12", kCartonGtin);
    byCode_ = AddProduct("4006381333931");  // a product code that is a valid GTIN
    inactive_ = AddProduct("STARY");
    Exec("UPDATE towar SET aktywny = 0 WHERE kod = 'STARY'");
    lookup_ = Codes().CreateLookup(1, 0, {});
  }

  int tow1_ = 0;
  int byCode_ = 0;
  int inactive_ = 0;
  std::unique_ptr<IWmsCodeLookup> lookup_;
  // Output arguments shared by the searches. Each call overwrites them, so the checks have to
  // follow directly.
  int id_ = 0;
  std::string unit_;
};

TEST_F(CodeLookupTest, GtinsAreOnlyStoredGtinsOfProductsAndUnits) {
  ASSERT_TRUE(lookup_->FindProductByGtin(kGtin1, id_, unit_));
  EXPECT_EQ(id_, tow1_);
  EXPECT_EQ(unit_, "");
  ASSERT_TRUE(lookup_->FindProductByGtin(kCartonGtin, id_, unit_));
  EXPECT_EQ(unit_, "karton");
  // This text is a product's code, not a stored GTIN, so the GTIN search refuses it. The barcode
  // search further down accepts it, as it also looks at product codes.
  EXPECT_FALSE(lookup_->FindProductByGtin("4006381333931", id_, unit_));
  // A miss resets the id, which still held tow1_ from the search before.
  EXPECT_EQ(id_, 0);
  EXPECT_FALSE(lookup_->FindProductByGtin("5901234123458", id_, unit_));  // check digit

  ASSERT_TRUE(lookup_->FindProductByBarcode("4006381333931", id_, unit_));
  EXPECT_EQ(id_, byCode_);
  EXPECT_EQ(unit_, "");
  ASSERT_TRUE(lookup_->FindProductByBarcode(kCartonGtin, id_, unit_));
  EXPECT_EQ(unit_, "karton");
}

TEST_F(CodeLookupTest, ProductCodesOfInactiveProductsAndFactors) {
  // Letter case does not matter: the product is stored as TOW1.
  EXPECT_TRUE(lookup_->FindProductByCode("tow1", id_, unit_));
  EXPECT_EQ(id_, tow1_);
  EXPECT_FALSE(lookup_->FindProductByCode("STARY", id_, unit_));
  EXPECT_EQ(lookup_->UnitFactor(tow1_, ""), Qty("1"));
  EXPECT_EQ(lookup_->UnitFactor(tow1_, "karton"), Qty("12"));
  // Zero means there is no such unit. An unknown product gives zero even for the base unit, whose
  // factor is otherwise 1.
  EXPECT_EQ(lookup_->UnitFactor(tow1_, "paleta"), Qty("0"));
  EXPECT_EQ(lookup_->UnitFactor(9999, ""), Qty("0"));
}

TEST_F(CodeLookupTest, LocationsOfTheBoundWarehouseBlockedOnesIncluded) {
  const TWmsLocation a = SaveLocation("A-01", 0, "LOC-A");
  Wms().SetLocationBlocked(1, 0, a.Id, true, "Remont", "Jan");
  std::string stored;
  // The look-up was created in SetUp, before this location was saved, so it reads the database at
  // the time of the call. It accepts LOC-A but returns the location's own code.
  ASSERT_TRUE(lookup_->FindLocation("LOC-A", id_, stored));
  EXPECT_EQ(id_, a.Id);
  EXPECT_EQ(stored, "A-01");
  // The location belongs to warehouse 0, so a look-up bound to another warehouse does not see it.
  EXPECT_FALSE(Codes().CreateLookup(1, warehouseA_, {})->FindLocation("A-01", id_, stored));
}

// Through the WMS repository: every scan reads the schemes once the resolver
// is in, the supplier of a receipt included.
TEST_F(CodeLookupTest, ResolveCodeGoesThroughSchemesAndSupplierCodes) {
  const TStockParty hurt = TStockParty::Make(5, "Hurtownia", "526-025-02-74");
  SaveSupplierCode("H-77", tow1_, hurt, "karton");
  SaveScheme("Karty", TWmsCodeSchemeKind::wcsOperator, "OP:");
  SaveLocation("A-01");
  TWmsCodeResolver::Install(&Wms());

  TWmsScanResult scan = Wms().ResolveCode(1, 0, "op:42");
  EXPECT_EQ(scan.Kind, TWmsScanKind::wskOperator);
  EXPECT_EQ(scan.OperatorCode, "42");
  // The party has id 0 and no name, so the supplier is matched by number alone, with the dashes
  // ignored.
  scan = Wms().ResolveCode(1, 0, "H-77", TStockParty::Make(0, "", "5260250274"));
  EXPECT_EQ(scan.ProductId, tow1_);
  EXPECT_EQ(scan.Factor, Qty("12"));
  EXPECT_EQ(scan.SchemeName, "Kod dostawcy");
  // Without a supplier the same text is unknown, because H-77 means something only for the party
  // it was saved for.
  EXPECT_EQ(Wms().ResolveCode(1, 0, "H-77").Kind, TWmsScanKind::wskUnknown);
  scan = Wms().ResolveCode(1, 0, "]Q1A-01");
  EXPECT_EQ(scan.LocationCode, "A-01");
  scan = Wms().ResolveCode(1, 0, "]E0" + kGtin1);
  EXPECT_EQ(scan.ProductId, tow1_);
  scan = Wms().ResolveCode(1, 0, "(01)" + kCartonGtin + "(10)P-1(17)261231(37)2");
  EXPECT_EQ(scan.UnitName, "karton");
  EXPECT_EQ(scan.Batch, "P-1");
  EXPECT_EQ(scan.Expiry, EncodeDate(2026, 12, 31));
  // Two cartons of 12 are 24 in the base unit.
  EXPECT_EQ(scan.BaseQuantity(Qty("1")), Qty("24"));

  // Here the supplier is given by id, 5, instead of by number.
  TWmsCodeRecognition r = Codes().Recognize(1, 0, "H-77", 5);
  EXPECT_EQ(r.Scan.ProductId, tow1_);
  Wms().RemoveCodeResolver();
}

TEST_F(CodeLookupTest, InstallingAgainReleasesTheFirstResolver) {
  // Weak pointers, because a shared one held by the test would keep the resolver alive and hide
  // whether the repository let it go.
  std::weak_ptr<IWmsCodeResolver> first = TWmsCodeResolver::Install(&Wms());
  EXPECT_FALSE(first.expired());
  std::weak_ptr<IWmsCodeResolver> second = TWmsCodeResolver::Install(&Wms());
  EXPECT_TRUE(first.expired());
  // The pointer from lock() lives only for this statement, so it does not delay the release
  // checked below.
  EXPECT_EQ(Wms().CodeResolver().get(), second.lock().get());
  Wms().RemoveCodeResolver();
  EXPECT_TRUE(second.expired());
  // With no resolver installed the repository still finds products by its default reading.
  EXPECT_EQ(Wms().ResolveCode(1, 0, "tow1").ProductId, tow1_);
  try {
    TWmsCodeResolver::Install(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium kodów WMS wymaga repozytorium WMS.");
  }
}

// A database migrated without module "WmsKody".
class ResolverWithoutCodeTables : public WmsDb {};

TEST_F(ResolverWithoutCodeTables, FallsBackToTheDefaultUntilTheTablesExist) {
  // The test keeps its own shared pointer so that it can ask the resolver for SchemaReady()
  // between scans.
  auto resolver = std::make_shared<TWmsCodeResolver>(&Wms());
  Wms().InstallCodeResolver(resolver);
  const TWmsScanResult scan = Wms().ResolveCode(1, 0, "  OP:1 ");
  EXPECT_EQ(scan.Reason,
            "Nieznany kod OP:1 - to nie jest lokalizacja magazynu ani GTIN lub kod towaru.");
  EXPECT_EQ(scan.Factor, Qty("1"));
  EXPECT_FALSE(resolver->SchemaReady());

  RegisterWmsCodeSchema();
  std::string error;
  // The resolver stays installed while the tables are created. The next scan must notice them, so
  // an earlier "not ready" answer may not be final.
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(Db(), kWmsCodeSchemaModule, error)) << error;
  TWmsCodeScheme cards;
  cards.CompanyId = 1;
  cards.WarehouseId = -1;
  cards.Name = "Karty";
  cards.Kind = TWmsCodeSchemeKind::wcsOperator;
  cards.Prefix = "OP:";
  cards.Active = true;
  resolver->Codes().SaveScheme(cards, "Jan");
  // The same text that was unknown above is now an operator's code, read through the scheme just
  // saved.
  EXPECT_EQ(Wms().ResolveCode(1, 0, "OP:1").OperatorCode, "1");
  EXPECT_TRUE(resolver->SchemaReady());
  Wms().RemoveCodeResolver();
}

}  // namespace
}  // namespace trelvik
