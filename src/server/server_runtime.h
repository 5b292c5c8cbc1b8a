// TWmsServerRuntime: the one object that owns a running server: the data
// module with the shared connection, the long-lived repositories, the
// request handling and the HTTP server. Both hosts (console and service)
// create it with the settings they read, call Start and later Stop.
//
// Start, in this order (every failure raises EWmsServerError):
//   1. the settings are validated (ValidateConfig);
//   2. the connection file: the one the settings name (ConnectionFile,
//      through TDbConnectionConfig::LocateFile), else the first of the
//      accounting program's files (CandidateConnectionFiles), else the
//      server's own default file; its default connection is taken;
//      failures up to here are only raised, nothing is logged;
//   3. the connection is opened, its provider must be SQL Server or SQLite;
//   4. every schema module is migrated (ServerSchemaModules);
//   5. the user, product and WMS repositories, the code resolver installed
//      into the WMS repository, the terminal repository, the services
//      bundle and the API dispatcher are built;
//   6. "wms_serwer_adres" is set to the terminals' address;
//   7. the HTTP server starts on RegistrationPrefix (the connections its
//      limits refuse or close go to the services bundle's refusal log,
//      server/wms_refusal_log.h), the daily balance check
//      (server/daily_balance_check.h) starts on a thread and connection of
//      its own at the hour of BalanceCheckHour, and the start is logged.
// A failure in steps 3-7 is logged as "Serwer WMS nie uruchomił się: " +
// message and everything made so far is freed again (Stop) before the error
// is raised: a failed start leaves nothing running.
//
// Stop ends the balance check's thread first (a check under way stops
// between two tables or products), then frees in the reverse order of
// dependence: the HTTP server (its
// worker thread ends; "Serwer WMS zatrzymany." is logged), then the
// dispatcher and the services bundle, the terminal repository, the code resolver, the WMS, product and
// user repositories, and last the data module with the connection.
//
// Requests: HandleRequest runs on the HTTP server's one worker thread, one
// request at a time; at the start of a request it runs the purge of the
// terminal store when the last one lies 24 hours or more back (the first
// request after a start always purges). A request the dispatcher sets aside
// (a write waiting for the lock another program holds, a login for its PIN
// hash) comes back when the dispatcher wakes the HTTP server, while the
// worker serves the others.
//
// Start and Stop belong to the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/database.h"
#include "platform/datetime.h"
#include "server/http_types.h"
#include "server/server_config.h"
#include "server/server_runtime_interface.h"
#include "stock/product_repository_frame.h"

namespace trelvik {

class TUserRepository;
class TProductRepository;
class TWmsRepository;
class TWmsTerminalRepository;
class TWmsHttpServer;
class TWmsApiServices;
class TWmsApiDispatcher;
class TDailyBalanceCheck;

// The line prefix of a failed periodic purge in the log.
inline constexpr char kWmsPurgeFailedPrefix[] = "Okresowe porządki serwera WMS nie powiodły się: ";

// The schema modules the server migrates at start, in order: "Firmy",
// "Uzytkownicy", "ParametryProgramu", "Towary", "TowaryIndeksy" (the
// catalogue's look-up index, right after "Towary"), "TowaryWycena" (the
// counter of changes the FIFO check reads), "Wms", "WmsKody",
// "WmsTerminal", then the modules the endpoint units register (Modules() of
// wms_api.h, in their order).
std::vector<std::string> ServerSchemaModules();

// The connection file Start would use for these settings (step 2 above).
std::string ServerConnectionFile(const TWmsServerConfig& settings);
// Its default connection; raises EWmsServerError with the messages of step 2.
TDbConnectionParams ServerConnectionParams(const TWmsServerConfig& settings);
// A data module connected with `params` to a SQL Server or SQLite database;
// raises EWmsServerError with the messages of step 3.
std::unique_ptr<TdmDatabase> ConnectServerDatabase(const TDbConnectionParams& params);

// What a start waiting for another program's write lock tells.
inline constexpr char kStartWaitsMessage[] =
    "Baza danych jest zajęta przez inny program - serwer WMS uruchomi się, gdy zostanie zwolniona.";

class TWmsServerRuntime : public IWmsServerRuntime {
 public:
  // Copies the settings; opens nothing.
  explicit TWmsServerRuntime(const TWmsServerConfig& config);
  // Stop.
  ~TWmsServerRuntime() override;
  TWmsServerRuntime(const TWmsServerRuntime&) = delete;
  TWmsServerRuntime& operator=(const TWmsServerRuntime&) = delete;

  // The start's writes (the schema, the terminals' address) wait for the
  // write lock another program holds, as long as it holds it: told once in
  // the log (kStartWaitsMessage, a warning) and through the start notice,
  // and to systemd as a start still going on.
  void Start() override;
  void Stop() override;
  void SetStartNotice(std::function<void(const std::string&)> notice) override {
    FStartNotice = std::move(notice);
  }
  void SetStopAsked(std::function<bool(std::chrono::milliseconds)> asked) override {
    FStopAsked = std::move(asked);
  }
  // An HTTP server exists and is active.
  bool Active() const;

  const TWmsServerConfig& Config() const { return FConfig; }
  // The data module while started, else null.
  TdmDatabase* Database() const { return FDatabase.get(); }
  // The port the HTTP server listens on while active (the system's choice
  // for a prefix with port 0), else 0.
  uint16_t BoundPort() const;

  // The clock of the purge and of the terminal store; the local time
  // unless replaced (an empty function restores it). Set before Start.
  void SetClock(TClock clock);

  // The HTTP server's handler: the purge when due, then the answer, or "not
  // yet" for a request the dispatcher sets aside (TWmsApiDispatcher::Serve).
  TWmsHttpResponse HandleRequest(const TWmsHttpRequest& request);
  // Stores TerminalAddress of the settings as the program parameter
  // "wms_serwer_adres". Raises the database's errors.
  void PublishAddress();

 private:
  void StartConnected();
  void Connect(const TDbConnectionParams& params);
  void MigrateSchema();
  // MigrateSchema and PublishAddress, each time the write lock is free,
  // until they are done.
  void WriteSchemaAndAddress();
  void CreateRepositories();
  void StartHttpServer();
  void PurgeWhenDue();
  TDateTime ClockNow() const;

  TWmsServerConfig FConfig;
  TClock FClock;
  std::unique_ptr<TdmDatabase> FDatabase;
  std::unique_ptr<TUserRepository> FUsers;
  std::unique_ptr<TProductRepository> FProducts;
  std::unique_ptr<TWmsRepository> FWms;
  std::unique_ptr<TWmsTerminalRepository> FTerminals;
  std::unique_ptr<TWmsApiServices> FServices;
  std::unique_ptr<TWmsApiDispatcher> FDispatcher;
  std::unique_ptr<TWmsHttpServer> FServer;
  std::unique_ptr<TDailyBalanceCheck> FBalanceCheck;
  std::string FConnectionName;
  TDbConnectionParams FConnectionParams;
  TDateTime FPurgedAt;  // 0 until the first request
  std::function<void(const std::string&)> FStartNotice;
  std::function<bool(std::chrono::milliseconds)> FStopAsked;
};

}  // namespace trelvik
