/*
 * Prepares an order repository for the tests and gives them two ways to the data. Draft and
 * SaveOrder build orders and send them through the repository, so numbering and checks apply as
 * usual. Realize, Realizations and OrderDump use plain SQL instead, which lets a test set up or
 * inspect rows without relying on the code it checks. A test usually dumps, acts and compares.
 */
#include "stock/order_repository_fixture.h"

#include "platform/db/query.h"

namespace trelvik::testing {

void OrderDb::SetUp() {
  // The base goes first: orders_ is built on repo_, and its constructor throws on a null pointer.
  DocumentDb::SetUp();
  orders_ = std::make_unique<TStockOrderRepository>(repo_.get());
}

TStockOrder OrderDb::Draft(TStockOrderKind kind, const std::vector<OrderLineSpec>& lines,
                           const std::string& party, TDateTime date) {
  TStockOrder o = NewStockOrder(1, kind, date);
  o.Party = TStockParty::Make(0, party, "");
  for (const OrderLineSpec& l : lines) {
    o.Lines.push_back(
        MakeStockOrderLine(l.Product, Money(l.Quantity), Money(l.Price), l.Unit, Currency()));
  }
  return o;
}

TStockOrder OrderDb::SaveOrder(TStockOrderKind kind, const std::vector<OrderLineSpec>& lines,
                               const std::string& party, TDateTime date) {
  TStockOrder o = Draft(kind, lines, party, date);
  // SaveOrder fills in the order it is given, so the returned copy carries its id and number.
  Orders().SaveOrder(o, "Jan");
  return o;
}

void OrderDb::Realize(int lineId, const std::string& quantity, int documentId) {
  TUniQuery q(Db(),
              "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
              "numer_dokumentu, data, ilosc) VALUES (:p, 2, :d, 'FV 1/2026', :data, :q)");
  q.ParamByName("p") = lineId;
  q.ParamByName("d") = documentId;
  q.ParamByName("data") = March(3);
  q.ParamByName("q") = Money(quantity);
  q.Execute();
}

std::vector<std::string> OrderDb::Realizations() {
  TUniQuery q(Db(),
              "SELECT printf('%d|%d|%d|%s|%s|%.4f', id_zamowienie_pozycja, zrodlo, id_dokument, "
              "COALESCE(numer_dokumentu, '-'), substr(data, 1, 10), ilosc) "
              "FROM zamowienie_realizacja ORDER BY id");
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next()) rows.push_back(q.Field(0).AsString());
  return rows;
}

std::string OrderDb::OrderDump() {
  std::string out;
  for (const char* table : {"zamowienie", "zamowienie_pozycja", "zamowienie_realizacja"}) {
    out += std::string(table) + ":\n";
    // The fixed order by id keeps two dumps comparable as text.
    TUniQuery q(Db(), std::string("SELECT * FROM ") + table + " ORDER BY id");
    for (q.Open(); !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) out += q.Field(i).AsString() + "|";
      out += "\n";
    }
  }
  return out + Dump();
}

}  // namespace trelvik::testing
