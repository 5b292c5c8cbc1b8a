// The real executable as a console server: started as a child process on a
// temporary data folder and a free loopback port, called over HTTP, stopped
// with Enter and with SIGTERM; and the starts that must fail with exit code 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "child_process.h"
#include "foundation/connection_config.h"
#include "foundation/database.h"
#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "server/server_config.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_codes.h"
#include "server_test_util.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;

// A port the system reports free on the loopback address.
int FreeLoopbackPort() {
  // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
  // getsockname then reads back. The socket is closed before returning so that the server can bind
  // the number itself.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname reads this as the size of the buffer and overwrites it with the size used, so it
  // must be set before the call.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order; without ntohs the number would have its bytes
  // swapped on a little-endian machine.
  return ntohs(address.sin_port);
}

// Gives a test its own data folder, database file, connection file and port. GoogleTest builds a
// new fixture object for each test, so what one test breaks or writes does not reach the next.
class ProgramServerTest : public ::testing::Test {
 protected:
  // The port comes first because WriteSettings stores it twice, as the port and inside the prefix.
  // The database is created as an empty file, which SQLite takes for an empty database; it has to
  // exist, since a start without the file fails, as AMissingDatabaseEndsWithOne shows.
  void SetUp() override {
    port_ = FreeLoopbackPort();
    testing::WriteText(database_, "");
    WriteConnections("SQLite", database_);
    WriteSettings("http://127.0.0.1:" + std::to_string(port_) + "/");
  }

  // The name "Demo" set here is the one the failure message for a missing database quotes.
  void WriteConnections(const std::string& provider, const std::string& database) {
    TDbConnectionConfig config;
    TDbConnectionParams params;
    params.Name = "Demo";
    params.Provider = provider;
    params.Database = database;
    config.AddOrUpdate(params);
    config.SaveToFile(connections_);
  }
  // HTTPS is off because the tests call the server over plain HTTP. ConnectionFile leads the
  // server to the file WriteConnections saved, and the settings go to the data folder StartConsole
  // points the child at.
  void WriteSettings(const std::string& prefix) {
    TWmsServerConfig settings;
    settings.Https = false;
    settings.Port = port_;
    settings.UrlPrefix = prefix;
    settings.ConnectionFile = connections_;
    WriteServerConfig(settings, dataFolder_ + "/Trelvik.ini");
  }

  // ProgramData moves the child's data folder into the temporary one, matching dataFolder_. The
  // start is reported with EXPECT, so the child is returned even when it did not start; callers go
  // on to wait for its output or its exit code.
  std::unique_ptr<testing::TChildProcess> StartConsole() {
    auto child = std::make_unique<testing::TChildProcess>(
        TRELVIK_EXECUTABLE, std::vector<std::string>{"/konsola"},
        std::vector<std::string>{"ProgramData=" + dir_.File("pd"), "NOTIFY_SOCKET="});
    EXPECT_TRUE(child->Started());
    return child;
  }
  // Runs a console start that must fail; its exit code and output.
  std::pair<int, std::string> FailedStart() {
    // Wait returns when the child ends by itself, so this suits starts that fail. A server that
    // came up would go on waiting for Enter, which is not sent here.
    auto child = StartConsole();
    int code = child->Wait();
    return {code, child->Output()};
  }
  std::string Log() { return testing::ReadText(dataFolder_ + "/trelvik.log"); }

  // Must stay the first member: the paths below are built from it in declaration order. It is also
  // destroyed last among them, after the child processes, which are locals of the test body.
  testing::TempDir dir_;
  std::string dataFolder_ = dir_.File("pd") + "/Vexo Software/Trelvik";
  std::string database_ = dir_.File("baza.sqlite");
  std::string connections_ = dir_.File("polaczenia.dat");
  int port_ = 0;
};

TEST_F(ProgramServerTest, ServesOverHttpAndStopsWithEnter) {
  auto server = StartConsole();
  // The console's last line of a successful start; a request sent before it could find nobody
  // listening on the port.
  ASSERT_TRUE(server->WaitForOutput("Naciśnij Enter, aby zatrzymać serwer.\n")) << server->Output();
  EXPECT_THAT(server->Output(),
              HasSubstr("Vexo WMS - serwer terminali działa: http://127.0.0.1:" +
                        std::to_string(port_) + "/ (adres dla terminali "));
  {
    testing::THttpTestClient client(port_);
    testing::TTestAnswer page = client.Request("GET", "/");
    EXPECT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    // An unknown path under /api/v1 must answer with a JSON error code, not with the page that "/"
    // serves.
    testing::TTestAnswer api = client.Request("GET", "/api/v1/nieznana");
    EXPECT_EQ(api.Status, 404);
    EXPECT_THAT(api.Body, HasSubstr("\"kod\":\"brak\""));
  }
  // The office program writes into the same file while the server runs.
  {
    TdmDatabase office;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = database_;
    ASSERT_TRUE(office.Connect(params)) << office.LastError();
    // The result is the number of rows changed. It must be 1, so the parameter's row already
    // exists in what SetUp left as an empty file, and a second process can write while the server
    // is up.
    EXPECT_EQ(office.ExecSQL("UPDATE parametr_programu SET wartosc = :w WHERE nazwa = :n",
                             {"w", "n"}, {TDbValue("http://biuro/"), TDbValue("wms_serwer_adres")}),
              1);
  }
  server->WriteInput("\n");
  EXPECT_EQ(server->Wait(), 0);
  // Read after Wait, when the process has ended, so this is the last thing it printed; the log is
  // checked then for the same reason.
  EXPECT_THAT(server->Output(), ::testing::EndsWith("\nSerwer WMS zatrzymany.\n"));
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Serwer WMS zatrzymany."));
}

TEST_F(ProgramServerTest, StopsOnSigterm) {
  auto server = StartConsole();
  ASSERT_TRUE(server->WaitForOutput("Naciśnij Enter")) << server->Output();
  testing::THttpTestClient client(port_);
  EXPECT_EQ(client.Request("GET", "/app.js").Status, 200);
  // No input is sent in this test, so the signal alone has to bring about the same ending as
  // Enter: exit code 0, the closing line and the log entry.
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
  EXPECT_THAT(server->Output(), ::testing::EndsWith("\nSerwer WMS zatrzymany.\n"));
  EXPECT_THAT(Log(), HasSubstr("Serwer WMS zatrzymany."));
}

// Another program holds the database's write lock as the server starts
// (its first start, with the whole schema to write, and a later one): the
// start waits for it, saying so on the console and in the log, and serves
// once the lock is let go.
TEST_F(ProgramServerTest, AStartWaitsForTheWriteLockAnotherProgramHolds) {
  // Kept in one place because the console prints it bare while the log puts a warning tag before
  // it.
  const std::string waits =
      "Baza danych jest zajęta przez inny program - serwer WMS uruchomi się, gdy zostanie "
      "zwolniona.";
  // Both rounds use the same files and port. The first must meet the empty database from SetUp;
  // the second finds the schema which that round's server left behind, so the order matters.
  for (const char* start : {"first", "again"}) {
    SCOPED_TRACE(start);
    // Held by pointer so that the connection can be closed in the middle of the round.
    auto office = std::make_unique<testing::TRawSqlite>(database_);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. It has to run before the child starts, or the server could get the lock first.
    office->Exec("BEGIN IMMEDIATE");
    auto server = StartConsole();
    ASSERT_TRUE(server->WaitForOutput(waits + "\n")) << server->Output();
    // Still waiting a moment later, not gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Neither the ready line nor the failure line may have appeared: the start is still pending
    // and has not given up.
    EXPECT_THAT(server->Output(), ::testing::Not(HasSubstr("Naciśnij Enter")));
    EXPECT_THAT(server->Output(), ::testing::Not(HasSubstr("nie uruchomił się")));
    // Nothing was written in this transaction; ending it just lets the lock go.
    office->Exec("COMMIT");
    office.reset();
    ASSERT_TRUE(server->WaitForOutput("Naciśnij Enter")) << server->Output();
    {
      testing::THttpTestClient client(port_);
      // A request is answered after the wait, so more than the ready line shows that the start was
      // completed.
      EXPECT_EQ(client.Request("GET", "/api/v1/stan").Status, 200);
    }
    server->WriteInput("\n");
    // The server must be gone before the next round, which takes the write lock again and starts
    // another server on the same port.
    EXPECT_EQ(server->Wait(), 0);
  }
  // Checked once after the loop, so it shows that the warning was logged, not that both rounds
  // logged it.
  EXPECT_THAT(Log(), HasSubstr("[OSTRZEŻENIE] " + waits));
}

// Stopped (Ctrl+C, systemd's stop) while it waits for that lock, the start
// ends at once, leaving the database as it was.
TEST_F(ProgramServerTest, AStartWaitingForTheWriteLockStopsOnSigterm) {
  testing::TRawSqlite office(database_);
  // The lock is held until after the child has ended, so the server cannot finish its start and
  // the signal surely meets it waiting.
  office.Exec("BEGIN IMMEDIATE");
  auto server = StartConsole();
  ASSERT_TRUE(server->WaitForOutput("uruchomi się, gdy zostanie zwolniona.\n")) << server->Output();
  server->Signal(SIGTERM);
  // Being stopped while waiting counts as a normal end, hence 0 and no failure line.
  EXPECT_EQ(server->Wait(), 0) << server->Output();
  EXPECT_THAT(server->Output(), ::testing::EndsWith("\nSerwer WMS zatrzymany.\n"));
  EXPECT_THAT(server->Output(), ::testing::Not(HasSubstr("nie uruchomił się")));
  // The console closes with the same words as after a normal run; the log is what tells that the
  // server never got to serving.
  EXPECT_THAT(Log(), HasSubstr("[INFORMACJA] Serwer WMS zatrzymany przed uruchomieniem."));
  office.Exec("COMMIT");
}

TEST_F(ProgramServerTest, ABrokenConnectionFileEndsWithOne) {
  // Overwrites the valid file SetUp saved, so the start gets as far as reading the connections and
  // fails there. The check below stops at the colon after the path and leaves the detailed reason
  // open.
  testing::WriteText(connections_, "VEXE" + std::string(60, 'x'));
  auto [code, output] = FailedStart();
  EXPECT_EQ(code, 1);
  EXPECT_THAT(output, ::testing::StartsWith("Serwer WMS nie uruchomił się: Nie można odczytać "
                                            "pliku połączeń z bazą " + connections_ + ": "));
}

TEST_F(ProgramServerTest, AMissingDatabaseEndsWithOne) {
  // The settings still name this file. The server must report it missing rather than have SQLite
  // create a new, empty database in its place.
  std::filesystem::remove(database_);
  auto [code, output] = FailedStart();
  EXPECT_EQ(code, 1);
  // The whole output is compared, so a further line before or after the message would fail the
  // test too.
  EXPECT_EQ(output, "Serwer WMS nie uruchomił się: Nie można połączyć się z bazą danych \"Demo\": "
                    "Nie znaleziono pliku bazy danych " + database_ + ".\n");
  EXPECT_THAT(Log(), HasSubstr("[BŁĄD] Serwer WMS nie uruchomił się: Nie można połączyć się"));
}

TEST_F(ProgramServerTest, APortInUseEndsWithOne) {
  auto first = StartConsole();
  ASSERT_TRUE(first->WaitForOutput("Naciśnij Enter")) << first->Output();
  // The second start reads the same settings and so asks for the same port. Its error names the
  // address, not the database: sharing the database file with the first server is not what stops
  // it.
  auto [code, output] = FailedStart();
  EXPECT_EQ(code, 1);
  // Code 98 is EADDRINUSE on Linux.
  EXPECT_EQ(output, "Serwer WMS nie uruchomił się: Nie można nasłuchiwać na adresie http://127.0.0.1:" +
                        std::to_string(port_) +
                        "/: adres jest już zajęty przez inny program (kod 98)\n");
  // The first server still serves.
  testing::THttpTestClient client(port_);
  EXPECT_EQ(client.Request("GET", "/").Status, 200);
  // End of input stops the server just as Enter does.
  first->CloseInput();
  EXPECT_EQ(first->Wait(), 0);
}

// The demonstration tool's help and wrong options write nothing.
TEST(ProgramDemoTest, HelpAndInvalidOptionsWriteNothing) {
  testing::TempDir dir;
  const std::vector<std::string> env = {"ProgramData=" + dir.File("pd"), "NOTIFY_SOCKET="};
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string output;  // the start of the output
  };
  // Arguments are judged from the left and the first one decides: "--HELP" before "/zle" prints
  // the help with code 0, while "/zle" before "/?" is refused with code 2. In the fourth row the
  // known option passes and the stray word after it is refused, still without anything being
  // written.
  const std::vector<Case> cases = {
      {{"/?"}, 0, "trelvik_demo - przygotowuje folder danych serwera terminali"},
      {{"--HELP", "/zle"}, 0, "trelvik_demo - przygotowuje folder danych serwera terminali"},
      {{"/zle", "/?"}, 2, "Nieznana opcja: /zle. Opcje: trelvik_demo /?\n"},
      {{"/dane-podstawowe", "dane"}, 2, "Nieznana opcja: dane. Opcje: trelvik_demo /?\n"},
  };
  for (const Case& c : cases) {
    testing::TChildProcess demo(TRELVIK_DEMO_EXECUTABLE, c.arguments, env);
    EXPECT_EQ(demo.Wait(), c.code) << c.arguments[0];
    EXPECT_THAT(demo.Output(), ::testing::StartsWith(c.output)) << c.arguments[0];
    // The rows share one temporary folder, so a folder made by one of them would show in the rows
    // after it as well.
    EXPECT_FALSE(std::filesystem::exists(dir.File("pd"))) << c.arguments[0];
  }
  testing::TChildProcess help(TRELVIK_DEMO_EXECUTABLE, {"-?"}, env);
  EXPECT_EQ(help.Wait(), 0);
  for (const char* option : {"/dane-podstawowe", "/zatwierdz-terminale"}) {
    // The line break and two blanks tie the option to the start of a help line, and the blank
    // after it makes sure the name is complete.
    EXPECT_THAT(help.Output(), HasSubstr("\n  " + std::string(option) + " ")) << option;
  }
  EXPECT_THAT(help.Output(), HasSubstr("\nFolder danych: " + dir.File("pd") + "/Vexo Software/Trelvik\n"));
}

// The demonstration tool prepares an empty data folder once; the server then
// runs on what it wrote.
TEST(ProgramDemoTest, FillsAFreshDataFolderOnceAndTheServerRunsOnIt) {
  testing::TempDir dir;
  const std::vector<std::string> env = {"ProgramData=" + dir.File("pd"), "NOTIFY_SOCKET="};
  const std::string folder = dir.File("pd") + "/Vexo Software/Trelvik";
  testing::TChildProcess first(TRELVIK_DEMO_EXECUTABLE, {}, env);
  // ASSERT, because the rest of the test works on the files this run writes.
  ASSERT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_THAT(first.Output(), HasSubstr("Zapisano dane demonstracyjne"));
  EXPECT_THAT(first.Output(), HasSubstr("\nDo wypróbowania: towar w lokalizacjach, "));
  EXPECT_THAT(first.Output(), HasSubstr("Baza danych: " + folder + "/Trelvik.sqlite\n"));
  EXPECT_THAT(first.Output(), HasSubstr("login magazynier, PIN 1234"));
  // The database holds password and PIN hashes and the log names users:
  // both are the owner's only.
  for (const char* file : {"/Trelvik.sqlite", "/trelvik_demo.log"}) {
    ASSERT_TRUE(std::filesystem::exists(folder + file)) << file;
    // The mask keeps the nine read, write and execute bits and leaves out set-id and sticky bits;
    // the expected value is 0600.
    EXPECT_EQ(std::filesystem::status(folder + file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
  // The data folder is the program's alone; the maker's folder above it,
  // which the family's programs share, and ProgramData, made here too, are
  // readable by all.
  namespace fs = std::filesystem;
  // That is 0700, against 0755 for the two parents below.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const std::string& parent : {dir.File("pd") + "/Vexo Software", dir.File("pd")}) {
    EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec)
        << parent;
  }
  // The command that approves a browser's terminal, ready to paste.
  EXPECT_THAT(first.Output(),
              HasSubstr("zatwierdź go poleceniem:\n  ProgramData='" + dir.File("pd") + "' '" +
                        std::filesystem::canonical(TRELVIK_DEMO_EXECUTABLE).string() +
                        "' /zatwierdz-terminale\na potem wybierz na terminalu „Sprawdź "
                        "ponownie”.\n"));
  testing::TChildProcess second(TRELVIK_DEMO_EXECUTABLE, {}, env);
  // Running the tool again is no error: it reports that the data is there and ends with 0.
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_THAT(second.Output(), ::testing::StartsWith("Baza ma już dane"));
  {
    // A browser registered and waits; a blocked terminal stays as it is.
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = folder + "/Trelvik.sqlite";
    // The connection lives in this block, so it is closed before the tool opens the same database
    // in approve.
    ASSERT_TRUE(database.Connect(params)) << database.LastError();
    TWmsTerminalRepository terminals(&database.UniConnection());
    terminals.RegisterTerminal("przegladarka-01", "Przeglądarka", "127.0.0.1");
    const TWmsTerminalDevice blocked = terminals.RegisterTerminal("zablokowany-01", "Zły", "");
    // Blocking uses the Id that registration returned. Together the two devices separate "waiting"
    // from "not approved": the tool may approve the first and must leave this one.
    terminals.BlockTerminal(blocked.Id, true, "Biuro");
  }
  // Runs the approval as a child process and returns its output, so the exit code and the text are
  // checked in one line at the call.
  auto approve = [&](int expectedCode) {
    testing::TChildProcess run(TRELVIK_DEMO_EXECUTABLE, {"/zatwierdz-terminale"}, env);
    EXPECT_EQ(run.Wait(), expectedCode) << run.Output();
    return run.Output();
  };
  EXPECT_THAT(approve(0), HasSubstr("\nZatwierdzono terminal: Przeglądarka\n"));
  // The blocked terminal is still unapproved here, yet the tool says that none is waiting, so it
  // does not count blocked ones.
  EXPECT_THAT(approve(0), HasSubstr("\nŻaden terminal nie czeka na zatwierdzenie.\n"));
  {
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = folder + "/Trelvik.sqlite";
    ASSERT_TRUE(database.Connect(params)) << database.LastError();
    // A reference to the connection the database object owns; the repository made from it below
    // must not outlive that object.
    TUniConnection& c = database.UniConnection();
    auto gtins = database.OpenQuery("SELECT gtin FROM towar", {}, {});
    int products = 0;
    // The counter moves with the cursor, so products ends as the number of rows read while each
    // GTIN is checked on the way.
    for (; !gtins->Eof(); gtins->Next(), ++products) {
      EXPECT_TRUE(IsValidProductGtin(gtins->Field(0).AsString())) << gtins->Field(0).AsString();
    }
    // The 20 of the first PW and the batch-tracked and weighed ones.
    EXPECT_EQ(products, 23);
    EXPECT_EQ(database.GetValue("SELECT COUNT(*) FROM firma", {}, {}).AsInteger(), 1);
    EXPECT_EQ(database.GetValue("SELECT COUNT(*) FROM wms_magazyn WHERE wlaczony = 1", {}, {})
                  .AsInteger(), 1);
    EXPECT_GT(database.GetValue("SELECT COUNT(*) FROM wms_lokalizacja", {}, {}).AsInteger(), 0);
    EXPECT_GT(database.GetValue("SELECT SUM(ilosc) FROM magazyn_pozycja", {}, {}).AsInteger(), 0);
    // The count and task modules are migrated too.
    for (const char* module : {"WmsSpis", "WmsZadania"}) {
      EXPECT_GT(database.GetValue("SELECT COUNT(*) FROM wersja_bazy WHERE modul = :m", {"m"},
                                  {TDbValue(module)}).AsInteger(), 0) << module;
    }
    TWmsTerminalRepository terminals(&c);
    // Reused for three lookups. ASSERT on each one keeps a failed lookup from being judged by the
    // values of the device before it.
    TWmsTerminalDevice device;
    ASSERT_TRUE(terminals.FindTerminalByDevice("terminal-demo-01", device));
    EXPECT_TRUE(device.Approved);
    ASSERT_TRUE(terminals.FindTerminalByDevice("przegladarka-01", device));
    EXPECT_TRUE(device.Approved);
    ASSERT_TRUE(terminals.FindTerminalByDevice("zablokowany-01", device));
    EXPECT_FALSE(device.Approved);
    // Other data than the demonstration's: the option refuses.
    database.ExecSQL("UPDATE firma SET nazwa_skrocona = 'Inna firma'", {}, {});
    // After nothing but the company's short name changed, the tool refuses with code 1, so that
    // name is what it knows its own data by. The name is put back right after.
    EXPECT_THAT(approve(1), HasSubstr("Baza nie zawiera danych demonstracyjnych - terminale "
                                      "zatwierdza administrator w oknie „Terminale WMS” programu."));
    database.ExecSQL("UPDATE firma SET nazwa_skrocona = 'Hurtownia Demo'", {}, {});
    const int user =
        database.GetValue("SELECT id FROM uzytkownik WHERE login = 'magazynier'", {}, {}).AsInteger();
    // The PIN the first run printed for this login must match the stored one, or the printed
    // instructions would not let anyone in.
    EXPECT_EQ(terminals.VerifyPin(user, "1234"), TWmsPinResult::wprOk);
  }
  // Only a loopback address in tests.
  TWmsServerConfig settings = ReadServerConfig(folder + "/Trelvik.ini");
  const int port = FreeLoopbackPort();
  settings.UrlPrefix = "http://127.0.0.1:" + std::to_string(port) + "/";
  WriteServerConfig(settings, folder + "/Trelvik.ini");
  testing::TChildProcess server(TRELVIK_EXECUTABLE, {"/konsola", "/http"}, env);
  ASSERT_TRUE(server.WaitForOutput("Naciśnij Enter")) << server.Output();
  testing::THttpTestClient client(port);
  EXPECT_EQ(client.Request("GET", "/").Status, 200);
  server.CloseInput();
  // A clean exit code ends the whole path: the tool filled the folder, and the server started,
  // served and stopped on it.
  EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
}  // namespace trelvik
