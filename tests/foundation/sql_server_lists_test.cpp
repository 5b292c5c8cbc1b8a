// Server and database lists of the data module.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/database.h"
#include "foundation/sql_server_discovery.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using Lines = std::vector<std::string>;

// The cases pin a match on the whole name that ignores letter case: "sql server" passes, while
// "SQL Server Compact", which only begins with the right words, does not.
TEST(ServerListTest, OnlySqlServerCanBeBrowsed) {
  struct Case {
    const char* provider;
    bool supported;
  } cases[] = {
      {"SQL Server", true},
      {"sql server", true},
      {"SQLite", false},
      {"ODBC", false},  // available, but nothing enumerates its servers
      {"SQL Server Compact", false},
      {"PostgreSQL", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TdmDatabase::SupportsServerList(c.provider), c.supported) << c.provider;
  }
}

// Two refusals are told apart. A provider that is available but has no server search gets the
// first wording, one that is not available gets the second.
TEST(ServerListTest, RefusesProvidersThatCannotBeBrowsed) {
  struct Case {
    const char* provider;
    const char* error;
  } cases[] = {
      {"SQLite", "Typ bazy \"SQLite\" nie obsługuje wyszukiwania serwerów."},
      {"ODBC", "Typ bazy \"ODBC\" nie obsługuje wyszukiwania serwerów."},
      {"MySQL", "Provider \"MySQL\" nie jest dostępny."},
      {"SQL Server Compact", "Provider \"SQL Server Compact\" nie jest dostępny."},
  };
  for (const Case& c : cases) {
    // Both outputs start with old content, so the checks below prove that a refusal empties the
    // list and replaces the error text.
    Lines list = {"stare"};
    std::string error = "stary";
    EXPECT_FALSE(TdmDatabase::GetServerList(c.provider, list, error, {{"127.0.0.1", 9}}, 10));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(list.empty());
  }
}

// Answers one Browser request on 127.0.0.1 with one datagram (waiting for it
// 30 s at most), within milliseconds: the search listens as long as the
// program does (2 s), so a loaded machine's answer still comes within it.
class OneAnswer {
 public:
  // The socket is bound before the thread starts, so Target() is valid as soon as the constructor
  // returns, and a request sent before the thread reaches poll waits in the socket's queue.
  explicit OneAnswer(std::string text) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The port was left 0 in the bind, which makes the system choose a free one; getsockname reads
    // it back, so parallel runs do not collide.
    socklen_t size = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    // The reply is the byte 5, the text length as two bytes with the low one first, then the text.
    // The 130 characters used below give the header 05 82 00.
    std::string datagram = std::string("\x05") + static_cast<char>(text.size() & 0xFF) +
                           static_cast<char>(text.size() >> 8) + text;
    // The datagram is captured by copy because the local is gone once the constructor returns. The
    // thread reaches fd_ through this, so the object has to stay in place until the join.
    thread_ = std::thread([this, datagram] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return;
      // The request's content is not examined, so a short buffer will do; what matters is the
      // sender's address, to which the reply goes.
      char b[16];
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      if (::recvfrom(fd_, b, sizeof(b), 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) return;
      ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    });
  }
  ~OneAnswer() {
    // Joining comes before closing because the thread still uses fd_. If no request arrives, this
    // waits until the poll gives up.
    thread_.join();
    ::close(fd_);
  }
  TSqlBrowserTarget Target() const { return {"127.0.0.1", port_}; }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(ServerListTest, ListsBrowsedInstancesSorted) {
  // The default instance MSSQLSERVER is listed as the bare server name, while SQLEXPRESS is
  // appended after a backslash. BIURO and Biuro differ only in case, so one entry remains, in the
  // spelling that came first.
  OneAnswer answer(
      "ServerName;MAGAZYN;InstanceName;SQLEXPRESS;;ServerName;BIURO;InstanceName;MSSQLSERVER;;"
      "ServerName;Biuro;InstanceName;MSSQLSERVER;;");
  Lines list = {"stare"};
  std::string error = "stary";
  ASSERT_TRUE(TdmDatabase::GetServerList("SQL Server", list, error, {answer.Target()},
                                         kSqlBrowserTimeoutMs));
  EXPECT_EQ(error, "");
  EXPECT_EQ(list, (Lines{"BIURO", "MAGAZYN\\SQLEXPRESS"}));
}

// "nie-adres" is not a numeric IPv4 address. The failure comes back as false with a text, not as
// an exception; 22 is EINVAL on Linux.
TEST(ServerListTest, NetworkFailureBecomesErrorText) {
  Lines list;
  std::string error;
  EXPECT_FALSE(TdmDatabase::GetServerList("SQL Server", list, error, {{"nie-adres", 1434}}, 10));
  EXPECT_EQ(error,
            "Wyszukiwanie serwerów nie powiodło się: Nie można wysłać zapytania do SQL Server "
            "Browser (błąd 22).");
}

// The two lookups are independent: DatabaseListCatalog answers "postgres" for PostgreSQL although
// SupportsDatabaseList refuses it. Both ignore case, and a provider without a catalog gives an
// empty string.
TEST(DatabaseListTest, SupportedProviders) {
  EXPECT_TRUE(TdmDatabase::SupportsDatabaseList("SQL Server"));
  EXPECT_TRUE(TdmDatabase::SupportsDatabaseList("sql server"));
  EXPECT_FALSE(TdmDatabase::SupportsDatabaseList("SQLite"));
  EXPECT_FALSE(TdmDatabase::SupportsDatabaseList("PostgreSQL"));  // not in this layer
  EXPECT_FALSE(TdmDatabase::SupportsDatabaseList("SQL Server Compact"));
  EXPECT_EQ(DatabaseListCatalog("SQL Server"), "master");
  EXPECT_EQ(DatabaseListCatalog("postgresql"), "postgres");
  EXPECT_EQ(DatabaseListCatalog("Redshift"), "postgres");
  EXPECT_EQ(DatabaseListCatalog("MySQL"), "");
}

// The cases fail at successive stages: the provider has no database list, the server is blank
// (spaces alone count as blank), and the connection itself cannot be opened.
TEST(DatabaseListTest, RefusesWithReason) {
  struct Case {
    const char* provider;
    const char* server;
    bool windowsAuth;
    std::string error;
  } cases[] = {
      {"SQLite", "x", false, "Dla typu bazy \"SQLite\" nie można pobrać listy baz danych."},
      {"SQL Server", "  ", false, "Podaj serwer, aby pobrać listę baz danych."},
      // The temporary connection cannot open; its reason is passed on.
      {"SQL Server", "127.0.0.1", true,
       "Nie można pobrać listy baz danych: Uwierzytelnianie systemu Windows nie jest dostępne w "
       "tym systemie (Linux). Podaj nazwę użytkownika i hasło SQL Server."},
  };
  for (const Case& c : cases) {
    Lines list = {"stare"};
    std::string error;
    TDbConnectionParams p;
    p.Provider = c.provider;
    p.Server = c.server;
    p.WindowsAuthentication = c.windowsAuth;
    EXPECT_FALSE(TdmDatabase::GetDatabaseList(p, list, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(list.empty());
  }
}

TEST(DatabaseListTest, UnreachableServerGivesDriverReason) {
  TDbConnectionParams p;
  p.Provider = "SQL Server";
  p.Server = "127.0.0.1";
  p.Port = 1;  // nothing listens there
  p.UserName = "sa";
  p.Password = "haslo";
  Lines list = {"stare"};
  std::string error;
  EXPECT_FALSE(TdmDatabase::GetDatabaseList(p, list, error));
  // Only the prefix is compared, since the rest is the driver's own wording; the size check makes
  // sure that some reason follows it.
  const std::string prefix = "Nie można pobrać listy baz danych: ";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  EXPECT_GT(error.size(), prefix.size());
  EXPECT_TRUE(list.empty());
}

// The recording connection keeps the statement and yields no rows, so the test can pin the exact
// SQL and also see that the old list entry is cleared.
TEST(DatabaseListTest, ReadsDatabaseNamesFromTheServer) {
  auto server = TUniConnection::CreateRecording();
  Lines list = {"stare"};
  ListServerDatabases(*server, list);
  ASSERT_EQ(server->Recorded().size(), 1u);
  EXPECT_EQ(server->Recorded()[0].SQL, "SELECT name FROM sys.databases ORDER BY name");
  EXPECT_TRUE(list.empty());
}

TEST(DatabaseListTest, OtherConnectionsHaveNoDatabaseList) {
  TUniConnection sqlite;
  sqlite.ProviderName = "SQLite";
  sqlite.Database = ":memory:";
  // The connection is really open, so the refusal below can only come from its provider.
  sqlite.Connect();
  Lines list;
  try {
    ListServerDatabases(sqlite, list);
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dla typu bazy \"SQLite\" nie można pobrać listy baz danych.");
  }
}

// The server, port, user and password of the ODBC connection string that
// TRELVIK_TEST_MSSQL holds ("Driver=FreeTDS;Server=host;Port=1433;UID=sa;PWD=...").
TDbConnectionParams ParamsFromOdbcString(const std::string& text) {
  TDbConnectionParams p;
  p.Provider = "SQL Server";
  // Keys are matched without regard to ASCII case, and others, such as Driver, are ignored. When a
  // key repeats, the last one wins.
  for (const std::string& pair : SplitString(text, ';')) {
    // The cut is at the first '=', so a value may contain more of them: "PWD=a=b" gives the
    // password "a=b". A piece without '=', such as the empty one after a closing semicolon, is
    // skipped.
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(pair.substr(0, eq));
    std::string value = Trim(pair.substr(eq + 1));
    if (SameTextAscii(key, "Server") || SameTextAscii(key, "Data Source")) {
      // "Server=host,1444" gives the server "host" and the port 1444. The port has to be read
      // before resize cuts it off; without a comma, Port keeps what it had.
      size_t comma = value.find(',');
      if (comma != std::string::npos) {
        p.Port = std::stoi(value.substr(comma + 1));
        value.resize(comma);
      }
      p.Server = value;
    } else if (SameTextAscii(key, "Port")) {
      p.Port = std::stoi(value);
    } else if (SameTextAscii(key, "UID") || SameTextAscii(key, "User ID")) {
      p.UserName = value;
    } else if (SameTextAscii(key, "PWD") || SameTextAscii(key, "Password")) {
      p.Password = value;
    }
  }
  return p;
}

TEST(DatabaseListTest, ListsDatabasesOfRealServer) {
  const char* text = std::getenv("TRELVIK_TEST_MSSQL");
  if (!text || !*text) GTEST_SKIP() << "TRELVIK_TEST_MSSQL holds no ODBC connection string";
  TDbConnectionParams p = ParamsFromOdbcString(text);
  Lines list;
  std::string error;
  ASSERT_TRUE(TdmDatabase::GetDatabaseList(p, list, error)) << error;
  // Every SQL Server has the master database, so the check holds whatever else the server
  // contains.
  EXPECT_NE(std::find(list.begin(), list.end(), "master"), list.end());
}

}  // namespace
}  // namespace trelvik
