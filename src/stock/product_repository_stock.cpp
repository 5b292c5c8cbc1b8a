// Stock levels, movements and document reads of the product repository.
//
// Book stock is the sum of the signed line quantities (magazyn_pozycja.ilosc),
// per product and, when asked, per warehouse of the line; today's stock is
// read from the balance the triggers keep of those sums (magazyn_stan,
// stock/stock_balance.h), stock at a past date from the lines. Sums are written "(COALESCE(SUM(ilosc), 0) + 0.0)" so that every
// dialect hands back a number. The document reads share two row readers,
// one for the header query and one for the line query, which the document
// writes of the repository use as well.
//
// Everything here only reads; lists take their totals in one extra
// statement for all rows instead of one per row.

#include <unordered_map>

#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/warehouse_model.h"

namespace trelvik {

namespace {

// Ends in a space so that each reader can append its own WHERE. The outer joins keep documents
// without an order or target warehouse, and those of the main warehouse, which has no row in
// magazyn; an inner join would drop them. The joined names, year and number carry aliases because
// the row reader looks columns up by name.
const char kHeaderSelect[] =
    "SELECT d.id, d.id_firma, d.rodzaj, d.rok, d.numer_kolejny, d.data, d.opis, d.zrodlo, "
    "d.id_zrodlo, d.numer_zrodla, d.utworzyl, d.data_utworzenia, d.zmienil, "
    "d.data_modyfikacji, d.wersja, d.id_magazyn, d.id_magazyn_docelowy, d.id_kontrahent, "
    "d.kontrahent_nazwa, d.kontrahent_identyfikator, d.id_faktura_wz, d.numer_faktury_wz, "
    "mz.nazwa AS magazyn_nazwa, md.nazwa AS magazyn_docelowy_nazwa, d.id_zamowienie, "
    "zk.rok AS zamowienie_rok, zk.numer_kolejny AS zamowienie_numer, d.id_faktura_zakupu, "
    "d.numer_faktury_zakupu FROM magazyn_dokument d "
    "LEFT JOIN magazyn mz ON mz.id = d.id_magazyn "
    "LEFT JOIN magazyn md ON md.id = d.id_magazyn_docelowy "
    "LEFT JOIN zamowienie zk ON zk.id = d.id_zamowienie ";

// A line needs its product row to appear at all, while the set and the warehouse may be absent.
// The line's own unit is aliased to jednostka_pozycji so that it doesn't collide with the
// product's jednostka.
const char kLineSelect[] =
    "SELECT p.id, p.id_magazyn_dokument, p.kolejnosc, p.id_towar, p.ilosc, p.cena, p.rola, "
    "p.id_towar_zestaw, p.id_magazyn, p.jednostka AS jednostka_pozycji, p.przelicznik, "
    "p.partia, p.data_waznosci, p.id_partia, t.kod, t.nazwa, t.jednostka, "
    "z.nazwa AS zestaw_nazwa, mg.nazwa AS magazyn_nazwa FROM magazyn_pozycja p "
    "INNER JOIN towar t ON t.id = p.id_towar LEFT JOIN towar z ON z.id = p.id_towar_zestaw "
    "LEFT JOIN magazyn mg ON mg.id = p.id_magazyn ";
// The id settles the order of lines that share a kolejnosc.
const char kDocumentLines[] = "WHERE p.id_magazyn_dokument = :id ORDER BY p.kolejnosc, p.id";

// A line with a NULL id_magazyn belongs to the main warehouse, so it has to match 0. The condition
// fits only queries that call magazyn_pozycja p.
const char kWarehouseCondition[] = " AND COALESCE(p.id_magazyn, 0) = :id_magazyn";

// The bound of a read up to the end of a day: the next day at midnight.
TDateTime DayAfter(TDateTime date) { return TDateTime(DateOf(date).Value() + 1); }

// The join finds no name for warehouse 0, so the constant stands in for it.
std::string WarehouseName(int warehouseId, const std::string& stored) {
  return warehouseId == 0 ? std::string(kMainWarehouseName) : stored;
}

}  // namespace

// --- Stock ------------------------------------------------------------------

Currency TProductRepository::StockOf(int productId, int exceptDocumentId, int warehouseId) {
  // The kept balance less the document's own lines of the product: two
  // index reads however long the product's history is.
  const bool oneWarehouse = warehouseId >= 0;
  // A negative warehouse id takes all warehouses together, 0 only the main one. Taking off the
  // document's own lines gives the stock as if it weren't there: with a balance of 10 and an issue
  // of 3 in the document, 10 - (-3) = 13. The balance table is compared without COALESCE, so it
  // has to hold the main warehouse under 0, not NULL.
  const std::string sql =
      std::string("SELECT (COALESCE((SELECT SUM(m.ilosc) FROM magazyn_stan m WHERE m.id_towar = "
                  ":id_towar") +
      (oneWarehouse ? " AND m.id_magazyn = :id_magazyn" : "") +
      "), 0) - COALESCE((SELECT SUM(p.ilosc) FROM magazyn_pozycja p WHERE "
      "p.id_magazyn_dokument = :id_dokument AND p.id_towar = :id_towar" +
      (oneWarehouse ? " AND COALESCE(p.id_magazyn, 0) = :id_magazyn" : "") + "), 0) + 0.0)";
  auto q = NewQuery(sql);
  SetParam(*q, "id_towar", int32_t{productId});
  SetParam(*q, "id_dokument", int32_t{exceptDocumentId});
  // Set even when the text has no such parameter; this and the other optional conditions below
  // rely on SetParam accepting that.
  SetParam(*q, "id_magazyn", int32_t{warehouseId});
  q->Open();
  return q->Eof() ? Currency() : CurrencyOf(q->Field(0));
}

// Sums the lines up to and including the given day, then puts the sums on the product list and
// values them by FIFO. Only goods are returned, and only those whose sum isn't zero; a negative
// stock stays in the list.
std::vector<TProduct> TProductRepository::GetStockAt(int companyId, TDateTime date,
                                                     int warehouseId) {
  // Holds the sums, the product list and the FIFO values to one read transaction. It also runs
  // inside the one GetWarehouseStockAt opens, so these objects have to nest.
  TReadTransaction read(Connection());
  // The strict bound at the next midnight takes in documents with a time of day: for day 45000 the
  // bound is 45001, and 45000.6 still counts.
  std::string sql =
      "SELECT p.id_towar, (COALESCE(SUM(p.ilosc), 0) + 0.0) AS stan FROM magazyn_pozycja p "
      "INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument "
      "WHERE d.id_firma = :id_firma AND d.data < :do_dnia";
  if (warehouseId >= 0) sql += kWarehouseCondition;
  sql += " GROUP BY p.id_towar";
  std::unordered_map<int, Currency> stockOf;
  {
    // The inner block destroys this query before the product list is read.
    auto q = NewQuery(sql);
    SetParam(*q, "id_firma", int32_t{companyId});
    SetParam(*q, "do_dnia", DayAfter(date));
    SetParam(*q, "id_magazyn", int32_t{warehouseId});
    for (q->Open(); !q->Eof(); q->Next()) stockOf[ReadInt(*q, "id_towar")] = ReadCurrency(*q, "stan");
  }

  std::vector<TProduct> result;
  // The loop keeps the returned list alive and owns it, so its products can be moved out instead
  // of copied.
  for (TProduct& p : GetProducts(companyId, MakeProductFilter({TProductKind::pkGoods}, true))) {
    const auto found = stockOf.find(p.Id);
    if (found == stockOf.end() || found->second.IsZero()) continue;
    // Both fields take the dated sum, so no figure that GetProducts put there remains in the
    // result.
    p.Stock = found->second;
    p.Available = found->second;
    result.push_back(std::move(p));
  }

  // Comes after the filter, so that only products with stock on that day are passed on for
  // valuing.
  const std::unordered_map<int, Currency> values =
      FifoValuesAt(companyId, date, warehouseId, result);
  for (TProduct& p : result) {
    const auto value = values.find(p.Id);
    p.FifoValue = value != values.end() ? value->second : Currency();
    p.HasFifoValue = true;
    // The average cost of what is held replaces the price: a value of 250 for 100 pieces gives
    // 2.50. Zero stock was dropped above, so the test guards against negative stock, which keeps
    // the price from the product list.
    if (p.Stock > Currency()) p.PurchasePrice = DivCurrency(p.FifoValue, p.Stock);
  }
  return result;
}

// Runs GetStockAt once per warehouse, the main one first and the rest in the order of their codes.
// A product held in two warehouses gives two rows, and a warehouse without stock gives none.
std::vector<TWarehouseStock> TProductRepository::GetWarehouseStockAt(int companyId,
                                                                     TDateTime date) {
  TReadTransaction read(Connection());
  // Inactive warehouses are included, since they can still have stock, above all at a past date.
  const std::vector<TWarehouse> warehouses = GetWarehouses(companyId, true);
  // The main warehouse has no row to be listed from, so its id is put in by hand.
  std::vector<int> ids{0};
  for (const TWarehouse& w : warehouses) ids.push_back(w.Id);
  std::vector<TWarehouseStock> result;
  for (int id : ids) {
    const std::string name = WarehouseNameIn(warehouses, id);
    for (TProduct& p : GetStockAt(companyId, date, id))
      result.push_back(TWarehouseStock{std::move(p), id, name});
  }
  return result;
}

// --- Movements ----------------------------------------------------------------

std::vector<TStockTurnoverMovement> TProductRepository::GetTurnoverMovements(int companyId,
                                                                             TDateTime dateTo,
                                                                             int warehouseId) {
  TReadTransaction read(Connection());
  std::string sql =
      "SELECT p.id_towar, p.ilosc, p.cena, p.id_magazyn, d.id AS id_dokument, d.rodzaj, d.data "
      "FROM magazyn_pozycja p INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument "
      "WHERE d.id_firma = :id_firma";
  // A zero date means no upper bound; otherwise the whole last day is included.
  if (dateTo.Value() != 0) sql += " AND d.data < :do_dnia";
  if (warehouseId >= 0) sql += kWarehouseCondition;
  // Oldest first, with the lines of one document kept together by its id when several share a
  // date.
  sql += " ORDER BY d.data, d.id, p.kolejnosc";
  auto q = NewQuery(sql);
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "do_dnia", DayAfter(dateTo));
  SetParam(*q, "id_magazyn", int32_t{warehouseId});
  std::vector<TStockTurnoverMovement> result;
  result.reserve(256);
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    // The values are read into locals in the order of the SELECT list. C++ doesn't fix the order
    // in which arguments are evaluated, so at most one read is left inside the call below.
    const int productId = row.Int("id_towar");
    const Currency quantity = row.Money("ilosc");
    const Currency price = row.Money("cena");
    const int warehouse = row.Int("id_magazyn");
    const int documentId = row.Int("id_dokument");
    const TStockDocumentKind kind = StockDocumentKindFromDb(row.Int("rodzaj"));
    result.push_back(TStockTurnoverMovement::Make(productId, documentId, kind, row.Date("data"),
                                                  quantity, price, warehouse));
  }
  return result;
}

// Lists the product's lines from all warehouses, oldest first, each with the balance after it. The
// balance is that of the whole company, not of the warehouse named on the line.
std::vector<TStockMovement> TProductRepository::GetMovements(int productId) {
  TReadTransaction read(Connection());
  auto q = NewQuery(
      "SELECT d.id, d.rodzaj, d.rok, d.numer_kolejny, d.data, d.opis, d.numer_zrodla, p.ilosc, "
      "p.cena, p.id_magazyn, mg.nazwa AS magazyn_nazwa FROM magazyn_pozycja p "
      "INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument "
      "LEFT JOIN magazyn mg ON mg.id = p.id_magazyn WHERE p.id_towar = :id_towar "
      "ORDER BY d.data, d.id, p.kolejnosc, p.id");
  SetParam(*q, "id_towar", int32_t{productId});
  std::vector<TStockMovement> result;
  Currency balance;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    TStockMovement m;
    // A scratch document that carries just the kind, year and sequence from which
    // StockDocumentNumber forms the number.
    TStockDocument number;
    m.DocumentId = row.Int("id");
    m.Kind = number.Kind = StockDocumentKindFromDb(row.Int("rodzaj"));
    number.Year = row.Int("rok");
    number.Sequence = row.Int("numer_kolejny");
    m.Number = StockDocumentNumber(number);
    m.Date = ::trelvik::DateOf(row.Date("data"));
    m.Description = row.Text("opis");
    m.SourceNumber = row.Text("numer_zrodla");
    m.Quantity = row.Money("ilosc");
    m.Price = row.Money("cena");
    m.WarehouseId = row.Int("id_magazyn");
    m.WarehouseName = WarehouseName(m.WarehouseId, row.Text("magazyn_nazwa"));
    // Added before the movement is stored, so its balance includes its own quantity: +10, -3, +5
    // give 10, 7, 12. This depends on the ORDER BY above.
    balance += m.Quantity;
    m.Balance = balance;
    AddStockMovement(result, m);
  }
  return result;
}

// --- Row readers ----------------------------------------------------------------

TStockDocument TProductRepository::ReadStockDocument(TUniQuery& query) {
  // The columns are read in the order of kHeaderSelect; a column added there belongs at the same
  // place here.
  TStockRowReader row(query);
  TStockDocument d;
  d.Id = row.Int("id");
  d.CompanyId = row.Int("id_firma");
  d.Kind = StockDocumentKindFromDb(row.Int("rodzaj"));
  d.Year = row.Int("rok");
  d.Sequence = row.Int("numer_kolejny");
  // The document's date loses its time of day, while the creation and modification stamps below
  // keep theirs.
  d.Date = ::trelvik::DateOf(row.Date("data"));
  d.Description = row.Text("opis");
  d.Source = StockSourceFromDb(row.Int("zrodlo"));
  d.SourceId = row.Int("id_zrodlo");
  d.SourceNumber = row.Text("numer_zrodla");
  d.CreatedBy = row.Text("utworzyl");
  d.CreatedAt = row.Date("data_utworzenia");
  d.ModifiedBy = row.Text("zmienil");
  d.ModifiedAt = row.Date("data_modyfikacji");
  d.Version = row.Int("wersja");
  d.WarehouseId = row.Int("id_magazyn");
  d.TargetWarehouseId = row.Int("id_magazyn_docelowy");
  const int partyId = row.Int("id_kontrahent");
  const std::string partyName = row.Text("kontrahent_nazwa");
  d.Party = TStockParty::Make(partyId, partyName, row.Text("kontrahent_identyfikator"));
  d.InvoiceId = row.Int("id_faktura_wz");
  d.InvoiceNumber = row.Text("numer_faktury_wz");
  d.WarehouseName = WarehouseName(d.WarehouseId, row.Text("magazyn_nazwa"));
  const std::string targetName = row.Text("magazyn_docelowy_nazwa");
  // Target id 0 means the main warehouse only on a transfer. Other kinds have no target and keep
  // an empty name, which is why WarehouseName isn't used here.
  if (d.TargetWarehouseId != 0)
    d.TargetWarehouseName = targetName;
  else if (d.Kind == TStockDocumentKind::sdkTransfer)
    d.TargetWarehouseName = kMainWarehouseName;
  d.OrderId = row.Int("id_zamowienie");
  const int orderYear = row.Int("zamowienie_rok");
  const int orderNumber = row.Int("zamowienie_numer");
  // Number first, then year: order 15 of 2024 becomes "ZK 15/2024".
  if (d.OrderId != 0) d.OrderNumber = Format("ZK %d/%d", orderNumber, orderYear);
  // An unlinked receipt has NULL here and has to arrive as 0, the value LinkPurchaseInvoice tests
  // before it accepts an invoice.
  d.PurchaseInvoiceId = row.Int("id_faktura_zakupu");
  d.PurchaseInvoiceNumber = row.Text("numer_faktury_zakupu");
  return d;
}

// Reads a row of kLineSelect, in the order of its columns, and settles the unit so that callers
// get a factor above zero.
TStockLine TProductRepository::ReadStockLine(TUniQuery& query) {
  TStockRowReader row(query);
  TStockLine l;
  l.Id = row.Int("id");
  l.DocumentId = row.Int("id_magazyn_dokument");
  l.Position = row.Int("kolejnosc");
  l.ProductId = row.Int("id_towar");
  l.Quantity = row.Money("ilosc");
  l.Price = row.Money("cena");
  l.Role = StockLineRoleFromDb(row.Int("rola"));
  l.SetId = row.Int("id_towar_zestaw");
  l.WarehouseId = row.Int("id_magazyn");
  l.LineUnit = row.Text("jednostka_pozycji");
  const Currency factor = row.Money("przelicznik");
  // Without a unit of its own the line is in the product's unit, and the stored factor is ignored.
  // With one, a factor of 12 is kept, but 0 or less drops the unit and falls back to 1, so nothing
  // divides or multiplies by an unusable factor.
  l.Factor = l.LineUnit.empty() ? Currency(1) : factor;
  if (l.Factor <= Currency()) {
    l.LineUnit.clear();
    l.Factor = Currency(1);
  }
  l.Batch = row.Text("partia");
  l.Expiry = ::trelvik::DateOf(row.Date("data_waznosci"));
  l.BatchLineId = row.Int("id_partia");
  l.Code = row.Text("kod");
  l.Name = row.Text("nazwa");
  l.UnitName = row.Text("jednostka");
  l.SetName = row.Text("zestaw_nazwa");
  l.WarehouseName = WarehouseName(l.WarehouseId, row.Text("magazyn_nazwa"));
  return l;
}

std::vector<TStockLine> TProductRepository::ReadDocumentLines(int documentId) {
  auto q = NewQuery(std::string(kLineSelect) + kDocumentLines);
  SetParam(*q, "id", int32_t{documentId});
  std::vector<TStockLine> lines;
  for (q->Open(); !q->Eof(); q->Next()) lines.push_back(ReadStockLine(*q));
  return lines;
}

// Matches the line and the document together, so a line id from another document isn't found. On
// false the caller's line is left as it was.
bool TProductRepository::ReadDocumentLine(int documentId, int lineId, TStockLine& line) {
  auto q = NewQuery(std::string(kLineSelect) +
                    "WHERE p.id = :id_pozycji AND p.id_magazyn_dokument = :id");
  SetParam(*q, "id_pozycji", int32_t{lineId});
  SetParam(*q, "id", int32_t{documentId});
  q->Open();
  if (q->Eof()) return false;
  line = ReadStockLine(*q);
  return true;
}

// --- Documents ------------------------------------------------------------------

bool TProductRepository::FindDocument(int id, TStockDocument& document) {
  // Keeps the header and the lines in one read transaction, so that the totals belong to the
  // header returned.
  TReadTransaction read(Connection());
  // Cleared first: a caller that reuses its variable gets an empty document on false, not the
  // previous one.
  document = TStockDocument();
  {
    auto q = NewQuery(std::string(kHeaderSelect) + "WHERE d.id = :id");
    SetParam(*q, "id", int32_t{id});
    q->Open();
    if (q->Eof()) return false;
    document = ReadStockDocument(*q);
  }
  document.Lines = ReadDocumentLines(id);
  // The outgoing side of a transfer isn't counted, so two goods stored as two lines out and two
  // lines in count as 2. GetDocuments applies the same rule and has to stay in step.
  document.LineCount = 0;
  for (const TStockLine& l : document.Lines)
    if (l.Role != TStockLineRole::slrTransferOut) ++document.LineCount;
  document.IncomeValue = StockLinesIncome(document.Lines);
  document.OutcomeValue = StockLinesOutcome(document.Lines);
  return true;
}

// For callers that can't go on without the document: a missing one becomes an error for the user
// instead of a false.
TStockDocument TProductRepository::RequireDocument(int id) {
  TStockDocument document;
  if (!FindDocument(id, document))
    throw EProductError(
        Format("Nie znaleziono dokumentu magazynowego (id %d) - mógł zostać usunięty.", id));
  return document;
}

std::string TProductRepository::DocumentChangedText(const std::string& number) {
  return Format(
      "Dokument %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz go ponownie.",
      number);
}

// A document of another company is answered as an edit conflict, with the same text as a stale
// version, so the caller needs no separate case for it.
TStockDocument TProductRepository::RequireCompanyDocument(int companyId, int id) {
  TStockDocument document = RequireDocument(id);
  if (document.CompanyId != companyId)
    throw EProductConflictError(DocumentChangedText(StockDocumentNumber(document)));
  return document;
}

bool TProductRepository::FindSourceDocument(int companyId, TStockSource source, int sourceId,
                                            TStockDocument& document) {
  TReadTransaction read(Connection());
  auto q = NewQuery(
      "SELECT id FROM magazyn_dokument WHERE id_firma = :id_firma AND zrodlo = :zrodlo "
      "AND id_zrodlo = :id_zrodlo");
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "zrodlo", int32_t{StockSourceToDb(source)});
  SetParam(*q, "id_zrodlo", int32_t{sourceId});
  q->Open();
  // Without a match the id is 0, and FindDocument then clears the caller's document and returns
  // false. Only the first row is taken, which fits the one document that SyncSourceDocument keeps
  // per source.
  const int id = q->Eof() ? 0 : ReadInt(*q, "id");
  // Closed by hand because q is still in scope while FindDocument runs its own queries.
  q->Close();
  return FindDocument(id, document);
}

// Returns headers with line counts and values but with Lines left empty, newest first. Year 0
// takes all years, and an empty set of kinds takes all kinds.
std::vector<TStockDocument> TProductRepository::GetDocuments(int companyId, int year,
                                                             TStockDocumentKinds kinds) {
  TReadTransaction read(Connection());
  // Shared by both queries below, so each of them has to call magazyn_dokument d.
  std::string condition = "d.id_firma = :id_firma";
  if (year != 0) condition += " AND d.rok = :rok";

  std::vector<TStockDocument> result;
  // Holds positions rather than pointers, because the vector moves its elements as it grows.
  std::unordered_map<int, size_t> indexOf;
  {
    auto q = NewQuery(std::string(kHeaderSelect) + "WHERE " + condition +
                      " ORDER BY d.data DESC, d.id DESC");
    SetParam(*q, "id_firma", int32_t{companyId});
    SetParam(*q, "rok", int32_t{year});
    for (q->Open(); !q->Eof(); q->Next()) {
      TStockDocument d = ReadStockDocument(*q);
      // The kind is filtered here and not in SQL, so the second query also brings lines of the
      // documents skipped; they find no index and are passed over.
      if (!kinds.IsEmpty() && !kinds.Contains(d.Kind)) continue;
      indexOf[d.Id] = result.size();
      result.push_back(std::move(d));
    }
  }

  auto q = NewQuery(
      "SELECT p.id_magazyn_dokument, p.ilosc, p.cena, p.rola FROM magazyn_pozycja p "
      "INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument WHERE " + condition);
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "rok", int32_t{year});
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    const auto found = indexOf.find(row.Int("id_magazyn_dokument"));
    if (found == indexOf.end()) continue;
    TStockDocument& d = result[found->second];
    const Currency quantity = row.Money("ilosc");
    // Each line is rounded to two decimals before it is added: three lines of 1 at 0.333 make
    // 0.99, not 1.00.
    const Currency value = MulCurrency(quantity, row.Money("cena"), 2);
    if (StockLineRoleFromDb(row.Int("rola")) != TStockLineRole::slrTransferOut) ++d.LineCount;
    // Outgoing quantities are negative, so their value is subtracted to give a positive total: -2
    // at 5.00 is -10.00 and adds 10.00 to the outcome. A zero quantity changes neither total.
    if (quantity > Currency())
      d.IncomeValue += value;
    else
      d.OutcomeValue -= value;
  }
  return result;
}

// Newest year first; a company without documents gets an empty list.
std::vector<int> TProductRepository::GetDocumentYears(int companyId) {
  auto q = NewQuery(
      "SELECT DISTINCT rok FROM magazyn_dokument WHERE id_firma = :id_firma ORDER BY rok DESC");
  SetParam(*q, "id_firma", int32_t{companyId});
  std::vector<int> years;
  for (q->Open(); !q->Eof(); q->Next()) years.push_back(q->Field(0).AsInteger());
  return years;
}

}  // namespace trelvik
