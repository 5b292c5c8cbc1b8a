/*
 * Checks the rules for code schemes, supplier codes and label schemes without a database. The
 * tests pin the numbers stored for each kind, the defaults of new records, which scheme applies to
 * a warehouse and supplier, and list handling by id and index. The validation tests build a record
 * that is valid or nearly so, change what a row names and compare the message, where an empty
 * message means the record is accepted.
 */
#include "wms/wms_code_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

using Kind = TWmsCodeSchemeKind;
using Barcode = TWmsLabelBarcode;

// The arrays are in stored order, so index i must map to number i + 1 and back. These numbers live
// in saved rows, so inserting a kind in the middle would change the meaning of existing data.
// Unknown numbers don't fail: a kind falls back to GTIN and a barcode to Code128.
TEST(CodeSchemeTest, StoredCodes) {
  const Kind kinds[] = {Kind::wcsGtin,    Kind::wcsGs1,      Kind::wcsWeight, Kind::wcsInternal,
                        Kind::wcsPattern, Kind::wcsLocation, Kind::wcsOperator};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(WmsCodeSchemeKindToDb(kinds[i]), i + 1);
    EXPECT_EQ(WmsCodeSchemeKindFromDb(i + 1), kinds[i]);
  }
  for (int stored : {0, 8, -1}) EXPECT_EQ(WmsCodeSchemeKindFromDb(stored), Kind::wcsGtin) << stored;

  const Barcode barcodes[] = {Barcode::wlbCode128, Barcode::wlbEan13, Barcode::wlbGs1_128,
                              Barcode::wlbGs1DataMatrix, Barcode::wlbQr};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(WmsLabelBarcodeToDb(barcodes[i]), i + 1);
    EXPECT_EQ(WmsLabelBarcodeFromDb(i + 1), barcodes[i]);
  }
  for (int stored : {0, 6}) EXPECT_EQ(WmsLabelBarcodeFromDb(stored), Barcode::wlbCode128) << stored;
}

TEST(CodeSchemeTest, LabelBarcodeNamesAndFamily) {
  struct Case {
    Barcode barcode;
    const char* name;
    bool gs1;
  };
  const Case cases[] = {
      {Barcode::wlbCode128, "Code128 (kod towaru)", false},
      {Barcode::wlbEan13, "EAN-13 (GTIN towaru)", false},
      {Barcode::wlbGs1_128, "GS1-128 (GTIN lub kod, partia, data ważności, ilość)", true},
      {Barcode::wlbGs1DataMatrix, "GS1 DataMatrix (drukowany jako GS1 QR)", true},
      {Barcode::wlbQr, "GS1 QR", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WmsLabelBarcodeName(c.barcode), c.name);
    EXPECT_EQ(IsGs1LabelBarcode(c.barcode), c.gs1) << c.name;
  }
}

// Pins what a user sees in an empty form. Id, ProductId and Version of 0 mark a record not yet
// saved or filled in, and a label starts as GS1-128 with code, batch and expiry but no quantity.
TEST(CodeSchemeTest, NewRecordDefaults) {
  const TWmsSupplierCode code = NewSupplierCode(7);
  EXPECT_EQ(code.CompanyId, 7);
  EXPECT_EQ(code.Id, 0);
  EXPECT_EQ(code.ProductId, 0);
  EXPECT_FALSE(IsPartySet(code.Supplier));
  EXPECT_EQ(code.Code, "");

  const TWmsLabelScheme label = NewLabelScheme(7);
  EXPECT_EQ(label.CompanyId, 7);
  EXPECT_EQ(label.Barcode, Barcode::wlbGs1_128);
  EXPECT_TRUE(label.IncludeCode);
  EXPECT_TRUE(label.IncludeBatch);
  EXPECT_TRUE(label.IncludeExpiry);
  EXPECT_FALSE(label.IncludeQuantity);
  EXPECT_FALSE(label.IsDefault);
  EXPECT_EQ(label.Name, "");
  EXPECT_EQ(label.Version, 0);
}

// One field is enough: an id other than 0, a name or a tax id. Names and tax ids made of blanks
// and tabs count as empty.
TEST(CodeSchemeTest, PartyIsSetByAnyOfItsFields) {
  EXPECT_FALSE(IsPartySet(TStockParty{0, " \t", "  "}));
  EXPECT_TRUE(IsPartySet(TStockParty{5, "", ""}));
  EXPECT_TRUE(IsPartySet(TStockParty{0, " Hurtownia ", ""}));
  EXPECT_TRUE(IsPartySet(TStockParty{0, "", "PL 526-000-12-46"}));
}

TEST(CodeSchemeTest, SchemeAppliesToItsWarehouseAndSupplier) {
  TWmsCodeScheme scheme;
  const TStockParty none;
  const TStockParty acme{12, "Acme", "526-000-12-46"};

  // Minus one matches any warehouse, while 0 is matched exactly: a scheme for warehouse 0 doesn't
  // apply to warehouse 3. With no supplier set, the scheme applies to acme as well as to nobody.
  scheme.WarehouseId = -1;
  EXPECT_TRUE(SchemeAppliesTo(scheme, 0, none));
  EXPECT_TRUE(SchemeAppliesTo(scheme, 3, acme));
  scheme.WarehouseId = 0;
  EXPECT_TRUE(SchemeAppliesTo(scheme, 0, none));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 3, none));
  scheme.WarehouseId = 3;
  EXPECT_TRUE(SchemeAppliesTo(scheme, 3, none));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 0, none));

  scheme.WarehouseId = -1;
  // Tax ids are compared without the PL prefix and the hyphens, so PL5260001246 equals
  // 526-000-12-46. Once a supplier is set, a document without one no longer matches.
  scheme.Supplier = TStockParty{0, "", "PL5260001246"};  // a tax id alone ties it
  EXPECT_TRUE(SchemeAppliesTo(scheme, 1, acme));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 1, none));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 1, TStockParty{12, "Acme", "7770001122"}));

  // With no tax id to compare, the ids decide and the names don't: 12 matches 12 under another
  // name, and 13 fails under the same name.
  scheme.Supplier = TStockParty{12, "Inna nazwa", ""};
  EXPECT_TRUE(SchemeAppliesTo(scheme, 1, acme));  // same id, no tax id on one side
  EXPECT_FALSE(SchemeAppliesTo(scheme, 1, TStockParty{13, "Inna nazwa", ""}));

  // With neither tax id nor id, names are compared without outer blanks and without case, also for
  // Polish letters. Ł and L remain different letters.
  scheme.Supplier = TStockParty{0, " Łódź Hurt ", ""};
  EXPECT_TRUE(SchemeAppliesTo(scheme, 1, TStockParty{0, "łÓDŹ HURT", ""}));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 1, TStockParty{0, "Lodz Hurt", ""}));
  EXPECT_FALSE(SchemeAppliesTo(scheme, 1, none));
}

TEST(CodeSchemeTest, IndexAndDeletion) {
  std::vector<TWmsCodeScheme> schemes(3);
  schemes[0].Id = 4;
  schemes[1].Id = 9;
  schemes[2].Id = 2;
  EXPECT_EQ(IndexOfScheme(schemes, 9), 1);
  EXPECT_EQ(IndexOfScheme(schemes, 5), -1);
  // Removing index 1 leaves the ids 4 and 2, so id 2 moves from index 2 to index 1.
  WmsDeleteAt(schemes, 1);
  EXPECT_EQ(IndexOfScheme(schemes, 2), 1);
  // Caught by hand because the text of the error is checked too. Two schemes are left, so 2 is the
  // first index past the end and the message names the range 0..1.
  try {
    WmsDeleteAt(schemes, 2);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Indeks 2 poza zakresem tablicy (0..1).");
  }
  std::vector<TWmsCodeScheme> empty;
  EXPECT_THROW(WmsDeleteAt(empty, 0), ERangeError);
  EXPECT_THROW(WmsDeleteAt(schemes, -1), ERangeError);
}

// Sets a name so that the name check passes and the rule under test is the one that answers.
TWmsCodeScheme Scheme(Kind kind) {
  TWmsCodeScheme scheme;
  scheme.Name = "Schemat";
  scheme.Kind = kind;
  return scheme;
}

TEST(CodeSchemeTest, Validation) {
  struct Case {
    const char* label;
    TWmsCodeScheme scheme;
    std::string message;
  };
  // Builds a named scheme of the given kind and lets the lambda change just the fields that matter
  // to the row.
  auto with = [](Kind kind, auto change) {
    TWmsCodeScheme scheme = Scheme(kind);
    change(scheme);
    return scheme;
  };
  const std::string ok;
  // Names are measured without outer blanks and in UTF-16 units: 100 times ł passes although it is
  // 200 bytes, while 51 characters outside the basic plane count as 102 and fail. The expiry AI is
  // compared exactly, so "17 " is refused. The weight row with a bad pattern and 9 decimals shows
  // that the pattern is reported before the decimals. Fields a kind doesn't use are not parsed, as
  // the GTIN row with "{" shows, but the length limits hold for it too.
  const Case cases[] = {
      {"name empty", with(Kind::wcsGtin, [](auto& s) { s.Name = "  "; }), "Podaj nazwę schematu kodów."},
      {"name 100", with(Kind::wcsGtin, [](auto& s) { s.Name = " " + std::string(100, 'N') + " "; }), ok},
      {"name 101", with(Kind::wcsGtin, [](auto& s) { s.Name = std::string(101, 'N'); }),
       "Nazwa schematu może mieć najwyżej 100 znaków."},
      {"name 100 Polish", with(Kind::wcsGtin, [](auto& s) {
         s.Name.clear();
         for (int i = 0; i < 100; ++i) s.Name += "ł";
       }), ok},
      {"name 51 astral", with(Kind::wcsGtin, [](auto& s) {
         s.Name.clear();
         for (int i = 0; i < 51; ++i) s.Name += "\xF0\x9F\x93\xA6";  // two UTF-16 units each
       }), "Nazwa schematu może mieć najwyżej 100 znaków."},
      {"prefix 21", with(Kind::wcsInternal, [](auto& s) { s.Prefix = std::string(21, 'P'); }),
       "Prefiks może mieć najwyżej 20 znaków."},
      {"pattern 201", with(Kind::wcsGtin, [](auto& s) { s.Pattern = std::string(201, 'W'); }),
       "Wzór może mieć najwyżej 200 znaków."},
      {"description 501", with(Kind::wcsGtin, [](auto& s) { s.Description = std::string(501, 'O'); }),
       "Opis schematu może mieć najwyżej 500 znaków."},
      {"gs1 17", with(Kind::wcsGs1, [](auto& s) { s.ExpiryAi = "17"; }), ok},
      {"gs1 15", with(Kind::wcsGs1, [](auto& s) { s.ExpiryAi = "15"; }), ok},
      {"gs1 17 blank", with(Kind::wcsGs1, [](auto& s) { s.ExpiryAi = "17 "; }),
       "Data ważności w kodzie GS1: AI 17 (termin ważności) albo 15 (data minimalnej trwałości)."},
      {"gs1 empty", with(Kind::wcsGs1, [](auto&) {}),
       "Data ważności w kodzie GS1: AI 17 (termin ważności) albo 15 (data minimalnej trwałości)."},
      {"weight ok", with(Kind::wcsWeight, [](auto& s) { s.Pattern = "PP KKKKK WWWWW C"; s.Decimals = 3; }), ok},
      {"weight decimals 5", with(Kind::wcsWeight, [](auto& s) { s.Pattern = "PP KKKKK WWWWW C"; s.Decimals = 5; }),
       "Kod wagowy: od 0 do 4 miejsc dziesiętnych."},
      {"weight decimals -1", with(Kind::wcsWeight, [](auto& s) { s.Pattern = "PP KKKKK WWWWW C"; s.Decimals = -1; }),
       "Kod wagowy: od 0 do 4 miejsc dziesiętnych."},
      {"weight pattern", with(Kind::wcsWeight, [](auto& s) { s.Pattern = "PP XXXXX WWWWW C"; s.Decimals = 9; }),
       "Wzór kodu wagowego musi zawierać kod towaru (K)."},
      {"pattern ok", with(Kind::wcsPattern, [](auto& s) { s.Pattern = "{KOD:6}{PARTIA:8}"; }), ok},
      {"pattern bad", with(Kind::wcsPattern, [](auto& s) { s.Pattern = "{KOD}{PARTIA}"; }),
       "Wzór: dwa pola bez długości obok siebie - rozdziel je tekstem stałym albo podaj długość."},
      {"pattern empty", with(Kind::wcsPattern, [](auto&) {}),
       "Podaj wzór kodu, np. {KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}."},
      {"operator blanks", with(Kind::wcsOperator, [](auto& s) { s.Prefix = "   "; }),
       "Karta operatora: podaj prefiks kodu karty (np. OP:), żeby kodu karty nie pomylić z towarem."},
      {"operator ok", with(Kind::wcsOperator, [](auto& s) { s.Prefix = "OP:"; }), ok},
      {"internal without prefix", Scheme(Kind::wcsInternal), ok},
      {"location without prefix", Scheme(Kind::wcsLocation), ok},
      {"gtin ignores the pattern", with(Kind::wcsGtin, [](auto& s) { s.Pattern = "{"; s.ExpiryAi = "99"; }), ok},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateCodeScheme(c.scheme), c.message) << c.label;
}

TEST(SupplierCodeTest, Validation) {
  struct Case {
    int productId;
    std::string code, message;
  };
  // The code is measured without outer blanks, so 50 characters with a blank on each side pass and
  // 51 fail. A code of blanks and tabs counts as missing.
  const Case cases[] = {
      {0, "ABC", "Wybierz towar."},
      {5, " \t ", "Podaj kod."},
      {5, std::string(51, 'K'), "Kod może mieć najwyżej 50 znaków."},
      {5, " " + std::string(50, 'K') + " ", ""},
      {5, "DOST-1", ""},
  };
  for (const Case& c : cases) {
    TWmsSupplierCode code = NewSupplierCode(1);
    code.ProductId = c.productId;
    code.Code = c.code;
    EXPECT_EQ(ValidateSupplierCode(code), c.message) << c.code;
  }
}

TEST(LabelSchemeTest, Validation) {
  struct Case {
    const char* label;
    std::string name;
    Barcode barcode;
    bool code, batch, expiry, quantity;
    std::string message;
  };
  // EAN-13 and Code128 carry the product code alone, so they need the code ticked, yet other ticks
  // beside it are accepted. The GS1 kinds can hold a single batch or expiry. The four flags in a
  // row stand for code, batch, expiry and quantity.
  const Case cases[] = {
      {"no name", "  ", Barcode::wlbGs1_128, true, false, false, false, "Podaj nazwę schematu etykiety."},
      {"long name", std::string(101, 'E'), Barcode::wlbGs1_128, true, false, false, false,
       "Nazwa schematu etykiety może mieć najwyżej 100 znaków."},
      {"nothing", "E", Barcode::wlbGs1_128, false, false, false, false,
       "Zaznacz co najmniej jedną daną etykiety (kod, partia, data ważności, ilość)."},
      {"ean batch only", "E", Barcode::wlbEan13, false, true, false, false,
       "EAN-13 (GTIN towaru) zawiera tylko kod towaru - zaznacz „Kod”."},
      {"code128 quantity only", "E", Barcode::wlbCode128, false, false, false, true,
       "Code128 (kod towaru) zawiera tylko kod towaru - zaznacz „Kod”."},
      {"gs1-128 batch only", "E", Barcode::wlbGs1_128, false, true, false, false, ""},
      {"qr expiry only", "E", Barcode::wlbQr, false, false, true, false, ""},
      {"ean with code", "E", Barcode::wlbEan13, true, true, false, false, ""},
  };
  for (const Case& c : cases) {
    TWmsLabelScheme scheme = NewLabelScheme(1);
    scheme.Name = c.name;
    scheme.Barcode = c.barcode;
    // All four flags are overwritten, because a new label scheme starts with three of them on and
    // would hide the row that ticks nothing.
    scheme.IncludeCode = c.code;
    scheme.IncludeBatch = c.batch;
    scheme.IncludeExpiry = c.expiry;
    scheme.IncludeQuantity = c.quantity;
    EXPECT_EQ(ValidateLabelScheme(scheme), c.message) << c.label;
  }
}

}  // namespace
}  // namespace trelvik
