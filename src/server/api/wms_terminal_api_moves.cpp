// POST "/api/v1/ruch": one move outside any task - a transfer between two
// locations, a put-away into one, a take-out from one. The dispatcher runs
// it in one transaction with the storing of its answer under the operation
// id; nothing is written before AddMove, so every refusal leaves the
// database as it was.
#include "platform/polish_text.h"
#include "platform/text.h"
#include "server/json_fields.h"
#include "server/api/wms_terminal_api.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

struct TMoveKindName {
  const char* Name;
  TWmsMoveKind Kind;
  bool NeedsSource;
  bool NeedsDestination;
};

constexpr TMoveKindName kMoveKinds[] = {
    {"przesuniecie", TWmsMoveKind::wmkTransfer, true, true},
    {"rozlokowanie", TWmsMoveKind::wmkPutAway, false, true},
    {"zdjecie", TWmsMoveKind::wmkTakeOut, true, false},
};

const TMoveKindName& RequireMoveKind(TWmsApiContext& context) {
  const std::string kind = PolishLowerCase(context.RequireParam("rodzaj", "rodzaj ruchu"));
  for (const TMoveKindName& each : kMoveKinds)
    if (kind == each.Name) return each;
  throw EWmsApiError(400, "dane",
                     "Nieznany rodzaj ruchu: " + kind + " (przesuniecie, rozlokowanie, zdjecie).");
}

// The location of the parameter ("z" or "do"), required.
TWmsLocation RequireMoveLocation(TWmsApiContext& context, const char* name,
                                 const char* caption) {
  const std::string code = context.RequireParam(name, caption);
  return context.RequireLocation(code, name);
}

}  // namespace

std::optional<TJson> TWmsTerminalApi::Move(TWmsApiContext& context) {
  const TMoveKindName& kind = RequireMoveKind(context);
  const TJson* body = context.Body();
  int productId = JsonInt(body, "towar", 0);
  Currency quantity = JsonQty(body, "ilosc", Currency(0));
  std::string batch = JsonStr(body, "partia", "");
  TDateTime expiry = JsonDate(body, "waznosc");
  const std::string code = TrimScannedCode(context.Param("kod"));
  if (productId == 0 && !code.empty()) {
    const TWmsScanResult scan = context.RequireProductCode(code);
    productId = scan.ProductId;
    if (batch.empty() && expiry.Value() == 0) {
      batch = scan.Batch;
      expiry = scan.Expiry;
    }
    if (quantity == Currency(0) && scan.Quantity > Currency(0))
      quantity = scan.BaseQuantity(Currency(1));
  }
  if (productId == 0) throw EWmsApiError(400, "dane", "Podaj towar.");
  const TProduct product = RequireProduct(context, productId);

  TWmsLocation source, destination;
  if (kind.NeedsSource) source = RequireMoveLocation(context, "z", "lokalizację źródłową");
  if (kind.NeedsDestination)
    destination = RequireMoveLocation(context, "do", "lokalizację docelową");

  TWmsMove move = MakeWmsMove(context.CompanyId(), context.WarehouseId(), kind.Kind, source.Id,
                              destination.Id, productId, quantity, batch, expiry);
  move.DocumentId = JsonInt(body, "dokument", 0);
  move.Note = "Terminal: " + context.Session().TerminalName;
  // The checks take the product and the locations just read in this
  // transaction instead of reading them again.
  TWmsRepository::TMoveRows rows;
  rows.Product = &product;
  rows.From = &source;
  rows.To = &destination;
  context.Services().Wms().AddMove(move, context.UserName(), rows);

  TJsonWriter json;
  json.BeginObject();
  json.Key("ruch").BeginObject();
  json.Key("id").Int(move.Id);
  json.Key("rodzaj").String(WmsMoveKindName(move.Kind));
  WriteQty(json.Key("ilosc"), move.Quantity);
  ProductJson(json.Key("towar"), product);
  json.EndObject();
  if (source.Id != 0) LocationJson(json.Key("zrodlo"), context, source);
  if (destination.Id != 0) LocationJson(json.Key("cel"), context, destination);
  json.EndObject();
  return RawJson(json.Take());
}

}  // namespace trelvik
