// The SQL Server Browser client against small UDP responders on 127.0.0.1,
// and its parser on answers laid out as the Browser service sends them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/sql_server_discovery.h"

namespace trelvik {
namespace {

// An answer datagram: 0x05, the length (by default that of `text`), the text.
std::string Datagram(const std::string& text, int declaredLength = -1) {
  size_t n = declaredLength < 0 ? text.size() : static_cast<size_t>(declaredLength);
  std::string d;
  d.push_back('\x05');
  d.push_back(static_cast<char>(n & 0xFF));
  d.push_back(static_cast<char>((n >> 8) & 0xFF));
  return d + text;
}

std::vector<std::string> Parse(const std::string& datagram) {
  std::vector<std::string> list;
  ParseSqlBrowserResponse(datagram, list);
  return list;
}

TEST(SqlBrowserParseTest, ReadsServerEntries) {
  struct Case {
    std::string datagram;
    std::vector<std::string> entries;
  } cases[] = {
      {Datagram("ServerName;MAG1;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;"
                "tcp;1433;;"),
       {"MAG1"}},
      {Datagram("ServerName;MAG1;InstanceName;SQLEXPRESS;IsClustered;No;tcp;49172;;"),
       {"MAG1\\SQLEXPRESS"}},
      {Datagram("ServerName;MAG1;InstanceName;mssqlserver;;"), {"MAG1"}},
      {Datagram("ServerName;MAG1;;"), {"MAG1"}},
      {Datagram("ServerName; MAG1 ;InstanceName;KALVENA;;"), {"MAG1\\KALVENA"}},
      {Datagram("servername;mag2;instancename;SQL2019;;"), {"mag2\\SQL2019"}},
      // Two records in one answer, in their order.
      {Datagram("ServerName;B;InstanceName;MSSQLSERVER;;ServerName;A;InstanceName;X;;"),
       {"B", "A\\X"}},
      // A record without ServerName adds nothing, whatever else it holds.
      {Datagram("InstanceName;SQLEXPRESS;tcp;1433;;ServerName;C;;"), {"C"}},
      // A last name without a value is ignored.
      {Datagram("ServerName;D;InstanceName"), {"D"}},
      // The text is in the ANSI code page of Polish Windows: 0xA3 is Ł.
      {Datagram("ServerName;BIURO-\xA3\xD3"
                "D\x8F;;"),
       {"BIURO-ŁÓDŹ"}},
      // Bytes after the declared length are not part of the answer.
      {Datagram("ServerName;E;;", 14) + "ServerName;F;;", {"E"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.datagram), c.entries) << c.datagram;
}

TEST(SqlBrowserParseTest, IgnoresMalformedDatagrams) {
  const std::string text = "ServerName;MAG1;InstanceName;SQLEXPRESS;;";
  std::string wrongMarker = Datagram(text);
  wrongMarker[0] = '\x04';
  const std::string cases[] = {
      "",
      "\x05",
      std::string("\x05\x00", 2),
      Datagram(text, static_cast<int>(text.size()) + 1),  // declared longer than arrived
      Datagram(text, 0),
      wrongMarker,
  };
  for (const std::string& d : cases) EXPECT_TRUE(Parse(d).empty()) << d.size();
}

TEST(SqlBrowserParseTest, EntryOmitsDefaultInstance) {
  EXPECT_EQ(SqlServerEntry("S", ""), "S");
  EXPECT_EQ(SqlServerEntry("S", "MsSqlServer"), "S");
  EXPECT_EQ(SqlServerEntry("S", "SQLEXPRESS"), "S\\SQLEXPRESS");
}

TEST(SqlBrowserParseTest, SortsAndDropsCaseDuplicates) {
  std::vector<std::string> list = {"mag2", "MAG1\\X", "Mag2", "biuro", "mag1\\x"};
  SortUniqueIgnoringCase(list);
  EXPECT_EQ(list, (std::vector<std::string>{"biuro", "MAG1\\X", "mag2"}));
}

TEST(SqlBrowserParseTest, ErrorTextNamesMissingBrowseService) {
  EXPECT_EQ(ServerListErrorText("Błąd 6118"),
            "Nie można wyszukać serwerów: w sieci nie działa usługa przeglądania komputerów "
            "Windows (błąd 6118). Wpisz nazwę lub adres serwera ręcznie.");
  EXPECT_EQ(ServerListErrorText("Brak sieci"),
            "Wyszukiwanie serwerów nie powiodło się: Brak sieci");
}

// A UDP socket on 127.0.0.1 that waits for one request and sends back the
// given datagrams to its sender. Waits at most 30 s, then gives up.
//
// It answers within milliseconds, so the searches below listen as long as
// the program does (kSqlBrowserTimeoutMs, 2 s): a loaded machine's answer
// still comes well within it.
class BrowserResponder {
 public:
  explicit BrowserResponder(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BrowserResponder() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  TSqlBrowserTarget Target() const { return {"127.0.0.1", port_}; }
  // The request as received (after the responder finished).
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Serve() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 30000) <= 0) return;
    char buffer[64];
    sockaddr_in sender{};
    socklen_t size = sizeof(sender);
    ssize_t n =
        ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (n <= 0) return;
    request_.assign(buffer, static_cast<size_t>(n));
    for (const std::string& answer : answers_) {
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sender), size);
    }
  }

  std::vector<std::string> answers_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(SqlBrowserTest, CollectsAnswersOfEveryTargetOnce) {
  const std::string answer = Datagram(
      "ServerName;MAG1;InstanceName;MSSQLSERVER;tcp;1433;;"
      "ServerName;MAG1;InstanceName;SQLEXPRESS;tcp;49172;;");
  // The same instances answer to both addresses, one of them also in other case.
  BrowserResponder first({answer});
  BrowserResponder second({answer, Datagram("ServerName;mag1;InstanceName;sqlexpress;;"),
                           Datagram("śmieci", 200), "\x01\x02"});
  std::vector<std::string> list = {"zapisany"};
  BrowseSqlServers(list, kSqlBrowserTimeoutMs, {first.Target(), second.Target()});
  EXPECT_EQ(list, (std::vector<std::string>{"zapisany", "MAG1", "MAG1\\SQLEXPRESS"}));
  EXPECT_EQ(first.Request(), "\x02");
  EXPECT_EQ(second.Request(), "\x02");
}

TEST(SqlBrowserTest, SilentNetworkGivesEmptyList) {
  BrowserResponder silent({});
  std::vector<std::string> list;
  BrowseSqlServers(list, 200, {silent.Target()});
  EXPECT_TRUE(list.empty());
}

TEST(SqlBrowserTest, UnusableTargetsRaise) {
  std::vector<std::string> list;
  try {
    BrowseSqlServers(list, 100, {{"nie-adres", kSqlBrowserPort}, {"300.1.1.1", kSqlBrowserPort}});
    FAIL() << "no exception";
  } catch (const ESqlServerBrowser& e) {
    EXPECT_STREQ(e.what(), "Nie można wysłać zapytania do SQL Server Browser (błąd 22).");
  }
  // One usable target is enough.
  BrowserResponder responder({Datagram("ServerName;S;;")});
  BrowseSqlServers(list, kSqlBrowserTimeoutMs,
                   {{"nie-adres", kSqlBrowserPort}, responder.Target()});
  EXPECT_EQ(list, (std::vector<std::string>{"S"}));
}

TEST(SqlBrowserTest, DefaultTargetsAreBroadcastAndLoopback) {
  auto targets = DefaultSqlBrowserTargets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].Address, "255.255.255.255");
  EXPECT_EQ(targets[1].Address, "127.0.0.1");
  EXPECT_EQ(targets[0].Port, 1434);
  EXPECT_EQ(targets[1].Port, 1434);
}

}  // namespace
}  // namespace trelvik
