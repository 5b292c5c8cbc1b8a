// Scanned codes resolved without code schemes, the installed resolver and
// the base quantity of a scan.

#include "wms_fixture.h"

namespace trelvik::testing {
namespace {

// Checks how a scanned text becomes a location or a product, first by the repository's own rules
// and then through an installed resolver, and how a scan's quantity is converted to the base unit.
// The fixture helpers write GTINs and extra units straight into the catalogue tables, after which
// the codes are resolved through the repository. The rounding test needs no database and works on
// a bare scan result.
class WmsScanTest : public WmsDb {
 protected:
  // Returns the product id it was given, not the id of the new unit row. The factor goes into the
  // SQL unquoted, so it must be a number with a decimal point.
  int AddUnit(int productId, const std::string& name, const std::string& factor,
              const std::string& gtin) {
    Exec("INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) VALUES (" +
         std::to_string(productId) + ", 1, '" + name + "', " + factor + ", '" + gtin + "')");
    return productId;
  }
  void SetGtin(int productId, const std::string& gtin) {
    Exec("UPDATE towar SET gtin = '" + gtin + "' WHERE id = " + std::to_string(productId));
  }
};

// Puts the supplier's id into CandidateCount, so a test can see that the supplier reached the
// resolver. Kind stays at its default, which the test below expects to be wskUnknown.
class FixedResolver : public IWmsCodeResolver {
 public:
  TWmsScanResult Resolve(int, int, const std::string& code, const TStockParty& supplier) override {
    TWmsScanResult r;
    r.Code = code;
    r.SchemeName = "stały";
    r.CandidateCount = supplier.Id;
    return r;
  }
  void AssignCode(int, const std::string&, int, const std::string&, const TStockParty&,
                  const std::string&) override {}
};

TEST_F(WmsScanTest, EmptyAndUnknownCodesGiveTheirReasons) {
  TWmsScanResult r = Wms().ResolveCode(1, warehouseA_, "   ");
  EXPECT_EQ(r.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Code, "");
  EXPECT_EQ(r.Reason, "Pusty kod.");
  // The spaces around the code are trimmed before the search, and both the result and its reason
  // carry the trimmed text.
  r = Wms().ResolveCode(1, warehouseA_, " XYZ-1 ");
  EXPECT_EQ(r.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Code, "XYZ-1");
  EXPECT_EQ(r.Reason,
            "Nieznany kod XYZ-1 - to nie jest lokalizacja magazynu ani GTIN lub kod towaru.");
}

TEST_F(WmsScanTest, LocationWinsOverAProductWithTheSameCode) {
  const int p = AddProduct("T1");
  SetGtin(p, "5901234123457");
  const TWmsLocation l = SaveLocation("A-01", warehouseA_, "5901234123457");
  TWmsScanResult r = Wms().ResolveCode(1, warehouseA_, "5901234123457");
  EXPECT_TRUE(r.IsLocation());
  EXPECT_EQ(r.LocationId, l.Id);
  EXPECT_EQ(r.LocationCode, "A-01");
  EXPECT_EQ(r.CandidateCount, 1);
  EXPECT_FALSE(r.IsProduct());
  // The location belongs to warehouse A only: elsewhere the GTIN is the product.
  r = Wms().ResolveCode(1, 0, "5901234123457");
  EXPECT_TRUE(r.IsProduct());
  EXPECT_EQ(r.ProductId, p);
  // A location is also found by its own code, not just by its barcode, and without regard to case.
  r = Wms().ResolveCode(1, warehouseA_, "a-01");
  EXPECT_EQ(r.LocationId, l.Id);
}

TEST_F(WmsScanTest, ProductGtinUnitGtinAndCodeGiveUnitAndFactor) {
  const int p = AddProduct("ŻÓŁW-1");
  SetGtin(p, "5901234123457");
  AddUnit(p, "karton", "12", "15901234123454");
  AddUnit(p, "SZT", "1", "25901234123451");

  TWmsScanResult r = Wms().ResolveCode(1, 0, "5901234123457");
  EXPECT_EQ(r.ProductId, p);
  EXPECT_EQ(r.UnitName, "");
  EXPECT_EQ(r.Factor, Qty("1"));
  r = Wms().ResolveCode(1, 0, "15901234123454");
  EXPECT_EQ(r.Kind, TWmsScanKind::wskProduct);
  EXPECT_EQ(r.UnitName, "karton");
  EXPECT_EQ(r.Factor, Qty("12"));
  // The scan itself carries no quantity, so the 3 passed in is used: 3 x 12 = 36.
  EXPECT_EQ(r.BaseQuantity(Qty("3")), Qty("36"));
  // A unit named like the base unit but for the case is the base unit.
  r = Wms().ResolveCode(1, 0, "25901234123451");
  EXPECT_EQ(r.UnitName, "");
  EXPECT_EQ(r.Factor, Qty("1"));
  // Product codes compare without regard to case, Polish letters included.
  r = Wms().ResolveCode(1, 0, "żółw-1");
  EXPECT_EQ(r.ProductId, p);
  EXPECT_EQ(r.CandidateCount, 1);
  // Products are looked up in the company only.
  EXPECT_EQ(Wms().ResolveCode(2, warehouseC_, "żółw-1").Kind, TWmsScanKind::wskUnknown);
}

TEST_F(WmsScanTest, InstalledResolverAnswersEveryCode) {
  SaveLocation("A-01", warehouseA_);
  Wms().InstallCodeResolver(std::make_shared<FixedResolver>());
  TStockParty supplier;
  supplier.Id = 4;
  TWmsScanResult r = Wms().ResolveCode(1, warehouseA_, "A-01", supplier);
  EXPECT_EQ(r.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.SchemeName, "stały");
  EXPECT_EQ(r.CandidateCount, 4);
  // Without a supplier argument the resolver receives id 0. DefaultResolveCode goes past the
  // installed resolver, so it still finds the location.
  EXPECT_EQ(Wms().ResolveCode(1, warehouseA_, "A-01").CandidateCount, 0);
  EXPECT_TRUE(Wms().DefaultResolveCode(1, warehouseA_, "A-01").IsLocation());
  Wms().RemoveCodeResolver();
  EXPECT_TRUE(Wms().ResolveCode(1, warehouseA_, "A-01").IsLocation());
}

TEST(WmsScanResultTest, BaseQuantityRoundsToFourDecimalsWithHalvesToEven) {
  struct Case {
    const char* quantity;
    const char* factor;
    const char* fallback;
    const char* expected;
  };
  // A quantity of 0 takes the fallback: 3 x 12 = 36. A factor of 0 or below counts as 1, so 2.5
  // stays 2.5. Halves go to the even digit: 0.0001 x 0.5 = 0.00005 gives 0, 0.0003 x 0.5 = 0.00015
  // gives 0.0002, and 1.2345 x 1.5 = 1.85175 gives 1.8518.
  const Case cases[] = {
      {"0", "12", "3", "36"},           {"2.5", "0", "3", "2.5"},
      {"0.0001", "0.5", "1", "0"},      {"0.0003", "0.5", "1", "0.0002"},
      {"0.0001", "-2", "1", "0.0001"},  {"1.2345", "1.5", "1", "1.8518"},
  };
  for (const Case& c : cases) {
    TWmsScanResult r;
    r.Quantity = Qty(c.quantity);
    r.Factor = Qty(c.factor);
    EXPECT_EQ(r.BaseQuantity(Qty(c.fallback)), Qty(c.expected)) << c.quantity << " x " << c.factor;
  }
}

}  // namespace
}  // namespace trelvik::testing
