// Supplier codes and label schemes on SQLite: the scope of a code (one
// supplier or the company), the unit and product checks, re-assigning a
// scanned code, and the one default label scheme of a company.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wms_code_fixture.h"

namespace trelvik {
namespace {

using testing::WmsCodeDb;
using testing::WmsErrorOf;

// The tests work with two products and two suppliers, and look at which row a code leads to. Only
// the first product has the unit karton, and the suppliers differ in name and tax id, so a row
// taken from the wrong scope shows up as a wrong product or unit.
class SupplierCodesTest : public WmsCodeDb {
 protected:
  void SetUp() override {
    // The base class has to set up first, because adding products and units needs its database.
    WmsCodeDb::SetUp();
    tow1_ = AddProduct("TOW1");
    tow2_ = AddProduct("TOW2");
    AddUnit(tow1_, "karton", "12");
  }

  int tow1_ = 0;
  int tow2_ = 0;
  const TStockParty hurt_ = TStockParty::Make(5, "Hurtownia", "526-025-02-74");
  const TStockParty other_ = TStockParty::Make(6, "Inna", "725-180-11-26");
};

TEST_F(SupplierCodesTest, SupplierRowComesBeforeTheCompanyRowAndOthersAreNeverFound) {
  SaveSupplierCode("X-1", tow2_);
  // The same code is accepted twice because the scopes differ: one row belongs to the company, the
  // other to a supplier. The spaces around it are dropped on save.
  const TWmsSupplierCode own = SaveSupplierCode(" X-1 ", tow1_, hurt_, "karton");
  EXPECT_EQ(own.Code, "X-1");
  EXPECT_EQ(own.ProductCode, "TOW1");
  EXPECT_EQ(own.ProductName, "Towar TOW1");
  EXPECT_EQ(own.BaseUnit, "szt");
  EXPECT_EQ(own.Supplier.Name, "Hurtownia");
  EXPECT_EQ(own.CreatedAt, testing::WmsNow());
  SaveSupplierCode("Y-1", tow1_, other_);

  TWmsSupplierCode found;
  // The tax id alone, written without dashes, is enough to recognise the supplier, and its row
  // goes before the company's.
  ASSERT_TRUE(Codes().FindSupplierCode(1, "X-1", TStockParty::Make(0, "", "5260250274"), found));
  EXPECT_EQ(found.ProductId, tow1_);
  EXPECT_EQ(found.UnitName, "karton");
  // Without a supplier, the row of the supplier is passed over and the company's row answers.
  ASSERT_TRUE(Codes().FindSupplierCode(1, "X-1", {}, found));
  EXPECT_EQ(found.ProductId, tow2_);
  // This supplier has no X-1 of its own, so the search falls back to the company's row.
  ASSERT_TRUE(Codes().FindSupplierCode(1, "X-1", other_, found));
  EXPECT_EQ(found.ProductId, tow2_);
  // Y-1 exists only for the other supplier and there is no company row to fall back to, so neither
  // search may find it.
  EXPECT_FALSE(Codes().FindSupplierCode(1, "Y-1", {}, found));
  EXPECT_FALSE(Codes().FindSupplierCode(1, "Y-1", hurt_, found));
  EXPECT_FALSE(Codes().FindSupplierCode(1, "   ", {}, found));
  EXPECT_FALSE(Codes().FindSupplierCode(2, "X-1", {}, found));
  // The last hit left a row in the output; the misses after it must have cleared it.
  EXPECT_EQ(found.Id, 0);

  // Product 0 asks for the codes of all products: two rows for TOW1 and one for TOW2.
  EXPECT_EQ(Codes().GetSupplierCodes(1, 0).size(), 3u);
  EXPECT_EQ(Codes().GetSupplierCodes(1, tow2_).size(), 1u);
}

// Codes are found in any letter case, as their uniqueness compares them: a
// supplier's code in other letters beats the company's code of the scanned
// letters, which beats a company code in other letters.
TEST_F(SupplierCodesTest, CodesAreFoundInAnyLetterCase) {
  SaveSupplierCode("ABC-1", tow1_);
  // SQLite on its own folds only ASCII letters, so this code shows that the comparison handles
  // Polish ones as well.
  SaveSupplierCode("Łódź-7", tow2_);
  SaveSupplierCode("xyz-9", tow1_, hurt_, "karton");
  SaveSupplierCode("XYZ-9", tow2_);
  struct Case {
    const char* label;
    std::string code;
    TStockParty supplier;
    int product;  // 0: not found
    std::string unit;
    // Last and with a default, so that only the row about another company has to give it.
    int company = 1;
  };
  const Case cases[] = {
      {"company code as stored", "ABC-1", {}, tow1_, ""},
      {"company code in small letters", "abc-1", {}, tow1_, ""},
      {"company code in mixed letters for a supplier", " aBc-1 ", hurt_, tow1_, ""},
      {"Polish letters in other case", "łÓDŹ-7", {}, tow2_, ""},
      {"supplier's code as stored", "xyz-9", hurt_, tow1_, "karton"},
      {"supplier's code in other letters beats the company's", "XYZ-9", hurt_, tow1_, "karton"},
      {"supplier's code known by tax id alone", "Xyz-9", TStockParty::Make(0, "", "5260250274"),
       tow1_, "karton"},
      {"company code in other letters without a supplier", "xyz-9", {}, tow2_, ""},
      {"company code in other letters for another supplier", "xYz-9", other_, tow2_, ""},
      {"another code", "abc-2", {}, 0, ""},
      {"a prefix of a code", "abc-", {}, 0, ""},
      {"another company", "abc-1", {}, 0, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TWmsSupplierCode found;
    // Product 0 stands for a miss and is also what the cleared output holds, so the same field
    // serves both checks.
    EXPECT_EQ(Codes().FindSupplierCode(c.company, c.code, c.supplier, found), c.product != 0);
    EXPECT_EQ(found.ProductId, c.product);
    EXPECT_EQ(found.UnitName, c.unit);
  }

  // Written by another program beside the one above: the letters scanned
  // decide, else the first by id.
  Exec("INSERT INTO wms_kod_dostawcy (id_firma, id_towar, kod) VALUES (1, " +
       std::to_string(tow2_) + ", 'abc-1')");
  TWmsSupplierCode found;
  ASSERT_TRUE(Codes().FindSupplierCode(1, "abc-1", {}, found));
  EXPECT_EQ(found.ProductId, tow2_);
  ASSERT_TRUE(Codes().FindSupplierCode(1, "ABC-1", {}, found));
  EXPECT_EQ(found.ProductId, tow1_);
  ASSERT_TRUE(Codes().FindSupplierCode(1, "Abc-1", {}, found));
  EXPECT_EQ(found.ProductId, tow1_);

  // The recogniser reads them through the database look-up.
  const TWmsCodeRecognition r = Codes().Recognize(1, 0, "łódź-7", TStockParty());
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct);
  EXPECT_EQ(r.Scan.ProductId, tow2_);
  EXPECT_EQ(r.Scan.SchemeName, "Kod dostawcy");
  // The company's XYZ-9 has the scanned letters but no unit, so karton proves that the supplier's
  // xyz-9 won here too.
  EXPECT_EQ(Codes().Recognize(1, 0, "XYZ-9", hurt_).Scan.UnitName, "karton");
}

TEST_F(SupplierCodesTest, SaveChecksProductUnitAndScope) {
  // SZT is the product's base unit in capitals. It is stored as NULL and read back as an empty
  // name, so an empty unit means the base unit.
  const TWmsSupplierCode base = SaveSupplierCode("B-1", tow1_, {}, "SZT");
  EXPECT_EQ(base.UnitName, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_kod_dostawcy WHERE jednostka IS NULL AND "
                   "id_kontrahent IS NULL AND kontrahent_nazwa IS NULL"),
            1);

  const int service = AddProduct("USL", 1, 2);
  const int foreign = AddProduct("OBCY", 2);
  struct Case {
    const char* label;
    std::string code;
    int product;
    TStockParty supplier;
    std::string unit;
    std::string error;
  };
  // Each row breaks one rule and keeps its other fields acceptable, so the message can come only
  // from that rule. The long code has 51 characters, one over the limit, and b-1 clashes with the
  // stored B-1 despite its letter case.
  const Case cases[] = {
      {"no product", "N-1", 0, {}, "", "Wybierz towar."},
      {"no code", "  ", tow1_, {}, "", "Podaj kod."},
      {"code too long", std::string(51, 'k'), tow1_, {}, "", "Kod może mieć najwyżej 50 znaków."},
      {"missing product", "N-1", 9999, {}, "", "Nie znaleziono towaru - mógł zostać usunięty."},
      {"product of another company", "N-1", foreign, {}, "",
       "Nie znaleziono towaru - mógł zostać usunięty."},
      {"service", "N-1", service, {}, "", "Kod dostawcy ma tylko towar (nie usługa ani zestaw)."},
      {"unit the product lacks", "N-1", tow1_, {}, "paleta",
       "Towar TOW1 Towar TOW1 nie ma jednostki „paleta”."},
      {"second company code", "b-1", tow2_, {}, "", "Kod b-1 ma już towar TOW1 jako kod firmy."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TWmsSupplierCode row = NewSupplierCode(1);
    row.Code = c.code;
    row.ProductId = c.product;
    row.Supplier = c.supplier;
    row.UnitName = c.unit;
    EXPECT_EQ(WmsErrorOf([&] { Codes().SaveSupplierCode(row, "Jan"); }), c.error);
  }

  // One code per supplier beside the company's code.
  SaveSupplierCode("B-1", tow2_, hurt_);
  SaveSupplierCode("B-1", tow2_, other_);
  TWmsSupplierCode again = NewSupplierCode(1);
  again.Code = "B-1";
  again.ProductId = tow1_;
  // Known by tax id alone, this is still the first supplier, so the save clashes with that
  // supplier's row for TOW2 and not with the company's row for TOW1.
  again.Supplier = TStockParty::Make(0, "", "5260250274");
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveSupplierCode(again, "Jan"); }),
            "Kod B-1 ma już towar TOW2 u tego dostawcy.");
  // One row for the company and one for each supplier; none of the refused saves left anything
  // behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_kod_dostawcy"), 3);
}

TEST_F(SupplierCodesTest, UpdatesKeepTheCreatorAndAMissingRowIsReported) {
  TWmsSupplierCode row = SaveSupplierCode("C-1", tow1_);
  row.ProductId = tow2_;
  // The row has its Id, so this is an update: the product's data are read again for TOW2, while
  // the creator stays Jan Kowalski and not Anna.
  Codes().SaveSupplierCode(row, "Anna");
  EXPECT_EQ(row.ProductCode, "TOW2");
  EXPECT_EQ(row.CreatedBy, "Jan Kowalski");

  Codes().DeleteSupplierCode(1, row.Id);
  Codes().DeleteSupplierCode(1, row.Id);
  // Deleting twice is silent, but saving a deleted row is an error and does not insert it again.
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveSupplierCode(row, "Anna"); }),
            "Nie znaleziono kodu dostawcy - mógł zostać usunięty.");
}

TEST_F(SupplierCodesTest, AssignMovesAnExistingCodeOfTheSameScope) {
  const TWmsSupplierCode company = SaveSupplierCode("D-1", tow1_);
  // The trimmed d-1 equals D-1 in the company's scope, so the existing row is changed: same Id,
  // new product, and the letters as scanned now.
  Codes().AssignCode(1, " d-1 ", tow2_, "", {}, "Anna");
  std::vector<TWmsSupplierCode> rows = Codes().GetSupplierCodes(1, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Id, company.Id);
  EXPECT_EQ(rows[0].ProductId, tow2_);
  EXPECT_EQ(rows[0].Code, "d-1");

  // The same code for a supplier is another scope, so a new row is added and the company's row
  // stays with TOW2.
  Codes().AssignCode(1, "D-1", tow1_, "karton", hurt_, "Anna");
  rows = Codes().GetSupplierCodes(1, tow1_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].UnitName, "karton");
  EXPECT_EQ(rows[0].CreatedBy, "Anna");
  EXPECT_EQ(Codes().GetSupplierCodes(1, 0).size(), 2u);
}

class LabelSchemesTest : public WmsCodeDb {
 protected:
  // Returns the scheme as the save left it, with its Id and version. Earlier copies are not
  // refreshed, so a former default still says it is one.
  TWmsLabelScheme Save(const std::string& name, bool isDefault,
                       TWmsLabelBarcode barcode = TWmsLabelBarcode::wlbGs1_128) {
    TWmsLabelScheme s = NewLabelScheme(1);
    s.Name = name;
    s.IsDefault = isDefault;
    s.Barcode = barcode;
    Codes().SaveLabelScheme(s, "Jan");
    return s;
  }
};

TEST_F(LabelSchemesTest, CompanyWithoutSchemesGetsTheUnsavedGs1Default) {
  // With nothing stored, a ready scheme is made up and not written: its Id is 0, it is not marked
  // as default, and the table stays empty.
  const TWmsLabelScheme d = Codes().DefaultLabelScheme(1);
  EXPECT_EQ(d.Id, 0);
  EXPECT_EQ(d.CompanyId, 1);
  EXPECT_EQ(d.Name, "GS1-128 (domyślny)");
  EXPECT_EQ(d.Barcode, TWmsLabelBarcode::wlbGs1_128);
  EXPECT_TRUE(d.IncludeCode);
  EXPECT_TRUE(d.IncludeBatch);
  EXPECT_TRUE(d.IncludeExpiry);
  EXPECT_FALSE(d.IncludeQuantity);
  EXPECT_FALSE(d.IsDefault);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_etykiety"), 0);
}

TEST_F(LabelSchemesTest, OneDefaultPerCompanyListedFirst) {
  const TWmsLabelScheme b = Save("Beta", true);
  const TWmsLabelScheme a = Save("Alfa", false, TWmsLabelBarcode::wlbEan13);
  EXPECT_EQ(a.Barcode, TWmsLabelBarcode::wlbEan13);
  EXPECT_EQ(a.Version, 1);
  EXPECT_EQ(Codes().DefaultLabelScheme(1).Id, b.Id);

  // Takes the default over from Beta. The list puts the default first and sorts the rest by name,
  // which gives Cecha, Alfa, Beta.
  const TWmsLabelScheme c = Save("Cecha", true);
  std::vector<TWmsLabelScheme> list = Codes().GetLabelSchemes(1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Id, c.Id);
  EXPECT_EQ(list[1].Name, "Alfa");
  EXPECT_FALSE(list[2].IsDefault);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_etykiety WHERE domyslny = 1"), 1);

  Codes().DeleteLabelScheme(1, c.Id);
  Codes().DeleteLabelScheme(1, c.Id);
  // Deleting the default marks no other scheme, so the first of the remaining list serves: Alfa
  // comes before Beta by name.
  EXPECT_EQ(Codes().DefaultLabelScheme(1).Name, "Alfa");
  EXPECT_EQ(Codes().DefaultLabelScheme(2).Id, 0);
}

TEST_F(LabelSchemesTest, SaveValidatesAndChecksTheVersion) {
  TWmsLabelScheme s = NewLabelScheme(1);
  s.Name = "  ";
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveLabelScheme(s, "Jan"); }),
            "Podaj nazwę schematu etykiety.");
  s.Name = "EAN";
  s.Barcode = TWmsLabelBarcode::wlbEan13;
  s.IncludeCode = false;
  s.IncludeExpiry = false;
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveLabelScheme(s, "Jan"); }),
            "EAN-13 (GTIN towaru) zawiera tylko kod towaru - zaznacz „Kod”.");
  // The fields are the same as in the refused attempt. Only EAN-13 insists on the code, so GS1-128
  // accepts a label with the batch alone.
  s.Barcode = TWmsLabelBarcode::wlbGs1_128;
  Codes().SaveLabelScheme(s, "Jan");
  EXPECT_TRUE(s.IncludeBatch);
  EXPECT_FALSE(s.IncludeCode);

  // Stays at version 1 while Anna's save moves the row to 2.
  TWmsLabelScheme stale = s;
  s.IncludeQuantity = true;
  Codes().SaveLabelScheme(s, "Anna");
  EXPECT_EQ(s.Version, 2);
  EXPECT_EQ(s.ModifiedBy, "Anna");
  EXPECT_EQ(s.CreatedBy, "Jan");
  stale.IsDefault = true;
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveLabelScheme(stale, "Jan"); }),
            "Schemat etykiety zmienił w międzyczasie inny użytkownik - otwórz go ponownie.");
  TWmsLabelScheme stored;
  // The row keeps Anna's quantity and is not the default, so the refused save changed nothing in
  // it.
  ASSERT_TRUE(Codes().FindLabelScheme(s.Id, stored));
  EXPECT_TRUE(stored.IncludeQuantity);
  EXPECT_FALSE(stored.IsDefault);
  EXPECT_FALSE(Codes().FindLabelScheme(9999, stored));
}

}  // namespace
}  // namespace trelvik
