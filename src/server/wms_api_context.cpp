/*
 * Turns the raw text of a request into the values handlers work with. Parameters come from the
 * query or the body, are trimmed, and are then parsed or required. A scanned code goes through the
 * warehouse's code resolution and, where that gives no product, through the product catalogue.
 * When neither gives what the endpoint wants, the refusal tells the terminal's user what the code
 * does name, if that is known.
 */
#include "server/wms_api_context.h"

#include <limits>

#include "platform/argument_error.h"
#include "platform/case_fold.h"
#include "platform/text.h"
#include "server/json_fields.h"
#include "stock/product_model.h"

namespace trelvik {
namespace {

// A decimal integer with an optional sign and nothing else; within 32 bits.
std::optional<int> ParseDecimalInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Ten digits are enough for 2147483647 and keep the sum far from overflowing 64 bits. Leading
  // zeros count towards the ten, so 00000000012 is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // Checked after the sign is applied: -2147483648 passes, 2147483648 does not.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

TWmsApiServices::TWmsApiServices(TUniConnection* connection, TUserRepository* users,
                                 TProductRepository* products, TWmsRepository* wms,
                                 TWmsTerminalRepository* terminals, std::string version)
    : FConnection(connection),
      FUsers(users),
      FProducts(products),
      FWms(wms),
      FTerminals(terminals),
      FVersion(std::move(version)),
      FLoginGuard(std::make_unique<TWmsLoginGuard>()),
      FRefusalLog(std::make_unique<TWmsRefusalLog>()),
      FPinHashes(std::make_unique<TWmsPinHashPool>()) {
  // The initialisers only store these pointers, so a null is refused before anything dereferences
  // it.
  if (!connection || !users || !products || !wms || !terminals)
    throw EArgumentNilException("Serwer WMS wymaga połączenia z bazą i repozytoriów.");
}

TWmsApiContext::TWmsApiContext(const TWmsHttpRequest& request, TWmsApiServices& services,
                               std::optional<TJson> body)
    : FRequest(request), FServices(services), FBody(std::move(body)) {}

std::string TWmsApiContext::Param(std::string_view name) const {
  std::string value = QueryParam(FRequest, name);
  // An empty query value falls back to the body just as a missing one does, so a query cannot
  // blank out a body member.
  if (value.empty() && FBody) value = JsonStr(&*FBody, name, "");
  return value;
}

int TWmsApiContext::ParamInt(std::string_view name, int def) const {
  // Text such as 12a or 3000000000 gives the default without an error, so a caller cannot tell it
  // from a missing parameter.
  return ParseDecimalInt(Trim(Param(name))).value_or(def);
}

std::string TrimScannedCode(std::string_view text) {
  std::string value = Trim(text);
  if (value.empty()) return value;
  // A scanner sends FNC1 as a leading GS: it marks GS1 data, so it stays.
  const size_t content = text.find(value.front());
  // The first kept character cannot occur earlier in the text, because all before it was trimmed
  // away. For GS followed by 0105, content is 1 and the GS at index 0 is put back; with a blank
  // between them the GS is lost.
  if (content != std::string_view::npos && content > 0 && text[content - 1] == '\x1D')
    value.insert(value.begin(), '\x1D');
  return value;
}

std::string TWmsApiContext::RequireParam(std::string_view name, std::string_view caption) const {
  std::string value = TrimScannedCode(Param(name));
  // Blanks alone, or a lone GS, count as empty.
  if (value.empty()) throw EWmsApiError(400, "dane", Format("Podaj %s.", std::string(caption)));
  return value;
}

std::string TWmsApiContext::UserName() const { return UserDisplayName(FUser); }

TWmsScanResult TWmsApiContext::ResolveCode(const std::string& code) const {
  return FServices.Wms().ResolveCode(CompanyId(), WarehouseId(), code);
}

TWmsLocation TWmsApiContext::RequireLocation(const std::string& code,
                                             std::string_view caption) const {
  TWmsRepository& wms = FServices.Wms();
  TWmsLocation location;
  if (wms.FindLocationByCode(CompanyId(), WarehouseId(), code, location)) return location;
  const TWmsScanResult scan = ResolveCode(code);
  // The resolver gives only an id, so the row is read and its company and warehouse compared with
  // the session's; a location from elsewhere is not returned.
  if (scan.IsLocation() && wms.FindLocation(scan.LocationId, location) &&
      location.CompanyId == CompanyId() && location.WarehouseId == WarehouseId())
    return location;
  // The catalogue is asked here only to word the refusal. A location of another warehouse is
  // already of the wanted kind, so it gets the general message below.
  std::string message = NamedOtherwise(code, WithCatalogueProduct(scan, code), TWmsScanKind::wskLocation);
  if (message.empty())
    message = Format("Nie ma lokalizacji %s w tym magazynie (%s).", code, std::string(caption));
  throw EWmsApiError(404, "lokalizacja", message);
}

TWmsScanResult TWmsApiContext::RequireProductCode(const std::string& code) const {
  // The catalogue comes second, but its product replaces a scan of another kind: a code that
  // resolves to a location and is also a product's code is accepted as the product.
  const TWmsScanResult scan = WithCatalogueProduct(ResolveCode(code), code);
  if (scan.IsProduct()) return scan;
  std::string message = NamedOtherwise(code, scan, TWmsScanKind::wskProduct);
  // A scan the catalogue could not improve comes back unchanged, so the resolver's own reason is
  // still there to show.
  if (message.empty())
    message = !scan.Reason.empty() ? scan.Reason : Format("Nie znaleziono towaru o kodzie %s.", code);
  throw EWmsApiError(404, "towar", message);
}

TWmsScanResult TWmsApiContext::WithCatalogueProduct(const TWmsScanResult& scan,
                                                    const std::string& code) const {
  if (scan.IsProduct()) return scan;
  const std::string trimmed = Trim(code);
  TProduct product;
  std::string unitName;
  if (!FServices.Products().FindByBarcode(CompanyId(), trimmed, product, unitName)) return scan;
  // Starts from an empty result, so nothing of the earlier scan, such as its location or reason,
  // is carried over.
  TWmsScanResult found;
  found.Kind = TWmsScanKind::wskProduct;
  found.Code = trimmed;
  found.ProductId = product.Id;
  // An empty name stands for the base unit. If the base unit is szt. and the code belongs to a
  // karton, the name stays and the factor is looked up; if it belongs to szt., the name is cleared
  // and the factor is 1.
  found.UnitName = SameTextFolded(unitName, product.UnitName) ? std::string() : unitName;
  found.Factor = found.UnitName.empty() ? Currency(1) : ProductUnitFactor(product, found.UnitName);
  return found;
}

std::string TWmsApiContext::NamedOtherwise(const std::string& code, const TWmsScanResult& scan,
                                           TWmsScanKind wanted) const {
  if (scan.Kind == wanted) return {};
  std::string named;
  TProduct product;
  if (scan.Kind == TWmsScanKind::wskLocation)
    named = "lokalizacja " + scan.LocationCode;
  else if (scan.IsProduct() && FServices.Products().FindProduct(scan.ProductId, product))
    named = "towar " + ProductText(product);
  else if (scan.Kind == TWmsScanKind::wskOperator)
    named = "karta operatora";
  // Also reached when the scan's product can no longer be found; the caller then uses its own
  // message.
  if (named.empty()) return named;
  return Format("Kod %s to %s, a nie %s.", code, named,
                std::string(wanted == TWmsScanKind::wskProduct ? "towar" : "lokalizacja"));
}

}  // namespace trelvik
