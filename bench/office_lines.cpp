// trelvik_office_lines: the office program's stock documents as it writes
// them beside the server, on bare sqlite3 (no part of this program in the
// process, so the C library's heap behaves as in the office program):
//
//   trelvik_office_lines <database> <company> <warehouse> <product> [days] [lines]
//
// One connection kept open for the whole run, as a desktop program keeps
// it; each day one transaction with a PW of `lines` (default 1,000) lines
// of the product and a WZ of as many, each document's lines written by one
// INSERT. Prints one line a day: the day, the PW's INSERT and the WZ's in
// milliseconds; then the medians of the first five days and of the last
// five, and their ratio (last / first). Whatever triggers the file holds
// run: bench/office_lines.sh prepares the files of each build, and the same
// files with every trigger dropped.
//
// With TRELVIK_OFFICE_REWRITES set (not empty, not "0"), each day's PW is
// then rewritten in the same transaction, each one statement timed on its
// own: an UPDATE of every line's quantity (5 -> 6), a REPLACE INTO of every
// line on its id (quantity 5 again), as another program rewrites a
// document's lines, and a DELETE of every line (the lines then written
// again by one INSERT, not timed, so each day leaves what it left before);
// then, where the warehouse has a WMS location, `lines` moves put away
// into it covering the PW, one INSERT, and a REPLACE INTO of every one of
// them on its id. The day's line then also prints "UPDATE <ms> REPLACE <ms>
// DELETE <ms>" and "MOVES <ms> MOVES REPLACE <ms>" (0 without a location),
// and the medians of the first and last five days follow.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", error ? error : "sqlite", sql.c_str());
    std::exit(1);
  }
}

// The first column of the first row of `sql` as text ("" without one).
std::string Text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return text;
}

// Milliseconds `sql` took.
double Timed(sqlite3* db, const std::string& sql) {
  const auto start = std::chrono::steady_clock::now();
  Exec(db, sql);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "trelvik_office_lines <database> <company> <warehouse> <product> [days] "
                 "[lines]\n");
    return 2;
  }
  const std::string company = argv[2], warehouse = argv[3], product = argv[4];
  const int days = argc > 5 ? std::atoi(argv[5]) : 40;
  const std::string lines = argc > 6 ? argv[6] : "1000";
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  // The main warehouse is NULL in the stock tables.
  const std::string lineWarehouse = warehouse == "0" ? "NULL" : warehouse;
  auto document = [&](int kind) {
    Exec(db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
             "id_magazyn) SELECT " + company + ", " + std::to_string(kind) +
                 ", 2031, COALESCE(MAX(numer_kolejny), 0) + 1, '2031-01-02 00:00:00.000', " +
                 lineWarehouse + " FROM magazyn_dokument WHERE id_firma = " + company +
                 " AND rodzaj = " + std::to_string(kind) + " AND rok = 2031");
  };
  // A document's lines in one INSERT, as the office saves them.
  auto documentLines = [&](const char* quantity, const char* price) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + lines +
           ") INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
           "cena, id_magazyn) SELECT (SELECT MAX(id) FROM magazyn_dokument), i, " + product +
           ", " + quantity + ", " + price + ", " + lineWarehouse + " FROM n";
  };
  const char* rewritesSetting = std::getenv("TRELVIK_OFFICE_REWRITES");
  const bool rewrites = rewritesSetting != nullptr && *rewritesSetting != '\0' &&
                        std::string(rewritesSetting) != "0";
  std::vector<double> receipts, issues, updates, replaces, deletes, moves, moveReplaces;
  // A location of the warehouse for the moves (none: no moves).
  const std::string location =
      rewrites ? Text(db, "SELECT MIN(id) FROM wms_lokalizacja WHERE id_firma = " + company +
                              " AND id_magazyn = " + warehouse)
               : std::string();
  for (int day = 1; day <= days; ++day) {
    Exec(db, "BEGIN IMMEDIATE");
    document(1);  // PW
    const std::string receipt = std::to_string(sqlite3_last_insert_rowid(db));
    receipts.push_back(Timed(db, documentLines("5", "10")));
    if (rewrites) {
      updates.push_back(Timed(
          db, "UPDATE magazyn_pozycja SET ilosc = 6 WHERE id_magazyn_dokument = " + receipt));
      replaces.push_back(Timed(
          db, "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
              "cena, id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, 5, cena, "
              "id_magazyn FROM magazyn_pozycja WHERE id_magazyn_dokument = " + receipt));
      deletes.push_back(
          Timed(db, "DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = " + receipt));
      Exec(db, documentLines("5", "10"));
      moves.push_back(0);
      moveReplaces.push_back(0);
      if (!location.empty()) {
        const std::string before = Text(db, "SELECT COALESCE(MAX(id), 0) FROM wms_ruch");
        moves.back() = Timed(
            db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    lines + ") INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, "
                    "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) SELECT " +
                    company + ", " + warehouse + ", '2031-01-02 00:00:00.000', 1, " + location +
                    ", " + product + ", 5, " + receipt + " FROM n");
        moveReplaces.back() = Timed(
            db, "REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
                "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) SELECT id, "
                "id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, id_towar, 5, "
                "id_magazyn_dokument FROM wms_ruch WHERE id > " + before);
      }
    }
    document(4);  // WZ
    issues.push_back(Timed(db, documentLines("-5", "0")));
    Exec(db, "COMMIT");
    std::printf("day %2d  PW %8.2f ms  WZ %8.2f ms", day, receipts.back(), issues.back());
    if (rewrites)
      std::printf("  UPDATE %8.2f ms  REPLACE %8.2f ms  DELETE %8.2f ms  MOVES %8.2f ms  MOVES "
                  "REPLACE %8.2f ms",
                  updates.back(), replaces.back(), deletes.back(), moves.back(),
                  moveReplaces.back());
    std::printf("\n");
  }
  sqlite3_close(db);
  if (days >= 10) {
    auto first = [](const std::vector<double>& v) {
      return Median(std::vector<double>(v.begin(), v.begin() + 5));
    };
    auto last = [](const std::vector<double>& v) {
      return Median(std::vector<double>(v.end() - 5, v.end()));
    };
    std::printf("PW first %.2f ms  last %.2f ms  last/first %.2f\n", first(receipts),
                last(receipts), last(receipts) / first(receipts));
    std::printf("WZ first %.2f ms  last %.2f ms  last/first %.2f\n", first(issues), last(issues),
                last(issues) / first(issues));
    if (rewrites) {
      std::printf("UPDATE first %.2f ms  last %.2f ms\n", first(updates), last(updates));
      std::printf("REPLACE first %.2f ms  last %.2f ms\n", first(replaces), last(replaces));
      std::printf("DELETE first %.2f ms  last %.2f ms\n", first(deletes), last(deletes));
      std::printf("MOVES first %.2f ms  last %.2f ms\n", first(moves), last(moves));
      std::printf("MOVES REPLACE first %.2f ms  last %.2f ms\n", first(moveReplaces),
                  last(moveReplaces));
    }
  }
  return 0;
}
