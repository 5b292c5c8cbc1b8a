// An inventory repository on the product repository of DocumentDb (a SQLite
// file with companies 1 and 2 and the fixture clock), with a few goods of
// company 1 in stock, builders of inventories made through the repository,
// and a dump of the inventory tables beside DocumentDb's dump of the stock
// tables, to prove that a failed operation left nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "stock/document_save_fixture.h"
#include "stock/inventory_repository.h"

namespace trelvik::testing {

class InventoryDb : public DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    inventories_ = std::make_unique<TStockInventoryRepository>(&Repo());
    screw_ = Product("TOW-1", "Śruba", "1.50");
    nut_ = Product("TOW-2", "Nakrętka", "2.00");
    Stock(screw_, "10", "1.50", 0, March(1));
    Stock(nut_, "4", "2.00", 0, March(1));
  }

  TStockInventoryRepository& Inventories() { return *inventories_; }

  // A header of company 1 dated `date` in the warehouse.
  static TStockInventory Header(TDateTime date = March(20), int warehouse = 0) {
    TStockInventory v;
    v.InitNew(1, date);
    v.WarehouseId = warehouse;
    return v;
  }
  // An inventory of the products made by CreateInventoryOf as "Jan".
  TStockInventory MakeOf(const std::vector<int>& products, TDateTime date = March(20)) {
    TStockInventory v = Header(date);
    Inventories().CreateInventoryOf(v, products, "Jan");
    return v;
  }
  // Every line counted as given, in line order, and saved as "Jan".
  TStockInventory Counted(TStockInventory v, const std::vector<std::string>& counts) {
    for (size_t i = 0; i < counts.size() && i < v.Lines.size(); ++i) {
      v.Lines[i].Counted = Money(counts[i]);
      v.Lines[i].IsCounted = true;
    }
    Inventories().SaveInventory(v, "Jan");
    return v;
  }
  TStockInventory Reread(int id) {
    TStockInventory v;
    EXPECT_TRUE(Inventories().FindInventory(id, v));
    return v;
  }
  // "product|position|stock|counted|price" per line of the inventory.
  static std::vector<std::string> Lines(const TStockInventory& v) {
    std::vector<std::string> rows;
    for (const TStockInventoryLine& l : v.Lines) {
      rows.push_back(l.Code + "|" + std::to_string(l.Position) + "|" + l.Stock.ToString() + "|" +
                     (l.IsCounted ? l.Counted.ToString() : "-") + "|" + l.Price.ToString());
    }
    return rows;
  }
  // Every row of the inventory tables and of the stock tables, as text.
  std::string FullDump() {
    std::string out = Dump();
    for (const char* table : {"inwentaryzacja", "inwentaryzacja_pozycja"}) {
      out += std::string(table) + ":\n";
      TUniQuery q(Db(), std::string("SELECT * FROM ") + table + " ORDER BY id");
      for (q.Open(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) out += q.Field(i).AsString() + "|";
        out += "\n";
      }
    }
    return out;
  }

  std::unique_ptr<TStockInventoryRepository> inventories_;
  int screw_ = 0;
  int nut_ = 0;
};

}  // namespace trelvik::testing
