// Normalisation and validation of catalogue entries, their components and
// alternative units. Validators never raise: they return the first broken
// rule, and the repository raises it as EProductError.
#include "platform/text.h"
#include "stock/product_model.h"

namespace trelvik {

namespace {

// These limits count UTF-16 code units and are inclusive, so a code of 50 units passes and one of
// 51 fails. kMaxUnit serves both the base unit and the alternative units. The int{...} in the
// messages compiles only while a limit is a constant that fits an int.
constexpr size_t kMaxCode = 50;
constexpr size_t kMaxName = 512;
constexpr size_t kMaxUnit = 20;
constexpr size_t kMaxPkwiu = 50;
constexpr size_t kMaxCn = 50;
constexpr size_t kMaxGtin = 20;
constexpr size_t kMaxGroup = 100;
constexpr size_t kMaxDescription = 1000;
// A component quantity must stay below 100,000,000.
constexpr Currency kComponentQuantityLimit = Currency::FromRaw(1'000'000'000'000);

std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Counting UTF-16 units instead of bytes keeps Polish letters from using up the limit twice: "ł"
// takes two bytes in UTF-8 but counts as one here.
bool LongerThan(std::string_view text, size_t limit) { return Utf16Length(text) > limit; }

TProductValidationResult Fail(TProductField field, std::string message) {
  return TProductValidationResult{field, std::move(message)};
}

}  // namespace

// Works on a copy and leaves the argument alone. Purchase price, components and units pass through
// as they came, so their own checks must cope with raw input.
TProduct NormalizeProduct(const TProduct& product) {
  TProduct result = product;
  result.Code = CollapseSpaces(product.Code);
  result.Name = CollapseSpaces(product.Name);
  result.UnitName = CollapseSpaces(product.UnitName);
  result.Pkwiu = CollapseSpaces(product.Pkwiu);
  result.Group = CollapseSpaces(product.Group);
  result.VatRate = NormalizeVatRate(product.VatRate);
  // CN and GTIN lose their inner spaces as well, so a GTIN typed as "5901 2341 2345 7" is measured
  // and checked as "5901234123457".
  result.Cn = WithoutSpaces(CollapseSpaces(product.Cn));
  result.Gtin = WithoutSpaces(CollapseSpaces(product.Gtin));
  result.Gtu = UpperAscii(CollapseSpaces(product.Gtu));
  result.Description = Trim(product.Description);
  // Only goods keep a minimum stock and batch tracking. Other kinds are reset here, so a stale
  // minimum left from a change of kind cannot fail the pdfMinStock rule.
  if (result.Kind != TProductKind::pkGoods) {
    result.MinStock = Currency();
    result.TrackBatches = false;
  }
  // Prices are recalculated only under a valid rate. With an unknown one they stay as entered, and
  // ValidateProduct reports the rate before it looks at them.
  if (IsValidVatRate(result.VatRate)) RecalcPrices(result);
  return result;
}

// Checks a normalised copy, so the caller's product is not changed and has to be normalised
// separately before its cleaned values can be used. The order of the tests decides which field is
// reported when several are wrong; a default result means no rule is broken.
TProductValidationResult ValidateProduct(const TProduct& product) {
  using F = TProductField;
  const TProduct p = NormalizeProduct(product);
  if (p.Code.empty()) return Fail(F::pdfCode, "Podaj kod (indeks) pozycji - jest unikalny w firmie.");
  if (LongerThan(p.Code, kMaxCode))
    return Fail(F::pdfCode, Format("Kod może mieć najwyżej %d znaków.", int{kMaxCode}));
  if (p.Name.empty())
    return Fail(F::pdfName, Format("Podaj nazwę (%s).", LowerAscii(ProductKindCaption(p.Kind))));
  if (LongerThan(p.Name, kMaxName))
    return Fail(F::pdfName,
                Format("Nazwa może mieć najwyżej %d znaków (pole P_7 faktury).", int{kMaxName}));
  if (p.UnitName.empty())
    return Fail(F::pdfUnit, "Podaj jednostkę miary (np. szt., kg, godz., kpl.).");
  if (LongerThan(p.UnitName, kMaxUnit))
    return Fail(F::pdfUnit, Format("Jednostka miary może mieć najwyżej %d znaków.", int{kMaxUnit}));
  // Must come before the price rules, which rely on the recalculation that NormalizeProduct does
  // only for a valid rate.
  if (!IsValidVatRate(p.VatRate))
    return Fail(F::pdfVatRate,
                "Wybierz stawkę VAT z listy (23, 8, 5, 0 KR, 0 WDT, 0 EX, zw, oo, np I, np II).");
  if (p.NetPrice < Currency() || p.GrossPrice < Currency())
    return Fail(F::pdfPrice, "Cena sprzedaży nie może być ujemna.");
  if (p.NetPrice > kMaxStockPrice || p.GrossPrice > kMaxStockPrice)
    return Fail(F::pdfPrice, "Cena sprzedaży jest zbyt duża.");
  if (p.PurchasePrice < Currency() || p.PurchasePrice > kMaxStockPrice)
    return Fail(F::pdfPurchasePrice, "Cena zakupu nie może być ujemna ani zbyt duża.");
  if (LongerThan(p.Pkwiu, kMaxPkwiu))
    return Fail(F::pdfPkwiu, Format("Symbol PKWiU może mieć najwyżej %d znaków.", int{kMaxPkwiu}));
  if (LongerThan(p.Cn, kMaxCn))
    return Fail(F::pdfCn, Format("Kod CN może mieć najwyżej %d znaków.", int{kMaxCn}));
  if (LongerThan(p.Gtin, kMaxGtin))
    return Fail(F::pdfGtin, Format("GTIN może mieć najwyżej %d znaków.", int{kMaxGtin}));
  if (!IsValidProductGtin(p.Gtin))
    return Fail(F::pdfGtin,
                "GTIN (kod EAN) musi mieć 8, 12, 13 albo 14 cyfr z poprawną cyfrą kontrolną.");
  if (!IsValidGtu(p.Gtu))
    return Fail(F::pdfGtu, "Wybierz oznaczenie GTU z listy (GTU_01 - GTU_13) albo zostaw puste.");
  if (LongerThan(p.Group, kMaxGroup))
    return Fail(F::pdfGroup, Format("Grupa może mieć najwyżej %d znaków.", int{kMaxGroup}));
  if (LongerThan(p.Description, kMaxDescription))
    return Fail(F::pdfDescription,
                Format("Opis może mieć najwyżej %d znaków.", int{kMaxDescription}));
  if (p.MinStock < Currency() || p.MinStock > kMaxStockQuantity)
    return Fail(F::pdfMinStock, "Stan minimalny nie może być ujemny ani zbyt duży.");
  return {};
}

// Returns the empty text when the part may be added, otherwise the message for the first broken
// rule.
std::string ValidateComponent(const TProduct& parent, const TProduct& part, Currency quantity) {
  if (parent.Kind == TProductKind::pkService)
    return "Usługa nie ma składników - składniki mają zestawy i towary kompletowane.";
  // Id 0 is left out of the comparison, so two products that both carry 0 are not taken for the
  // same one.
  if (part.Id != 0 && part.Id == parent.Id) return "Pozycja nie może być własnym składnikiem.";
  if (!ComponentKindsOf(parent.Kind).Contains(part.Kind)) {
    if (parent.Kind == TProductKind::pkSet)
      return "Zestaw nie może zawierać innego zestawu - dodaj jego składniki.";
    return "Recepturę kompletacji towaru tworzą tylko towary (bez usług i zestawów).";
  }
  if (part.CompanyId != parent.CompanyId)
    return "Składnik musi pochodzić z kartoteki tej samej firmy.";
  // Both ends are exclusive: at four decimals the smallest quantity accepted is 0.0001 and the
  // largest 99,999,999.9999.
  if (quantity <= Currency()) return "Ilość składnika musi być większa od zera.";
  if (quantity >= kComponentQuantityLimit) return "Ilość składnika jest zbyt duża.";
  return "";
}

// Checks the unit against its product and the units already in product.Units; the empty text means
// it is accepted. Names are compared after clean-up on both sides, so stray spaces around a name
// do not hide a duplicate.
std::string ValidateProductUnit(const TProduct& product, const TProductUnit& unit) {
  if (product.Kind == TProductKind::pkSet)
    return "Zestaw sprzedaje się w swojej jednostce - bez jednostek alternatywnych.";
  const std::string name = CollapseSpaces(unit.Name);
  if (name.empty()) return "Wpisz nazwę jednostki (np. karton, paleta).";
  if (LongerThan(name, kMaxUnit))
    return Format("Nazwa jednostki może mieć najwyżej %d znaków.", int{kMaxUnit});
  if (SameTextAscii(name, Trim(product.UnitName)))
    return Format("Jednostka „%s” jest jednostką podstawową pozycji.", name);
  // Entries with the unit's own Id are skipped, so saving an edited unit does not clash with its
  // stored self.
  for (const TProductUnit& other : product.Units) {
    if (other.Id != unit.Id && SameTextAscii(Trim(other.Name), name))
      return Format("Pozycja ma już jednostkę „%s”.", name);
  }
  // The factor is the number of base units in one of this unit: 12 for a carton of 12 pieces. Zero
  // or less would give no usable conversion.
  if (unit.Factor <= Currency())
    return "Przelicznik musi być większy od zera (ile jednostek podstawowych w jednej jednostce).";
  if (unit.Factor > kMaxStockQuantity) return "Przelicznik jest zbyt duży.";
  const std::string gtin = Trim(unit.Gtin);
  if (!IsValidProductGtin(gtin))
    return "GTIN jednostki jest niepoprawny (8, 12, 13 albo 14 cyfr z cyfrą kontrolną).";
  // A unit without a GTIN is finished here. Going on would make it clash with a product or another
  // unit whose GTIN is empty too.
  if (gtin.empty()) return "";
  if (gtin == Trim(product.Gtin))
    return "GTIN jednostki musi być inny niż GTIN pozycji (jednostki podstawowej).";
  for (const TProductUnit& other : product.Units) {
    if (other.Id != unit.Id && Trim(other.Gtin) == gtin)
      return Format("GTIN %s ma już jednostka „%s”.", gtin, other.Name);
  }
  return "";
}

}  // namespace trelvik
