// Every crowd the server has been shown, one row each, against the clients
// at work, all at once, through the terminal server's HTTP(S) server on
// 127.0.0.1 and the dispatcher on a SQLite file, every limit at its
// default. Each crowd comes from loopback addresses of its own (127.1.x.y,
// 2,000 a row apart), bound before connecting, and opens again at once
// whatever the server closes (unless said). Once the crowd is in full
// swing (2 s), the working clients run side by side for about 15 s:
//
//   newcomer   127.0.0.18, no session: GET /api/v1/stan, 50 times, 200 ms
//              apart, a new connection each (from connecting to the
//              answer read; in time within 1 s)
//   look-ups   127.0.0.19, a terminal at work (terminal-01 with a live
//              session, its company chosen): GET /api/v1/towar?kod=<GTIN>,
//              50 times, 200 ms apart, a new connection each (in time
//              within 1 s)
//   handheld   127.0.0.20, another terminal at work (terminal-02), on one
//              connection with a 32 KiB receive window: a move (POST
//              /api/v1/ruch, a put-away of one piece padded to a body of
//              2,048 bytes, sent over 3 s: 205 bytes every 300 ms), then
//              the put-away list (GET /api/v1/do-rozlokowania, about 1.06
//              MB) read at 100 KiB a second
//   login      127.0.0.21, an operator on an approved device of its own
//              (ola on terminal-op): POST /api/v1/logowanie with the right
//              PIN, 5 times, 2.5 s apart, a new connection each (in time
//              within 2 s; in the rows with the office's lock also when
//              answered within 1 s of the lock's end, or 503 once the wait
//              for the lock ran out, and a 200 only with its session in the
//              database: login_sessions)
//
// and in the rows that say so:
//
//   kept       127.0.0.19, the look-ups' terminal over a connection of its
//              own opened before the crowd came and kept: 8 look-ups, 2 s
//              apart, each unanswered one counted and the connection
//              opened anew for the next (as the web client does, beside
//              the new connections of the look-ups)
//   first      127.0.0.23, ola on 16 approved devices that never logged in
//              (pierwszy-01 ...), 750 ms apart, a new connection each (in time
//              within 2 s); the operator's device (terminal-op) logs in
//              once before the crowd comes. The devices' logins are first
//              only in a process's first run of the row.
//
// Over HTTPS in the rows that flood the HTTPS port, over HTTP otherwise.
// The rows (Crowd/<name>):
//
//   alone               no crowd
//   alone_tls           no crowd, the working clients over HTTPS
//   app_js_unread       18 addresses x 56 connections, each pipelining 2-8
//                       GET /app.js at once with a receive window of 2 KiB,
//                       never reading
//   tls_silent          HTTPS: 1,200 addresses x 1 connection sending
//                       nothing
//   tls_hello_100       HTTPS: 1,200 addresses x 1 connection sending the
//                       first 100 bytes of a ClientHello
//   trickled_heads      1,100 addresses x 1, a header byte every 3 s
//   public_bodies_240   240 addresses x 1 keep-alive connection looping
//                       POST /api/v1/terminal with a 64,007-byte JSON array
//   public_bodies_480   the same from 480 addresses
//   wrong_pins          200 addresses x 1 keep-alive connection looping
//                       POST /api/v1/logowanie of jan (another operator)
//                       with a wrong PIN, on 40 approved device ids
//   unfinished_head_64k 1,000 addresses x 1, 64,000 bytes of a header block
//                       sent at once and never its end
//   keepalive_stan      1,000 addresses x 1 keep-alive connection, GET
//                       /api/v1/stan every 0.4 s (after each answer)
//   writes_behind_lock  the office holds the write lock for 3 s: 1,000
//                       terminals (each a device, a session and an address
//                       of its own) send one move each as it takes it, not
//                       sent again whatever comes; the working clients
//                       start with them
//   slow_bodies         17 addresses x 60, a head of POST /api/v1/terminal
//                       with Content-Length: 25, then a body byte every 2 s,
//                       the next request after the answer
//   slow_heads          17 addresses x 64, the start of a header block and
//                       never its end, not opened again
//   reconnect_flood     the same, opened again whenever closed
//   thousand_addresses  1,000 addresses x 1, the same, opened again
//   handshake_flood     HTTPS: 200 addresses x 9, a whole ClientHello each,
//                       closed at the server's reply and opened again, from
//                       four threads
//   wrong_tokens        20 addresses x 49, POST /api/v1/ruch with a token
//                       that names no session and a 1 MiB body
//   public_bodies_17x60 17 addresses x 60 keep-alive connections looping
//                       the 64,007-byte arrays
//   office_lock         the office holds the write lock for the first 4 s
//                       of the working clients' run; 4 addresses x 64
//                       keep-alive connections loop POST /api/v1/terminal
//                       with {} throughout
//   tls_half_open_1500  HTTPS: 1,500 addresses x 1 connection, each
//                       keeping a handshake half-open: 750 send the first
//                       100 bytes of a ClientHello, 750 nothing; with kept
//   tls_silent_kept     HTTPS: 1,200 addresses x 1 connection sending
//                       nothing; with kept
//   shared_address_idle 64 idle keep-alive connections (one GET
//                       /api/v1/stan each, then nothing) from the look-ups'
//                       address 127.0.0.19 and 64 from the login's
//                       127.0.0.21: an attacker behind the terminals' own
//                       address (a bridge or NAT in front of them)
//   wrong_pins_380      1,000 addresses x 1 keep-alive connection looping
//                       wrong PINs of jan on 380 approved device ids; with
//                       first
//   public_objects_480  480 addresses x 1 keep-alive connection looping
//                       POST /api/v1/terminal with a 64,007-byte JSON
//                       object of members no route takes
//   chunked_end_in_pieces 50 addresses x 1 keep-alive connection looping
//                       POST /api/v1/terminal with a chunked body whose
//                       last chunk comes in three pieces, "0\r\n", "\r" and
//                       "\n", 100 ms apart
//
// Counters: for newcomer, lookup and login: <client>_asked, _served
// (answered 200), _busy (503), _in_time, _median_ms and _worst_ms (of every
// request, answered or not); move_status, move_ms (from the body's first
// byte to the answer), list_bytes (of the list's body read; list_bytes_alone
// the list's size asked before the rows), list_whole, list_ms; crowd_200,
// crowd_401, crowd_503, crowd_other (the crowd's answers by status),
// crowd_reopened; in writes_behind_lock writes_200, writes_503 and
// writes_unanswered (closed without an answer, of the 1,000) and drain_s
// (from the office letting go to the last of them answered); kept_* and
// first_login_* as the newcomer's, in the rows with them.
// bench/crowd_rows.sh runs every row and prints the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_crowd.h"
#include "office_lock.h"
#include "raw_sqlite.h"
#include "platform/db/query.h"
#include "server/wms_terminal.h"
#include "support/test_certificate.h"
#include "terminal_bench_world.h"
#include "tls_client.h"

namespace trelvik {
namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr char kGtin[] = "5901234123457";
// Products on the opening PW not yet put away: the put-away list of about
// 1.06 MB.
constexpr int kListProducts = 3590;
constexpr int kPinDevices = 40;
// Approved devices of the wrong PINs in all (the first kPinDevices of them
// in wrong_pins), and approved devices that never logged in, one for each
// first login.
constexpr int kManyPinDevices = 380;
constexpr int kFirstLogins = 16;
constexpr int kMovers = 1000;
constexpr size_t kMoveBytes = 2048;
constexpr size_t kListRate = 100 * 1024;
// Addresses of one row's crowd: 127.1.x.y from row x kRowAddresses on.
constexpr int kRowAddresses = 2000;

struct World : bench::TTerminalBenchWorld {
  std::string LookUpToken;   // jan on terminal-01, company 1, the main warehouse
  std::string HandheldToken; // jan on terminal-02, the same
  std::vector<std::string> Movers;
  int Product = 0;
  uint16_t Http = 0, Https = 0;
  size_t ListBytes = 0;  // the put-away list's body, asked once before the rows

  // An approved terminal `device`, registered from `from`: its id.
  int Device(const std::string& device, const std::string& from) {
    const TWmsTerminalDevice terminal = Terminals->RegisterTerminal(device, "", from);
    Terminals->ApproveTerminal(terminal.Id, "Admin");
    return terminal.Id;
  }
  // A session of jan on the terminal, company 1 and its main warehouse
  // chosen: its token.
  std::string SessionOn(int terminal) {
    TWmsTerminalSession session;
    const std::string token = Terminals->CreateSession(1, terminal, session);
    Terminals->SetSessionCompany(session.Id, 1, 0);
    return token;
  }
};

std::string LookUpRequest(const std::string& token, bool close = true) {
  return std::string("GET /api/v1/towar?kod=") + kGtin + " HTTP/1.1\r\nHost: x\r\n" +
         (close ? "Connection: close\r\n" : "") + "Authorization: Bearer " + token + "\r\n\r\n";
}

// The wrong PINs' device `i` (from 1): skaner-01, ..., skaner-380.
std::string ScannerName(int i) { return (i < 10 ? "skaner-0" : "skaner-") + std::to_string(i); }

// The device of first login `i` (from 1): pierwszy-01, ..., pierwszy-16.
std::string NewDeviceName(int i) { return (i < 10 ? "pierwszy-0" : "pierwszy-") + std::to_string(i); }

// A put-away of one piece of the product into A-01 under the operation id
// `operation`, its body padded with blanks to `bytes` when given.
std::string MoveRequest(const World& w, const std::string& token, const std::string& operation,
                        size_t bytes = 0) {
  std::string body = R"({"rodzaj":"rozlokowanie","towar":)" + std::to_string(w.Product) +
                     R"(,"ilosc":1,"do":"A-01"})";
  if (body.size() < bytes) body.append(bytes - body.size(), ' ');
  return "POST /api/v1/ruch HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Authorization: Bearer " + token + "\r\nX-Wms-Operacja: " + operation +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string PostRequest(const std::string& target, const std::string& body,
                        const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
         extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string LoginRequest(const std::string& device, const std::string& login,
                         const std::string& pin) {
  return PostRequest("/api/v1/logowanie", R"({"urzadzenie":")" + device + R"(","login":")" +
                                              login + R"(","pin":")" + pin + R"("})");
}

// Company 1 with WMS on in its main warehouse and a location A-01; the
// product T1 with its GTIN and 10,000,000 of it in stock; an opening PW of
// kListProducts more products, 10 each, not yet put away; users jan (PIN
// 1234) and ola (PIN 4321) with the terminal right; the approved terminals
// of the working clients, of the wrong PINs (skaner-01 ...) and of the
// writes (ruch-0001 ..., each with jan's session); served on HTTP and HTTPS.
World& TheWorld() {
  static World* world = [] {
    bench::RaiseFileLimit(8000);
    auto* w = new World;
    w->Open("trelvik_crowd_rows_bench", "tlum.db");
    const World::TStocked stocked = w->StockedWarehouse(
        kGtin, {{1, "jan", "Jan Kowalski"}, {2, "ola", "Ola Nowak"}}, true);
    w->Product = stocked.Product;
    w->Db->StartTransaction();
    w->Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) WITH "
            "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kListProducts) +
            ") SELECT 1, 1, printf('TOW-%06d', i), 'Towar ' || i, 'szt', '23' FROM n");
    w->Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena) "
            "SELECT " + std::to_string(stocked.Receipt) +
            ", id + 1, id, 10, 7.5 FROM towar WHERE id <> " + std::to_string(w->Product));
    w->Db->Commit();
    w->Terminals->SetPin(1, "1234", "Admin");
    w->Terminals->SetPin(2, "4321", "Admin");
    // Each terminal registered from an address of its own: a client may add
    // ten new terminals.
    w->LookUpToken = w->SessionOn(w->Device("terminal-01", "10.1.0.1"));
    w->HandheldToken = w->SessionOn(w->Device("terminal-02", "10.1.0.2"));
    w->Device("terminal-op", "10.1.0.3");
    for (int i = 1; i <= kManyPinDevices; ++i)
      w->Device(ScannerName(i), "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    for (int i = 1; i <= kFirstLogins; ++i) w->Device(NewDeviceName(i), "10.4.0." + std::to_string(i));
    for (int i = 0; i < kMovers; ++i) {
      char device[16];
      std::snprintf(device, sizeof device, "ruch-%04d", i + 1);
      w->Movers.push_back(w->SessionOn(w->Device(
          device, "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1))));
    }
    const auto folder = std::filesystem::path(w->File).parent_path();
    std::filesystem::create_directories(folder / "certs");
    const testing::TTestCertificate certificate = testing::MakeTestCertificate("127.0.0.1", true);
    std::ofstream(folder / "certs" / "serwer.pem")
        << certificate.CertificatePem << certificate.PrivateKeyPem;
    w->Serve({"http://127.0.0.1:0/", "https://127.0.0.1:0/"},
             TWmsHttpTls{folder.string(), certificate.Thumbprint});
    w->Http = w->Server->BoundPort(0);
    w->Https = w->Server->BoundPort(1);
    bench::TLink link(w->Http, "127.0.0.22");
    w->ListBytes = link.Ask("GET /api/v1/do-rozlokowania HTTP/1.1\r\nHost: x\r\nAuthorization: "
                            "Bearer " + w->LookUpToken + "\r\n\r\n")
                       .Body;
    // The handheld's session is live too (a token counts as live from the
    // first request that found it so), whichever row runs first.
    bench::TLink(w->Http, "127.0.0.22").Ask(LookUpRequest(w->HandheldToken));
    return w;
  }();
  return *world;
}

// One login of the operator: its status, how long it took, when its answer
// came and the token it handed out.
struct TLoginAnswer {
  int Status = 0;
  double Ms = 0;
  Clock::time_point At{};
  std::string Token;
};

// What the working clients got in one row.
struct TWorking {
  bench::TNewcomer Newcomer{1000}, LookUps{1000}, Logins{2000};
  bench::TNewcomer Kept{1000}, FirstLogins{2000};  // in the rows that ask them
  std::vector<TLoginAnswer> LoginAnswers;
  int MoveStatus = 0;
  double MoveMs = 0;
  bench::TLink::TAnswer List;
  double ListMs = 0;
};

// `count` requests, `every` apart, each on a new connection from `source`
// (until `deadline`), tallied in `tally`.
void AskAnew(uint16_t port, bool tls, const char* source, const std::string& request,
             int count, std::chrono::milliseconds every, Clock::time_point deadline,
             bench::TNewcomer& tally) {
  auto next = Clock::now();
  for (int i = 0; i < count && Clock::now() < deadline; ++i) {
    std::this_thread::sleep_until(next);
    next += every;
    const auto start = Clock::now();
    bench::TLink link(port, source, tls);
    const int status = link.Ok() ? link.Ask(request).Status : 0;
    tally.Count(status, bench::MsSince(start));
  }
}

// The operator's 5 logins, 2.5 s apart, each on a new connection (until
// `deadline`).
void LogIns(uint16_t port, bool tls, Clock::time_point deadline, TWorking& out) {
  auto next = Clock::now();
  for (int i = 0; i < 5 && Clock::now() < deadline; ++i) {
    std::this_thread::sleep_until(next);
    next += 2500ms;
    const auto start = Clock::now();
    bench::TLink link(port, "127.0.0.21", tls);
    const bench::TLink::TAnswer answer =
        link.Ok() ? link.Ask(LoginRequest("terminal-op", "ola", "4321")) : bench::TLink::TAnswer{};
    TLoginAnswer login;
    login.Status = answer.Status;
    login.Ms = bench::MsSince(start);
    login.At = Clock::now();
    const std::string key = "\"token\":\"";
    const size_t at = answer.Small.find(key);
    if (at != std::string::npos) login.Token = answer.Small.substr(at + key.size(), 64);
    out.Logins.Count(login.Status, login.Ms);
    out.LoginAnswers.push_back(login);
  }
}

// The look-ups' kept connection: 8 look-ups, 2 s apart, on `link` (opened
// before the crowd came); a look-up without an answer counts as not served,
// and the next one opens a new connection, as a browser would.
void KeptLookUps(const World& w, uint16_t port, bool tls, std::unique_ptr<bench::TLink>& link,
                 Clock::time_point deadline, bench::TNewcomer& tally) {
  auto next = Clock::now();
  for (int i = 0; i < 8 && Clock::now() < deadline; ++i) {
    std::this_thread::sleep_until(next);
    next += 2s;
    const auto start = Clock::now();
    if (!link || !link->Ok()) link = std::make_unique<bench::TLink>(port, "127.0.0.19", tls);
    const int status = link->Ok() ? link->Ask(LookUpRequest(w.LookUpToken, false)).Status : 0;
    tally.Count(status, bench::MsSince(start));
    if (status == 0) link.reset();
  }
}

// The first logins: ola on each of the kFirstLogins devices that never
// logged in, 750 ms apart, each on a new connection from 127.0.0.23.
void FirstLogIns(uint16_t port, bool tls, Clock::time_point deadline, bench::TNewcomer& tally) {
  auto next = Clock::now();
  for (int i = 1; i <= kFirstLogins && Clock::now() < deadline; ++i) {
    std::this_thread::sleep_until(next);
    next += 750ms;
    const auto start = Clock::now();
    bench::TLink link(port, "127.0.0.23", tls);
    const int status = link.Ok() ? link.Ask(LoginRequest(NewDeviceName(i), "ola", "4321")).Status : 0;
    tally.Count(status, bench::MsSince(start));
  }
}

// Whether a session with this token is in the database file.
bool SessionWritten(const std::string& file, const std::string& token) {
  if (token.empty()) return false;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  bool found = false;
  {
    bench::Stmt query(db, "SELECT COUNT(*) FROM wms_sesja WHERE skrot_tokenu = ?");
    const std::string hash = HashSessionToken(token);
    sqlite3_bind_text(query.S, 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    found = sqlite3_step(query.S) == SQLITE_ROW && sqlite3_column_int(query.S, 0) == 1;
  }
  sqlite3_close(db);
  return found;
}

// The handheld: its slow move, then the list on the same connection.
void Handheld(const World& w, uint16_t port, bool tls, const std::string& operation,
              TWorking& out) {
  bench::TLink link(port, "127.0.0.20", tls, 32768);
  const std::string move = MoveRequest(w, w.HandheldToken, operation, kMoveBytes);
  const size_t head = move.size() - kMoveBytes;
  const auto start = Clock::now();
  bool sent = link.Send(std::string_view(move).substr(0, head));
  for (size_t done = 0; sent && done < kMoveBytes;) {
    std::this_thread::sleep_for(300ms);
    const size_t piece = std::min<size_t>(205, kMoveBytes - done);
    sent = link.Send(std::string_view(move).substr(head + done, piece));
    done += piece;
  }
  out.MoveStatus = sent ? link.Read().Status : 0;
  out.MoveMs = bench::MsSince(start);
  if (out.MoveStatus != 200) return;
  const auto asked = Clock::now();
  out.List = link.Ask("GET /api/v1/do-rozlokowania HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                          w.HandheldToken + "\r\n\r\n",
                      kListRate);
  out.ListMs = bench::MsSince(asked);
}

// The working clients side by side, until each is done (or the deadline);
// the kept connection's look-ups when `kept` is given, the first logins
// when asked.
void Work(const World& w, uint16_t port, bool tls, const std::string& row,
          std::unique_ptr<bench::TLink>* kept, bool firstLogins, TWorking& out) {
  const auto deadline = Clock::now() + 40s;
  std::vector<std::thread> clients;
  clients.emplace_back([&] {
    AskAnew(port, tls, "127.0.0.18", "GET /api/v1/stan HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
            50, 200ms, deadline, out.Newcomer);
  });
  clients.emplace_back([&] {
    AskAnew(port, tls, "127.0.0.19", LookUpRequest(w.LookUpToken), 50, 200ms, deadline,
            out.LookUps);
  });
  clients.emplace_back([&] { Handheld(w, port, tls, "crowd-" + row + "-handheld", out); });
  clients.emplace_back([&] {
    std::this_thread::sleep_for(500ms);
    LogIns(port, tls, deadline, out);
  });
  if (kept != nullptr)
    clients.emplace_back([&] { KeptLookUps(w, port, tls, *kept, deadline, out.Kept); });
  if (firstLogins)
    clients.emplace_back([&] {
      std::this_thread::sleep_for(250ms);
      FirstLogIns(port, tls, deadline, out.FirstLogins);
    });
  for (std::thread& client : clients) client.join();
}

using TCrowds = std::vector<std::unique_ptr<bench::TCrowd>>;

struct TRow {
  const char* Name;
  bool Tls = false;
  std::chrono::milliseconds LockFor{0};  // the office's lock, from the crowd's start
  bool Writes = false;                   // the crowd is the 1,000 terminals' writes
  // Adds the row's crowd (not started) on `port`, its addresses from `base`.
  std::function<void(const World& w, uint16_t port, int base, TCrowds& crowds)> Make;
  // The look-ups' address keeps a connection, opened before the crowd.
  bool Kept = false;
  // Devices that never logged in log in (once a process: the row's first
  // run), and the operator's device has logged in before the crowd.
  bool FirstLogins = false;
};

bench::TCrowd& NewCrowd(TCrowds& crowds, uint16_t port, bench::TCrowd::TKind kind) {
  crowds.push_back(std::make_unique<bench::TCrowd>(port, std::move(kind)));
  return *crowds.back();
}

bench::TCrowd::TKind Kind(std::string request) {
  bench::TCrowd::TKind kind;
  kind.Request = std::move(request);
  return kind;
}

// A JSON array of `bytes` bytes: [0,0,...,0].
std::string ArrayOf(size_t bytes) {
  std::string text = "[0";
  while (text.size() + 3 <= bytes) text += ",0";
  text.append(bytes - 1 - text.size(), ' ');
  return text + "]";
}

const std::string kHeadStart = "GET / HTTP/1.1\r\nHost: x\r\n";

void PublicBodies(uint16_t port, int base, int addresses, int perAddress, TCrowds& crowds) {
  NewCrowd(crowds, port, Kind(PostRequest("/api/v1/terminal", ArrayOf(64007))))
      .Add(addresses, perAddress, base);
}

// A JSON object of `bytes` bytes whose members no route takes:
// {"a000000":0,...}.
std::string JunkObjectOf(size_t bytes) {
  std::string text = "{";
  char member[32];
  for (int i = 0;; ++i) {
    std::snprintf(member, sizeof member, "%s\"a%06d\":0", i == 0 ? "" : ",", i);
    if (text.size() + std::strlen(member) + 1 > bytes) break;
    text += member;
  }
  text.append(bytes - 1 - text.size(), ' ');
  return text + "}";
}

void HeadStarts(uint16_t port, int base, int addresses, int perAddress, bool reopen,
                TCrowds& crowds) {
  bench::TCrowd::TKind kind = Kind(kHeadStart);
  kind.Reopen = reopen;
  NewCrowd(crowds, port, kind).Add(addresses, perAddress, base);
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"alone", false, {}, false, [](const World&, uint16_t, int, TCrowds&) {}},
      {"alone_tls", true, {}, false, [](const World&, uint16_t, int, TCrowds&) {}},
      {"app_js_unread", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind;
         kind.Window = 2048;
         kind.Read = false;
         NewCrowd(crowds, port, kind).Add(18, 56, base, [](int n) {
           std::string requests;
           for (int i = 0; i < 2 + n % 7; ++i) requests += "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n";
           return requests;
         });
       }},
      {"tls_silent", true, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind("")).Add(1200, 1, base);
       }},
      {"tls_hello_100", true, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind(bench::ClientHello().substr(0, 100));
         kind.Again = false;
         NewCrowd(crowds, port, kind).Add(1200, 1, base);
       }},
      {"trickled_heads", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind(kHeadStart);
         kind.Piece = 1;
         kind.Every = 3000ms;
         NewCrowd(crowds, port, kind).Add(1100, 1, base);
       }},
      {"public_bodies_240", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         PublicBodies(port, base, 240, 1, crowds);
       }},
      {"public_bodies_480", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         PublicBodies(port, base, 480, 1, crowds);
       }},
      {"wrong_pins", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind("")).Add(200, 1, base, [](int n) {
           return LoginRequest(ScannerName(1 + n % kPinDevices), "jan", "0000");
         });
       }},
      {"unfinished_head_64k", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         std::string head = kHeadStart + "X-Wypelnienie: ";
         head.append(64000 - head.size(), 'x');
         bench::TCrowd::TKind kind = Kind(head);
         kind.Again = false;
         NewCrowd(crowds, port, kind).Add(1000, 1, base);
       }},
      {"keepalive_stan", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind("GET /api/v1/stan HTTP/1.1\r\nHost: x\r\n\r\n");
         kind.Pause = 400ms;
         NewCrowd(crowds, port, kind).Add(1000, 1, base);
       }},
      {"writes_behind_lock", false, 3000ms, true,
       [](const World& w, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind;
         kind.Again = false;
         kind.Reopen = false;  // each write answered once, or its connection closed
         NewCrowd(crowds, port, kind).Add(kMovers, 1, base, [&w](int n) {
           static int runs = 0;
           if (n == 0) ++runs;
           return MoveRequest(w, w.Movers[static_cast<size_t>(n)],
                              "crowd-writes-" + std::to_string(runs) + "-" + std::to_string(n));
         });
       }},
      {"slow_bodies", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind(PostRequest("/api/v1/terminal", std::string(25, ' ')));
         kind.Lead = kind.Request.size() - 25;
         kind.Piece = 1;
         kind.Every = 2000ms;
         NewCrowd(crowds, port, kind).Add(17, 60, base);
       }},
      {"slow_heads", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         HeadStarts(port, base, 17, 64, false, crowds);
       }},
      {"reconnect_flood", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         HeadStarts(port, base, 17, 64, true, crowds);
       }},
      {"thousand_addresses", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         HeadStarts(port, base, 1000, 1, true, crowds);
       }},
      {"handshake_flood", true, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind(bench::ClientHello());
         kind.Again = false;
         kind.OneReply = true;
         for (int first = 0; first < 200; first += 50)
           NewCrowd(crowds, port, kind).Add(50, 9, base + first);
       }},
      {"wrong_tokens", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind =
             Kind(PostRequest("/api/v1/ruch", std::string(1048576, ' '),
                              "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
                              "X-Wms-Operacja: crowd-wrong-token\r\n"));
         kind.Again = false;
         NewCrowd(crowds, port, kind).Add(20, 49, base);
       }},
      {"public_bodies_17x60", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         PublicBodies(port, base, 17, 60, crowds);
       }},
      {"office_lock", false, 6000ms, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind(PostRequest("/api/v1/terminal", "{}"))).Add(4, 64, base);
       }},
      {"tls_half_open_1500", true, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind hello = Kind(bench::ClientHello().substr(0, 100));
         hello.Again = false;
         NewCrowd(crowds, port, hello).Add(750, 1, base);
         NewCrowd(crowds, port, Kind("")).Add(750, 1, base + 750);
       },
       true},
      {"tls_silent_kept", true, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind("")).Add(1200, 1, base);
       },
       true},
      {"shared_address_idle", false, {}, false,
       [](const World&, uint16_t port, int, TCrowds& crowds) {
         bench::TCrowd::TKind kind = Kind("GET /api/v1/stan HTTP/1.1\r\nHost: x\r\n\r\n");
         kind.Again = false;
         bench::TCrowd& crowd = NewCrowd(crowds, port, kind);
         crowd.AddFrom("127.0.0.19", 64);
         crowd.AddFrom("127.0.0.21", 64);
       }},
      {"wrong_pins_380", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind("")).Add(1000, 1, base, [](int n) {
           return LoginRequest(ScannerName(1 + n % kManyPinDevices), "jan", "0000");
         });
       },
       false, true},
      {"public_objects_480", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         NewCrowd(crowds, port, Kind(PostRequest("/api/v1/terminal", JunkObjectOf(64007))))
             .Add(480, 1, base);
       }},
      {"chunked_end_in_pieces", false, {}, false,
       [](const World&, uint16_t port, int base, TCrowds& crowds) {
         bench::TCrowd::TKind kind =
             Kind("POST /api/v1/terminal HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
         // At once up to the last chunk's "0\r\n", then "\r", then "\n".
         kind.Lead = kind.Request.size() - 3;
         kind.Piece = 1;
         kind.Every = 100ms;
         NewCrowd(crowds, port, kind).Add(50, 1, base);
       }},
  };
  return rows;
}

void CrowdRow(benchmark::State& state, size_t index) {
  World& w = TheWorld();
  const TRow& row = Rows()[index];
  const uint16_t port = row.Tls ? w.Https : w.Http;
  for (auto _ : state) {
    if (row.FirstLogins)
      bench::TLink(port, "127.0.0.21", row.Tls).Ask(LoginRequest("terminal-op", "ola", "4321"));
    std::unique_ptr<bench::TLink> kept;
    if (row.Kept) {
      kept = std::make_unique<bench::TLink>(port, "127.0.0.19", row.Tls);
      kept->Ask(LookUpRequest(w.LookUpToken, false));
    }
    TCrowds crowds;
    row.Make(w, port, static_cast<int>(index + 1) * kRowAddresses, crowds);
    std::unique_ptr<bench::TOfficeLock> office;
    if (row.LockFor.count() > 0) office = std::make_unique<bench::TOfficeLock>(w.File);
    const auto locked = Clock::now();
    for (auto& crowd : crowds) crowd->Start();
    // The writes come with the working clients; any other crowd first gets
    // into full swing.
    if (!row.Writes) std::this_thread::sleep_for(2s);
    Clock::time_point released;
    std::thread office_([&] {
      if (!office) return;
      std::this_thread::sleep_until(locked + row.LockFor);
      office->Release();
      released = Clock::now();
    });
    const auto from = Clock::now();
    TWorking working;
    Work(w, port, row.Tls, row.Name, row.Kept ? &kept : nullptr, row.FirstLogins, working);
    const double seconds = bench::MsSince(from) / 1000;
    office_.join();
    double drain = -1;
    if (row.Writes) {
      bench::TCrowd& writes = *crowds.front();
      while (writes.AllAnswers() + writes.Dropped() < kMovers && Clock::now() - released < 30s)
        std::this_thread::sleep_for(10ms);
      drain = std::chrono::duration<double>(writes.LastAnswer() - released).count();
      state.counters["writes_200"] = static_cast<double>(writes.Answers(200));
      state.counters["writes_503"] = static_cast<double>(writes.Answers(503));
      state.counters["writes_unanswered"] = static_cast<double>(writes.Dropped());
      state.counters["drain_s"] = drain;
    }
    size_t ok = 0, unauthorized = 0, busy = 0, all = 0, reopened = 0;
    for (auto& crowd : crowds) {
      crowd->Stop();
      ok += crowd->Answers(200);
      unauthorized += crowd->Answers(401);
      busy += crowd->Answers(503);
      all += crowd->AllAnswers();
      reopened += crowd->Reconnects();
    }
    state.SetIterationTime(seconds);
    working.Newcomer.ReportAs(state, "newcomer");
    working.LookUps.ReportAs(state, "lookup");
    working.Logins.ReportAs(state, "login");
    if (row.Kept) working.Kept.ReportAs(state, "kept");
    if (row.FirstLogins) working.FirstLogins.ReportAs(state, "first_login");
    // Behind the office's lock a login is in time when answered 200 within
    // 1 s of the lock's end (or within 2 s, as elsewhere), or 503 once its
    // wait for the lock (the busy timeout, 5 s) ran out; and a login
    // answered 200 counts only with its session in the database.
    if (office) {
      int inTime = 0, written = 0;
      for (const TLoginAnswer& login : working.LoginAnswers) {
        const bool stored = login.Status == 200 && SessionWritten(w.File, login.Token);
        written += stored ? 1 : 0;
        const double afterTheLock = std::chrono::duration<double>(login.At - released).count();
        if (stored && (login.Ms <= 2000 || afterTheLock <= 1.0)) ++inTime;
        if (login.Status == 503 && login.Ms >= 4500) ++inTime;
      }
      state.counters["login_in_time"] = inTime;
      state.counters["login_sessions"] = written;
    }
    state.counters["move_status"] = working.MoveStatus;
    state.counters["move_ms"] = working.MoveMs;
    state.counters["list_bytes"] = static_cast<double>(working.List.Body);
    state.counters["list_whole"] = working.List.Whole;
    state.counters["list_bytes_alone"] = static_cast<double>(w.ListBytes);
    state.counters["list_ms"] = working.ListMs;
    state.counters["crowd_200"] = static_cast<double>(ok);
    state.counters["crowd_401"] = static_cast<double>(unauthorized);
    state.counters["crowd_503"] = static_cast<double>(busy);
    state.counters["crowd_other"] = static_cast<double>(all - ok - unauthorized - busy);
    state.counters["crowd_reopened"] = static_cast<double>(reopened);
  }
  // What the crowd left (its connections closing, answers set aside) ends
  // before the next row.
  std::this_thread::sleep_for(3s);
}

const bool kRegistered = [] {
  for (size_t i = 0; i < Rows().size(); ++i)
    benchmark::RegisterBenchmark((std::string("Crowd/") + Rows()[i].Name).c_str(), CrowdRow, i)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace trelvik
