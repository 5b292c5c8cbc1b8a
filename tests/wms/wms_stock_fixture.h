// The WMS fixture with WMS switched on in warehouse MA, locations there,
// and builders of book stock (document lines and batch rows written
// directly) for the located-stock and move tests.
#pragma once

#include <string>

#include "platform/db/query.h"
#include "wms_fixture.h"

namespace trelvik::testing {

class WmsStockDb : public WmsDb {
 protected:
  void SetUp() override {
    WmsDb::SetUp();
    Enable(warehouseA_);
    l1_ = SaveLocation("A-01", warehouseA_, "L0001").Id;
    l2_ = SaveLocation("A-02", warehouseA_).Id;
  }

  void Enable(int warehouseId) {
    TWmsSettings s = Wms().GetSettings(1, warehouseId);
    s.Enabled = true;
    Wms().SaveSettings(s, "Jan Kowalski");
  }

  // A document line of `quantity` (signed) in the warehouse; a new document
  // of company 1 when documentId is 0. Returns the document id.
  int AddLine(int productId, const std::string& quantity, int warehouseId, int documentId = 0) {
    if (documentId == 0) documentId = AddDocument();
    TUniQuery q(Db(),
                "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) VALUES (:d, 1, :t, :i, :m)");
    q.ParamByName("d") = documentId;
    q.ParamByName("t") = productId;
    q.ParamByName("i") = *Currency::Parse(quantity);
    q.ParamByName("m") = warehouseId == 0 ? TDbValue() : TDbValue(warehouseId);
    q.Execute();
    return documentId;
  }

  // A batch row of book stock.
  void AddBatch(int productId, int warehouseId, const std::string& batch, TDateTime expiry,
                const std::string& quantity) {
    TUniQuery q(Db(),
                "INSERT INTO magazyn_partia (id_towar, id_magazyn, partia, data_waznosci, ilosc) "
                "VALUES (:t, :m, :p, :w, :i)");
    q.ParamByName("t") = productId;
    q.ParamByName("m") = warehouseId;
    q.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
    q.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
    q.ParamByName("i") = *Currency::Parse(quantity);
    q.Execute();
  }

  TWmsMove Move(TWmsMoveKind kind, int from, int to, int productId, const char* quantity,
                const std::string& batch = "", TDateTime expiry = TDateTime()) {
    return MakeWmsMove(1, warehouseA_, kind, from, to, productId, Qty(quantity), batch, expiry);
  }

  int MoveRows() { return static_cast<int>(Scalar("SELECT COUNT(*) FROM wms_ruch")); }

  int l1_ = 0;  // "A-01" in MA, barcode "L0001"
  int l2_ = 0;  // "A-02" in MA
};

}  // namespace trelvik::testing
