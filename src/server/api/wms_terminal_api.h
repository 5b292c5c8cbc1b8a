// TWmsTerminalApi: the eleven basic routes of the terminal API and the JSON
// builders they share.
//
//   GET  /api/v1/stan             public   server status
//   POST /api/v1/terminal         public   device registration
//   POST /api/v1/logowanie        public   login with login or card and PIN
//   POST /api/v1/wylogowanie      session  logout
//   GET  /api/v1/firmy            session  companies the user may work in
//   POST /api/v1/firma            session  choice of company and warehouse
//   GET  /api/v1/towar            company  product look-up by a scanned code
//   GET  /api/v1/lokalizacja      company  location look-up with its stock
//   GET  /api/v1/do-rozlokowania  company  what remains to be put away
//   GET  /api/v1/do-zebrania      company  what remains to be taken out
//   POST /api/v1/ruch             company  one move (the only modifying route)
//
// Only "/api/v1/ruch" runs in the dispatcher's transaction with an operation
// id; the others run without it, so what they write (a new terminal, a PIN
// counter, a session, the company choice) stays even when the request ends
// in an error.
//
// A terminal's life through these routes:
//   registered (waiting) --office approval--> approved --login--> session
//   without company --/firma--> session with company --look-ups, moves-->
//   ... --logout, expiry, a new login on the device, the same user's login
//   elsewhere, or the office revoking what it rested on (the operator made
//   inactive, a new PIN or card, the operator row replaced or moved to
//   another user, the terminal blocked or its approval withdrawn, the user
//   made inactive, by an update or a row written anew)--> ended (its token
//   answers 401 "sesja"; a terminal unblocked later needs a new login).
//
// Refused logins (wms_login_guard.h): every refusal, whether the login
// exists or not, costs one PIN hash and gets 401 "logowanie" "Nieprawidłowy
// login albo PIN.", or 401 "zablokowany" from the fifth in a row for 15
// minutes (unknown logins lock like real ones, and every variant of a login
// the look-up takes for the same locks with it). After 10 refusals within 10
// minutes from one device or one client address, its logins get 429
// "logowanie" at once, with no hash work, for a back-off of 30 s doubling
// with each further refusal up to 15 minutes; a success clears it. The PIN
// hash is worked out on the hash pool (wms_pin_hash_pool.h) in the turn of
// the login's device and address, those with fewer recent refusals first,
// the login set aside meanwhile; a login beyond its client's share of the
// pool gets 503 "zajeta" "Serwer sprawdza teraz zbyt wiele logowań naraz.
// Spróbuj ponownie za chwilę." at once, and one whose hash found no thread
// within the pool's budget (1.5 s) gets the same then.
//
// Handlers are implemented by groups: wms_terminal_api.cpp (route table,
// status, registration, login, companies), wms_terminal_api_lookups.cpp
// (look-ups, lists and the JSON builders), wms_terminal_api_moves.cpp (the
// move). Every handler raises EWmsApiError for its own refusals; the rule
// errors of the repositories reach the dispatcher unchanged, but for the
// limits of registration: a new device (registering, or logging in unknown)
// is refused with 429 "terminal" past the new terminals of its address and
// 503 "terminal" while too many terminals wait for approval.
#pragma once

#include <optional>
#include <string>

#include "server/json_text.h"
#include "server/wms_api.h"
#include "server/wms_api_context.h"
#include "stock/product_model.h"
#include "wms/wms_model.h"

namespace trelvik {

class TWmsTerminalApi {
 public:
  // Registers the route table above, in its order. Idempotent (a second
  // call replaces the routes with equal ones).
  static void RegisterRoutes();

  // --- Registration, login and companies ------------------------------------
  static std::optional<TJson> Status(TWmsApiContext& context);
  static std::optional<TJson> RegisterDevice(TWmsApiContext& context);
  static std::optional<TJson> Login(TWmsApiContext& context);
  static std::optional<TJson> Logout(TWmsApiContext& context);
  static std::optional<TJson> Companies(TWmsApiContext& context);
  static std::optional<TJson> ChooseCompany(TWmsApiContext& context);

  // --- Look-ups and lists ---------------------------------------------------
  static std::optional<TJson> ProductLookup(TWmsApiContext& context);
  static std::optional<TJson> LocationLookup(TWmsApiContext& context);
  static std::optional<TJson> PutAwayList(TWmsApiContext& context);
  static std::optional<TJson> TakeOutList(TWmsApiContext& context);

  // --- Moves ------------------------------------------------------------------
  static std::optional<TJson> Move(TWmsApiContext& context);

  // --- Shared builders --------------------------------------------------------
  // The companies the user may use that have WMS on in some warehouse, in
  // the company list's order, each with its WMS warehouses (main first).
  static TJson WmsCompaniesJson(TWmsApiServices& services, const TUser& user);
  // The operator code that some company's code schemes read from the card
  // code (companies in list order, their WMS warehouses in order); empty
  // when none does. No access rights are tested.
  static std::string OperatorCodeFromCard(TWmsApiServices& services, const std::string& card);
  // The card as the card look-up folds it, for a card that no operator
  // holds as written: the operator code a code scheme reads from it (its
  // prefix in any case, blanks around the code), else the card trimmed. The
  // look-up tries this code, and an unknown card is locked under it, so
  // that every text that names one card locks together whether an operator
  // holds it or not.
  static std::string FoldCard(TWmsApiServices& services, const std::string& card);
  // The product's row (FindProductRow: no stock, components or units) in
  // the session's company; raises EWmsApiError 404 "towar"
  // "Nie znaleziono towaru - mógł zostać usunięty." otherwise.
  static TProduct RequireProduct(TWmsApiContext& context, int productId);
  // The answers of the look-ups and the move are written straight as text
  // (TJsonWriter); the builders below write one object each.
  // {"id","kod","nazwa","jednostka","partie"}
  static void ProductJson(TJsonWriter& json, const TProduct& product);
  // Location part, then product part (each when asked), then "partia",
  // "waznosc", "ilosc".
  static void StockItemJson(TJsonWriter& json, const TWmsStockItem& item, bool withProduct,
                            bool withLocation);
  // {"id","kod","strefa","stan","towary"} with the location's stock as read
  // now.
  static void LocationJson(TJsonWriter& json, TWmsApiContext& context,
                           const TWmsLocation& location);
  // {"towary","dokumenty"}: what remains to be put away (true) or taken out
  // (false) in the session's warehouse: the products whose book and located
  // stock differ, and the documents' rows, each with the most the move
  // through it accepts (TWmsRepository::GetMoveOffers); a row at 0 is left
  // out. Each document row costs a few balance reads.
  static TJson ReconcileListJson(TWmsApiContext& context, bool putAway);
};

// The program's registration of this unit: TWmsTerminalApi::RegisterRoutes.
void RegisterWmsTerminalRoutes();

}  // namespace trelvik
