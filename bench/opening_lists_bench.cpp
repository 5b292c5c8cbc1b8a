// The put-away and take-out lists of a warehouse that starts WMS with one
// opening PW of a line per product (as bench/wrk/seed_terminal.cpp seeds
// the terminal benchmarks), 1,000, 10,000 and 100,000 products, through the
// dispatcher in process (the handler's time, no HTTP):
//   Open      the PW's lines not yet put away: the put-away list shows
//             every product and every line;
//   Placed    every product placed into a location by a move that covers no
//             document (as an opening stock is placed): book and located
//             stock agree, both lists are empty, the PW's gaps stay open;
//   Issued    then a WZ of 1 of every product not yet taken out: the
//             take-out list shows every product and every line.
// Counters: the handler's median ms of each list, the rows each shows
// (goods and documents) and the ms per 40 rows shown (a terminal's screen).
// The file of each size is made once per process.
//
// Environment: TRELVIK_LISTS_MAX (the largest size, default 100000),
// TRELVIK_LISTS_ITERATIONS (each list's requests, default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "terminal_bench_world.h"

namespace trelvik {
namespace {

constexpr const char* kDate = "2027-01-04 08:00:00.000";

struct World {
  bench::TTerminalBenchWorld Base;
  std::string Token;
  int Products = 0;
  int Phase = 0;  // 0 open, 1 placed, 2 issued
};

World& TheWorld(int products) {
  static std::map<int, World*> worlds;
  World*& w = worlds[products];
  if (w != nullptr) return *w;
  w = new World;
  w->Products = products;
  w->Base.Open("trelvik-opening-lists-" + std::to_string(products), "lists.db");
  auto& b = w->Base;
  b.Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
         "'Alfa sp. z o.o.', '5260250274')");
  b.Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
         "'jan', 'Jan Kowalski', 'x', 1)");
  b.Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, dodawanie, "
         "edycja) VALUES (1, 'WMS_TERMINAL', 1, 1, 1)");
  b.Exec("INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) VALUES (1, 1, "
         "0, 'L1', 1)");
  b.Exec("INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, "
         "wymagaj_skanu_lokalizacji) VALUES (1, 0, 1, 0, 0)");
  b.Db->StartTransaction();
  b.Exec("INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) WITH "
         "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(products) + ") SELECT i, 1, 1, printf('TOW-%06d', i), 'Towar ' || i, "
         "'szt', '23' FROM n");
  b.Exec(std::string("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, "
                     "data) VALUES (1, 1, 2027, 1, '") + kDate + "')");
  b.Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena) "
         "SELECT (SELECT MAX(id) FROM magazyn_dokument), id % 30000 + 1, id, 10, 7.5 FROM towar");
  b.Db->Commit();
  w->Token = b.Session(1, 1);
  b.Services = std::make_unique<TWmsApiServices>(b.Db.get(), b.Users.get(), b.Products.get(),
                                                 b.Wms.get(), b.Terminals.get(), "1.0.0.0");
  b.Dispatcher = std::make_unique<TWmsApiDispatcher>(b.Services.get());
  return *w;
}

// Brings the world's file to `phase` (never back).
void ToPhase(World& w, int phase) {
  auto& b = w.Base;
  if (w.Phase < 1 && phase >= 1) {
    b.Db->StartTransaction();
    b.Exec(std::string("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, "
                       "id_wms_lokalizacja_do, id_towar, ilosc) SELECT 1, 0, '") +
           kDate + "', 1, 1, id, 10 FROM towar");
    b.Db->Commit();
  }
  if (w.Phase < 2 && phase >= 2) {
    b.Db->StartTransaction();
    b.Exec(std::string("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, "
                       "data) VALUES (1, 4, 2027, 1, '") + kDate + "')");
    b.Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
           "cena) SELECT (SELECT MAX(id) FROM magazyn_dokument), id % 30000 + 1, id, -1, 0 FROM "
           "towar");
    b.Db->Commit();
  }
  w.Phase = std::max(w.Phase, phase);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Args: products, phase (0 open, 1 placed, 2 issued), list (0 put-away, 1
// take-out).
void List(benchmark::State& state) {
  World& w = TheWorld(static_cast<int>(state.range(0)));
  ToPhase(w, static_cast<int>(state.range(1)));
  const bool putAway = state.range(2) == 0;
  TWmsHttpRequest request =
      TWmsHttpRequest::Make("GET", putAway ? "/api/v1/do-rozlokowania" : "/api/v1/do-zebrania");
  request.Headers.push_back({"Authorization", "Bearer " + w.Token});
  std::vector<double> ms;
  size_t goods = 0, documents = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const TWmsHttpResponse response = w.Base.Dispatcher->Handle(request);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (response.Status != 200) {
      state.SkipWithError(response.Body.c_str());
      return;
    }
    const nlohmann::json answer = nlohmann::json::parse(response.Body);
    goods = answer["dane"]["towary"].size();
    documents = answer["dane"]["dokumenty"].size();
  }
  const double median = Median(ms);
  const size_t rows = goods + documents;
  state.counters["server_ms"] = median;
  state.counters["goods"] = static_cast<double>(goods);
  state.counters["documents"] = static_cast<double>(documents);
  state.counters["ms_per_40_rows"] = rows == 0 ? median : median * 40.0 / rows;
}

// Each size up to TRELVIK_LISTS_MAX (default 100,000): the open PW's
// lists, then placed, then issued (the phases only go forward, so the order
// of the arguments matters), each list TRELVIK_LISTS_ITERATIONS times
// (default 5).
void Sizes(benchmark::internal::Benchmark* b) {
  const char* max = std::getenv("TRELVIK_LISTS_MAX");
  const char* iterations = std::getenv("TRELVIK_LISTS_ITERATIONS");
  for (int products : {1000, 10000, 100000}) {
    if (max != nullptr && products > std::atoi(max)) break;
    for (int phase : {0, 1, 2})
      for (int list : {0, 1}) b->Args({products, phase, list});
  }
  b->Iterations(iterations != nullptr ? std::atoi(iterations) : 5);
}
BENCHMARK(List)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
