// An order repository on the product repository of DocumentDb (a SQLite
// file with companies 1 and 2 and the fixture clock), with builders of
// orders saved through SaveOrder, realizations written directly, and a dump
// of every table an order write touches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stock/document_save_fixture.h"
#include "stock/order_repository.h"

namespace trelvik::testing {

// One line as typed: product, quantity in the line's unit, unit, price.
struct OrderLineSpec {
  int Product = 0;
  std::string Quantity = "1";
  std::string Unit{};
  std::string Price = "0";
};

class OrderDb : public DocumentDb {
 protected:
  void SetUp() override;

  TStockOrderRepository& Orders() { return *orders_; }

  // An unsaved order of company 1 dated `date` for the party.
  static TStockOrder Draft(TStockOrderKind kind, const std::vector<OrderLineSpec>& lines,
                           const std::string& party = "Odbiorca", TDateTime date = March(2));
  // Draft saved through SaveOrder by "Jan"; the order as stored.
  TStockOrder SaveOrder(TStockOrderKind kind, const std::vector<OrderLineSpec>& lines,
                        const std::string& party = "Odbiorca", TDateTime date = March(2));
  // A realization row of the line written directly (zrodlo 2, an invoice).
  void Realize(int lineId, const std::string& quantity, int documentId = 900);
  // "line|source|document|number|date|quantity" per realization, in id order.
  std::vector<std::string> Realizations();
  // Every row of the order tables, as text, in id order.
  std::string OrderDump();

  std::unique_ptr<TStockOrderRepository> orders_;
};

}  // namespace trelvik::testing
