// The terminal login's answer time for each way a login ends, through the
// terminal server's HTTP server on 127.0.0.1 and the dispatcher (POST
// /api/v1/logowanie, one keep-alive connection), on a SQLite file with the
// PINs hashed as SetPin hashes them (PBKDF2, the default count). A refusal
// must take as long as a wrong PIN of an active operator, so that timing
// does not tell which logins are active operators:
//
//   Login/0   an active operator, a wrong PIN (the yardstick)
//   Login/1   a login nobody has
//   Login/2   an active account without a PIN
//   Login/3   an inactive account
//   Login/4   an inactive operator with a PIN
//   Login/5   a locked operator
//   Login/6   an active operator, the right PIN (a session is made)
//   RawPbkdf2 one PBKDF2 check of the default count on its own
//
// And a body of 1 MiB refused before it is read, each request on a new
// connection (real time from connecting to the answer read). A refusal
// for want of a session must cost no more than twice the refusal of a body
// over the limit:
//
//   RefusedBody/0  POST /api/v1/ruch, a live session, 1,048,577 bytes: 413
//                  (the yardstick)
//   RefusedBody/1  POST /api/v1/logowanie (public), 1,048,577 bytes: 413
//   RefusedBody/2  POST /api/v1/ruch, no token, 1 MiB that is no JSON: 401
//   RefusedBody/3  POST /api/v1/ruch, a token that names no session, the
//                  same body: 401
//   RefusedBody/4  POST /api/v1/ruch, a token that names no session, 1 MiB
//                  of member names that share one value of the standard
//                  library's string hash: 401
//
// And a stranger's body of the wrong shape on the registration, POST
// /api/v1/terminal with a 64,007-byte JSON array (400 "dane"), beside a
// right registration:
//
//   StrangerBody/0  the array handed to the dispatcher whole, as the
//                   worker would get it (CPU time of the worker's call)
//   StrangerBody/1  the array through the HTTP server, a new connection
//                   each (real time from connecting to the answer read; CPU
//                   time of the whole process, server threads included)
//   StrangerBody/2  a right registration of one device, the same way: 200
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>

#include "foundation/password_hash.h"
#include "support/std_hash_collisions.h"
#include "terminal_bench_world.h"

namespace trelvik {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

const char* const kLogins[] = {"jan", "nikt", "ewa", "piotr", "ola", "adam", "jan"};
const char* const kPins[] = {"0000", "0000", "0000", "0000", "1234", "1234", "1234"};

struct World : bench::TTerminalBenchWorld {
  std::string Token;  // a live session of jan on terminal-01, no company chosen
};

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    w->Open("trelvik_login_bench", "login.db");
    w->Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
            "'Alfa sp. z o.o.', '5260250274')");
    int id = 0;
    for (const char* login : {"jan", "ewa", "piotr", "ola", "adam"}) {
      w->Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (" +
              std::to_string(++id) + ", '" + login + "', '', 'x', " +
              (std::string(login) == "piotr" ? "0" : "1") + ")");
    }
    for (int user : {1, 3, 4, 5}) w->Terminals->SetPin(user, "1234", "Admin");
    w->Terminals->SetOperatorActive(4, false, "Admin");
    w->Exec("UPDATE wms_operator SET zablokowany_do = '2999-01-01 00:00:00.000' WHERE "
            "id_uzytkownik = 5");
    w->Token = w->Session(1, 0);
    w->Serve();
    return w;
  }();
  return *world;
}

http::request<http::string_body> Post(const char* target) {
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1");
  return request;
}

// Sends the request and reads its answer; false, with the benchmark
// skipped and the answer's body as the reason, when its status is not
// `expected`.
bool Exchange(benchmark::State& state, beast::tcp_stream& stream,
              http::request<http::string_body>& request, unsigned expected) {
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  if (response.result_int() == expected) return true;
  state.SkipWithError(response.body().c_str());
  return false;
}

void Login(benchmark::State& state) {
  World& w = TheWorld();
  const auto kind = static_cast<size_t>(state.range(0));
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                         w.Server->BoundPort()));
  const unsigned expected = kind == 6 ? 200 : 401;
  auto login = [&](const char* who, const char* pin) {
    http::request<http::string_body> request = Post("/api/v1/logowanie");
    request.body() = std::string(R"({"urzadzenie":"terminal-01","login":")") + who +
                     R"(","pin":")" + pin + R"("})";
    return request;
  };
  for (auto _ : state) {
    // The wrong-PIN count of "jan" would lock him, and ten refusals from the
    // device hold its logins back: both cleared outside the timing (the
    // count, and a login that succeeds).
    state.PauseTiming();
    w.Exec("UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL WHERE "
                "id_uzytkownik = 1");
    http::request<http::string_body> clear = login("jan", "1234");
    if (!Exchange(state, stream, clear, 200)) break;
    state.ResumeTiming();
    http::request<http::string_body> request = login(kLogins[kind], kPins[kind]);
    if (!Exchange(state, stream, request, expected)) break;
  }
  // Those logins ended the session the refused bodies are sent with.
  w.Token = w.Session(1, 0);
}
BENCHMARK(Login)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(20);

void RefusedBody(benchmark::State& state) {
  World& w = TheWorld();
  const auto kind = state.range(0);
  static const std::string colliding = testing::StdHashCollidingObject(1048576);
  const std::string over(1048577, ' ');
  const std::string notJson = "[" + std::string(1048575, '[');
  const char* const targets[] = {"/api/v1/ruch", "/api/v1/logowanie", "/api/v1/ruch",
                                 "/api/v1/ruch", "/api/v1/ruch"};
  const std::string* const bodies[] = {&over, &over, &notJson, &notJson, &colliding};
  const std::string tokens[] = {w.Token, "", "", "0123456789abcdef0123456789abcdef",
                                "0123456789abcdef0123456789abcdef"};
  const unsigned expected = kind <= 1 ? 413 : 401;
  for (auto _ : state) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           w.Server->BoundPort()));
    http::request<http::string_body> request = Post(targets[kind]);
    if (!tokens[kind].empty()) request.set(http::field::authorization, "Bearer " + tokens[kind]);
    request.set("X-Wms-Operacja", "bench-refused-body");
    request.body() = *bodies[kind];
    if (!Exchange(state, stream, request, expected)) break;
  }
  state.counters["body_bytes"] = static_cast<double>(bodies[kind]->size());
}
BENCHMARK(RefusedBody)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 64,007-byte JSON array, as a stranger posts it to the registration.
std::string StrangersArray() {
  std::string text = "[";
  while (text.size() < 64000) text += "1234567,";
  text += "1234567]";
  return text;
}

void StrangerBody(benchmark::State& state) {
  World& w = TheWorld();
  const auto kind = state.range(0);
  static const std::string array = StrangersArray();
  static const std::string registration = R"({"urzadzenie":"skaner-obcy-01","nazwa":"Obcy"})";
  const std::string& body = kind == 2 ? registration : array;
  const unsigned expected = kind == 2 ? 200 : 400;
  uint64_t id = uint64_t{1} << 40;
  for (auto _ : state) {
    if (kind == 0) {
      TWmsHttpRequest request = TWmsHttpRequest::Make("POST", "/api/v1/terminal", body);
      request.Id = ++id;
      const TWmsHttpResponse response = w.Dispatcher->Serve(request);
      if (response.Status != static_cast<int>(expected)) {
        state.SkipWithError(response.Body.c_str());
        break;
      }
      continue;
    }
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           w.Server->BoundPort()));
    http::request<http::string_body> request = Post("/api/v1/terminal");
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    if (!Exchange(state, stream, request, expected)) break;
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(StrangerBody)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(StrangerBody)->DenseRange(1, 2)->Unit(benchmark::kMicrosecond)->UseRealTime()
    ->MeasureProcessCPUTime();

void RawPbkdf2(benchmark::State& state) {
  const std::string hash = HashPassword("1234");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword("0000", hash));
}
BENCHMARK(RawPbkdf2)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace trelvik
