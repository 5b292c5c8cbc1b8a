#include "server/api/wms_terminal_api.h"

#include <algorithm>
#include <cmath>

#include "foundation/company_repository.h"
#include "foundation/user_repository.h"
#include "platform/datetime.h"
#include "platform/http/client_address.h"
#include "platform/text.h"
#include "server/wms_terminal.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "stock/warehouse_model.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

constexpr char kDeviceCaption[] = "identyfikator terminala";

// A handler as the route table holds it.
TWmsApiHandler H(std::optional<TJson> (*handler)(TWmsApiContext&)) {
  return [handler](TWmsApiContext& context) { return handler(context); };
}

// "yyyy-mm-ddThh:nn:ss" of the moment.
std::string IsoSeconds(TDateTime moment) {
  const TCivilDateTime t = DecodeDateTime(moment);
  return FormatRaw("%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                   t.Second);
}

bool Contains(const std::vector<int>& ids, int id) {
  for (int each : ids)
    if (each == id) return true;
  return false;
}

// The user of the login request, by card (directly, else through the code
// schemes) or by login; false when there is none, and `unknown` then names
// what the request gave (for the lock of logins no operator row counts).
bool FindLoginUser(TWmsApiContext& context, TUser& user, std::string& unknown) {
  TWmsApiServices& services = context.Services();
  const std::string card = Trim(context.Param("karta"));
  if (card.empty()) {
    const std::string login = context.RequireParam("login", "login");
    // Folded as the look-up folds it: its variants lock together.
    unknown = TWmsLoginGuard::LoginKey(login);
    return services.Users().FindByLogin(login, user);
  }
  std::string folded = card;
  int userId = services.Terminals().FindUserByCard(card);
  if (userId == 0) {
    folded = TWmsTerminalApi::FoldCard(services, card);
    if (folded != card) userId = services.Terminals().FindUserByCard(folded);
  }
  // Folded as the look-up folds it: its variants lock together.
  unknown = TWmsLoginGuard::CardKey(folded);
  return userId != 0 && services.Users().FindById(userId, user);
}

// The refusal log's kind for a limit of registration.
TWmsRefusalKind RefusalKindOf(TWmsRegistrationLimit limit) {
  switch (limit) {
    case TWmsRegistrationLimit::wrlAddress:
      return TWmsRefusalKind::wrkRegistrationRate;
    case TWmsRegistrationLimit::wrlAddressWaiting:
      return TWmsRefusalKind::wrkRegistrationWaiting;
    case TWmsRegistrationLimit::wrlWaiting:
      break;
  }
  return TWmsRefusalKind::wrkRegistrationQueue;
}

// The device of the request, registered: a new one may be refused by a
// limit of registration (in the log), 429 for its client's limits, 503 while
// too many wait; one that takes the place of another client's waiting
// terminal is in the log as well.
TWmsTerminalDevice RegisterRequestDevice(TWmsApiContext& context, const std::string& deviceId) {
  TWmsApiServices& services = context.Services();
  const std::string& address = context.Request().RemoteAddress;
  TWmsDisplacedTerminal displaced;
  try {
    TWmsTerminalDevice device =
        services.Terminals().RegisterTerminal(deviceId, context.Param("nazwa"), address, &displaced);
    if (!displaced.DeviceId.empty()) {
      services.RefusalLog().Refused(TWmsRefusalKind::wrkRegistrationDisplaced, displaced.Address,
                                    displaced.DeviceId);
    }
    return device;
  } catch (const EWmsRegistrationLimit& e) {
    services.RefusalLog().Refused(RefusalKindOf(e.Limit()), address, Trim(deviceId));
    throw EWmsApiError(e.Limit() == TWmsRegistrationLimit::wrlWaiting ? 503 : 429, "terminal",
                       e.what());
  }
}

// The hash work of the login's PIN check, done on the services' hash pool
// off the worker thread in its client's turn: the work once done. While it
// waits or runs the login is set aside (EWmsApiLater) till the pool wakes
// it; one the pool has no place or no more time for is refused, 503
// "zajeta". A request made in process without an Id, which cannot be set
// aside, does the work itself.
TWmsPinWork PinWorkOffTheWorker(TWmsApiContext& context, const TWmsPinClient& client,
                                const TWmsPinCheck& check, const std::string& pin) {
  const TWmsTerminalRepository& terminals = context.Services().Terminals();
  const uint64_t id = context.Request().Id;
  if (id == 0) return terminals.PinWork(check, pin);
  const auto work = [&terminals, check, pin] { return terminals.PinWork(check, pin); };
  for (;;) {
    TWmsPinWork done;
    TWmsPinHashPool::TMoment retryAt;
    switch (context.Services().PinHashes().Check(id, client, work, done, retryAt)) {
      case TWmsPinHashPool::TState::phDone:
        // Done against the hash read now, or needed against none: its time
        // is spent. Else the PIN changed meanwhile, and is checked again.
        if (!check.NeedsPin() || done.Hash == check.Hash) return done;
        continue;
      case TWmsPinHashPool::TState::phPending:
        throw EWmsApiLater(retryAt);
      case TWmsPinHashPool::TState::phFull:
        throw EWmsApiError(503, "zajeta", kPinHashBusyMessage);
    }
  }
}

// The refusal of a locked login: until when the lock lasts, by the
// operator's row, or by the guard for a login no operator row counts (under
// `uncounted`), alike; the seconds left (to the millisecond) beside the
// text as "sekundy", so that the terminal tells the lock's end by its own
// clock (the server's time zone need not be the terminal's).
EWmsApiError LockedRefusal(TWmsApiServices& services, int userId, const std::string& uncounted) {
  const TDateTime now = services.Now();
  int64_t ms = 0;
  if (!uncounted.empty()) {
    ms = services.LoginGuard().LockLeft(uncounted).count();
  } else {
    TWmsOperator op;
    if (services.Terminals().FindOperator(userId, op) && op.IsLocked(now))
      ms = std::llround((op.LockedUntil.Value() - now.Value()) * 86400000.0);
  }
  ms = std::clamp<int64_t>(ms, 1, int64_t{kPinLockSeconds} * 1000);
  return EWmsApiError(401, "zablokowany",
                      PinLockedText(TDateTime(now.Value() + static_cast<double>(ms) / 86400000.0),
                                    static_cast<int>((ms + 999) / 1000)),
                      TJson::object({{"sekundy", static_cast<double>(ms) / 1000}}));
}

}  // namespace

void TWmsTerminalApi::RegisterRoutes() {
  using A = TWmsApiAuth;
  // The public routes name the members of their bodies.
  using TMembers = std::vector<std::string>;
  RegisterRoute("GET", "/api/v1/stan", A::waaPublic, false, H(&Status), false, TMembers{});
  RegisterRoute("POST", "/api/v1/terminal", A::waaPublic, false, H(&RegisterDevice), false,
                TMembers{"urzadzenie", "nazwa"});
  RegisterRoute("POST", "/api/v1/logowanie", A::waaPublic, false, H(&Login), true,
                TMembers{"urzadzenie", "nazwa", "pin", "karta", "login"});
  RegisterRoute("POST", "/api/v1/wylogowanie", A::waaSession, false, H(&Logout));
  RegisterRoute("GET", "/api/v1/firmy", A::waaSession, false, H(&Companies));
  RegisterRoute("POST", "/api/v1/firma", A::waaSession, false, H(&ChooseCompany));
  RegisterRoute("GET", "/api/v1/towar", A::waaCompany, false, H(&ProductLookup));
  RegisterRoute("GET", "/api/v1/lokalizacja", A::waaCompany, false, H(&LocationLookup));
  RegisterRoute("GET", "/api/v1/do-rozlokowania", A::waaCompany, false, H(&PutAwayList));
  RegisterRoute("GET", "/api/v1/do-zebrania", A::waaCompany, false, H(&TakeOutList));
  RegisterRoute("POST", "/api/v1/ruch", A::waaCompany, true, H(&Move));
}

void RegisterWmsTerminalRoutes() { TWmsTerminalApi::RegisterRoutes(); }

std::optional<TJson> TWmsTerminalApi::Status(TWmsApiContext& context) {
  TJson status = TJson::object();
  status["serwer"] = "Vexo WMS";
  status["wersja"] = context.Services().Version();
  status["czas"] = IsoSeconds(context.Services().Now());
  return status;
}

std::optional<TJson> TWmsTerminalApi::RegisterDevice(TWmsApiContext& context) {
  const std::string deviceId = context.RequireParam("urzadzenie", kDeviceCaption);
  const TWmsTerminalDevice device = RegisterRequestDevice(context, deviceId);
  TJson answer = TJson::object();
  answer["id"] = device.Id;
  answer["nazwa"] = device.Name;
  answer["stan"] = TerminalStateText(device);
  answer["opis"] = TerminalStateDescription(device);
  return answer;
}

std::optional<TJson> TWmsTerminalApi::Login(TWmsApiContext& context) {
  TWmsApiServices& services = context.Services();
  TWmsTerminalRepository& terminals = services.Terminals();
  TWmsLoginGuard& guard = services.LoginGuard();
  const std::string deviceId = context.RequireParam("urzadzenie", kDeviceCaption);
  const std::string& address = context.Request().RemoteAddress;
  // The throttle counts an IPv6 client by its /64 prefix.
  const std::string client = ClientShareKey(address);
  // Too many refused logins from the device or the address: refused before
  // any look-up or hash work.
  if (const int wait = guard.WaitSeconds(deviceId, client)) {
    services.RefusalLog().Refused(TWmsRefusalKind::wrkLoginThrottle, address, deviceId);
    throw EWmsApiError(429, "logowanie", TWmsLoginGuard::WaitMessage(wait));
  }
  // Its PIN hash shares the pool with the other clients' by device and
  // address, each by its fair share.
  const TWmsPinClient pinClient{deviceId, client};
  if (const uint64_t id = context.Request().Id) {
    // Still waiting for its hash: set aside again before any look-up; no
    // place for it: refused as cheaply.
    TWmsPinHashPool::TMoment retryAt;
    if (services.PinHashes().Pending(id, retryAt)) throw EWmsApiLater(retryAt);
    if (!services.PinHashes().Admits(id, pinClient))
      throw EWmsApiError(503, "zajeta", kPinHashBusyMessage);
  }
  TWmsTerminalDevice device;
  if (!terminals.FindTerminalByDevice(deviceId, device))
    device = RegisterRequestDevice(context, deviceId);
  if (!IsTerminalUsable(device)) {
    // A blocked terminal is unblocked in the office, a waiting one approved.
    throw EWmsApiError(403, "terminal",
                       Format("Terminal %s: %s - %s go administrator w oknie „Terminale WMS” "
                              "programu.",
                              device.Name, TerminalStateDescription(device),
                              std::string(device.Blocked ? "odblokowuje" : "zatwierdza")));
  }
  const std::string pin = context.RequireParam("pin", "PIN");
  // Every refusal costs one PIN hash and is answered alike: wrong login or
  // PIN, or locked after the fifth in a row, whether the login exists or not.
  // The hash is worked out off the worker (the login set aside meanwhile),
  // and what it changes is written under the write lock after it, from the
  // operator as read again then.
  TUser user;
  std::string unknown;
  const bool known = FindLoginUser(context, user, unknown) && user.IsActive;
  // Unknown: the hash work as long as a wrong PIN takes, against the decoy.
  const TWmsPinCheck check = known ? terminals.PreparePinCheck(user.Id) : TWmsPinCheck{};
  const TWmsPinWork work = PinWorkOffTheWorker(context, pinClient, check, pin);
  TWmsPinResult result;
  // The key the guard counts a refusal under that no operator row counts.
  std::string uncounted;
  if (!known) {
    uncounted = user.Id != 0 ? "u:" + std::to_string(user.Id) : unknown;
    result = guard.RefuseUncounted(uncounted);
  } else {
    result = terminals.FinishPinCheck(check, work);
    if (result == TWmsPinResult::wprNoPin || result == TWmsPinResult::wprInactive) {
      uncounted = "u:" + std::to_string(user.Id);
      result = guard.RefuseUncounted(uncounted);
    }
  }
  if (result != TWmsPinResult::wprOk) {
    if (const int refused = guard.Failed(deviceId, client))
      services.RefusalLog().Refused(TWmsRefusalKind::wrkLoginThrottle, address, deviceId, refused);
    if (result == TWmsPinResult::wprLocked)
      throw LockedRefusal(services, user.Id, uncounted);
    throw EWmsApiError(401, "logowanie", PinResultText(TWmsPinResult::wprWrongPin));
  }
  guard.Succeeded(deviceId, client);
  services.PinHashes().Succeeded(pinClient);
  TWmsTerminalSession session;
  const std::string token = terminals.CreateSession(user.Id, device.Id, session);
  terminals.EndUserSessions(user.Id, device.Id, TWmsSessionEnd::wseOtherTerminal);
  context.SetUser(user);
  context.SetSession(session);
  TJson answer = TJson::object();
  answer["token"] = token;
  answer["uzytkownik"] = UserDisplayName(user);
  answer["terminal"] = device.Name;
  answer["firmy"] = WmsCompaniesJson(services, user);
  return answer;
}

std::optional<TJson> TWmsTerminalApi::Logout(TWmsApiContext& context) {
  context.Services().Terminals().EndSession(context.Session().Id, TWmsSessionEnd::wseLogout);
  return std::nullopt;
}

std::optional<TJson> TWmsTerminalApi::Companies(TWmsApiContext& context) {
  return WmsCompaniesJson(context.Services(), context.User());
}

std::optional<TJson> TWmsTerminalApi::ChooseCompany(TWmsApiContext& context) {
  TWmsApiServices& services = context.Services();
  const int companyId = context.ParamInt("firma", 0);
  const int warehouseId = context.ParamInt("magazyn", 0);
  TCompany company;
  if (companyId == 0 || !services.Products().Companies().FindById(companyId, company) ||
      !CanAccessCompany(context.User(), companyId))
    throw EWmsApiError(403, "firma", "Brak dostępu do wybranej firmy.");
  TUser user = context.User();
  services.Users().ApplyCompany(user, companyId);
  if (!CanUseWmsTerminal(WmsAccessFor(user))) {
    throw EWmsApiError(403, "uprawnienia",
                       "Brak uprawnienia „Magazyn WMS - praca na terminalu” w firmie " +
                           company.ShortName + ".");
  }
  if (!services.Wms().IsEnabled(companyId, warehouseId))
    throw EWmsApiError(409, "magazyn", "WMS nie jest włączony w wybranym magazynie.");
  services.Terminals().SetSessionCompany(context.Session().Id, companyId, warehouseId);
  std::string warehouseName = kMainWarehouseName;
  for (const TWarehouse& warehouse : services.Wms().GetWarehouses(companyId))
    if (warehouse.Id == warehouseId) warehouseName = warehouse.Name;
  TJson answer = TJson::object();
  answer["firma"] = TJson::object({{"id", companyId}, {"nazwa", company.ShortName}});
  answer["magazyn"] = TJson::object({{"id", warehouseId}, {"nazwa", warehouseName}});
  answer["skanLokalizacji"] = services.Wms().GetSettings(companyId, warehouseId).RequireLocationScan;
  return answer;
}

TJson TWmsTerminalApi::WmsCompaniesJson(TWmsApiServices& services, const TUser& user) {
  TJson companies = TJson::array();
  for (const TCompany& company : services.Products().Companies().GetCompanies()) {
    if (!CanAccessCompany(user, company.Id)) continue;
    const std::vector<int> enabled = services.Wms().EnabledWarehouses(company.Id);
    if (enabled.empty()) continue;
    TJson warehouses = TJson::array();
    for (const TWarehouse& warehouse : services.Wms().GetWarehouses(company.Id)) {
      if (!Contains(enabled, warehouse.Id)) continue;
      warehouses.push_back(TJson::object({{"id", warehouse.Id}, {"nazwa", warehouse.Name}}));
    }
    TJson item = TJson::object();
    item["id"] = company.Id;
    item["nazwa"] = company.ShortName;
    item["nip"] = FormattedNip(company);
    item["magazyny"] = std::move(warehouses);
    companies.push_back(std::move(item));
  }
  return companies;
}

std::string TWmsTerminalApi::FoldCard(TWmsApiServices& services, const std::string& card) {
  const std::string operatorCode = OperatorCodeFromCard(services, card);
  return operatorCode.empty() ? Trim(card) : operatorCode;
}

std::string TWmsTerminalApi::OperatorCodeFromCard(TWmsApiServices& services,
                                                  const std::string& card) {
  for (const TCompany& company : services.Products().Companies().GetCompanies()) {
    for (int warehouseId : services.Wms().EnabledWarehouses(company.Id)) {
      const TWmsScanResult scan = services.Wms().ResolveCode(company.Id, warehouseId, card);
      if (scan.Kind == TWmsScanKind::wskOperator && !scan.OperatorCode.empty())
        return scan.OperatorCode;
    }
  }
  return {};
}

}  // namespace trelvik
