// Normalisation and validation of stock document headers and of lines entered
// by hand. Validators never raise: they return the first broken rule, and the
// repository raises it as EProductError.
#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_document_model.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// The limits count UTF-16 code units and equal the widths of the magazyn_dokument columns: 512 and
// 50 for the party, 500 for opis, 256 for numer_zrodla. Raising one without a schema step that
// widens its column would let through text the column cannot hold.
constexpr size_t kMaxPartyName = 512;
constexpr size_t kMaxTaxId = 50;
constexpr size_t kMaxDescription = 500;
constexpr size_t kMaxSourceNumber = 256;
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2100;

TStockValidationResult Fail(TStockField field, std::string message) {
  return TStockValidationResult{field, std::move(message)};
}

bool LongerThan(std::string_view text, size_t limit) { return Utf16Length(text) > limit; }

}  // namespace

// Works on a copy. The validator normalises for itself but returns only a result, so code that
// stores the document has to call this too, or it would save text other than what was checked.
TStockDocument NormalizeStockDocument(const TStockDocument& document) {
  TStockDocument result = document;
  result.Date = DateOf(document.Date);
  result.Description = CollapseSpaces(document.Description);
  result.SourceNumber = CollapseSpaces(document.SourceNumber);
  result.Party.Name = CollapseSpaces(document.Party.Name);
  result.Party.TaxId = CollapseSpaces(document.Party.TaxId);
  // Only external issues and purchases keep a party. For other kinds the whole party is reset, so
  // leftover party data is dropped without an error.
  if (!IsExternalIssue(result) && result.Kind != TStockDocumentKind::sdkPurchase)
    result.Party = TStockParty{};
  return result;
}

TStockValidationResult ValidateStockDocument(const TStockDocument& document) {
  using F = TStockField;
  // All checks below read the normalised copy, so lengths are counted after spaces are collapsed.
  const TStockDocument d = NormalizeStockDocument(document);
  // The rule covers only documents with Id 0; a purchase document that already has an Id passes
  // here whatever its source.
  if (d.Id == 0 && d.Kind == TStockDocumentKind::sdkPurchase && d.Source != TStockSource::ssDelivery)
    return Fail(F::sfNone,
                "Przyjęcie z zakupu (PZ) powstaje tylko z faktury zakupu programu (lista "
                "dokumentów: „Przyjęcie z zakupu (PZ)...”) - towar przyjmowany bez faktury "
                "wprowadź przyjęciem wewnętrznym (PW).");
  // The order decides which error is reported: a delivery receipt lacking both supplier and date
  // reports the supplier, while an external issue lacking both party and date reports the date.
  if (IsDeliveryReceipt(d)) {
    if (d.Party.Name.empty())
      return Fail(F::sfParty, "Podaj dostawcę przyjęcia z dostawy (PZ bez faktury).");
    if (LongerThan(d.Party.Name, kMaxPartyName))
      return Fail(F::sfParty,
                  Format("Nazwa dostawcy może mieć najwyżej %d znaków.", int{kMaxPartyName}));
    if (LongerThan(d.Party.TaxId, kMaxTaxId))
      return Fail(F::sfParty,
                  Format("Identyfikator dostawcy może mieć najwyżej %d znaków.", int{kMaxTaxId}));
  }
  // Day 0 stands for a missing date. It is tested before the year, because YearOfDate gives 1899
  // for it and the user would be told the date is wrong instead of missing.
  if (d.Date == 0) return Fail(F::sfDate, "Podaj datę dokumentu.");
  const int year = YearOfDate(d.Date);
  // A value that is no date comes back from YearOfDate as 0, so the lower bound refuses it as
  // well.
  if (year < kFirstYear || year > kLastYear)
    return Fail(F::sfDate, "Data dokumentu jest nieprawidłowa.");
  if (LongerThan(d.Description, kMaxDescription))
    return Fail(F::sfDescription,
                Format("Opis dokumentu może mieć najwyżej %d znaków.", int{kMaxDescription}));
  if (LongerThan(d.SourceNumber, kMaxSourceNumber))
    return Fail(F::sfSourceNumber,
                Format("Numer faktury może mieć najwyżej %d znaków.", int{kMaxSourceNumber}));
  if (IsExternalIssue(d)) {
    if (d.Party.Name.empty())
      return Fail(F::sfParty, "Podaj odbiorcę wydania zewnętrznego (kontrahenta).");
    if (LongerThan(d.Party.Name, kMaxPartyName))
      return Fail(F::sfParty,
                  Format("Nazwa odbiorcy może mieć najwyżej %d znaków.", int{kMaxPartyName}));
    if (LongerThan(d.Party.TaxId, kMaxTaxId))
      return Fail(F::sfParty,
                  Format("Identyfikator odbiorcy może mieć najwyżej %d znaków.", int{kMaxTaxId}));
  }
  if (d.Kind == TStockDocumentKind::sdkTransfer) {
    // Only equal ends are refused: a transfer from 3 to 0 passes, 0 to 0 fails. In the other kinds
    // 0 means that no target is given.
    if (d.TargetWarehouseId == d.WarehouseId)
      return Fail(F::sfTargetWarehouse,
                  "Wybierz magazyn docelowy przesunięcia - inny niż magazyn źródłowy.");
  } else if (d.TargetWarehouseId != 0) {
    // Normalisation leaves the target warehouse alone, so a stray one is reported here, unlike a
    // stray party, which is cleared.
    return Fail(F::sfTargetWarehouse, "Magazyn docelowy podaje się tylko w przesunięciu (MM).");
  }
  return {};
}

TStockValidationResult ValidateStockLine(const TStockDocument& document, const TProduct& product,
                                         Currency quantity, Currency price) {
  using F = TStockField;
  if (!StockDocumentKindHasManualLines(document.Kind))
    return Fail(F::sfNone,
                Format("Pozycje dokumentu „%s” tworzy program - nie wpisuje się ich ręcznie.",
                       StockDocumentKindName(document.Kind)));
  // Tested before the company, so that a product not yet chosen is reported as missing and not as
  // belonging to another company.
  if (product.Id == 0) return Fail(F::sfProduct, "Wybierz towar z kartoteki.");
  if (product.CompanyId != document.CompanyId)
    return Fail(F::sfProduct, "Towar musi pochodzić z kartoteki firmy dokumentu.");
  if (!ProductHasStock(product.Kind))
    return Fail(F::sfProduct,
                Format("%s nie ma stanu magazynowego - na dokument magazynowy wybierz towar.",
                       ProductKindCaption(product.Kind)));
  // Zero is refused as a quantity but allowed as a price. Both upper limits are inclusive.
  if (quantity <= Currency()) return Fail(F::sfQuantity, "Ilość musi być większa od zera.");
  if (quantity > kMaxStockQuantity) return Fail(F::sfQuantity, "Ilość jest zbyt duża.");
  if (price < Currency() || price > kMaxStockPrice)
    return Fail(F::sfPrice, "Cena nie może być ujemna ani zbyt duża.");
  return {};
}

}  // namespace trelvik
