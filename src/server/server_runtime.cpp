/*
 * Owns the server's objects from the first database connection to the last answer. A start first
 * settles the database's structure, then builds objects that hold plain pointers to those built
 * before them, and opens the HTTP port only when all of these exist, so no request meets a missing
 * one. Stop takes the same chain apart from the other end; it also clears up after a start that
 * failed halfway, so it has to cope with members that are still null. While running, each request
 * passes HandleRequest, which may first purge old terminal data on the connection the repositories
 * share.
 */
#include "server/server_runtime.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "foundation/accounting_files.h"
#include "foundation/company_repository.h"
#include "foundation/connection_config.h"
#include "foundation/log.h"
#include "foundation/migrator.h"
#include "foundation/program_parameters.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/sqlite_driver.h"
#include "platform/http/url_prefix.h"
#include "platform/text.h"
#include "server/daily_balance_check.h"
#include "server/http_server_adapter.h"
#include "server/systemd_notify.h"
#include "server/wms_api.h"
#include "server/wms_api_context.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_refusal_log.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "stock/fifo_change_counter.h"
#include "stock/product_repository.h"
#include "stock/stock_schema.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

constexpr char kServerAddressParameter[] = "wms_serwer_adres";
constexpr char kCertificateHint[] =
    " Sprawdź powiązanie certyfikatu HTTPS z portem (Trelvik.exe /instaluj "
    "/certyfikat=<odcisk> jako administrator).";
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr int64_t kMillisecondsPerHour = 3600000;

// The default connection of the file; every failure as the hosts report it.
TDbConnectionParams ReadDefaultConnection(const std::string& file) {
  TDbConnectionConfig config;
  try {
    config.LoadFromFile(file);
  } catch (const std::exception& e) {
    throw EWmsServerError("Nie można odczytać pliku połączeń z bazą " + file + ": " + e.what());
  }
  TDbConnectionParams params;
  if (!config.GetDefault(params)) {
    throw EWmsServerError("Brak połączenia z bazą danych w pliku " + file +
                          " - skopiuj plik połączeń Kalvena obok serwera albo podaj go opcją "
                          "/polaczenia=<plik>.");
  }
  return params;
}

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later. hrkCap, like a value outside the enum, ends at the return below.
TWmsRefusalKind ConnectionRefusalKind(THttpRefusalKind kind) {
  switch (kind) {
    case THttpRefusalKind::hrkAddressLimit:
      return TWmsRefusalKind::wrkConnectionAddress;
    case THttpRefusalKind::hrkClosedForShare:
      return TWmsRefusalKind::wrkConnectionClosed;
    case THttpRefusalKind::hrkTooSlow:
      return TWmsRefusalKind::wrkConnectionSlow;
    case THttpRefusalKind::hrkCap:
      break;
  }
  return TWmsRefusalKind::wrkConnectionCap;
}

}  // namespace

TDbConnectionParams ServerConnectionParams(const TWmsServerConfig& settings) {
  return ReadDefaultConnection(ServerConnectionFile(settings));
}

std::unique_ptr<TdmDatabase> ConnectServerDatabase(const TDbConnectionParams& params) {
  auto database = std::make_unique<TdmDatabase>();
  // Connect reports failure by its result and LastError, which is turned into an exception here.
  // On either throw in this function the unique_ptr frees the module, so a caller only receives
  // one that is connected to a supported provider.
  if (!database->Connect(params)) {
    throw EWmsServerError("Nie można połączyć się z bazą danych \"" + params.Name +
                          "\": " + database->LastError());
  }
  const std::string provider = database->UniConnection().ProviderName;
  if (!TProductRepository::IsSupportedProvider(provider)) {
    throw EWmsServerError(
        Format("Serwer WMS działa na bazach SQL Server i SQLite (wybrano: %s).", provider));
  }
  return database;
}

std::vector<std::string> ServerSchemaModules() {
  std::vector<std::string> modules = {kCompanyModule,
                                      kUserModule,
                                      kProgramParameterModule,
                                      kStockSchemaModule,
                                      kProductLookupSchemaModule,
                                      kFifoChangeSchemaModule,
                                      kWmsSchemaModule,
                                      kWmsCodeSchemaModule,
                                      kWmsTerminalModule};
  // MigrateSchema walks this list from front to back, so the registered modules are migrated after
  // the fixed ones.
  for (const std::string& name : Modules()) modules.push_back(name);
  return modules;
}

std::string ServerConnectionFile(const TWmsServerConfig& settings) {
  // A file named in the settings decides alone: the accounting program's files are not considered
  // then.
  if (!settings.ConnectionFile.empty()) {
    return TDbConnectionConfig::LocateFile(settings.ConnectionFile);
  }
  std::vector<std::string> candidates = CandidateConnectionFiles("");
  if (!candidates.empty()) return candidates.front();
  return TDbConnectionConfig::DefaultFileName("");
}

TWmsServerRuntime::TWmsServerRuntime(const TWmsServerConfig& config) : FConfig(config) {}

TWmsServerRuntime::~TWmsServerRuntime() { Stop(); }

// Starting hands the clock on to the terminal repository and the balance check. A call made after
// that would change only ClockNow, and with it the purge interval.
void TWmsServerRuntime::SetClock(TClock clock) { FClock = std::move(clock); }

TDateTime TWmsServerRuntime::ClockNow() const { return FClock ? FClock() : Now(); }

bool TWmsServerRuntime::Active() const { return FServer != nullptr && FServer->Active(); }

uint16_t TWmsServerRuntime::BoundPort() const { return Active() ? FServer->BoundPort() : 0; }

void TWmsServerRuntime::Start() {
  if (Active()) return;
  std::string invalid = ValidateConfig(FConfig);
  if (!invalid.empty()) throw EWmsServerError(invalid);
  // This runs outside the try block: nothing has been opened yet, so there is nothing for Stop to
  // free.
  const TDbConnectionParams params = ServerConnectionParams(FConfig);
  try {
    Connect(params);
    StartConnected();
  } catch (const EWmsServerStopped&) {
    Stop();
    LogInfo("Serwer WMS zatrzymany przed uruchomieniem.");
    throw;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // Logged before Stop, so the reason stands ahead of the "zatrzymany" line that Stop writes if
    // the HTTP server object already existed.
    LogError("Serwer WMS nie uruchomił się: " + message);
    Stop();
    // The bare throw passes the original exception on with its own type. Other exceptions are
    // wrapped, because ConsoleRun catches EWmsServerError and nothing wider.
    if (dynamic_cast<const EWmsServerError*>(&e) != nullptr) throw;
    throw EWmsServerError(message);
  }
}

void TWmsServerRuntime::Connect(const TDbConnectionParams& params) {
  FConnectionName = params.Name;
  FConnectionParams = params;
  FDatabase = ConnectServerDatabase(params);
}

void TWmsServerRuntime::StartConnected() {
  // The tables come before the repositories that use them, and the repositories before the port
  // that lets requests in. The success line comes last, so it is logged only when every step has
  // passed.
  WriteSchemaAndAddress();
  CreateRepositories();
  StartHttpServer();
  FBalanceCheck = std::make_unique<TDailyBalanceCheck>(FConfig.BalanceCheckHour,
                                                       FConnectionParams, FClock);
  FBalanceCheck->Start();
  LogInfo("Serwer WMS uruchomiony: " + RegistrationPrefix(FConfig) + " (adres dla terminali " +
          TerminalAddress(FConfig) + "), baza \"" + FConnectionName + "\".");
}

void TWmsServerRuntime::MigrateSchema() {
  TDbMigrator& migrator = TDbMigrator::Global();
  for (const std::string& module : ServerSchemaModules()) {
    if (!migrator.HasModule(module)) continue;
    std::string error;
    // MigrateModule reports failure as text, so a busy database is recognised by its message.
    // EDatabaseBusy makes WriteSchemaAndAddress try again, beginning with the first module; any
    // other error ends the start.
    if (!migrator.MigrateModule(FDatabase->UniConnection(), module, error)) {
      // Another program took the write lock first: the step is tried again.
      if (error.find(kDatabaseBusyMessage) != std::string::npos) throw EDatabaseBusy(error);
      throw EWmsServerError("Aktualizacja struktury bazy: " + error);
    }
  }
}

void TWmsServerRuntime::WriteSchemaAndAddress() {
  TUniConnection& connection = FDatabase->UniConnection();
  bool told = false;
  // Set to the clock's epoch, so normally the first round that has to wait passes the ten-second
  // test below and extends the timeout at once.
  auto extended = std::chrono::steady_clock::time_point{};
  for (;;) {
    // Free now (a write transaction begins without waiting): the writes
    // go on, unless another program got in between.
    if (connection.RunWithoutWaiting([&] { connection.StartTransaction(); })) {
      // The transaction was only a probe for the lock. It ends here so that the migration and the
      // address are not written inside it.
      connection.Rollback();
      try {
        MigrateSchema();
        PublishAddress();
        return;
      } catch (const EDatabaseBusy&) {
        // A write that met the lock may leave its transaction open, and the next round's probe has
        // to begin a new one. Errors other than EDatabaseBusy leave the loop and fail the start.
        if (connection.InTransaction()) connection.Rollback();
      }
    }
    if (!told) {
      told = true;
      LogWarning(kStartWaitsMessage);
      if (FStartNotice) FStartNotice(kStartWaitsMessage);
    }
    // systemd's start timeout is moved on while the start waits.
    const auto now = std::chrono::steady_clock::now();
    // Each message asks for 30 seconds (30000000 microseconds) and is renewed after about 10, so
    // some 20 seconds are still left at each renewal. Sending it every round would mean about ten
    // messages a second.
    if (now - extended >= std::chrono::seconds(10)) {
      extended = now;
      NotifyServiceManager("EXTEND_TIMEOUT_USEC=30000000");
    }
    const std::chrono::milliseconds pause(100);
    // FStopAsked does the waiting itself, up to the pause, so the loop sleeps only when no such
    // function was given.
    if (!FStopAsked) {
      std::this_thread::sleep_for(pause);
    } else if (FStopAsked(pause)) {
      throw EWmsServerStopped("Zatrzymano przed uruchomieniem.");
    }
  }
}

void TWmsServerRuntime::CreateRepositories() {
  TUniConnection* connection = &FDatabase->UniConnection();
  FUsers = std::make_unique<TUserRepository>(connection);
  FProducts = std::make_unique<TProductRepository>(connection);
  FWms = std::make_unique<TWmsRepository>(connection, FProducts.get());
  // The repository keeps the only long-lived reference to the resolver.
  TWmsCodeResolver::Install(FWms.get());
  FTerminals = std::make_unique<TWmsTerminalRepository>(connection);
  // Without a replaced clock the repository keeps the one it has; an empty function is not passed
  // on.
  if (FClock) FTerminals->SetClock(FClock);
  FServices = std::make_unique<TWmsApiServices>(connection, FUsers.get(), FProducts.get(),
                                                FWms.get(), FTerminals.get(), AppVersion());
  FDispatcher = std::make_unique<TWmsApiDispatcher>(FServices.get());
}

void TWmsServerRuntime::PublishAddress() {
  TProgramParameters parameters(&FDatabase->UniConnection());
  parameters.SetString(kServerAddressParameter, TerminalAddress(FConfig));
}

void TWmsServerRuntime::StartHttpServer() {
  // Connections refused or closed by a limit go to the refusal log, which
  // the services bundle keeps for the endpoints' refusals too.
  TWmsRefusalLog& refusals = FServices->RefusalLog();
  // The handler refers to a log inside FServices, so the HTTP server must be gone before FServices
  // is freed. Stop keeps to that order.
  auto onRefusal = [&refusals](const THttpRefusal& refusal) {
    refusals.Refused(ConnectionRefusalKind(refusal.Kind), refusal.Address);
  };
  try {
    FServer = std::make_unique<TWmsHttpServer>(
        std::vector<std::string>{RegistrationPrefix(FConfig)},
        [this](const TWmsHttpRequest& request) { return HandleRequest(request); },
        TWmsHttpTls{DataFolder(), FConfig.CertificateHash},
        static_cast<size_t>(FConfig.ConnectionsPerAddress), onRefusal, FDispatcher->HeadRoad());
    // Requests the dispatcher set aside come back when it wakes them.
    FDispatcher->SetWake([server = FServer.get()] { server->Wake(); });
    // Started only after the wake function is set, so a request set aside right after the start
    // can already be woken.
    FServer->Start();
  } catch (const EHttpServerError& e) {
    throw EWmsServerError(std::string(e.what()) + (FConfig.Https ? kCertificateHint : ""));
  }
}

void TWmsServerRuntime::Stop() {
  FBalanceCheck.reset();
  if (FServer) {
    FServer->Stop();
    // The wake function holds a plain pointer to the server, so it is cleared before the server is
    // freed.
    if (FDispatcher) FDispatcher->SetWake({});
    FServer.reset();
    LogInfo("Serwer WMS zatrzymany.");
  }
  FDispatcher.reset();
  FServices.reset();
  FTerminals.reset();
  // Undoes the Install of CreateRepositories while the repository still exists. FWms is null when
  // a start failed before building it, and on a second Stop.
  if (FWms) FWms->RemoveCodeResolver();
  FWms.reset();
  FProducts.reset();
  FUsers.reset();
  FDatabase.reset();
}

TWmsHttpResponse TWmsServerRuntime::HandleRequest(const TWmsHttpRequest& request) {
  PurgeWhenDue();
  return FDispatcher->Serve(request);
}

void TWmsServerRuntime::PurgeWhenDue() {
  const TDateTime now = ClockNow();
  // TDateTime counts days in floating point, so two times exactly 24 hours apart may differ by
  // slightly less than 1.0. Rounded to 86400000 ms and divided by 3600000 this gives 24 and
  // purges; 23 hours 59 minutes is 86340000 ms, gives 23 and returns. The absolute value lets a
  // clock set back by a day or more purge too.
  const double milliseconds = std::round(std::fabs(now.Value() - FPurgedAt.Value()) *
                                         kMillisecondsPerDay);
  if (static_cast<int64_t>(milliseconds) / kMillisecondsPerHour <= 23) return;
  const TDateTime previous = FPurgedAt;
  // Set before the purge runs. Only a taken lock puts the old time back.
  FPurgedAt = now;
  try {
    // Any request may come first, one without a login too: none waits for
    // the write lock another program holds. A purge that found it taken is
    // tried again at the next request.
    if (!FDatabase->UniConnection().RunWithoutWaiting([&] {
          FTerminals->PurgeOld();
          FTerminals->PurgeWaitingTerminals();
        }))
      FPurgedAt = previous;
  } catch (const std::exception& e) {
    // The error stops here, so the request is still answered. FPurgedAt keeps the new time, so a
    // failing purge is tried once in 24 hours and not at every request.
    LogError(std::string(kWmsPurgeFailedPrefix) + e.what());
  }
}

}  // namespace trelvik
