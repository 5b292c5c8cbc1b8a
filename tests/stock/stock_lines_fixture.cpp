/*
 * Fills the stock tables with plain SQL and reads single columns back, so that tests can set up
 * rows and inspect results without going through the repository. Document() and Line() do the
 * inserts and return the new ids; Receipt, Issue and Transfer combine them into common cases. A
 * document has to exist before its lines, because each line stores the document's id. The
 * remaining helpers adjust FIFO settings, replace the repository, or return stored prices, layers
 * and allocations for comparison.
 */
#include "stock/stock_lines_fixture.h"

#include <stdexcept>

#include "platform/db/query.h"

namespace trelvik::testing {

namespace {

// In the specs 0 means "none" and is stored as NULL. For warehouses that same 0 is the main one,
// so the main warehouse is NULL in the tables too.
TDbValue IdOrNull(int id) { return id == 0 ? TDbValue() : TDbValue(id); }
TDbValue TextOrNull(const std::string& text) {
  return text.empty() ? TDbValue() : TDbValue(text);
}

// Returns the first column of each row as text. The SQL must contain the parameter :t for the
// product and should fix its own order, since rows are returned as they arrive.
std::vector<std::string> TextRows(TUniConnection& db, const std::string& sql, int productId) {
  TUniQuery q(db, sql);
  q.ParamByName("t") = productId;
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next()) rows.push_back(q.Field(0).AsString());
  return rows;
}

}  // namespace

// Midnight of a day in March 2026; tests add a fraction for an hour, so + 0.5 is noon.
TDateTime March(int day) { return EncodeDate(2026, 3, day); }

// Throws on text that is not a number, so a mistyped amount in a spec stops the test instead of
// being stored as zero.
Currency Money(const std::string& text) {
  const auto value = Currency::Parse(text);
  if (!value) throw std::invalid_argument("not a number: " + text);
  return *value;
}

int StockLinesDb::Goods(const std::string& code, const std::string& purchasePrice, int company) {
  RawProduct p;
  p.Company = company;
  p.Code = code;
  p.PurchasePrice = purchasePrice;
  return AddProduct(p);
}

void StockLinesDb::TrackBatches(int productId) {
  TUniQuery q(Db(), "UPDATE towar SET partie = 1 WHERE id = :id");
  q.ParamByName("id") = productId;
  q.Execute();
}

// Writes a header exactly as the spec gives it, with no trimming or checks, which lets tests store
// untidy data. The author names, the time stamp and version 2 are fixed, so tests can expect them
// literally.
int StockLinesDb::Document(const DocumentSpec& s) {
  TUniQuery q(Db(),
              "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, opis, "
              "zrodlo, id_zrodlo, numer_zrodla, id_magazyn, id_magazyn_docelowy, id_kontrahent, "
              "kontrahent_nazwa, kontrahent_identyfikator, id_faktura_wz, numer_faktury_wz, "
              "id_zamowienie, id_faktura_zakupu, numer_faktury_zakupu, utworzyl, "
              "data_utworzenia, zmienil, data_modyfikacji, wersja) VALUES (:f, :r, :rok, :n, "
              ":d, :opis, :z, :zid, :znr, :m, :md, :k, :kn, :ki, :fw, :fwn, :zam, :fz, :fzn, "
              "'Anna', :stamp, 'Jan', :stamp, 2)");
  q.ParamByName("f") = s.Company;
  q.ParamByName("r") = s.Kind;
  // The year always follows the date, so a document of another year needs just another date.
  q.ParamByName("rok") = DecodeDateTime(s.Date).Year;
  // One counter serves all kinds and companies: a receipt followed by a transfer gives PW 1 and MM
  // 2, not MM 1.
  q.ParamByName("n") = ++sequence_;
  q.ParamByName("d") = s.Date;
  q.ParamByName("opis") = TextOrNull(s.Description);
  q.ParamByName("z") = s.Source;
  q.ParamByName("zid") = IdOrNull(s.SourceId);
  q.ParamByName("znr") = TextOrNull(s.SourceNumber);
  q.ParamByName("m") = IdOrNull(s.Warehouse);
  q.ParamByName("md") = IdOrNull(s.Target);
  q.ParamByName("k") = IdOrNull(s.PartyId);
  q.ParamByName("kn") = TextOrNull(s.PartyName);
  q.ParamByName("ki") = TextOrNull(s.PartyTaxId);
  q.ParamByName("fw") = IdOrNull(s.InvoiceId);
  q.ParamByName("fwn") = TextOrNull(s.InvoiceNumber);
  q.ParamByName("zam") = IdOrNull(s.OrderId);
  q.ParamByName("fz") = IdOrNull(s.PurchaseInvoiceId);
  q.ParamByName("fzn") = TextOrNull(s.PurchaseInvoiceNumber);
  q.ParamByName("stamp") = FixtureNow();
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

// Stores a line as given. The sign of the quantity is the direction, positive in and negative out,
// and the warehouse is the line's own, not copied from the document.
int StockLinesDb::Line(const LineSpec& s) {
  TUniQuery q(Db(),
              "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
              "cena, rola, id_towar_zestaw, id_magazyn, jednostka, przelicznik, partia, "
              "data_waznosci, id_partia) VALUES (:d, :k, :t, :i, :c, :r, :z, :m, :j, :p, :b, :e, "
              ":ip)");
  q.ParamByName("d") = s.Document;
  q.ParamByName("k") = s.Position;
  q.ParamByName("t") = s.Product;
  q.ParamByName("i") = Money(s.Quantity);
  q.ParamByName("c") = Money(s.Price);
  q.ParamByName("r") = s.Role;
  q.ParamByName("z") = IdOrNull(s.SetId);
  q.ParamByName("m") = IdOrNull(s.Warehouse);
  q.ParamByName("j") = TextOrNull(s.Unit);
  q.ParamByName("p") = Money(s.Factor);
  q.ParamByName("b") = TextOrNull(s.Batch);
  // A zero date means no expiry and is stored as NULL; any hour in the date is kept.
  q.ParamByName("e") = s.Expiry.Value() == 0 ? TDbValue() : TDbValue(s.Expiry);
  q.ParamByName("ip") = IdOrNull(s.Requested);
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

// Creates a document with a single line and returns the line's id, not the document's. Despite its
// name it also writes outgoing lines when the kind is RW or WZ.
int StockLinesDb::Receipt(int productId, const std::string& quantity, const std::string& price,
                          TDateTime date, int warehouse, int kind) {
  DocumentSpec d;
  d.Kind = kind;
  d.Date = date;
  d.Warehouse = warehouse;
  const bool outgoing = kind == kRW || kind == kWZ;
  // Quantities are passed without a sign: "3" becomes "-3" for outgoing kinds.
  return Line({.Document = Document(d),
               .Product = productId,
               .Quantity = outgoing ? "-" + quantity : quantity,
               .Price = price,
               .Warehouse = warehouse});
}

// A single-line RW with no price set. A requested id other than 0 names the receipt line whose
// batch is wanted.
int StockLinesDb::Issue(int productId, const std::string& quantity, TDateTime date,
                        int warehouse, int requested) {
  DocumentSpec d;
  d.Kind = kRW;
  d.Date = date;
  d.Warehouse = warehouse;
  return Line({.Document = Document(d),
               .Product = productId,
               .Quantity = "-" + quantity,
               .Warehouse = warehouse,
               .Requested = requested});
}

// Writes one document with two lines of opposite sign. The header names both warehouses, while
// each line names the one whose stock it changes.
TransferLines StockLinesDb::Transfer(int productId, const std::string& quantity, int from,
                                     int to, TDateTime date) {
  DocumentSpec d;
  d.Kind = kMM;
  d.Date = date;
  d.Warehouse = from;
  d.Target = to;
  TransferLines t;
  t.Document = Document(d);
  // The incoming half goes in first and so has the lower id; tests rely on this order when both
  // halves share a position.
  t.In = Line({.Document = t.Document, .Product = productId, .Quantity = quantity,
               .Warehouse = to});
  t.Out = Line({.Document = t.Document, .Product = productId, .Quantity = "-" + quantity,
                .Role = kTransferOut, .Warehouse = from});
  return t;
}

void StockLinesDb::SetFifoBoundary(int lineId) {
  // There is no WHERE, so the boundary is set on all rows of the table, and nothing is stored if
  // it has none.
  TUniQuery q(Db(), "UPDATE magazyn_fifo SET granica_pozycji = :g");
  q.ParamByName("g") = lineId;
  q.Execute();
}

void StockLinesDb::SetOpeningPrice(int productId, const std::string& price) {
  TUniQuery q(Db(), "INSERT INTO magazyn_fifo_otwarcie (id_towar, cena) VALUES (:t, :c)");
  q.ParamByName("t") = productId;
  q.ParamByName("c") = Money(price);
  q.Execute();
}

void StockLinesDb::Reopen() {
  // The database and its rows stay; anything the old repository held in memory is gone. The clock
  // belongs to the object and has to be set again to keep time stamps fixed.
  repo_ = std::make_unique<TProductRepository>(db_.get());
  repo_->SetClock(&FixtureNow);
}

// Reads the field without checking for a row, so the line must exist.
Currency StockLinesDb::LinePrice(int lineId) {
  TUniQuery q(Db(), "SELECT cena FROM magazyn_pozycja WHERE id = :id");
  q.ParamByName("id") = lineId;
  q.Open();
  return q.Field(0).AsCurrency();
}

// Returns -1 for NULL, which keeps "no batch requested" apart from a stored 0. A line written with
// Requested = 0 therefore reads -1.
int StockLinesDb::LineRequest(int lineId) {
  TUniQuery q(Db(), "SELECT id_partia FROM magazyn_pozycja WHERE id = :id");
  q.ParamByName("id") = lineId;
  q.Open();
  return q.Field(0).IsNull() ? -1 : q.Field(0).AsInteger();
}

Currency StockLinesDb::PurchasePrice(int productId) {
  TUniQuery q(Db(), "SELECT cena_zakupu FROM towar WHERE id = :id");
  q.ParamByName("id") = productId;
  q.Open();
  return q.Field(0).AsCurrency();
}

// One text per FIFO layer in order of creation. Missing dates and batches show as "-", dates are
// cut to the day, and price and quantity have four decimals, so a stray hour does not break a
// comparison. A NULL warehouse prints as 0.
std::vector<std::string> StockLinesDb::Layers(int productId) {
  return TextRows(
      Db(),
      "SELECT printf('%d|%d|%d|%s|%s|%s|%.4f|%.4f|%d', id_magazyn, id_pozycja_przychodu, "
      "id_dokument, COALESCE(substr(data, 1, 10), '-'), COALESCE(partia, '-'), "
      "COALESCE(substr(data_waznosci, 1, 10), '-'), cena, ilosc, kolejnosc) "
      "FROM magazyn_partia WHERE id_towar = :t ORDER BY id",
      productId);
}

// One text per allocation, linking an outgoing line to the receipt line it drew from, in the order
// the rows were written. The last number is the brak column as stored.
std::vector<std::string> StockLinesDb::Allocations(int productId) {
  return TextRows(
      Db(),
      "SELECT printf('%d|%d|%d|%s|%s|%.4f|%.4f|%d', id_pozycja, id_pozycja_przychodu, "
      "id_magazyn, COALESCE(partia, '-'), COALESCE(substr(data_waznosci, 1, 10), '-'), ilosc, "
      "cena, brak) FROM magazyn_rozchod_partii WHERE id_towar = :t ORDER BY id",
      productId);
}

}  // namespace trelvik::testing
