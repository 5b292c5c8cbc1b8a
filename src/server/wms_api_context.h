// What every terminal API handler reaches: the bundle of the server's
// long-lived repositories (TWmsApiServices) and the object of one request
// (TWmsApiContext) with the readers of request parameters and the two
// look-ups endpoints share, a location code and a product code.
//
// Ownership: the services bundle borrows everything it names (the server
// runtime owns the connection and the repositories and must keep them alive
// while the bundle lives) but the login guard, the refusal log and the PIN
// hash pool, which it owns. A context lives for one request inside the
// dispatcher; it owns its copy of the request and the parsed body, and
// borrows the services.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/company.h"
#include "foundation/user_model.h"
#include "foundation/user_repository.h"
#include "platform/datetime.h"
#include "platform/db/connection.h"
#include "server/http_types.h"
#include "server/json_text.h"
#include "server/wms_api.h"
#include "server/wms_login_guard.h"
#include "server/wms_pin_hash_pool.h"
#include "server/wms_refusal_log.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "wms/wms_model.h"
#include "wms/wms_repository.h"
#include "wms/wms_scan.h"

namespace trelvik {

class TWmsApiServices {
 public:
  // Raises EArgumentNilException "Serwer WMS wymaga połączenia z bazą i
  // repozytoriów." when any of the five is null.
  TWmsApiServices(TUniConnection* connection, TUserRepository* users,
                  TProductRepository* products, TWmsRepository* wms,
                  TWmsTerminalRepository* terminals, std::string version);
  TWmsApiServices(const TWmsApiServices&) = delete;
  TWmsApiServices& operator=(const TWmsApiServices&) = delete;

  TUniConnection& Connection() const { return *FConnection; }
  TUserRepository& Users() const { return *FUsers; }
  // The product repository also owns the company repository (Companies()).
  TProductRepository& Products() const { return *FProducts; }
  TWmsRepository& Wms() const { return *FWms; }
  TWmsTerminalRepository& Terminals() const { return *FTerminals; }
  // The program version, "%d.%d.%d.%d".
  const std::string& Version() const { return FVersion; }
  // The current local time by the terminal repository's clock; handlers use
  // it for every time they write.
  TDateTime Now() const { return FTerminals->Clock()(); }
  // The refused logins remembered between requests (throttle and lock).
  TWmsLoginGuard& LoginGuard() const { return *FLoginGuard; }
  // The log lines of refusals; the HTTP server writes there too (any thread).
  TWmsRefusalLog& RefusalLog() const { return *FRefusalLog; }
  // Where the logins' PIN hashes are worked out, off the worker thread.
  TWmsPinHashPool& PinHashes() const { return *FPinHashes; }

 private:
  TUniConnection* FConnection;
  TUserRepository* FUsers;
  TProductRepository* FProducts;
  TWmsRepository* FWms;
  TWmsTerminalRepository* FTerminals;
  std::string FVersion;
  std::unique_ptr<TWmsLoginGuard> FLoginGuard;
  std::unique_ptr<TWmsRefusalLog> FRefusalLog;
  std::unique_ptr<TWmsPinHashPool> FPinHashes;
};

// A parameter trimmed of blanks and control characters, keeping a GS right
// before its first character (the FNC1 a scanner sends before GS1 data).
std::string TrimScannedCode(std::string_view text);

// One request. For a public route only Request, Services and Body are set;
// session routes add Session and User; company routes also Company, Access
// and the user's role permissions of that company; modifying routes the
// OperationId.
class TWmsApiContext {
 public:
  // Copies the request, borrows the services, takes the body (nullopt: the
  // request had none, or it is not read yet: SetBody).
  TWmsApiContext(const TWmsHttpRequest& request, TWmsApiServices& services,
                 std::optional<TJson> body = std::nullopt);
  TWmsApiContext(const TWmsApiContext&) = delete;
  TWmsApiContext& operator=(const TWmsApiContext&) = delete;

  const TWmsHttpRequest& Request() const { return FRequest; }
  TWmsApiServices& Services() const { return FServices; }
  // The parsed body, an object; null when the request had none.
  const TJson* Body() const { return FBody ? &*FBody : nullptr; }

  const TWmsTerminalSession& Session() const { return FSession; }
  const TUser& User() const { return FUser; }
  const TCompany& Company() const { return FCompany; }
  const TWmsAccess& Access() const { return FAccess; }
  const std::string& OperationId() const { return FOperationId; }
  // Filled by the dispatcher while it authenticates.
  void SetSession(const TWmsTerminalSession& session) { FSession = session; }
  void SetUser(const TUser& user) { FUser = user; }
  void SetCompany(const TCompany& company) { FCompany = company; }
  void SetAccess(const TWmsAccess& access) { FAccess = access; }
  void SetOperationId(const std::string& id) { FOperationId = id; }
  // The parsed body, filled by the dispatcher once the session is found.
  void SetBody(TJson body) { FBody = std::move(body); }

  // The query parameter of that name (QueryParam); when it is empty, the
  // body's member by JsonStr with an empty default. Not trimmed.
  std::string Param(std::string_view name) const;
  // Param trimmed as a decimal integer; `def` when it is not one.
  int ParamInt(std::string_view name, int def) const;
  // Param trimmed; raises EWmsApiError 400 "dane" "Podaj <caption>." when
  // it is empty.
  std::string RequireParam(std::string_view name, std::string_view caption) const;

  // UserDisplayName of the user: the name written to audit columns and
  // moves.
  std::string UserName() const;
  int CompanyId() const { return FSession.CompanyId; }
  int WarehouseId() const { return FSession.WarehouseId; }  // 0: main warehouse

  // The location of the session's company and warehouse that the code names:
  // by its code or barcode, else through the code resolution. Raises
  // EWmsApiError 404 "lokalizacja" otherwise: for a code that names a
  // product or an operator card, what it names (as RequireProductCode names
  // a location's code), else "Nie ma lokalizacji <code> w tym magazynie
  // (<caption>).".
  TWmsLocation RequireLocation(const std::string& code, std::string_view caption) const;
  // The product scan of the code in the session's company and warehouse:
  // the code resolution's product, else the product whose GTIN, unit GTIN or
  // code it is (with that unit's name and factor; the base unit gives an
  // empty name and factor 1). Raises EWmsApiError 404 "towar" with the
  // reason otherwise (a location's code, an operator card, a code refused by
  // a scheme, "Nie znaleziono towaru o kodzie <code>.").
  TWmsScanResult RequireProductCode(const std::string& code) const;

 private:
  // What the code means in the session's company and warehouse
  // (TWmsRepository::ResolveCode: the installed code resolver, else the
  // default resolution).
  TWmsScanResult ResolveCode(const std::string& code) const;
  // The scan when it names a product; else the scan of the product whose
  // GTIN, unit GTIN or code the code is (with that unit's name and factor;
  // the base unit gives an empty name and factor 1); else the scan as it is.
  TWmsScanResult WithCatalogueProduct(const TWmsScanResult& scan, const std::string& code) const;
  // "Kod <code> to <what the scan names>, a nie <towar|lokalizacja>." for
  // a scan of another kind than `wanted` (a product or a location) that
  // names a location (by its code), a product (by ProductText) or an operator
  // card; empty otherwise.
  std::string NamedOtherwise(const std::string& code, const TWmsScanResult& scan,
                             TWmsScanKind wanted) const;

  TWmsHttpRequest FRequest;
  TWmsApiServices& FServices;
  std::optional<TJson> FBody;
  TWmsTerminalSession FSession;
  TUser FUser;
  TCompany FCompany;
  TWmsAccess FAccess;
  std::string FOperationId;
};

}  // namespace trelvik
