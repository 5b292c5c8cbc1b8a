// Catalogue look-up by scanned barcode: TProductRepository::FindByBarcode
// against the same indexed SELECTs run on the raw sqlite3 API, in catalogues
// of 1,000 to 100,000 products with three alternative units each.
//
//   Repository/<path>/<products>  FindByBarcode through the database layer
//   Raw/<path>/<products>         the same statements, prepared once with
//                                 sqlite3, rows read into the same records
//   RawSingle/<products>          the one indexed SELECT of a unit GTIN alone
//   RepositoryUnknown/<products>  a code that matches nothing
//   RawUnknown/<products>         the same misses on sqlite3
//   RepositoryOtherCase/<products> a product code scanned in small letters
//
// <path> is the step that answers the scan: ProductGtin (step 1), UnitGtin
// (after a miss by product GTIN) or Code (after misses by both GTINs).
// Every product has one receipt line and one FIFO layer, so the computed
// stock and value read real rows. The scanned product changes at every
// iteration and walks the whole catalogue. Both connections use the page
// cache the database layer opens with (64 MB); TRELVIK_BENCH_CACHE_MB=<n>
// gives each n MB (2 shows SQLite's own default).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "foundation/company_repository.h"
#include "platform/case_prefixes.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_helpers.h"

namespace trelvik {
namespace {

// Pads the number to eleven digits behind the prefix, so a two-digit prefix gives thirteen
// characters: prefix "21" and n = 7 make "2100000000007". The longest prefix used here, "LOK-A-",
// gives seventeen, well inside the 32-byte buffer.
std::string Numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%011d", prefix, n);
  return text;
}
// The prefix "21" is kept for product GTINs, and units get 22 to 24. A unit GTIN therefore can't
// hit the product column, which is what makes the UnitGtin path miss its first probe.
std::string ProductGtin(int n) { return Numbered("21", n); }
// Unit 1 gets prefix 22, unit 2 gets 23 and any other value 24, so UnitGtin(5, 2) is
// "2300000000005". The three units of a product differ in the prefix alone.
std::string UnitGtin(int n, int unit) {
  return Numbered(unit == 1 ? "22" : unit == 2 ? "23" : "24", n);
}
// Six digits just hold the largest catalogue, whose last code is "TOW-100000". The letters in
// front matter too: OtherCase needs something to turn into small letters.
std::string Code(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "TOW-%06d", n);
  return text;
}

// The page cache of both connections: the layer's 64 MB unless
// TRELVIK_BENCH_CACHE_MB asks for another size.
std::string CacheSizePragma() {
  const char* mb = std::getenv("TRELVIK_BENCH_CACHE_MB");
  const long kib = mb ? std::atol(mb) * 1024 : 65536;
  return "PRAGMA cache_size = -" + std::to_string(kib);
}

// One catalogue in a database file of its own, built once per size.
struct Catalogue {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  // Works on the raw pointer of Db, so it must stay declared after it: members are destroyed in
  // reverse order and the repository goes before its connection.
  std::unique_ptr<TProductRepository> Repo;
  int Products = 0;
};

// Loads the rows through the database layer in one transaction, which spares a commit per row. The
// schema must exist and the tables must be empty, because ids 1 to `products` are written
// explicitly.
void Fill(TUniConnection& db, int products) {
  db.StartTransaction();
  TUniQuery(db,
            "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
            "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')")
      .Execute();
  // No id is given here, yet the receipt lines below name document 1. That holds as long as this
  // is the first row of a fresh table.
  TUniQuery(db,
            "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
            "VALUES (1, 1, 2026, 1, '2026-01-02 00:00:00.000')")
      .Execute();
  // The four statements are built once and executed again with new parameters for each product.
  // The product is written with aktywny = 1, which the look-up by unit GTIN demands in its WHERE
  // clause.
  TUniQuery product(db,
                    "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                    "cena_netto, cena_brutto, cena_zakupu, gtin, grupa, aktywny, utworzyl, "
                    "data_utworzenia, zmienil, data_modyfikacji) VALUES (:id, 1, 1, :kod, "
                    ":nazwa, 'szt', '23', 10, 12.3, 7.5, :gtin, 'Grupa', 1, 'bench', "
                    "'2026-01-02 00:00:00.000', 'bench', '2026-01-02 00:00:00.000')");
  TUniQuery unit(db,
                 "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
                 "VALUES (:id_towar, :kolejnosc, :jednostka, :przelicznik, :gtin)");
  TUniQuery line(db,
                 "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                 "cena) VALUES (1, 1, :id_towar, 12, 7.5)");
  // The layer repeats the quantity and price of the receipt line, so the computed columns of a
  // product come to a stock of 12 and a value of 12 * 7.5 = 90.
  TUniQuery layer(db,
                  "INSERT INTO magazyn_partia (id_towar, ilosc, cena) VALUES (:id_towar, 12, 7.5)");
  // Slot 0 is a filler in both arrays, so that u runs from 1 to 3 and serves as index, as
  // kolejnosc and as the unit number of UnitGtin alike.
  const char* names[] = {"", "karton", "zgrzewka", "paleta"};
  const int factors[] = {0, 12, 6, 480};
  for (int n = 1; n <= products; ++n) {
    // The id equals the number inside the codes. The benchmarks rely on this when they compare the
    // id they found with the n they scanned.
    product.ParamByName("id") = n;
    product.ParamByName("kod") = Code(n);
    product.ParamByName("nazwa") = "Towar " + std::to_string(n);
    product.ParamByName("gtin") = ProductGtin(n);
    product.Execute();
    for (int u = 1; u <= 3; ++u) {
      unit.ParamByName("id_towar") = n;
      unit.ParamByName("kolejnosc") = u;
      unit.ParamByName("jednostka") = names[u];
      unit.ParamByName("przelicznik") = factors[u];
      unit.ParamByName("gtin") = UnitGtin(n, u);
      unit.Execute();
    }
    line.ParamByName("id_towar") = n;
    line.Execute();
    layer.ParamByName("id_towar") = n;
    layer.Execute();
  }
  db.Commit();
  // Gathers the planner's statistics once the tables hold their final rows. They are stored in the
  // file, so the raw connection opened later plans with the same figures.
  TUniQuery(db, "ANALYZE").Execute();
}

// Builds the catalogue of a size on first request and returns the same one afterwards, kept in a
// static map until the process ends. Callers fetch it before their timed loop, so the load stays
// out of the measurements.
Catalogue& CatalogueOf(int products) {
  static std::map<int, std::unique_ptr<Catalogue>> built;
  auto& slot = built[products];
  if (slot) return *slot;
  // Both registrations have to come before CreateSchema below. They run again for each further
  // size that is built.
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  slot = std::make_unique<Catalogue>();
  slot->Products = products;
  slot->File = (std::filesystem::temp_directory_path() /
                ("trelvik-bench-lookup-" + std::to_string(products) + ".db"))
                   .string();
  // The -wal and -shm companions go together with the main file, since SQLite could otherwise take
  // an old log for part of the new database. Removing a file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(slot->File + suffix);
  slot->Db = std::make_unique<TUniConnection>();
  slot->Db->ProviderName = "SQLite";
  slot->Db->Database = slot->File;
  slot->Db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  slot->Db->Connect();
  slot->Repo = std::make_unique<TProductRepository>(slot->Db.get());
  slot->Repo->CreateSchema();
  Fill(*slot->Db, products);
  TUniQuery(*slot->Db, CacheSizePragma()).Execute();
  return *slot;
}

// The scanned product of iteration k: a walk over the whole catalogue.
int Pick(int64_t k, int products) { return static_cast<int>((k * 7919) % products) + 1; }

// Names the look-up step expected to answer; Scanned turns it into a code that misses the steps
// before it.
enum class Path { kProductGtin, kUnitGtin, kCode };

std::string Scanned(Path path, int n) {
  switch (path) {
    case Path::kProductGtin:
      return ProductGtin(n);
    case Path::kUnitGtin:
      // The middle unit, "zgrzewka", stands for the units of a product; RawSingle scans the same
      // one, so the two can be compared.
      return UnitGtin(n, 2);
    case Path::kCode:
      return Code(n);
  }
  // None of the three enumerators gets here; the line gives the function a value on every path.
  return "";
}

// Times the repository's look-up, including the making of the scanned text and of an empty
// product, which Raw does in the same way. A hit counts only if it is product n, so a fast but
// wrong answer shows as an error and not as a time.
void Repository(benchmark::State& state, Path path) {
  Catalogue& c = CatalogueOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    TProduct product;
    std::string unit;
    const int n = Pick(k++, c.Products);
    if (!c.Repo->FindByBarcode(1, Scanned(path, n), product, unit) || product.Id != n)
      state.SkipWithError("not found");
    // Keeps the compiler from dropping work whose result nobody reads.
    benchmark::DoNotOptimize(product);
  }
}

// --- The same statements on the raw sqlite3 API ------------------------------------------

class RawStatement {
 public:
  // The persistent flag tells SQLite that the statement will be kept and reused for long. SQL that
  // does not compile, for instance because a table is missing, throws with SQLite's message.
  RawStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~RawStatement() { sqlite3_finalize(stmt_); }
  // Explains the double star at the call sites: in **ByGtin the first star follows the unique_ptr
  // and the second returns the sqlite3 handle.
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// NULL becomes an empty string. The text is fetched before its length because the fetch may
// convert the value and so change the byte count, and it is copied because the pointer dies with
// the next step or reset.
std::string Text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, i)) : "";
}
// SQLite types each value and not the column, so the same price column may hold an integer, a real
// or text; the branch follows the stored type. NULL and text that does not parse both give a
// default Currency.
Currency Money(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
      return Currency();
    case SQLITE_INTEGER:
      return Currency::FromUnits(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return Currency::FromDouble(sqlite3_column_double(s, i));
    default:
      return Currency::Parse(Text(s, i)).value_or(Currency());
  }
}
// NULL and unreadable text both end as a default TDateTime, so a caller can't tell them apart.
TDateTime Date(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return TDateTime();
  return ParseDbDateTime(Text(s, i)).value_or(TDateTime());
}
// SQLITE_STATIC makes SQLite keep the pointer instead of a copy. The string must stay alive and
// unchanged until the statement has been stepped and reset, so never pass a temporary that ends
// with the call.
void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

struct RawCatalogue {
  sqlite3* Db = nullptr;
  std::unique_ptr<RawStatement> ByGtin, Product, Components, Units, ByUnitGtin, ByCode,
      ByCodeRange;

  // Opens the file read-only, so the catalogue must have been built before; RawOf sees to that.
  // The SQL is compiled here once, and the look-ups measure binding, stepping and reading alone.
  explicit RawCatalogue(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(Db, CacheSizePragma().c_str(), nullptr, nullptr, nullptr);
    ByGtin = std::make_unique<RawStatement>(
        Db,
        "SELECT t.id, t.aktywny FROM towar t WHERE t.id_firma = ? AND t.gtin = ? ORDER BY t.id");
    // Load reads these columns by position, from 0 for t.id to 27 for wartosc, so a column added
    // or moved here shifts the numbers there. COALESCE turns the NULL sum of a product without
    // rows into 0, and adding 0.0 makes the result a real.
    Product = std::make_unique<RawStatement>(
        Db,
        "SELECT t.id, t.id_firma, t.rodzaj, t.kod, t.nazwa, t.jednostka, t.stawka_vat, "
        "t.cena_netto, t.cena_brutto, t.od_brutto, t.cena_zakupu, t.pkwiu, t.cn, t.gtin, t.gtu, "
        "t.grupa, t.opis, t.stan_minimalny, t.aktywny, t.utworzyl, t.data_utworzenia, t.zmienil, "
        "t.data_modyfikacji, t.wersja, t.partie, "
        "(SELECT COUNT(*) FROM towar_skladnik s WHERE s.id_towar = t.id) AS liczba_skladnikow, "
        "(SELECT (COALESCE(SUM(p.ilosc), 0) + 0.0) FROM magazyn_pozycja p "
        "WHERE p.id_towar = t.id) AS stan, "
        "(SELECT (ROUND(COALESCE(SUM(b.ilosc * b.cena), 0), 4) + 0.0) FROM magazyn_partia b "
        "WHERE b.id_towar = t.id) AS wartosc FROM towar t WHERE t.id = ?");
    // Load takes positions 0, 2, 4, 5 and 6 and leaves the others unread. Fill writes no
    // components, so here the statement costs a probe that returns no row.
    Components = std::make_unique<RawStatement>(
        Db,
        "SELECT s.id, s.id_towar, s.id_towar_skladnik, s.kolejnosc, s.ilosc, t.kod, t.nazwa, "
        "t.jednostka, t.rodzaj, t.stawka_vat, t.cena_netto, t.cena_zakupu, "
        "(SELECT (COALESCE(SUM(p.ilosc), 0) + 0.0) FROM magazyn_pozycja p "
        "WHERE p.id_towar = t.id) AS stan FROM towar_skladnik s INNER JOIN towar t "
        "ON t.id = s.id_towar_skladnik WHERE s.id_towar = ? ORDER BY s.kolejnosc, s.id");
    Units = std::make_unique<RawStatement>(
        Db,
        "SELECT id, id_towar, kolejnosc, jednostka, przelicznik, gtin FROM towar_jednostka "
        "WHERE id_towar = ? ORDER BY kolejnosc, id");
    ByUnitGtin = std::make_unique<RawStatement>(
        Db,
        "SELECT j.id_towar, j.jednostka FROM towar_jednostka j INNER JOIN towar t "
        "ON t.id = j.id_towar WHERE t.id_firma = ? AND t.aktywny = 1 AND j.gtin = ?");
    ByCode = std::make_unique<RawStatement>(
        Db, "SELECT t.id FROM towar t WHERE t.id_firma = ? AND t.kod = ? ORDER BY t.id");
    // Takes the half-open range from a prefix up to its upper bound. The rows come in no promised
    // order, which is why CodeIgnoringCase compares ids itself.
    ByCodeRange = std::make_unique<RawStatement>(
        Db, "SELECT t.id, t.kod FROM towar t WHERE t.id_firma = ? AND t.kod >= ? AND t.kod < ?");
  }
  ~RawCatalogue() {
    // The statements must be finalized before the close: members would be destroyed only after
    // this body, and sqlite3_close refuses with SQLITE_BUSY while a statement is still open.
    ByGtin.reset();
    Product.reset();
    Components.reset();
    Units.reset();
    ByUnitGtin.reset();
    ByCode.reset();
    ByCodeRange.reset();
    sqlite3_close(Db);
  }

  // The lowest id whose code equals `code` ignoring case, read through the
  // ranges of the case variants of its first characters, as the repository
  // reads a code that is not stored exactly as scanned.
  int CodeIgnoringCase(const std::string& code) {
    sqlite3_stmt* s = **ByCodeRange;
    int found = 0;
    for (const std::string& prefix : CaseInsensitivePrefixes(code, 16)) {
      // Needs a name of its own because BindText stores a pointer to it, which must last through
      // the stepping below.
      const std::string bound = PrefixUpperBound(prefix);
      sqlite3_bind_int(s, 1, 1);
      BindText(s, 2, prefix);
      BindText(s, 3, bound);
      while (sqlite3_step(s) == SQLITE_ROW) {
        const int id = sqlite3_column_int(s, 0);
        // The range fixes just the first characters, so the whole code is compared as well. The id
        // test comes first and skips that comparison for rows that could not lower the result; 0
        // means nothing found yet.
        if ((found == 0 || id < found) && SameTextUser(Text(s, 1), code)) found = id;
      }
      // A statement that has been stepped must be reset before new values can be bound for the
      // next prefix.
      sqlite3_reset(s);
    }
    return found;
  }

  // Every step of a scan that matches nothing.
  bool Miss(const std::string& code) {
    std::string unit;
    // The chain stops at the first hit, so true means that the four look-ups ran in this order and
    // found nothing.
    return FirstId(**ByGtin, code) == 0 && FirstId(**ByUnitGtin, code, &unit) == 0 &&
           FirstId(**ByCode, code) == 0 && CodeIgnoringCase(code) == 0;
  }

  // The first id of a one-or-two-parameter look-up, 0 when none.
  static int FirstId(sqlite3_stmt* s, const std::string& text, std::string* second = nullptr) {
    sqlite3_bind_int(s, 1, 1);
    BindText(s, 2, text);
    int id = 0;
    // Steps once and ignores further rows, so "first" depends on the ORDER BY of the statement
    // passed in. `second` is written on a hit alone and takes column 1, the unit name in
    // ByUnitGtin.
    if (sqlite3_step(s) == SQLITE_ROW) {
      id = sqlite3_column_int(s, 0);
      if (second) *second = Text(s, 1);
    }
    sqlite3_reset(s);
    return id;
  }

  // Returns false before touching `p` when the id has no row. Components and units are appended,
  // so `p` has to arrive with empty lists.
  bool Load(int id, TProduct& p) {
    sqlite3_stmt* s = **Product;
    sqlite3_bind_int(s, 1, id);
    if (sqlite3_step(s) != SQLITE_ROW) {
      sqlite3_reset(s);
      return false;
    }
    p.Id = sqlite3_column_int(s, 0);
    p.CompanyId = sqlite3_column_int(s, 1);
    p.Kind = ProductKindFromDb(sqlite3_column_int(s, 2));
    p.Code = Text(s, 3);
    p.Name = Text(s, 4);
    p.UnitName = Text(s, 5);
    p.VatRate = Text(s, 6);
    p.NetPrice = Money(s, 7);
    p.GrossPrice = Money(s, 8);
    p.FromGross = sqlite3_column_int(s, 9) == 1;
    p.PurchasePrice = Money(s, 10);
    p.Pkwiu = Text(s, 11);
    p.Cn = Text(s, 12);
    p.Gtin = Text(s, 13);
    p.Gtu = Text(s, 14);
    p.Group = Text(s, 15);
    p.Description = Text(s, 16);
    p.MinStock = Money(s, 17);
    p.Active = sqlite3_column_int(s, 18) == 1;
    p.CreatedBy = Text(s, 19);
    p.CreatedAt = Date(s, 20);
    p.ModifiedBy = Text(s, 21);
    p.ModifiedAt = Date(s, 22);
    p.Version = sqlite3_column_int(s, 23);
    p.TrackBatches = sqlite3_column_int(s, 24) == 1;
    p.ComponentCount = sqlite3_column_int(s, 25);
    // One computed sum fills both fields; nothing is subtracted for the available quantity.
    p.Stock = p.Available = Money(s, 26);
    p.FifoValue = RoundAmount(Money(s, 27));
    p.HasFifoValue = true;
    sqlite3_reset(s);

    s = **Components;
    sqlite3_bind_int(s, 1, id);
    while (sqlite3_step(s) == SQLITE_ROW) {
      TProductComponent c;
      c.Id = sqlite3_column_int(s, 0);
      c.ComponentId = sqlite3_column_int(s, 2);
      c.Quantity = Money(s, 4);
      c.Code = Text(s, 5);
      c.Name = Text(s, 6);
      p.Components.push_back(std::move(c));
    }
    sqlite3_reset(s);

    s = **Units;
    sqlite3_bind_int(s, 1, id);
    while (sqlite3_step(s) == SQLITE_ROW) {
      TProductUnit u;
      u.Id = sqlite3_column_int(s, 0);
      u.ProductId = sqlite3_column_int(s, 1);
      u.Position = sqlite3_column_int(s, 2);
      u.Name = Text(s, 3);
      u.Factor = Money(s, 4);
      u.Gtin = Text(s, 5);
      p.Units.push_back(std::move(u));
    }
    sqlite3_reset(s);
    return true;
  }

  // The steps of FindByBarcode, statement for statement.
  bool Find(const std::string& code, TProduct& p, std::string& unit) {
    // The order of the probes decides the unit returned. Scanning "2300000000005" misses ByGtin,
    // then ByUnitGtin gives id 5 and "zgrzewka"; a hit by product GTIN or by code returns the
    // product's own unit. The search ends with the exact code and does not try other letter cases.
    int id = FirstId(**ByGtin, code);
    if (id != 0 && Load(id, p)) {
      unit = p.UnitName;
      return true;
    }
    id = FirstId(**ByUnitGtin, code, &unit);
    if (id != 0 && Load(id, p)) return true;
    id = FirstId(**ByCode, code);
    if (id != 0 && Load(id, p)) {
      unit = p.UnitName;
      return true;
    }
    return false;
  }
};

RawCatalogue& RawOf(int products) {
  static std::map<int, std::unique_ptr<RawCatalogue>> opened;
  auto& slot = opened[products];
  // CatalogueOf runs first and leaves a filled file behind, whichever benchmark asks first.
  if (!slot) slot = std::make_unique<RawCatalogue>(CatalogueOf(products).File);
  return *slot;
}

void Raw(benchmark::State& state, Path path) {
  const int products = static_cast<int>(state.range(0));
  RawCatalogue& raw = RawOf(products);
  int64_t k = 0;
  for (auto _ : state) {
    TProduct product;
    std::string unit;
    const int n = Pick(k++, products);
    if (!raw.Find(Scanned(path, n), product, unit) || product.Id != n)
      state.SkipWithError("not found");
    benchmark::DoNotOptimize(product);
  }
}

// Runs one probe and loads no product, which gives a floor to compare the UnitGtin paths with.
void RawSingle(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  RawCatalogue& raw = RawOf(products);
  int64_t k = 0;
  for (auto _ : state) {
    std::string unit;
    const int n = Pick(k++, products);
    if (RawCatalogue::FirstId(**raw.ByUnitGtin, UnitGtin(n, 2), &unit) != n)
      state.SkipWithError("not found");
    benchmark::DoNotOptimize(unit);
  }
}

// The captured name and the size form the label, as in Repository/ProductGtin/1000. The half
// second of warm-up runs before measuring, so the first reads of a cold cache do not weigh on the
// result.
#define TRELVIK_LOOKUP(name, fn, path) \
  BENCHMARK_CAPTURE(fn, name, path)    \
      ->Arg(1000)                      \
      ->Arg(10000)                     \
      ->Arg(100000)                    \
      ->MinWarmUpTime(0.5)             \
      ->Unit(benchmark::kMicrosecond)

TRELVIK_LOOKUP(ProductGtin, Repository, Path::kProductGtin);
TRELVIK_LOOKUP(ProductGtin, Raw, Path::kProductGtin);
TRELVIK_LOOKUP(UnitGtin, Repository, Path::kUnitGtin);
TRELVIK_LOOKUP(UnitGtin, Raw, Path::kUnitGtin);
TRELVIK_LOOKUP(Code, Repository, Path::kCode);
TRELVIK_LOOKUP(Code, Raw, Path::kCode);
// A code that is no GTIN and no stored code (a location label): after the
// three exact probes the ranges of its case variants find no equal code.
std::string Unknown(int n) { return Numbered("LOK-A-", n); }
// A stored code scanned in other letter case: found through those ranges.
std::string OtherCase(int n) {
  std::string code = Code(n);
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  // "TOW-000005" becomes "tow-000005"; digits and the dash stay as they are.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

// Here a hit is the error. Pick merely varies the label, as in "LOK-A-00000000005", so that no two
// neighbouring iterations ask for the same text.
void RepositoryUnknown(benchmark::State& state) {
  Catalogue& c = CatalogueOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    TProduct product;
    std::string unit;
    if (c.Repo->FindByBarcode(1, Unknown(Pick(k++, c.Products)), product, unit))
      state.SkipWithError("found");
  }
}

void RawUnknown(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  RawCatalogue& raw = RawOf(products);
  int64_t k = 0;
  for (auto _ : state) {
    if (!raw.Miss(Unknown(Pick(k++, products)))) state.SkipWithError("found");
  }
}

void RepositoryOtherCase(benchmark::State& state) {
  Catalogue& c = CatalogueOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    TProduct product;
    std::string unit;
    const int n = Pick(k++, c.Products);
    // Comparing the id as well proves that the search ignoring case ended at the product whose
    // code was altered.
    if (!c.Repo->FindByBarcode(1, OtherCase(n), product, unit) || product.Id != n)
      state.SkipWithError("not found");
  }
}

// These four take no path argument, so they are registered without the macro but with its sizes,
// warm-up and unit, which keeps the figures comparable.
BENCHMARK(RepositoryUnknown)->Arg(1000)->Arg(10000)->Arg(100000)->MinWarmUpTime(0.5)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(RawUnknown)->Arg(1000)->Arg(10000)->Arg(100000)->MinWarmUpTime(0.5)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(RepositoryOtherCase)->Arg(1000)->Arg(10000)->Arg(100000)->MinWarmUpTime(0.5)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(RawSingle)->Arg(1000)->Arg(10000)->Arg(100000)->MinWarmUpTime(0.5)->Unit(
    benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
