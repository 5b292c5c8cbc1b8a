// move_reliability: moves recorded by concurrent terminals while the server
// is killed with SIGKILL at random moments and started again.
//
//   move_reliability [--seconds N] [--clients N] [--seed N]
//
// The real executable serves the demonstration data on a loopback port in a
// temporary data folder. Each client records moves of its own product one
// after another (put-aways into A-01-01 while book stock allows, then
// transfers between A-01-01 and A-02-01), retrying a request that got no
// answer with the same "X-Wms-Operacja" until it is acknowledged. Meanwhile
// the main thread kills the server at random moments and starts it again.
// After the last answer the server is stopped and the database is checked:
// every acknowledged move is in wms_ruch exactly once, there is no move
// nobody acknowledged, and the located stock of every product and location
// equals the sum of the acknowledged moves. Exit code 0 when all holds.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../demo_server.h"
#include "foundation/database.h"
#include "platform/db/query.h"
#include "support/temp_dir.h"

namespace {

using namespace trelvik;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct TAcked {
  int64_t MoveId = 0;
  int ProductId = 0;
  std::string From, To;  // location codes, empty for none
};

struct TShared {
  int Port = 0;
  std::string Token;
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::vector<TAcked> Acked;
  std::atomic<int> Retries{0};
};

// One request answered by the server, or an empty answer (status 0) when
// the connection failed; the client then connects again.
testing::TApiAnswer TryCall(std::unique_ptr<testing::THttpTestClient>& client, int port,
                            const std::string& method, const std::string& target,
                            const json& body, const std::string& token,
                            const std::string& operation) {
  try {
    if (!client) client = std::make_unique<testing::THttpTestClient>(port);
    return testing::Call(*client, method, target, body, token, operation);
  } catch (const std::exception&) {
    client.reset();
    return {};
  }
}

void RunClient(TShared& shared, int index, int productId, int book) {
  std::unique_ptr<testing::THttpTestClient> client;
  int putAway = 0;
  bool there = true;  // where the transfers stand: true = A-01-01 holds them
  for (int seq = 1; !shared.Stop; ++seq) {
    json body = {{"towar", productId}, {"ilosc", 1}};
    TAcked move;
    move.ProductId = productId;
    if (putAway < book) {
      body["rodzaj"] = "rozlokowanie";
      move.To = "A-01-01";
    } else {
      body["rodzaj"] = "przesuniecie";
      move.From = there ? "A-01-01" : "A-02-01";
      move.To = there ? "A-02-01" : "A-01-01";
      body["z"] = move.From;
    }
    body["do"] = move.To;
    char operation[40];
    std::snprintf(operation, sizeof operation, "rel-c%02d-%06d", index, seq);
    // Until acknowledged; a refusal is a fault of the run.
    for (int attempt = 0;; ++attempt) {
      const testing::TApiAnswer a =
          TryCall(client, shared.Port, "POST", "/api/v1/ruch", body, shared.Token, operation);
      if (a.Status == 200) {
        move.MoveId = a.Data().at("ruch").at("id").get<int64_t>();
        break;
      }
      if (a.Status != 0 && a.Status != 503) {
        std::cerr << "klient " << index << ": " << a.Status << " " << a.Text << "\n";
        std::exit(2);
      }
      if (attempt > 3000) {
        std::cerr << "klient " << index << ": brak odpowiedzi serwera\n";
        std::exit(2);
      }
      ++shared.Retries;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (move.From.empty()) ++putAway; else there = !there;
    std::lock_guard<std::mutex> guard(shared.Lock);
    shared.Acked.push_back(move);
  }
}

int Fail(const std::string& message) {
  std::cerr << "BŁĄD: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, clients = 8;
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--seconds") seconds = std::stoi(argv[i + 1]);
    if (name == "--clients") clients = std::stoi(argv[i + 1]);
    if (name == "--seed") seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  std::cout << "move_reliability: " << seconds << " s, " << clients << " klientów, seed " << seed
            << std::endl;
  testing::TempDir dir;
  testing::TDemoServer server(dir.File("pd"), TRELVIK_DEMO_EXECUTABLE, TRELVIK_EXECUTABLE);
  std::string output;
  if (!server.Start(&output)) return Fail("serwer nie wystartował: " + output);

  TShared shared;
  shared.Port = server.Port();
  testing::THttpTestClient setup(server.Port());
  const auto login = testing::Call(setup, "POST", "/api/v1/logowanie",
                                   {{"urzadzenie", "terminal-demo-01"},
                                    {"login", "magazynier"},
                                    {"pin", "1234"}});
  if (login.Status != 200) return Fail(login.Text);
  shared.Token = login.Data().at("token");
  const json company = login.Data().at("firmy").at(0);
  const auto choice = testing::Call(
      setup, "POST", "/api/v1/firma",
      {{"firma", company.at("id")}, {"magazyn", company.at("magazyny").at(0).at("id")}},
      shared.Token);
  if (choice.Status != 200) return Fail(choice.Text);
  std::vector<std::pair<int, int>> products;  // id, book stock
  for (int i = 1; i <= clients; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "T%03d", i);
    const auto p = testing::Call(setup, "GET", std::string("/api/v1/towar?kod=") + code, nullptr,
                                 shared.Token);
    if (p.Status != 200) return Fail(p.Text);
    products.emplace_back(p.Data().at("id").get<int>(),
                          static_cast<int>(p.Data().at("stanKsiegowy").get<double>()));
  }

  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back(RunClient, std::ref(shared), i + 1, products[i].first, products[i].second);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(200, 1500);
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  int kills = 0;
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    server.Kill();
    ++kills;
    if (!server.Start(&output)) return Fail("ponowny start nie powiódł się: " + output);
  }
  shared.Stop = true;
  for (std::thread& t : threads) t.join();
  if (server.Stop() != 0) return Fail("serwer nie zakończył się kodem 0");

  // The database against the acknowledged moves.
  TdmDatabase database;
  TDbConnectionParams params;
  params.Provider = "SQLite";
  params.Database = server.Database();
  if (!database.Connect(params)) return Fail(database.LastError());
  std::map<int64_t, int> seen;
  std::map<std::pair<int, std::string>, int64_t> stored;  // product, location -> located
  auto rows = database.OpenQuery(
      "SELECT r.id, r.id_towar, COALESCE(z.kod, ''), COALESCE(d.kod, ''), r.ilosc FROM wms_ruch r "
      "LEFT JOIN wms_lokalizacja z ON z.id = r.id_wms_lokalizacja_z "
      "LEFT JOIN wms_lokalizacja d ON d.id = r.id_wms_lokalizacja_do",
      {}, {});
  for (; !rows->Eof(); rows->Next()) {
    ++seen[rows->Field(0).AsInt64()];
    const int product = rows->Field(1).AsInteger();
    const int64_t quantity = rows->Field(4).AsCurrency().Raw();
    if (!rows->Field(2).AsString().empty()) stored[{product, rows->Field(2).AsString()}] -= quantity;
    if (!rows->Field(3).AsString().empty()) stored[{product, rows->Field(3).AsString()}] += quantity;
  }
  std::map<std::pair<int, std::string>, int64_t> expected;
  for (const TAcked& move : shared.Acked) {
    if (seen[move.MoveId] != 1)
      return Fail("ruch " + std::to_string(move.MoveId) + " zapisany " +
                  std::to_string(seen[move.MoveId]) + " razy");
    if (!move.From.empty()) expected[{move.ProductId, move.From}] -= 10000;
    expected[{move.ProductId, move.To}] += 10000;
  }
  if (seen.size() != shared.Acked.size())
    return Fail("w wms_ruch jest " + std::to_string(seen.size()) + " ruchów, potwierdzonych " +
                std::to_string(shared.Acked.size()));
  std::erase_if(stored, [](const auto& item) { return item.second == 0; });
  std::erase_if(expected, [](const auto& item) { return item.second == 0; });
  if (stored != expected) return Fail("stan w lokalizacjach różni się od sumy potwierdzonych ruchów");
  std::cout << "OK: " << shared.Acked.size() << " potwierdzonych ruchów, " << kills
            << " zabić serwera, " << shared.Retries << " ponowień" << std::endl;
  return shared.Acked.empty() ? Fail("żaden ruch nie został potwierdzony") : 0;
}
