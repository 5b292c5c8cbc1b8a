// Construction and the reads of the order repository: orders with their
// lines and realizations, orders by number, the open ones, the open
// quantities per product, the counterparty comparison and the last supplier.
//
// A read of several statements runs in one read transaction (joining the
// caller's), so the lines and realizations it hands back belong to the
// header it read even while the office program writes, and it never waits
// for the office program's write lock.

#include "stock/order_repository.h"

#include <cctype>
#include <charconv>
#include <unordered_map>

#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// Ends in WHERE so that a condition can be appended. The condition must name the order as "o",
// because the same text is appended to kLineSelect as well.
const char kOrderSelect[] =
    "SELECT o.id, o.id_firma, o.rodzaj, o.rok, o.numer_kolejny, o.data, o.termin, "
    "o.id_kontrahent, o.kontrahent_nazwa, o.kontrahent_identyfikator, o.numer_kontrahenta, "
    "o.uwagi, o.anulowane, o.utworzyl, o.data_utworzenia, o.zmienil, o.data_modyfikacji, "
    "o.wersja FROM zamowienie o WHERE ";
// The order is joined so that a condition on "o" works here too. Realizations are summed in a
// subquery, which keeps one row per line however many there are, and COALESCE gives 0 for none.
// The line's unit gets its own alias because the product has a column of the same name.
const char kLineSelect[] =
    "SELECT p.id, p.id_zamowienie, p.kolejnosc, p.id_towar, p.ilosc, p.cena, "
    "p.jednostka AS jednostka_pozycji, p.przelicznik, t.kod, t.nazwa, t.jednostka, t.rodzaj, "
    "(SELECT (COALESCE(SUM(r.ilosc), 0) + 0.0) FROM zamowienie_realizacja r WHERE "
    "r.id_zamowienie_pozycja = p.id) AS zrealizowano FROM zamowienie_pozycja p "
    "INNER JOIN towar t ON t.id = p.id_towar INNER JOIN zamowienie o ON o.id = p.id_zamowienie "
    "WHERE ";

// Lets the constructor test the pointer inside its initialiser list, before anything is read
// through it.
TProductRepository& CheckedProducts(TProductRepository* products) {
  if (!products)
    throw EArgumentNilException("Repozytorium zamówień wymaga repozytorium kartoteki towarów.");
  return *products;
}

// Maps a row of kOrderSelect by column name, so a column renamed there must be renamed here. Lines
// and Realizations stay empty; ReadOrders and FindOrder fill them.
TStockOrder OrderRow(TUniQuery& query) {
  TStockRowReader row(query);
  TStockOrder o;
  o.Id = row.Int("id");
  o.CompanyId = row.Int("id_firma");
  o.Kind = StockOrderKindFromDb(row.Int("rodzaj"));
  o.Year = row.Int("rok");
  o.Sequence = row.Int("numer_kolejny");
  // The order and due dates are cut to the day, while the creation and change stamps below keep
  // their time.
  o.Date = DateOf(row.Date("data"));
  o.DueDate = DateOf(row.Date("termin"));
  const int partyId = row.Int("id_kontrahent");
  const std::string partyName = row.Text("kontrahent_nazwa");
  o.Party = TStockParty::Make(partyId, partyName, row.Text("kontrahent_identyfikator"));
  o.PartyReference = row.Text("numer_kontrahenta");
  o.Notes = row.Text("uwagi");
  o.Cancelled = row.IsOne("anulowane");
  o.CreatedBy = row.Text("utworzyl");
  o.CreatedAt = row.Date("data_utworzenia");
  o.ModifiedBy = row.Text("zmienil");
  o.ModifiedAt = row.Date("data_modyfikacji");
  o.Version = row.Int("wersja");
  return o;
}

TStockOrderLine LineRow(TUniQuery& query) {
  TStockRowReader row(query);
  TStockOrderLine l;
  l.Id = row.Int("id");
  l.OrderId = row.Int("id_zamowienie");
  l.Position = row.Int("kolejnosc");
  l.ProductId = row.Int("id_towar");
  l.Quantity = row.Money("ilosc");
  l.Price = row.Money("cena");
  l.LineUnit = row.Text("jednostka_pozycji");
  // Held in a local until the unit name is known, since the two are accepted or dropped together.
  const Currency factor = row.Money("przelicznik");
  l.Code = row.Text("kod");
  l.Name = row.Text("nazwa");
  l.UnitName = row.Text("jednostka");
  l.ProductKind = ProductKindFromDb(row.Int("rodzaj"));
  // The sum computed by the subquery, so it reflects the realization rows at the time of the read.
  l.Realized = row.Money("zrealizowano");
  // A unit is only meaningful with a positive factor; without one the line
  // counts in the base unit.
  if (l.LineUnit.empty() || factor <= Currency()) {
    // Clearing the name along with the factor keeps the pair consistent: an empty unit goes with
    // factor 1.
    l.LineUnit.clear();
    l.Factor = Currency(1);
  } else {
    l.Factor = factor;
  }
  return l;
}

// The product comes from the order line, because the query joins each realization to its line and
// that line to the product.
TStockOrderRealization RealizationRow(TUniQuery& query) {
  TStockRowReader row(query);
  TStockOrderRealization r;
  r.Id = row.Int("id");
  r.LineId = row.Int("id_zamowienie_pozycja");
  r.Source = StockOrderSourceFromDb(row.Int("zrodlo"));
  r.DocumentId = row.Int("id_dokument");
  r.DocumentNumber = row.Text("numer_dokumentu");
  r.Date = DateOf(row.Date("data"));
  r.Quantity = row.Money("ilosc");
  r.ProductId = row.Int("id_towar");
  const std::string code = row.Text("kod");
  r.ProductText = Trim(code + " " + row.Text("nazwa"));
  return r;
}

// Drops separators and letters, so "PL 123-456-78-90" and "1234567890" give the same digits.
std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// The white space of "\s" without Unicode properties.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Filled step by step while parsing, so after a failure it may hold a part of the number and must
// not be used.
struct TParsedNumber {
  TStockOrderKind Kind = TStockOrderKind::sokCustomer;
  int Sequence = 0;
  int Year = 0;
};

// "^\s*(ZK|ZD)\s*(\d+)\s*/\s*(\d{4})\s*$" without regard to case. False for
// other text and for a sequence no 32-bit integer holds (no order has one).
bool ParseOrderNumber(std::string_view text, TParsedNumber& parsed) {
  // The one cursor both lambdas advance; each parsing step starts where the last one stopped.
  size_t i = 0;
  auto skipSpaces = [&] {
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  };
  // Takes the whole run of digits and may return an empty view; the callers below check the
  // length.
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return text.substr(start, i - start);
  };
  skipSpaces();
  // The cursor does not pass the end of the text, so this unsigned subtraction cannot wrap.
  if (text.size() - i < 2) return false;
  const std::string_view code = text.substr(i, 2);
  if (SameTextAscii(code, "ZD"))
    parsed.Kind = TStockOrderKind::sokSupplier;
  else if (SameTextAscii(code, "ZK"))
    parsed.Kind = TStockOrderKind::sokCustomer;
  else
    return false;
  i += 2;
  skipSpaces();
  const std::string_view sequence = digits();
  skipSpaces();
  // The bounds test must precede text[i], since the text may end right after the sequence.
  if (sequence.empty() || i >= text.size() || text[i] != '/') return false;
  ++i;
  skipSpaces();
  const std::string_view year = digits();
  skipSpaces();
  // The run of digits is taken whole, so a five-digit year fails on its length, and anything after
  // the year fails on the cursor. " zd 12 / 2024 " passes; "ZK 12/24" does not.
  if (year.size() != 4 || i != text.size()) return false;
  const auto seq = std::from_chars(sequence.data(), sequence.data() + sequence.size(),
                                   parsed.Sequence);
  // A sequence such as 99999999999 is all digits but out of range for int, which from_chars
  // reports here.
  if (seq.ec != std::errc()) return false;
  // Four digits fit an int, so this result needs no check.
  std::from_chars(year.data(), year.data() + year.size(), parsed.Year);
  return true;
}

}  // namespace

// The base is initialised before the member, so CheckedProducts has thrown on a null pointer
// before it is dereferenced for FProducts. The repository works on the connection of the product
// repository.
TStockOrderRepository::TStockOrderRepository(TProductRepository* products)
    : TStockRepositoryFrame(CheckedProducts(products).Connection()), FProducts(*products) {}

// The first criterion both sides can answer decides, in the order tax number, id, name. Two
// different tax numbers mean different parties even when the ids or names agree; a tax number on
// one side alone leaves the decision to the later criteria.
bool TStockOrderRepository::SameParty(const TStockParty& left, const TStockParty& right) {
  const std::string leftDigits = DigitsOf(left.TaxId);
  const std::string rightDigits = DigitsOf(right.TaxId);
  if (!leftDigits.empty() && !rightDigits.empty()) return leftDigits == rightDigits;
  if (left.Id != 0 && right.Id != 0) return left.Id == right.Id;
  const std::string leftName = Trim(left.Name);
  // A blank name matches nothing, so two parties without any data are not taken for the same one.
  return !leftName.empty() && SameTextUser(leftName, Trim(right.Name));
}

// --- Orders with lines -----------------------------------------------------------

std::vector<TStockOrder> TStockOrderRepository::ReadOrders(
    const std::string& where, std::initializer_list<TIntParam> params) {
  // The condition becomes part of the SQL text as it stands, so values belong in params as named
  // parameters. The result runs from the newest date to the oldest, with the higher id first
  // within a day.
  std::vector<TStockOrder> orders;
  TReadTransaction read(Connection());
  auto q = NewQuery(kOrderSelect + where + " ORDER BY o.data DESC, o.id DESC");
  SetIntParams(*q, params);
  for (q->Open(); !q->Eof(); q->Next()) orders.push_back(OrderRow(*q));
  q->Close();
  // Receives the same condition and parameters, so the second statement covers the lines of the
  // orders just read. With no orders it is not run.
  if (!orders.empty()) ReadOrderLines(orders, where, params);
  return orders;
}

// Reads the lines of all the orders in one statement and hands them out by order id. The sorting
// by position within an order carries over, because lines are appended as they arrive.
void TStockOrderRepository::ReadOrderLines(std::vector<TStockOrder>& orders,
                                           const std::string& where,
                                           std::initializer_list<TIntParam> params) {
  auto q = NewQuery(kLineSelect + where + " ORDER BY p.id_zamowienie, p.kolejnosc, p.id");
  SetIntParams(*q, params);
  std::unordered_map<int, size_t> byId;
  byId.reserve(orders.size());
  // Maps an id to an index in the vector, so the vector must not be reordered or shortened while
  // the lines are being read.
  for (size_t i = 0; i < orders.size(); ++i) byId.emplace(orders[i].Id, i);
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockOrderLine line = LineRow(*q);
    const auto found = byId.find(line.OrderId);
    // A line whose order is not in the list is skipped.
    if (found != byId.end()) orders[found->second].Lines.push_back(std::move(line));
  }
}

// Appends to the list without clearing it, so the order must come in with no realizations, as a
// freshly read one does. They run from the oldest date, then by id.
void TStockOrderRepository::ReadRealizations(TStockOrder& order) {
  auto q = NewQuery(
      "SELECT r.id, r.id_zamowienie_pozycja, r.zrodlo, r.id_dokument, r.numer_dokumentu, "
      "r.data, r.ilosc, p.id_towar, t.kod, t.nazwa FROM zamowienie_realizacja r "
      "INNER JOIN zamowienie_pozycja p ON p.id = r.id_zamowienie_pozycja "
      "INNER JOIN towar t ON t.id = p.id_towar WHERE p.id_zamowienie = :id "
      "ORDER BY r.data, r.id");
  SetParam(*q, "id", int32_t{order.Id});
  for (q->Open(); !q->Eof(); q->Next()) order.Realizations.push_back(RealizationRow(*q));
}

// The kinds are filtered after the read, so orders of the other kind are loaded with their lines
// as well. The newest-first order is kept.
std::vector<TStockOrder> TStockOrderRepository::GetOrders(int companyId, TStockOrderKinds kinds) {
  std::vector<TStockOrder> orders = ReadOrders("o.id_firma = :id_firma", {{"id_firma", companyId}});
  // An empty set means no filter, not an empty result.
  if (kinds.IsEmpty()) return orders;
  std::vector<TStockOrder> chosen;
  for (TStockOrder& o : orders)
    if (kinds.Contains(o.Kind)) chosen.push_back(std::move(o));
  return chosen;
}

bool TStockOrderRepository::FindOrder(int id, TStockOrder& order) {
  // Cleared first, so a caller who gets false is left with a blank order and not with earlier
  // contents.
  order = TStockOrder();
  // Opened here as well as in ReadOrders, so that the realizations read afterwards come from the
  // same state of the database as the lines.
  TReadTransaction read(Connection());
  std::vector<TStockOrder> orders = ReadOrders("o.id = :id", {{"id", id}});
  if (orders.empty()) return false;
  order = std::move(orders.front());
  ReadRealizations(order);
  return true;
}

bool TStockOrderRepository::FindByNumber(int companyId, const std::string& number,
                                         TStockOrder& order) {
  order = TStockOrder();
  TParsedNumber parsed;
  // Text that is no order number ends here, before the database is asked.
  if (!ParseOrderNumber(number, parsed)) return false;
  // Spans the lookup of the id and the loading of the order, so the order cannot change between
  // the two.
  TReadTransaction read(Connection());
  const int id = ScalarInt(
      "SELECT id FROM zamowienie WHERE id_firma = :id_firma AND rodzaj = :rodzaj AND "
      "rok = :rok AND numer_kolejny = :numer",
      {{"id_firma", companyId},
       {"rodzaj", StockOrderKindToDb(parsed.Kind)},
       {"rok", parsed.Year},
       {"numer", parsed.Sequence}});
  // An id of 0 stands for no match; the order is then still the blank one set above.
  return id != 0 && FindOrder(id, order);
}

// The raising form of FindOrder, for callers that cannot go on without the order.
TStockOrder TStockOrderRepository::LoadOrder(int id) {
  TStockOrder order;
  if (!FindOrder(id, order))
    throw EProductError("Nie znaleziono zamówienia - mogło zostać usunięte.");
  return order;
}

// Whether an order is open is worked out from its loaded lines, not in SQL. An order without lines
// has state 0 and so counts as open.
std::vector<TStockOrder> TStockOrderRepository::OpenOrders(int companyId, TStockOrderKind kind) {
  std::vector<TStockOrder> orders = GetOrders(companyId, TStockOrderKinds{kind});
  std::vector<TStockOrder> open;
  // GetOrders puts the newest first, so walking backwards gives the oldest first.
  for (auto it = orders.rbegin(); it != orders.rend(); ++it)
    if (IsStockOrderOpen(*it)) open.push_back(std::move(*it));
  return open;
}

// Compares by SameParty rather than by id, so an order with the same tax number matches even if
// its party id differs. The oldest-first order is kept.
std::vector<TStockOrder> TStockOrderRepository::OpenSupplierOrders(int companyId,
                                                                   const TStockParty& supplier) {
  std::vector<TStockOrder> orders = OpenOrders(companyId, TStockOrderKind::sokSupplier);
  std::vector<TStockOrder> chosen;
  for (TStockOrder& o : orders)
    if (SameParty(o.Party, supplier)) chosen.push_back(std::move(o));
  return chosen;
}

// --- Open quantities and the last supplier -------------------------------------------

std::vector<TStockOrderQuantity> TStockOrderRepository::Quantities(int companyId,
                                                                   int exceptOrderId) {
  // Cancelled orders are left out, and so is the order exceptOrderId, which keeps its own lines
  // out of the totals. One row comes back per order line, and the loop adds the rows up per
  // product.
  auto q = NewQuery(
      "SELECT o.rodzaj, p.id_towar, p.ilosc, p.przelicznik, (SELECT (COALESCE(SUM(r.ilosc), 0) "
      "+ 0.0) FROM zamowienie_realizacja r WHERE r.id_zamowienie_pozycja = p.id) AS "
      "zrealizowano FROM zamowienie_pozycja p INNER JOIN zamowienie o ON o.id = "
      "p.id_zamowienie INNER JOIN towar t ON t.id = p.id_towar WHERE o.id_firma = :id_firma "
      "AND o.anulowane = 0 AND o.id <> :id_wyjatek AND t.rodzaj = 1");
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "id_wyjatek", int32_t{exceptOrderId});
  std::vector<TStockOrderQuantity> result;
  std::unordered_map<int, size_t> byProduct;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    const TStockOrderKind kind = StockOrderKindFromDb(row.Int("rodzaj"));
    const int productId = row.Int("id_towar");
    const Currency quantity = row.Money("ilosc");
    const Currency factor = row.Money("przelicznik");
    // A factor of 0 or below counts as 1. BaseQuantity raises when a line's base quantity does not
    // fit, which ends the whole read.
    const Currency remaining =
        BaseQuantity(quantity, factor > Currency() ? factor : Currency(1)) - row.Money("zrealizowano");
    // Skipping lines realized in excess keeps their surplus from lowering other lines: 10 ordered
    // with 12 realized adds nothing, and does not take 2 from the next line.
    if (remaining <= Currency()) continue;
    // Offers the index the product would get if appended; for a product seen before, the map keeps
    // the old index and added is false.
    const auto [found, added] = byProduct.emplace(productId, result.size());
    const size_t i = found->second;
    // Must follow the emplace directly, with no other insertion between, or the stored index would
    // point at the wrong entry.
    if (added) result.push_back({productId, Currency(), Currency()});
    // What is still due on supplier orders goes to Ordered, and what is still owed on customer
    // orders goes to Reserved.
    if (kind == TStockOrderKind::sokSupplier)
      result[i].Ordered += remaining;
    else
      result[i].Reserved += remaining;
  }
  return result;
}

// Computes the totals of all products to answer for one, so a caller that needs several does
// better with a single call of Quantities. A product without open lines gives 0.
Currency TStockOrderRepository::ReservedOf(int companyId, int productId, int exceptOrderId) {
  for (const TStockOrderQuantity& q : Quantities(companyId, exceptOrderId))
    if (q.ProductId == productId) return q.Reserved;
  return Currency();
}

// The newest document of the product decides, the higher id within a day. Documents without a
// party name are filtered out, so an older one with a name can supply the answer.
TStockParty TStockOrderRepository::LastSupplier(int companyId, int productId) {
  auto q = NewQuery(
      "SELECT d.id_kontrahent, d.kontrahent_nazwa, d.kontrahent_identyfikator FROM "
      "magazyn_dokument d INNER JOIN magazyn_pozycja p ON p.id_magazyn_dokument = d.id WHERE "
      "d.id_firma = :id_firma AND d.rodzaj = 3 AND p.id_towar = :id_towar AND "
      "d.kontrahent_nazwa IS NOT NULL ORDER BY d.data DESC, d.id DESC");
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "id_towar", int32_t{productId});
  q->Open();
  // No matching document gives a default party, not an exception.
  if (q->Eof()) return TStockParty();
  TStockRowReader row(*q);
  const int id = row.Int("id_kontrahent");
  const std::string name = row.Text("kontrahent_nazwa");
  return TStockParty::Make(id, name, row.Text("kontrahent_identyfikator"));
}

}  // namespace trelvik
