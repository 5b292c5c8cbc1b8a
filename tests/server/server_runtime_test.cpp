// The server runtime in process, on a SQLite file and a loopback port: the
// start order and what it leaves behind, the failed starts with their
// messages and log lines, the stop, the daily purge at request time, and
// what the settings and the runtime give every connection and answer.
#include "server/server_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "foundation/company_repository.h"
#include "foundation/connection_config.h"
#include "foundation/log.h"
#include "foundation/migrator.h"
#include "foundation/program_parameters.h"
#include "foundation/user_schema.h"
#include "platform/datetime.h"
#include "platform/db/raw_sqlite_connection.h"

#include "server/daily_balance_check.h"
#include "server/service_host.h"
#include "server/api/wms_terminal_api.h"
#include "server/wms_api.h"
#include "server/wms_terminal_schema.h"
#include "server_test_util.h"
#include "stock/product_repository.h"
#include "support/http_test_client.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs from SetUp, so again for each test in the same process: the registrations have to bear
// being repeated.
void RegisterServerUnits() {
  RegisterCompanySchema();
  RegisterUserSchema();
  RegisterProgramParameterSchema();
  RegisterProductLookupSchema();
  RegisterWms();
  RegisterWmsCodes();
  RegisterWmsTerminalModule();
  // What the count and task endpoint units register.
  RegisterModule("WmsSpis");
  RegisterModule("WmsZadania");
}

// A socket listening on a loopback port until the object goes away.
class TTakenPort {
 public:
  // The port field is left at zero, so the system picks a free port at bind; getsockname then
  // tells which one.
  TTakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    // Goes in as the size of the buffer and comes back as the size of the address written.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port arrives in network byte order and has to be turned round before it can be used as a
    // number.
    port_ = ntohs(address.sin_port);
  }
  ~TTakenPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Connects to the loopback port from the loopback address `source`, writes
// `request` (when any) and returns what arrives until the server closes or
// 30 s pass in silence (a server that never closes).
std::string ExchangeFrom(const char* source, int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string all;
  // Any step that fails leaves the result empty. With an empty request, send returns 0, which
  // equals the size, so the reading starts without a byte sent. MSG_NOSIGNAL turns a write to a
  // connection the server has already closed into an error instead of a SIGPIPE that would end the
  // test program.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    for (;;) {
      pollfd entry{fd, POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      // The 30 s count anew for each wait, not for the whole exchange. A recv of 0 means the
      // server closed; on an error, what came before it is still returned.
      if (::poll(&entry, 1, 30000) <= 0 || (n = ::recv(fd, buffer, sizeof buffer, 0)) <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return all;
}

class ServerRuntimeTest : public ::testing::Test {
 protected:
  // Prepares a start that can succeed: an empty database file, a connection file that points at
  // it, and plain HTTP on loopback. Tests change config_ or the files afterwards and build the
  // runtime themselves, so what they change must be in place before Start.
  void SetUp() override {
    RegisterServerUnits();
    // Moves DataFolder into the temporary folder, away from any real settings of the machine.
    env_.Set("ProgramData", dir_.File("pd"));
    SetLogFolder(dir_.File("log"));
    // SQLite takes a file of zero length for a new, empty database. The file has to exist, since a
    // start without it is refused.
    testing::WriteText(database_, "");
    WriteConnectionFile(connections_, "SQLite", database_);
    // This port goes into the computed address for terminals. Listening follows UrlPrefix, whose
    // port 0 lets the system choose a free one; BoundPort tells which, so tests do not collide.
    config_.Port = 8090;
    config_.Https = false;
    config_.UrlPrefix = "http://127.0.0.1:0/";
    config_.ConnectionFile = connections_;
  }
  // The log folder outlives the fixture object, so it is reset here rather than left pointing into
  // a folder that is going away.
  void TearDown() override { SetLogFolder(""); }

  // Starts from an empty list, so a second call on the same file is meant to replace the
  // connection, not add one. The name Demo turns up again in the expected messages.
  static void WriteConnectionFile(const std::string& file, const std::string& provider,
                                  const std::string& database, const std::string& options = {}) {
    TDbConnectionConfig config;
    TDbConnectionParams params;
    params.Name = "Demo";
    params.Provider = provider;
    params.Database = database;
    params.SpecificOptions = options;
    config.AddOrUpdate(params);
    config.SaveToFile(file);
  }

  // Reads the file afresh at each call, so lines written since the last call are seen.
  std::string Log() const { return testing::ReadText(LogFileName()); }

  // The message of the failed start; the runtime is checked to hold nothing.
  std::string StartFailure(TWmsServerRuntime& runtime) {
    // Catches just EWmsServerError: a start that fails with another type of exception fails the
    // test. A start that succeeds is reported and gives an empty message.
    try {
      runtime.Start();
    } catch (const EWmsServerError& e) {
      EXPECT_FALSE(runtime.Active());
      EXPECT_EQ(runtime.Database(), nullptr);
      return e.what();
    }
    ADD_FAILURE() << "the start did not fail";
    return "";
  }

  // Opens a connection of its own, so it shows what was really committed and also works after a
  // failed start, when the runtime holds no database. "(brak)" comes back when the parameter is
  // not there.
  std::string ReadAddress() {
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = database_;
    EXPECT_TRUE(database.Connect(params)) << database.LastError();
    return TProgramParameters(&database.UniConnection()).GetString("wms_serwer_adres", "(brak)");
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  // Uses dir_, so it must stay declared below it.
  std::string database_ = dir_.File("baza.sqlite");
  std::string connections_ = dir_.File("polaczenia.dat");
  TWmsServerConfig config_;
};

TEST_F(ServerRuntimeTest, ModulesMigrateInTheirFixedOrder) {
  // ElementsAre compares order as well as content, so a module added, dropped or moved has to be
  // changed here too.
  EXPECT_THAT(ServerSchemaModules(),
              ElementsAre("Firmy", "Uzytkownicy", "ParametryProgramu", "Towary", "TowaryIndeksy",
                          "TowaryWycena", "Wms", "WmsKody", "WmsTerminal", "WmsSpis",
                          "WmsZadania"));
}

TEST_F(ServerRuntimeTest, TheConnectionFileIsTheNamedOneElseTheAccountingProgramsElseOurOwn) {
  EXPECT_EQ(ServerConnectionFile(config_), connections_);
  TWmsServerConfig automatic = config_;
  // Without a named file the choice depends on what exists: first the default file is returned,
  // and once the accounting program's file is there, that one goes before it.
  automatic.ConnectionFile.clear();
  EXPECT_EQ(ServerConnectionFile(automatic), TDbConnectionConfig::DefaultFileName(""));
  std::string accounting = dir_.File("pd/Vexo Software/Kalvena/Kalvena_Polaczenia.dat");
  testing::WriteText(accounting, "");
  EXPECT_EQ(ServerConnectionFile(automatic), accounting);
}

TEST_F(ServerRuntimeTest, StartServesPublishesTheAddressAndStopFreesEverything) {
  // Set explicitly, so the address published is this text and not one computed from the computer's
  // name.
  config_.PublicAddress = "http://magazyn:8090/";
  TWmsServerRuntime runtime(config_);
  runtime.Start();
  ASSERT_TRUE(runtime.Active());
  ASSERT_NE(runtime.Database(), nullptr);
  EXPECT_EQ(ReadAddress(), "http://magazyn:8090/");
  {
    // The inner scope closes the client's connection before the runtime is stopped further down.
    testing::THttpTestClient client(runtime.BoundPort());
    EXPECT_EQ(client.Request("GET", "/").Status, 200);
    testing::TTestAnswer api = client.Request("GET", "/api/v1/nic");
    EXPECT_EQ(api.Status, 404);
    EXPECT_EQ(api.Body,
              "{\"ok\":false,\"blad\":{\"kod\":\"brak\",\"komunikat\":\"Nieznana ścieżka API: "
              "/api/v1/nic\"}}");
    EXPECT_EQ(client.Request("POST", "/index.html").Status, 405);
  }
  // Every module the server owns is in place, the look-up index too.
  TUniConnection& c = runtime.Database()->UniConnection();
  // WmsSpis and WmsZadania are left out: this test registers them by name alone, without a schema
  // of their own.
  for (const char* module : {"Firmy", "Uzytkownicy", "ParametryProgramu", "Towary",
                             "TowaryIndeksy", "TowaryWycena", "Wms", "WmsKody", "WmsTerminal"}) {
    EXPECT_GT(TDbMigrator::Global().CurrentVersion(c, module), 0) << module;
  }
  runtime.Start();  // already active: nothing happens
  runtime.Stop();
  EXPECT_FALSE(runtime.Active());
  EXPECT_EQ(runtime.Database(), nullptr);
  EXPECT_EQ(runtime.BoundPort(), 0);
  // A second stop must do nothing; the search of the log below proves it by finding the stop line
  // exactly once.
  runtime.Stop();
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("[INFORMACJA] Serwer WMS uruchomiony: http://127.0.0.1:0/ (adres dla "
                             "terminali http://magazyn:8090/), baza \"Demo\".\r\n"));
  // Checked to exist before the second search, which starts one character after it.
  size_t stopped = log.find("Serwer WMS zatrzymany.");
  ASSERT_NE(stopped, std::string::npos);
  EXPECT_EQ(log.find("Serwer WMS zatrzymany.", stopped + 1), std::string::npos);
  // A stopped runtime starts again afresh.
  runtime.Start();
  EXPECT_TRUE(runtime.Active());
}

TEST_F(ServerRuntimeTest, ConnectionsFromOneAddressAreCappedByTheSetting) {
  const std::string request = "GET /api/v1/nic HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // With the setting 2, two held connections fill the cap and the third is refused. With 0 there
  // is no fixed count, and 70 held ones still leave room for the next.
  struct Case {
    int Setting;
    int Held;  // connections from 127.0.0.1 held open and served
  } cases[] = {{2, 2}, {0, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Setting);
    config_.ConnectionsPerAddress = c.Setting;
    TWmsServerRuntime runtime(config_);
    runtime.Start();
    // Declared after the runtime, so the connections close before the runtime goes away at the end
    // of each pass.
    std::vector<std::unique_ptr<testing::THttpTestClient>> held;
    for (int i = 0; i < c.Held; ++i) {
      held.push_back(std::make_unique<testing::THttpTestClient>(runtime.BoundPort()));
      // Waiting for an answer on each connection makes sure that the server has accepted it before
      // the next one is opened.
      ASSERT_EQ(held.back()->Request("GET", "/api/v1/nic").Status, 404) << i;
    }
    // Sends nothing, because the refusal comes without waiting for a request. With the setting 0
    // the result is not looked at.
    const std::string refused = ExchangeFrom("127.0.0.1", runtime.BoundPort(), "");
    const std::string other = ExchangeFrom("127.0.0.2", runtime.BoundPort(), request);
    EXPECT_THAT(other, StartsWith("HTTP/1.1 404 Not Found\r\n"));
    if (c.Setting == 0) {
      // No limit: the next one from the same address is served too.
      EXPECT_THAT(ExchangeFrom("127.0.0.1", runtime.BoundPort(), request),
                  StartsWith("HTTP/1.1 404 Not Found\r\n"));
    } else {
      // Refused with the headers of every answer, and in the log.
      EXPECT_THAT(refused, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
      EXPECT_THAT(refused, HasSubstr("\r\nX-Frame-Options: DENY\r\n"));
      EXPECT_THAT(refused, HasSubstr("\r\nContent-Security-Policy: default-src 'self'; "
                                     "frame-ancestors 'none'\r\n"));
      // The log line names the address and how many connections were refused, here the single one
      // above.
      EXPECT_THAT(Log(), HasSubstr("[OSTRZEŻENIE] Odrzucono połączenie: osiągnięto limit "
                                   "połączeń z jednego adresu (adres 127.0.0.1, odrzuconych "
                                   "połączeń: 1).\r\n"));
    }
  }
}

TEST_F(ServerRuntimeTest, EveryAnswerForbidsFramingAndOverHttpsAsksForHttpsOnly) {
  RegisterWmsTerminalRoutes();
  const testing::TTestCertificate cert = testing::MakeTestCertificate();
  // Certificate and key go into one PEM file in the certs folder under DataFolder, which SetUp has
  // moved into the temporary folder. The settings name the certificate just by its thumbprint.
  testing::WriteText(DataFolder() + "/certs/serwer.pem", cert.CertificatePem + cert.PrivateKeyPem);
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure);
    config_.Https = secure;
    // The scheme of the prefix has to change together with Https, as listening follows the prefix.
    config_.UrlPrefix = secure ? "https://127.0.0.1:0/" : "http://127.0.0.1:0/";
    config_.CertificateHash = secure ? cert.Thumbprint : "";
    TWmsServerRuntime runtime(config_);
    runtime.Start();
    testing::THttpTestClient client(runtime.BoundPort(), secure, cert.CertificatePem);
    // The web client's files, API answers good and bad, a method refused.
    struct Case {
      const char* Method;
      const char* Target;
      int Status;
    } cases[] = {{"GET", "/", 200},           {"GET", "/app.js", 200},
                 {"HEAD", "/app.css", 200},   {"GET", "/api/v1/stan", 200},
                 {"GET", "/api/v1/nic", 404}, {"GET", "/api/v1/firmy", 401},
                 {"POST", "/index.html", 405}};
    // The list mixes successes with a 401, a 404 and a 405, because error answers are built on
    // other paths and must carry the same headers.
    for (const Case& c : cases) {
      const testing::TTestAnswer answer = client.Request(c.Method, c.Target);
      EXPECT_EQ(answer.Status, c.Status) << c.Target;
      EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY") << c.Target;
      EXPECT_EQ(answer.Header("Content-Security-Policy"),
                "default-src 'self'; frame-ancestors 'none'")
          << c.Target;
      // A year in seconds, 365 * 86400 = 31536000. Over plain HTTP the header must be missing,
      // which the client shows as an empty text.
      EXPECT_EQ(answer.Header("Strict-Transport-Security"), secure ? "max-age=31536000" : "")
          << c.Target;
    }
  }
}

TEST_F(ServerRuntimeTest, StopOfARuntimeNeverStartedDoesNothing) {
  TWmsServerRuntime runtime(config_);
  runtime.Stop();
  EXPECT_FALSE(runtime.Active());
  // No log file at all means that the stop did not write its line for a server that had not run.
  EXPECT_FALSE(std::filesystem::exists(LogFileName()));
}

// Failures before the connection are raised only; from the connection on
// they are logged as well.
TEST_F(ServerRuntimeTest, FailuresBeforeTheConnectionAreNotLogged) {
  struct Case {
    std::string name;
    // Works on a copy of config_, so one case leaves nothing behind for the next.
    std::function<void(TWmsServerConfig&)> change;
    std::string message;
  };
  const std::string empty = dir_.File("puste.dat");
  // A readable file with no connection in it, unlike the next one, which cannot be read.
  TDbConnectionConfig().SaveToFile(empty);
  const std::string broken = dir_.File("zepsute.dat");
  testing::WriteText(broken, "VEXE" + std::string(60, 'x'));
  std::vector<Case> cases = {
      {"port", [](TWmsServerConfig& c) { c.Port = 70000; },
       "Port serwera musi być liczbą 1-65535."},
      {"empty file", [&](TWmsServerConfig& c) { c.ConnectionFile = empty; },
       "Brak połączenia z bazą danych w pliku " + empty +
           " - skopiuj plik połączeń Kalvena obok serwera albo podaj go opcją /polaczenia=<plik>."},
      {"broken envelope", [&](TWmsServerConfig& c) { c.ConnectionFile = broken; }, ""},
  };
  for (const Case& test : cases) {
    TWmsServerConfig config = config_;
    test.change(config);
    TWmsServerRuntime runtime(config);
    std::string message = StartFailure(runtime);
    // An empty expected message marks the case whose text goes on with the reader's own reason;
    // just the part before the reason is compared.
    if (test.message.empty()) {
      EXPECT_THAT(message, StartsWith("Nie można odczytać pliku połączeń z bazą " + broken + ": "))
          << test.name;
    } else {
      EXPECT_EQ(message, test.message) << test.name;
    }
  }
  // Checked after all the cases, so a single logged failure among them would show.
  EXPECT_FALSE(std::filesystem::exists(LogFileName()));
}

TEST_F(ServerRuntimeTest, AMissingDatabaseFailsAtTheConnection) {
  // The connection file still names the database, so reading the settings succeeds and the failure
  // comes from the connection itself.
  std::filesystem::remove(database_);
  TWmsServerRuntime runtime(config_);
  std::string message = StartFailure(runtime);
  EXPECT_EQ(message, "Nie można połączyć się z bazą danych \"Demo\": Nie znaleziono pliku bazy "
                     "danych " + database_ + ".");
  EXPECT_THAT(Log(), HasSubstr("[BŁĄD] Serwer WMS nie uruchomił się: " + message + "\r\n"));
  // SQLite can create a missing file on opening. A failed start must not leave an empty database
  // behind that the next start would accept.
  EXPECT_FALSE(std::filesystem::exists(database_));
}

TEST_F(ServerRuntimeTest, AnotherProviderIsRefusedAfterConnecting) {
  // The same SQLite file, reached through ODBC. This needs the SQLite3 ODBC driver on the machine:
  // without it the connection would fail first, with another message.
  WriteConnectionFile(connections_, "ODBC", "DRIVER=SQLite3;Database=" + database_);
  TWmsServerRuntime runtime(config_);
  std::string message = StartFailure(runtime);
  EXPECT_EQ(message, "Serwer WMS działa na bazach SQL Server i SQLite (wybrano: ODBC).");
  EXPECT_THAT(Log(), HasSubstr("Serwer WMS nie uruchomił się: " + message));
}

TEST_F(ServerRuntimeTest, AFailedMigrationNamesTheStep) {
  TdmDatabase database;
  TDbConnectionParams params;
  params.Provider = "SQLite";
  params.Database = database_;
  ASSERT_TRUE(database.Connect(params));
  // Puts a table with the wrong columns in the way of the first Wms step. The message must name
  // that module and version, so that the administrator can tell where the update stopped.
  database.ExecSQL("CREATE TABLE wms_strefa (x INTEGER)", {}, {});
  // Closed before the runtime starts, so that this connection plays no part in the failure.
  database.Disconnect();
  TWmsServerRuntime runtime(config_);
  std::string message = StartFailure(runtime);
  EXPECT_THAT(message, StartsWith("Aktualizacja struktury bazy: "));
  EXPECT_THAT(message, HasSubstr("Wms v1"));
  EXPECT_THAT(Log(), HasSubstr("Serwer WMS nie uruchomił się: Aktualizacja struktury bazy: "));
  // The address is written after the migration, so a failure there leaves the parameter missing.
  EXPECT_EQ(ReadAddress(), "(brak)");
}

TEST_F(ServerRuntimeTest, APortInUseLeavesTheAddressWrittenAndNothingRunning) {
  TTakenPort taken;
  // Points the runtime at the port held by the other socket, so everything before listening
  // succeeds.
  config_.UrlPrefix = "http://127.0.0.1:" + std::to_string(taken.Port()) + "/";
  TWmsServerRuntime runtime(config_);
  std::string message = StartFailure(runtime);
  // 98 is EADDRINUSE on Linux, so the expected text is tied to that system.
  EXPECT_EQ(message, "Nie można nasłuchiwać na adresie " + config_.UrlPrefix +
                         ": adres jest już zajęty przez inny program (kod 98)");
  // The address is written before listening begins and is not taken back on failure. It carries
  // port 8090 from the settings, not the taken port from the prefix.
  EXPECT_EQ(ReadAddress(), TerminalAddress(config_));
  EXPECT_THAT(Log(), HasSubstr("Serwer WMS nie uruchomił się: " + message));
  // The database file is free again: it can be replaced at once.
  EXPECT_TRUE(std::filesystem::remove(database_));
}

TEST_F(ServerRuntimeTest, AnHttpsFailureAddsTheCertificateHint) {
  TTakenPort taken;
  config_.Https = true;
  config_.UrlPrefix = "https://127.0.0.1:" + std::to_string(taken.Port()) + "/";
  TWmsServerRuntime runtime(config_);
  // Just the end is compared, as the hint is added to whatever the cause was. No certificate is
  // set here either, so the test leaves open which cause is reported.
  EXPECT_THAT(StartFailure(runtime),
              EndsWith(". Sprawdź powiązanie certyfikatu HTTPS z portem (Trelvik.exe /instaluj "
                       "/certyfikat=<odcisk> jako administrator)."));
}

TEST(BalanceCheckDue, WithinTheHourOnADayNotDoneOnceTheRetryTimeHasCome) {
  // All times lie in March 2025, so a case needs just the day, hour and minute.
  const auto at = [](int day, int hour, int minute) {
    return EncodeDateTime(2025, 3, day, hour, minute, 0, 0);
  };
  // Stands for no earlier run and for no retry waiting.
  const TDateTime none;
  // The check is due from hour:00 to hour:59 on a day it has not yet been done, unless a retry
  // time still lies ahead. A retry at 03:11 blocks 03:05 and lets 03:11 itself through.
  struct Case {
    TDateTime now;
    int hour;
    TDateTime done, retry;
    bool due;
  } cases[] = {
      {at(10, 2, 59), 3, none, none, false},         // before the hour
      {at(10, 3, 0), 3, none, none, true},           // its first second
      {at(10, 3, 40), 3, none, none, true},          // started within the hour
      {at(10, 3, 59), 3, none, none, true},          // its last minute
      {at(10, 4, 0), 3, none, none, false},          // the hour is over
      {at(10, 3, 40), 3, at(10, 3, 2), none, false},  // done today
      {at(11, 3, 0), 3, at(10, 3, 2), none, true},   // done yesterday
      {at(10, 3, 5), 3, none, at(10, 3, 11), false},  // a retry waits
      {at(10, 3, 11), 3, none, at(10, 3, 11), true},  // and comes
      {at(10, 0, 30), 0, none, none, true},
      {at(10, 23, 59), 23, none, none, true},
      {at(10, 3, 0), -1, none, none, false},         // never
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BalanceCheckDue(c.now, c.hour, c.done, c.retry), c.due)
        << FormatDbDateTime(c.now) << " at " << c.hour;
  }
}

// The daily balance check of a running server and the executable's check
// beside it, each on a connection of its own.
class ServerBalanceCheckTest : public ServerRuntimeTest {
 protected:
  // Sets the clock before the runtime exists and hands it over before Start, so the first look
  // already sees the wanted time. On a second call the new runtime is built before the old one is
  // destroyed, which is why a test that starts twice calls Stop in between.
  void StartAt(int hour, int minute) {
    clock_ = EncodeDateTime(2025, 3, 10, hour, minute, 0, 0).Value();
    runtime_ = std::make_unique<TWmsServerRuntime>(config_);
    runtime_->SetClock([this] {
      // Counted so that tests can tell when the check's thread has looked at the time; the counter
      // and the clock are atomic because that thread reads them while the test moves the time.
      ++clockReads_;
      return TDateTime(clock_.load());
    });
    runtime_->Start();
  }
  // Stray balance rows of product 1 in the main warehouse, as another
  // program's edit leaves them: the journal and the lines hold nothing.
  void Tamper() {
    // Uses a raw connection beside the server's own, and needs the tables, so it has to come after
    // StartAt, which migrates the database.
    testing::TRawSqlite other(database_);
    other.Exec(
        "INSERT INTO magazyn_stan (id_towar, id_magazyn, ilosc) VALUES (1, 0, 5); INSERT INTO "
        "wms_saldo_magazynu (id_magazyn, id_towar, ilosc) VALUES (0, 1, 5)");
  }
  // The unit is days, so 2.0 / 1440 is two minutes and 12.0 / 24 twelve hours. Loading and storing
  // are two steps, which is enough while the test's thread is the one writer.
  void MoveClock(double days) { clock_ = clock_.load() + days; }
  int Count(const std::string& text) {
    const std::string log = Log();
    int count = 0;
    // Moves on by one character after each hit and reads the log anew at each call.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // Waits until the check's thread has read the clock three more times
  // (false after 30 s): then it has looked at the clock as it is now at
  // least twice, and a check a look began has ended (the run reads it once
  // more). It looks once a second; nothing else reads the clock here.
  bool LookedAgain() {
    const int from = clockReads_;
    for (int i = 0; i < 300; ++i) {
      if (clockReads_ >= from + 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until the log holds `text` `times` times (false after 30 s).
  bool WaitFor(const std::string& text, int times) {
    for (int i = 0; i < 300; ++i) {
      if (Count(text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // CheckBalancesRun's exit code, its output in `out`.
  int RunCheck(const std::vector<std::string>& arguments, std::string& out) {
    // Runs the executable's command line inside this process and collects in the stream what it
    // would print, so text and exit code can be compared.
    std::ostringstream stream;
    TServerHost host;
    host.Out = &stream;
    const int code = CommandLineRun(arguments, host);
    out = stream.str();
    return code;
  }

  // The part common to the summary of a complete run and of one that left tables unchecked, so
  // counting it counts finished runs of both kinds.
  static constexpr char kSummary[] = "Kontrola sald zakończona: ";
  // Declared before runtime_ and so destroyed after it: the clock function the runtime holds uses
  // both fields until the runtime is gone.
  std::atomic<double> clock_{0};
  std::atomic<int> clockReads_{0};
  std::unique_ptr<TWmsServerRuntime> runtime_;
};

TEST_F(ServerBalanceCheckTest, TheServerChecksOnceADayAtTheHourAndLogsWhatItRepaired) {
  config_.BalanceCheckHour = 3;
  StartAt(2, 59);
  // The rows are put in at 02:59 and must stay untouched until the hour begins.
  Tamper();
  ASSERT_TRUE(LookedAgain());
  EXPECT_EQ(Count(kSummary), 0) << "not yet 03:00";
  // From 02:59 to 03:01, just inside the hour.
  MoveClock(2.0 / 1440);
  ASSERT_TRUE(WaitFor(kSummary, 1));
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Poprawiono saldo magazyn_stan (id_towar = 1, "
                               "id_magazyn = 0): było 5, jest 0.\r\n"));
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Poprawiono saldo wms_saldo_magazynu (id_magazyn = 0, "
                               "id_towar = 1): było 5, jest 0.\r\n"));
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Kontrola sald zakończona: poprawione wiersze sald: 2, "
                               "przeliczone wyceny FIFO: 0.\r\n"));
  // The stray row is removed, not set to zero.
  EXPECT_EQ(runtime_->Database()->GetValue("SELECT COUNT(*) FROM magazyn_stan", {}, {}).AsInteger(),
            0);
  // Later the same day nothing runs; the next day at 03:00 it runs again.
  MoveClock(12.0 / 24);
  ASSERT_TRUE(LookedAgain());
  EXPECT_EQ(Count(kSummary), 1);
  // Another twelve hours lead to 03:01 on the next day. The second run finds nothing to repair,
  // since the first one has put the balances right.
  MoveClock(12.0 / 24);
  EXPECT_TRUE(WaitFor(kSummary, 2));
  EXPECT_THAT(Log(), HasSubstr("poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0."));
  runtime_->Stop();
}

TEST_F(ServerBalanceCheckTest, MinusOneNeverChecks) {
  config_.BalanceCheckHour = -1;
  StartAt(2, 59);
  Tamper();
  // Four steps of six hours take the clock from 02:59 round to 02:59 on the next day.
  for (int hours = 0; hours < 24; hours += 6) {
    MoveClock(6.0 / 24);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  // With the four pauses above this makes 2.8 s of real time, longer than the one second between
  // two looks, so a thread that did look would have been noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(Count("Kontrola sald"), 0);
  EXPECT_EQ(clockReads_, 0);  // no thread looks at the clock
  // The stray row still being there shows that nothing was repaired without a log line.
  EXPECT_EQ(runtime_->Database()->GetValue("SELECT COUNT(*) FROM magazyn_stan", {}, {}).AsInteger(),
            1);
}

TEST_F(ServerBalanceCheckTest, TheActionRepairsBesideARunningServer) {
  // Switches the server's own check off, so the repairs can come just from the action.
  config_.BalanceCheckHour = -1;
  StartAt(8, 0);
  Tamper();
  std::string out;
  EXPECT_EQ(RunCheck({"/sprawdz-salda", "/polaczenia=" + connections_}, out), 0);
  EXPECT_EQ(out,
            "Poprawiono saldo magazyn_stan (id_towar = 1, id_magazyn = 0): było 5, jest 0.\n"
            "Poprawiono saldo wms_saldo_magazynu (id_magazyn = 0, id_towar = 1): było 5, jest 0.\n"
            "Kontrola sald zakończona: poprawione wiersze sald: 2, przeliczone wyceny FIFO: 0.\n");
  // The second run shows that the first one's repairs were committed: nothing is left to correct,
  // and the exit code is 0 again.
  EXPECT_EQ(RunCheck({"/sprawdz-salda", "/polaczenia=" + connections_}, out), 0);
  EXPECT_EQ(out, "Kontrola sald zakończona: poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0.\n");
  // The server goes on serving.
  testing::THttpTestClient client(runtime_->BoundPort());
  EXPECT_EQ(client.Request("GET", "/").Status, 200);
}

TEST_F(ServerBalanceCheckTest, TheActionThatCannotRunSaysWhyAndExitsWithOne) {
  const std::string empty = dir_.File("pusta.sqlite");
  // A database that opens but has none of the tables, as no server has started on it.
  testing::WriteText(empty, "");
  const std::string unmigrated = dir_.File("nowa.dat");
  WriteConnectionFile(unmigrated, "SQLite", empty);
  const std::string none = dir_.File("brak.dat");
  TDbConnectionConfig().SaveToFile(none);
  // The first case compares the start alone, because the reason that follows comes from further
  // down. The second has no connection to open at all.
  const std::pair<std::string, std::string> cases[] = {
      {unmigrated, "Kontrola sald nie powiodła się: "},
      {none, "Kontrola sald nie powiodła się: Brak połączenia z bazą danych w pliku " + none},
  };
  for (const auto& [file, start] : cases) {
    std::string out;
    EXPECT_EQ(RunCheck({"/sprawdz-salda", "/polaczenia=" + file}, out), 1) << file;
    EXPECT_THAT(out, StartsWith(start));
    // A run that failed must not print the closing summary as well.
    EXPECT_THAT(out, Not(HasSubstr("zakończona")));
  }
}

TEST_F(ServerBalanceCheckTest, StartedWithinTheHourItRunsOnceThatDayRestartsIncluded) {
  config_.BalanceCheckHour = 3;
  // Starts at 03:40, when the hour has long begun: a server that was down at 03:00 still makes up
  // for the check.
  StartAt(3, 40);
  ASSERT_TRUE(WaitFor(kSummary, 1));
  // The day of the last run is kept in the program parameters, as year-month-day.
  EXPECT_EQ(
      TProgramParameters(&runtime_->Database()->UniConnection()).GetString("wms_kontrola_sald", ""),
      "2025-03-10");
  // Started again within the same hour: the database remembers the run.
  runtime_->Stop();
  // Builds a new runtime, so nothing in memory can stop a second run; just the stored date can.
  StartAt(3, 45);
  ASSERT_TRUE(LookedAgain());
  EXPECT_EQ(Count(kSummary), 1);
  // The next day, again within the hour.
  MoveClock(1);
  // One day after 03:45 the stored date is yesterday's, and the check is due again.
  EXPECT_TRUE(WaitFor(kSummary, 2));
  runtime_->Stop();
}

TEST_F(ServerBalanceCheckTest, ARunThatLeftTablesUncheckedIsTriedAgainTenMinutesLater) {
  config_.BalanceCheckHour = 3;
  // Has to come before StartAt, as the runtime reads the connection file when it starts. The short
  // timeout of 200 ms makes the check give up on the lock quickly.
  WriteConnectionFile(connections_, "SQLite", database_, "SQLite.BusyTimeout=200\r\n");
  StartAt(2, 59);
  Tamper();
  testing::TRawSqlite office(database_);
  // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first change, so the check
  // is sure to find the database busy.
  office.Exec("BEGIN IMMEDIATE");
  office.Exec("CREATE TABLE biuro_blokada (x INTEGER)");
  MoveClock(2.0 / 1440);  // 03:01
  ASSERT_TRUE(WaitFor("Nie sprawdzono", 1));
  EXPECT_THAT(Log(), HasSubstr("[OSTRZEŻENIE] Kontrola sald zakończona: poprawione wiersze sald: "
                               "0, przeliczone wyceny FIFO: 0. Nie sprawdzono (baza danych zajęta "
                               "lub zmieniana w trakcie): magazyn_stan, wms_saldo_magazynu.\r\n"));
  // Frees the lock, so that from here on just the waiting time holds the check back.
  office.Exec("COMMIT");
  MoveClock(5.0 / 1440);  // 03:06: not yet
  // The run at 03:01 sets the retry for about 03:11, so the looks at 03:06 must pass without a run
  // and the one at 03:12 must start it.
  ASSERT_TRUE(LookedAgain());
  EXPECT_EQ(Count(kSummary), 1);
  MoveClock(6.0 / 1440);  // 03:12
  ASSERT_TRUE(WaitFor(kSummary, 2));
  // After the complete run the line is logged as information, no longer as a warning.
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Kontrola sald zakończona: poprawione wiersze sald: 2, "
                               "przeliczone wyceny FIFO: 0.\r\n"));
  runtime_->Stop();
}

TEST_F(ServerBalanceCheckTest, TheActionNamesWhatStayedUncheckedAndExitsWithOne) {
  config_.BalanceCheckHour = -1;
  WriteConnectionFile(connections_, "SQLite", database_, "SQLite.BusyTimeout=200\r\n");
  StartAt(8, 0);
  Tamper();
  std::string out;
  {
    // The inner scope closes this connection before the second run below.
    testing::TRawSqlite office(database_);
    office.Exec("BEGIN IMMEDIATE");
    office.Exec("CREATE TABLE biuro_blokada (x INTEGER)");
    // Tables left unchecked give exit code 1 although the run itself reached its end, so a script
    // can tell that it has to be repeated.
    EXPECT_EQ(RunCheck({"/sprawdz-salda", "/polaczenia=" + connections_}, out), 1);
    EXPECT_EQ(out,
              "Kontrola sald zakończona: poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0. "
              "Nie sprawdzono (baza danych zajęta lub zmieniana w trakcie): magazyn_stan, "
              "wms_saldo_magazynu.\n");
    office.Exec("COMMIT");
  }
  // With the lock gone the same command does the whole work and exits with 0.
  EXPECT_EQ(RunCheck({"/sprawdz-salda", "/polaczenia=" + connections_}, out), 0);
  EXPECT_THAT(out, HasSubstr("poprawione wiersze sald: 2, przeliczone wyceny FIFO: 0.\n"));
}

class ServerRuntimePurgeTest : public ServerRuntimeTest {
 protected:
  // The clock is handed over before Start and reads now_ at each call, so a test moves time by
  // assigning now_.
  void SetUp() override {
    ServerRuntimeTest::SetUp();
    runtime_ = std::make_unique<TWmsServerRuntime>(config_);
    runtime_->SetClock([this] { return now_; });
    runtime_->Start();
  }

  // A stored answer written 200 hours before the clock's time.
  void AddOldAnswer(const std::string& id) {
    // 200 hours are 8 days and 8 hours, old enough to be purged. The date follows now_, so a row
    // added after the clock has moved is just as old.
    runtime_->Database()->ExecSQL(
        "INSERT INTO wms_operacja (id_operacji, data, wynik) VALUES (:id, :data, '{}')",
        {"id", "data"}, {TDbValue(id), TDbValue(TDateTime(now_.Value() - 200.0 / 24))});
  }
  int Answers() {
    return runtime_->Database()->GetValue("SELECT COUNT(*) FROM wms_operacja", {}, {}).AsInteger();
  }
  void Request() {
    // Calls the handler directly, with no connection in between; any request sets off the purge,
    // and a plain file keeps the API out of it.
    TWmsHttpResponse answer = runtime_->HandleRequest(TWmsHttpRequest::Make("GET", "/app.css"));
    EXPECT_EQ(answer.Status, 200);
  }

  TDateTime now_ = EncodeDateTime(2025, 3, 10, 8, 0, 0, 0);
  std::unique_ptr<TWmsServerRuntime> runtime_;
};

TEST_F(ServerRuntimePurgeTest, TheFirstRequestPurgesThenOnlyEvery24Hours) {
  const TDateTime start = now_;
  AddOldAnswer("operacja-1");
  Request();
  EXPECT_EQ(Answers(), 0);
  AddOldAnswer("operacja-2");
  // 23 * 60 + 59 = 1439 minutes, one short of a day, so the second old answer must still be there.
  now_ = TDateTime(start.Value() + (23 * 60 + 59) / 1440.0);
  Request();
  EXPECT_EQ(Answers(), 1);
  // Exactly 24 hours after the first purge, which is enough for the next.
  now_ = TDateTime(start.Value() + 1.0);
  Request();
  EXPECT_EQ(Answers(), 0);
}

TEST_F(ServerRuntimePurgeTest, APurgeNeverWaitsForTheWriteLockAndIsTriedAgainNextRequest) {
  AddOldAnswer("operacja-1");
  testing::TRawSqlite other(database_);
  // Another connection holds the write lock, so the purge cannot delete anything until the COMMIT
  // below.
  other.Exec("BEGIN IMMEDIATE");
  // The request answers at once, in milliseconds; waiting for the lock it
  // would take the busy timeout, 5 s: the bound is half of it.
  const auto start = std::chrono::steady_clock::now();
  Request();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  other.Exec("COMMIT");
  // The row is still there: the purge was given up, not put off until the lock came free.
  EXPECT_EQ(Answers(), 1);
  // One minute is far below 24 hours, so this shows that a purge skipped for the lock does not
  // count as done.
  now_ = TDateTime(now_.Value() + 1.0 / 1440);  // a minute later
  Request();
  EXPECT_EQ(Answers(), 0);
}

TEST_F(ServerRuntimePurgeTest, APurgeRemovesTerminalsWaitingUnusedForSevenDays) {
  // Adds a terminal that is neither approved nor blocked, registered and last used on the same
  // date. Other terminals are not covered here.
  auto waiting = [this](const std::string& device, double daysUnused) {
    runtime_->Database()->ExecSQL(
        "INSERT INTO wms_terminal (identyfikator, zatwierdzony, zablokowany, zarejestrowany, "
        "ostatnie_uzycie, wersja) VALUES (:id, 0, 0, :data, :data, 1)",
        {"id", "data"}, {TDbValue(device), TDbValue(TDateTime(now_.Value() - daysUnused))});
  };
  // The two lie 0.01 day, about 14 minutes, on either side of the seven-day limit.
  waiting("tydzien-temu", 7.01);
  waiting("szesc-dni-temu", 6.99);
  Request();
  EXPECT_EQ(runtime_->Database()
                ->GetValue("SELECT identyfikator FROM wms_terminal", {}, {})
                .AsString(),
            "szesc-dni-temu");
  // GetValue gives a single value, so the count is needed to prove that no second row is left.
  EXPECT_EQ(runtime_->Database()->GetValue("SELECT COUNT(*) FROM wms_terminal", {}, {}).AsInteger(),
            1);
}

TEST_F(ServerRuntimePurgeTest, AFailedPurgeIsLoggedAndTheRequestGoesOn) {
  // Takes away a table the purge needs, which makes it fail; Request itself still expects status
  // 200.
  runtime_->Database()->ExecSQL("DROP TABLE wms_operacja", {}, {});
  Request();
  EXPECT_THAT(Log(), HasSubstr("[BŁĄD] Okresowe porządki serwera WMS nie powiodły się: "));
  // The next attempt waits a day.
  std::filesystem::remove(LogFileName());
  // Half a day later. The log file was removed just before, so its absence shows that no new
  // attempt was made: unlike a purge that met a lock, a failed one is not repeated at the next
  // request.
  now_ = TDateTime(now_.Value() + 0.5);
  Request();
  EXPECT_FALSE(std::filesystem::exists(LogFileName()));
}

}  // namespace
}  // namespace trelvik
