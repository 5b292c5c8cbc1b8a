/*
 * Fixes the rules of a stock document that need no database: the table of kinds, which process a
 * document belongs to, the texts shown to the user, normalization, validation, and sums over
 * lines. Most tests are tables of cases run through one function, each row pairing an input with
 * its expected answer. The validation tables are ordered as well, because the first broken rule
 * decides the message. The messages are compared word for word, so changing a text in the program
 * means changing it here.
 */
#include "stock/stock_document_model.h"

#include <gtest/gtest.h>

#include "stock/stock_helpers.h"
#include "stock_test_util.h"

#include <functional>
#include <limits>

namespace trelvik {
namespace {

using testutil::Raw;
using testutil::Repeat;

using DK = TStockDocumentKind;
using SS = TStockSource;
using F = TStockField;

// A new document without number or id, dated 14 March 2025. Cases that need a stored or numbered
// one set those fields themselves.
TStockDocument Document(DK kind, SS source = SS::ssNone) {
  TStockDocument d = NewStockDocument(1, kind, EncodeDate(2025, 3, 14));
  d.Source = source;
  return d;
}

// The stored code is the enum's ordinal plus one, so the made-up value 9 is stored as 10 and has
// no code, name or sign. A sign of 0 means that the lines go both ways, as in KPL and DKP. MM has
// sign 1 for its entered lines, yet it is not a receipt.
TEST(StockDocumentKindTest, TheKindTable) {
  struct Case {
    DK kind;
    int stored;
    const char* code;
    const char* name;
    int sign;
    bool manual, receipt;
  };
  const Case cases[] = {
      {DK::sdkReceipt, 1, "PW", "Przyjęcie wewnętrzne", 1, true, true},
      {DK::sdkIssue, 2, "RW", "Rozchód wewnętrzny", -1, true, false},
      {DK::sdkPurchase, 3, "PZ", "Przyjęcie z zakupu", 1, true, true},
      {DK::sdkSale, 4, "WZ", "Wydanie ze sprzedaży", -1, true, false},
      {DK::sdkAssembly, 5, "KPL", "Kompletacja", 0, false, false},
      {DK::sdkDisassembly, 6, "DKP", "Dekompletacja", 0, false, false},
      {DK::sdkTransfer, 7, "MM", "Przesunięcie międzymagazynowe", 1, true, false},
      {static_cast<DK>(9), 10, "", "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(StockDocumentKindToDb(c.kind), c.stored);
    EXPECT_EQ(StockDocumentKindCode(c.kind), c.code);
    EXPECT_EQ(StockDocumentKindName(c.kind), c.name);
    EXPECT_EQ(StockDocumentKindSign(c.kind), c.sign);
    EXPECT_EQ(StockDocumentKindHasManualLines(c.kind), c.manual);
    EXPECT_EQ(StockDocumentKindIsReceipt(c.kind), c.receipt);
    // The last row stores 10, which is no known kind and cannot decode back to itself.
    if (c.stored <= 7) {
      EXPECT_EQ(StockDocumentKindFromDb(c.stored), c.kind);
    }
  }
}

TEST(StockDocumentKindTest, UnknownStoredCodesDecodeToTheFirstValue) {
  // Kinds are stored from 1, so 0 is unknown here, whereas for a source 0 is the valid code of no
  // source at all.
  for (int value : {0, 8, 9, -1}) EXPECT_EQ(StockDocumentKindFromDb(value), DK::sdkReceipt) << value;
  for (int value : {-1, 8, 100}) EXPECT_EQ(StockSourceFromDb(value), SS::ssNone) << value;
  for (int value : {0, 4, -3}) EXPECT_EQ(StockLineRoleFromDb(value), TStockLineRole::slrItem) << value;
  // The round trip over 0 to 7 shows that each of these source codes has a value of its own and
  // none falls back to the default.
  for (int value = 0; value <= 7; ++value) EXPECT_EQ(StockSourceToDb(StockSourceFromDb(value)), value);
  EXPECT_EQ(StockSourceToDb(SS::ssDelivery), 7);
  EXPECT_EQ(StockLineRoleToDb(TStockLineRole::slrTransferOut), 3);
  EXPECT_EQ(StockLineRoleFromDb(2), TStockLineRole::slrComponent);
}

// The year stored with a document: the calendar's whole first and last day
// count, anything outside them (or no number at all) gives 0.
TEST(StockDocumentYearTest, YearOfDateWithinTheCalendarOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Day 0 is 30 December 1899. The last millisecond of 9999 still belongs to that year, and the
  // midnight after it gives 0. NaN fails every comparison, so a check asking only whether a value
  // lies outside the range would let it through.
  struct Case {
    double value;
    int year;
  } cases[] = {
      {0.0, 1899},
      {EncodeDate(2025, 3, 14) + 0.75, 2025},
      {EncodeDateTime(1, 1, 1, 12, 0, 0), 1},  // before the epoch the fraction counts away
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), 9999},
      {EncodeDate(9999, 12, 31) + 1.0, 0},
      {EncodeDate(1, 1, 1) - 1.0, 0},
      {nan, 0},
      {inf, 0},
      {-inf, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(YearOfDate(TDateTime(c.value)), c.year) << c.value;
}

// A sequence of 0 marks a document not yet numbered, shown with "(nowy)" in place of number and
// year.
TEST(StockDocumentNumberTest, NumberedOrNew) {
  TStockDocument wz = Document(DK::sdkSale);
  EXPECT_EQ(StockDocumentNumber(wz), "WZ (nowy)");
  wz.Sequence = 7;
  wz.Year = 2025;
  EXPECT_EQ(StockDocumentNumber(wz), "WZ 7/2025");
  TStockDocument kpl = Document(DK::sdkAssembly);
  kpl.Sequence = 12;
  kpl.Year = 2024;
  EXPECT_EQ(StockDocumentNumber(kpl), "KPL 12/2024");
}

// Kind and source decide together. A WZ is external unless it comes from a sales invoice, and it
// counts as invoiced only if it is external and has an invoice id. A PW whose source is a sales
// invoice fits no process, although a WZ with that source is a generated document.
TEST(StockDocumentTestsTest, WhichDocumentsBelongToWhichProcess) {
  struct Case {
    DK kind;
    SS source;
    int invoice_id;
    bool external, retail, invoiced, invoice_purchase, delivery, generated;
    const char* caption;
  };
  const Case cases[] = {
      {DK::sdkSale, SS::ssNone, 0, true, false, false, false, false, false, "Wydanie zewnętrzne"},
      {DK::sdkSale, SS::ssNone, 9, true, false, true, false, false, false, "Wydanie zewnętrzne"},
      {DK::sdkSale, SS::ssFiscalReceipt, 0, true, true, false, false, false, false,
       "Wydanie do paragonu"},
      {DK::sdkSale, SS::ssFiscalReport, 4, true, true, true, false, false, false,
       "Wydanie do raportu dobowego"},
      {DK::sdkSale, SS::ssSalesInvoice, 4, false, false, false, false, false, true,
       "Wydanie ze sprzedaży"},
      {DK::sdkPurchase, SS::ssPurchaseInvoice, 0, false, false, false, true, false, false,
       "Przyjęcie z zakupu"},
      {DK::sdkPurchase, SS::ssDelivery, 0, false, false, false, false, true, false,
       "Przyjęcie z dostawy"},
      {DK::sdkReceipt, SS::ssStockCount, 0, false, false, false, false, false, true,
       "Przyjęcie wewnętrzne"},
      {DK::sdkIssue, SS::ssInventory, 0, false, false, false, false, false, true,
       "Rozchód wewnętrzny"},
      {DK::sdkReceipt, SS::ssSalesInvoice, 0, false, false, false, false, false, false,
       "Przyjęcie wewnętrzne"},
      {DK::sdkIssue, SS::ssFiscalReceipt, 3, false, false, false, false, false, false,
       "Rozchód wewnętrzny"},
      {DK::sdkTransfer, SS::ssNone, 0, false, false, false, false, false, false,
       "Przesunięcie międzymagazynowe"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    TStockDocument d = Document(c.kind, c.source);
    // The invoice id is set even where it must not matter: the RW with id 3 and the WZ made from a
    // sales invoice with id 4 are both not invoiced issues.
    d.InvoiceId = c.invoice_id;
    EXPECT_EQ(IsExternalIssue(d), c.external);
    EXPECT_EQ(IsRetailIssue(d), c.retail);
    EXPECT_EQ(IsInvoicedIssue(d), c.invoiced);
    EXPECT_EQ(IsInvoicePurchase(d), c.invoice_purchase);
    EXPECT_EQ(IsDeliveryReceipt(d), c.delivery);
    EXPECT_EQ(IsGeneratedStockDocument(d), c.generated);
    EXPECT_EQ(StockDocumentTypeCaption(d), c.caption);
  }
}

TEST(StockDocumentTextsTest, RefusalsNameTheDocument) {
  TStockDocument pw = Document(DK::sdkReceipt, SS::ssStockCount);
  pw.Sequence = 3;
  pw.Year = 2025;
  pw.SourceNumber = "SPIS 1/2025";
  // For a stock count the text says how the document changes and disappears, since it is rewritten
  // by settling again.
  EXPECT_EQ(GeneratedStockDocumentText(pw),
            "Dokument PW 3/2025 powstał z rozliczenia spisu z natury (SPIS 1/2025) - zmienia się "
            "i jest usuwany razem z rozliczeniem spisu.");
  pw.Source = SS::ssInventory;
  pw.SourceNumber = "INW 2/2025";
  // The same PW from an inventory gets another way out: reopening the inventory removes it.
  EXPECT_EQ(GeneratedStockDocumentText(pw),
            "Dokument PW 3/2025 powstał z zamknięcia inwentaryzacji INW 2/2025 - usuwa go "
            "ponowne otwarcie inwentaryzacji.");
  // The text for a generated WZ speaks of its invoice and needs neither a number nor a source
  // number.
  EXPECT_EQ(GeneratedStockDocumentText(Document(DK::sdkSale, SS::ssSalesInvoice)),
            "Wydanie ze sprzedaży zmienia się razem z fakturą sprzedaży.");

  TStockDocument wz = Document(DK::sdkSale);
  wz.InvoiceNumber = "FV 5/2025";
  // An unnumbered WZ is still named, through the same "(nowy)" form as in lists of numbers.
  EXPECT_EQ(InvoicedIssueText(wz),
            "Do wydania WZ (nowy) wystawiono fakturę FV 5/2025 - wydanie rozlicza faktura, zmiany "
            "przez jej korektę (zwrot towaru) albo po anulowaniu faktury.");
  TStockDocument pz = Document(DK::sdkPurchase, SS::ssPurchaseInvoice);
  pz.Sequence = 1;
  pz.Year = 2025;
  pz.SourceNumber = "FZ 77/03/2025";
  EXPECT_EQ(InvoicePurchaseText(pz),
            "Dokument PZ 1/2025 powstał z faktury zakupu FZ 77/03/2025 - pozycje, datę i numer "
            "faktury zmienia ponowne przyjęcie faktury (lista dokumentów: „Przyjęcie z zakupu "
            "(PZ)...”, zaznaczenie pozycji faktury).");
}

TEST(StockPartyTest, MakeTrimsAndCaptionAddsTheTaxId) {
  // Only the ends are trimmed here. The double space inside the name stays until the document is
  // normalized.
  const TStockParty party = TStockParty::Make(4, "  Hurtownia  Ala \n", " 123-456-32-18 ");
  EXPECT_EQ(party.Id, 4);
  EXPECT_EQ(party.Name, "Hurtownia  Ala");
  EXPECT_EQ(party.TaxId, "123-456-32-18");
  EXPECT_EQ(party.Caption(), "Hurtownia  Ala (NIP 123-456-32-18)");
  // Without a tax id the caption is the bare name, with no empty brackets.
  EXPECT_EQ(TStockParty::Make(0, "Jan", "").Caption(), "Jan");
}

TEST(NormalizeStockDocumentTest, TextsCollapsedAndPartyKeptOnlyWhereItBelongs) {
  const TStockParty party = TStockParty::Make(4, "Ala", "1");
  struct Case {
    DK kind;
    SS source;
    bool keeps_party;
  };
  // The party stays on a WZ that is an external issue and on a PZ from an invoice or a delivery.
  // Elsewhere it is cleared, id and name alike, so a party left over from an earlier choice is not
  // kept with the document.
  const Case cases[] = {
      {DK::sdkSale, SS::ssNone, true},           {DK::sdkSale, SS::ssFiscalReport, true},
      {DK::sdkSale, SS::ssSalesInvoice, false},  {DK::sdkPurchase, SS::ssPurchaseInvoice, true},
      {DK::sdkPurchase, SS::ssDelivery, true},   {DK::sdkReceipt, SS::ssNone, false},
      {DK::sdkTransfer, SS::ssNone, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    TStockDocument d = Document(cases[i].kind, cases[i].source);
    d.Party = party;
    const TStockDocument n = NormalizeStockDocument(d);
    EXPECT_EQ(n.Party.Id, cases[i].keeps_party ? 4 : 0);
    EXPECT_EQ(n.Party.Name, cases[i].keeps_party ? "Ala" : "");
  }

  TStockDocument d = Document(DK::sdkSale);
  d.Date = EncodeDateTime(2025, 3, 14, 17, 45, 0);
  d.Description = " \tdostawa \r\n pilna ";
  d.SourceNumber = " FV  1 ";
  // Filling the fields directly goes round the trimming in Make, so the untidy text reaches the
  // normalization.
  d.Party = TStockParty{1, "  Jan   Kowalski ", " 12 34 "};
  // Tabs, line breaks and runs of spaces all become one space, ends are trimmed, and the date
  // loses its 17:45.
  const TStockDocument n = NormalizeStockDocument(d);
  EXPECT_EQ(n.Date, EncodeDate(2025, 3, 14));
  EXPECT_EQ(n.Description, "dostawa pilna");
  EXPECT_EQ(n.SourceNumber, "FV 1");
  EXPECT_EQ(n.Party.Name, "Jan Kowalski");
  EXPECT_EQ(n.Party.TaxId, "12 34");
}

TEST(ValidateStockDocumentTest, EachHeaderRuleInOrder) {
  struct Case {
    const char* label;
    DK kind;
    SS source;
    std::function<void(TStockDocument&)> change;
    F field;
    std::string message;
  };
  auto none = [](TStockDocument&) {};
  // Party id 0 with a name is enough: the recipient need not come from a register.
  auto with_party = [](TStockDocument& d) { d.Party = TStockParty{0, "Ala", ""}; };
  // The rows follow the order of the rules: the origin of a PZ, the supplier, the date, the
  // description, the source number, the recipient, and the target warehouse. A delivery lacking
  // both supplier and date reports the supplier. Lengths count characters, not bytes, since 512
  // letters "ń" pass, and they are taken after collapsing: 250 + 1 + 249 = 500. A PZ from an
  // invoice is refused while its id is 0 and accepted once stored. Dates run from 1 January 2000
  // to 31 December 2100.
  const Case cases[] = {
      {"valid PW", DK::sdkReceipt, SS::ssNone, none, F::sfNone, ""},
      {"new PZ by hand", DK::sdkPurchase, SS::ssNone, none, F::sfNone,
       "Przyjęcie z zakupu (PZ) powstaje tylko z faktury zakupu programu (lista dokumentów: "
       "„Przyjęcie z zakupu (PZ)...”) - towar przyjmowany bez faktury wprowadź przyjęciem "
       "wewnętrznym (PW)."},
      {"new PZ from an invoice", DK::sdkPurchase, SS::ssPurchaseInvoice, none, F::sfNone,
       "Przyjęcie z zakupu (PZ) powstaje tylko z faktury zakupu programu (lista dokumentów: "
       "„Przyjęcie z zakupu (PZ)...”) - towar przyjmowany bez faktury wprowadź przyjęciem "
       "wewnętrznym (PW)."},
      {"stored PZ from an invoice", DK::sdkPurchase, SS::ssPurchaseInvoice,
       [](TStockDocument& d) { d.Id = 5; }, F::sfNone, ""},
      {"delivery without supplier", DK::sdkPurchase, SS::ssDelivery,
       [](TStockDocument& d) { d.Party.Name = " \n "; d.Date = 0; }, F::sfParty,
       "Podaj dostawcę przyjęcia z dostawy (PZ bez faktury)."},
      {"delivery supplier 513", DK::sdkPurchase, SS::ssDelivery,
       [](TStockDocument& d) { d.Party.Name = Repeat("ń", 513); }, F::sfParty,
       "Nazwa dostawcy może mieć najwyżej 512 znaków."},
      {"delivery tax id 51", DK::sdkPurchase, SS::ssDelivery,
       [](TStockDocument& d) { d.Party = TStockParty{0, "Ala", Repeat("1", 51)}; }, F::sfParty,
       "Identyfikator dostawcy może mieć najwyżej 50 znaków."},
      {"delivery valid", DK::sdkPurchase, SS::ssDelivery,
       [](TStockDocument& d) { d.Party = TStockParty{0, Repeat("ń", 512), Repeat("1", 50)}; },
       F::sfNone, ""},
      {"no date", DK::sdkReceipt, SS::ssNone, [](TStockDocument& d) { d.Date = 0; }, F::sfDate,
       "Podaj datę dokumentu."},
      {"a time without a day", DK::sdkReceipt, SS::ssNone, [](TStockDocument& d) { d.Date = 0.5; },
       F::sfDate, "Podaj datę dokumentu."},
      {"1999", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Date = EncodeDate(1999, 12, 31); }, F::sfDate,
       "Data dokumentu jest nieprawidłowa."},
      {"2000", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Date = EncodeDate(2000, 1, 1); }, F::sfNone, ""},
      {"2100", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Date = EncodeDate(2100, 12, 31); }, F::sfNone, ""},
      {"2101", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Date = EncodeDate(2101, 1, 1); }, F::sfDate,
       "Data dokumentu jest nieprawidłowa."},
      {"date far out of range", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Date = 1e300; }, F::sfDate, "Data dokumentu jest nieprawidłowa."},
      {"description 500 with a collapsed run", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Description = Repeat("ę", 250) + " \r\n  " + Repeat("ę", 249); },
       F::sfNone, ""},
      {"description 501", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.Description = Repeat("ę", 501); }, F::sfDescription,
       "Opis dokumentu może mieć najwyżej 500 znaków."},
      {"source number 257", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.SourceNumber = Repeat("9", 257); }, F::sfSourceNumber,
       "Numer faktury może mieć najwyżej 256 znaków."},
      {"external issue without recipient", DK::sdkSale, SS::ssNone, none, F::sfParty,
       "Podaj odbiorcę wydania zewnętrznego (kontrahenta)."},
      {"retail issue without recipient", DK::sdkSale, SS::ssFiscalReceipt, none, F::sfParty,
       "Podaj odbiorcę wydania zewnętrznego (kontrahenta)."},
      {"recipient 513", DK::sdkSale, SS::ssNone,
       [](TStockDocument& d) { d.Party.Name = Repeat("x", 513); }, F::sfParty,
       "Nazwa odbiorcy może mieć najwyżej 512 znaków."},
      {"recipient tax id 51", DK::sdkSale, SS::ssNone,
       [](TStockDocument& d) { d.Party = TStockParty{0, "Ala", Repeat("1", 51)}; }, F::sfParty,
       "Identyfikator odbiorcy może mieć najwyżej 50 znaków."},
      {"issue from a sales invoice needs no recipient", DK::sdkSale, SS::ssSalesInvoice, none,
       F::sfNone, ""},
      {"external issue valid", DK::sdkSale, SS::ssNone, with_party, F::sfNone, ""},
      {"MM within the main warehouse", DK::sdkTransfer, SS::ssNone, none, F::sfTargetWarehouse,
       "Wybierz magazyn docelowy przesunięcia - inny niż magazyn źródłowy."},
      {"MM within one warehouse", DK::sdkTransfer, SS::ssNone,
       [](TStockDocument& d) { d.WarehouseId = d.TargetWarehouseId = 3; }, F::sfTargetWarehouse,
       "Wybierz magazyn docelowy przesunięcia - inny niż magazyn źródłowy."},
      {"MM to the main warehouse", DK::sdkTransfer, SS::ssNone,
       [](TStockDocument& d) { d.WarehouseId = 3; }, F::sfNone, ""},
      {"PW with a target", DK::sdkReceipt, SS::ssNone,
       [](TStockDocument& d) { d.TargetWarehouseId = 3; }, F::sfTargetWarehouse,
       "Magazyn docelowy podaje się tylko w przesunięciu (MM)."},
      {"first rule wins", DK::sdkSale, SS::ssNone,
       [](TStockDocument& d) { d.Description = Repeat("x", 501); d.TargetWarehouseId = 1; },
       F::sfDescription, "Opis dokumentu może mieć najwyżej 500 znaków."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TStockDocument d = Document(c.kind, c.source);
    c.change(d);
    const TStockValidationResult result = ValidateStockDocument(d);
    EXPECT_EQ(result.Field, c.field);
    EXPECT_EQ(result.Message, c.message);
    // Validity follows the message, not the field: a PZ entered by hand is refused with sfNone,
    // because no single field could be corrected to make it pass.
    EXPECT_EQ(result.IsValid(), c.message.empty());
  }
}

TEST(ValidateStockLineTest, EachLineRuleInOrder) {
  // The valid starting point; each case spoils a copy of it in one respect.
  TProduct goods;
  goods.Id = 8;
  goods.CompanyId = 1;
  goods.Kind = TProductKind::pkGoods;
  struct Case {
    const char* label;
    DK kind;
    std::function<void(TProduct&)> change;
    Currency quantity, price;
    F field;
    std::string message;
  };
  auto none = [](TProduct&) {};
  const Currency one(1);
  // The kind of document is checked first, so DKP without a product still reports the kind. Then
  // come the product, its company and its type, the quantity and the price. The quantity is the
  // positive amount the user enters, also on an issue. A price of 0 is allowed where a quantity of
  // 0 is not, and both upper limits are themselves allowed.
  const Case cases[] = {
      {"valid", DK::sdkIssue, none, one, one, F::sfNone, ""},
      {"KPL", DK::sdkAssembly, none, one, one, F::sfNone,
       "Pozycje dokumentu „Kompletacja” tworzy program - nie wpisuje się ich ręcznie."},
      {"DKP", DK::sdkDisassembly, [](TProduct& p) { p.Id = 0; }, one, one, F::sfNone,
       "Pozycje dokumentu „Dekompletacja” tworzy program - nie wpisuje się ich ręcznie."},
      {"no product", DK::sdkReceipt, [](TProduct& p) { p.Id = 0; }, one, one, F::sfProduct,
       "Wybierz towar z kartoteki."},
      {"other company", DK::sdkReceipt, [](TProduct& p) { p.CompanyId = 2; }, one, one,
       F::sfProduct, "Towar musi pochodzić z kartoteki firmy dokumentu."},
      {"service", DK::sdkReceipt, [](TProduct& p) { p.Kind = TProductKind::pkService; }, one, one,
       F::sfProduct, "Usługa nie ma stanu magazynowego - na dokument magazynowy wybierz towar."},
      {"set", DK::sdkSale, [](TProduct& p) { p.Kind = TProductKind::pkSet; }, one, one,
       F::sfProduct, "Zestaw nie ma stanu magazynowego - na dokument magazynowy wybierz towar."},
      {"quantity 0", DK::sdkReceipt, none, Currency(), one, F::sfQuantity,
       "Ilość musi być większa od zera."},
      {"quantity negative", DK::sdkReceipt, none, Raw(-1), one, F::sfQuantity,
       "Ilość musi być większa od zera."},
      {"quantity at the limit", DK::sdkReceipt, none, kMaxStockQuantity, one, F::sfNone, ""},
      {"quantity 100,000,000", DK::sdkReceipt, none, Currency(100000000), one, F::sfQuantity,
       "Ilość jest zbyt duża."},
      {"price negative", DK::sdkReceipt, none, one, Raw(-1), F::sfPrice,
       "Cena nie może być ujemna ani zbyt duża."},
      {"price at the limit", DK::sdkTransfer, none, one, kMaxStockPrice, F::sfNone, ""},
      {"price above", DK::sdkReceipt, none, one, kMaxStockPrice + Raw(1), F::sfPrice,
       "Cena nie może być ujemna ani zbyt duża."},
      {"price zero", DK::sdkReceipt, none, one, Currency(), F::sfNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case keeps one change from leaking into the next.
    TProduct product = goods;
    c.change(product);
    const TStockValidationResult result =
        ValidateStockLine(Document(c.kind), product, c.quantity, c.price);
    EXPECT_EQ(result.Field, c.field);
    EXPECT_EQ(result.Message, c.message);
  }
}

TEST(StockLineTest, ValueAndFactor) {
  TStockLine line = MakeStockLine(1, Currency(3), Raw(3333), TStockLineRole::slrItem);
  // 3 x 0.3333 = 0.9999, rounded to two places, is 1.00. The negative quantity rounds the same
  // way, to -1.00, so an issue mirrors its receipt.
  EXPECT_EQ(StockLineValue(line), Currency(1));
  line.Quantity = Currency(-3);
  EXPECT_EQ(StockLineValue(line), Currency(-1));

  EXPECT_EQ(StockLineFactor(line), Currency(1));
  line.Factor = Currency(12);
  // The factor counts only together with a unit name, and only when it is positive. In every other
  // case the answer is 1, so callers can multiply or divide by it without a check.
  EXPECT_EQ(StockLineFactor(line), Currency(1));  // no unit
  line.LineUnit = "karton";
  EXPECT_EQ(StockLineFactor(line), Currency(12));
  line.Factor = Currency();
  EXPECT_EQ(StockLineFactor(line), Currency(1));
  line.Factor = Raw(-5);
  EXPECT_EQ(StockLineFactor(line), Currency(1));
}

TEST(StockLineArrayTest, SumsAndViewsOfLines) {
  std::vector<TStockLine> lines;
  auto add = [&](int product, int64_t quantity, int64_t price, int warehouse, TStockLineRole role) {
    TStockLine line = MakeStockLine(product, Raw(quantity), Raw(price), role);
    // The id is taken from the count before the line is added, so the ids run 100, 101, 102, 103
    // and equal the index plus 100.
    line.Id = StockLineCount(lines) + 100;
    line.WarehouseId = warehouse;
    AddStockLine(lines, line);
  };
  // A transfer of product 7 from warehouse 0 to 2, then two more lines.
  add(7, 50000, 20000, 2, TStockLineRole::slrItem);
  // The outgoing half of the transfer: the same quantity and price with the sign turned, in the
  // source warehouse.
  add(7, -50000, 20000, 0, TStockLineRole::slrTransferOut);
  add(9, 30000, 3333, 0, TStockLineRole::slrItem);
  add(7, -10000, 12345, 2, TStockLineRole::slrItem);

  // Over all warehouses the transfer cancels out, 5 - 5, and only the later -1 remains. By
  // warehouse it shows: 5 - 1 = 4 in warehouse 2 and -5 in warehouse 0.
  EXPECT_EQ(StockLinesQuantity(lines, 7), Currency(-1));
  EXPECT_EQ(StockLinesWarehouseQuantity(lines, 7, 2), Currency(4));
  EXPECT_EQ(StockLinesWarehouseQuantity(lines, 7, 0), Currency(-5));
  EXPECT_EQ(StockLinesQuantity(lines, 1), Currency());
  // Income and outcome split the lines by sign, and both come out positive. The transfer counts on
  // each side with 10.00. Every line is rounded before it is added, so 1.2345 enters as 1.23.
  EXPECT_EQ(StockLinesIncome(lines), Currency(11));              // 10.00 + 1.00
  EXPECT_EQ(StockLinesOutcome(lines), Raw(112300));              // 10.00 + 1.23 (1.2345)
  EXPECT_EQ(StockLineProductIds(lines), (std::vector<int>{7, 9}));
  // The outgoing half of a transfer is hidden, so product 9 moves up to the second place. An index
  // in this view is therefore not an index in the full array.
  const std::vector<TStockLine> visible = VisibleStockLines(lines);
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(visible[1].ProductId, 9);
  EXPECT_EQ(IndexOfStockLine(lines, 102), 2);
  EXPECT_EQ(IndexOfStockLine(lines, 5), -1);

  DeleteStockLine(lines, 1);
  // Positions have to be given anew after a deletion so that they run from 1 without a gap.
  NumberStockLines(lines);
  ASSERT_EQ(StockLineCount(lines), 3);
  EXPECT_EQ(lines[1].Id, 102);
  EXPECT_EQ(lines[2].Position, 3);
}

TEST(StockLineArrayTest, DeleteOutsideTheArrayRaises) {
  std::vector<TStockLine> lines(2);
  struct Case {
    int index;
    const char* message;
  };
  for (const Case& c : {Case{2, "Indeks 2 poza zakresem tablicy (0..1)."},
                        Case{-1, "Indeks -1 poza zakresem tablicy (0..1)."}}) {
    try {
      DeleteStockLine(lines, c.index);
      // Reached only when nothing was raised; without it a deletion that accepts a bad index would
      // pass unnoticed.
      ADD_FAILURE() << c.index;
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  std::vector<TStockLine> empty;
  // In an empty array even index 0 is outside, so the check cannot rest on the sign of the index
  // alone.
  EXPECT_THROW(DeleteStockLine(empty, 0), ERangeError);
  EXPECT_EQ(lines.size(), 2u);
}

TEST(StockBuildersTest, NewDocumentAndExchangedRecords) {
  // One second before midnight on New Year's Eve: the time is dropped rather than rounded up, so
  // the document stays in 2024.
  const TStockDocument d =
      NewStockDocument(3, DK::sdkTransfer, EncodeDateTime(2024, 12, 31, 23, 59, 59));
  EXPECT_EQ(d.CompanyId, 3);
  EXPECT_EQ(d.Kind, DK::sdkTransfer);
  EXPECT_EQ(d.Date, EncodeDate(2024, 12, 31));
  EXPECT_EQ(d.Year, 2024);
  EXPECT_EQ(d.Sequence, 0);
  EXPECT_EQ(d.Id, 0);
  EXPECT_TRUE(d.Lines.empty());

  EXPECT_EQ(MakeStockSourceItem(5, Currency(2), Currency(3), "  karton ").UnitName, "karton");
  std::vector<TStockLineBatchSplit> splits;
  AddBatchSplit(splits, TStockLineBatchSplit::Make(Raw(15000), " A1 ", 0));
  AddBatchSplit(splits, TStockLineBatchSplit::Make(Raw(-5000), "", EncodeDate(2026, 1, 1)));
  // The builder does not tidy the batch, unlike the unit name above, which is trimmed.
  EXPECT_EQ(splits[0].Batch, " A1 ");  // stored unchanged
  // Parts may be negative: 1.5 - 0.5 = 1.
  EXPECT_EQ(BatchSplitTotal(splits), Currency(1));

  std::vector<TStockIssueItem> items;
  AddIssueItem(items, TStockIssueItem::Make(5, Currency(2), 0, ""));
  AddIssueItem(items, TStockIssueItem::Make(6, Currency(4), 0, ""));
  AddIssueItem(items, TStockIssueItem::Make(5, Raw(5000), 17, "szt"));
  // All items of the product are added up, however their other fields differ: 2 + 0.5 = 2.5. A
  // product that is not in the list gives 0.
  EXPECT_EQ(IssueItemQuantity(items, 5), Raw(25000));
  EXPECT_EQ(IssueItemQuantity(items, 8), Currency());

  const TStockTurnoverMovement move = TStockTurnoverMovement::Make(
      5, 2, DK::sdkSale, EncodeDate(2025, 1, 2), Currency(-3), Raw(3333), 0);
  // The same rounding as for a line's value: -3 x 0.3333 = -0.9999 becomes -1.00.
  EXPECT_EQ(move.Value(), Currency(-1));
  TStockCountDifference difference;
  difference.Stock = Currency(5);
  difference.Counted = Raw(35000);
  // Counted minus stock, 3.5 - 5 = -1.5, so a shortage is negative and a surplus positive.
  EXPECT_EQ(StockCountDifferenceDelta(difference), Raw(-15000));
}

}  // namespace
}  // namespace trelvik
