/*
 * Fills the test database with what planning reads, by two routes: plain INSERT and UPDATE
 * statements for zones, places, moves, fixed places and realizations, and the product and order
 * repositories for units, orders and stock documents. The plain statements skip whatever the
 * repositories do on saving, so a test can set up a state directly. SetUp must have run first,
 * since it opens the connection the builders share and enables warehouse 0, their default
 * warehouse. Quantities, prices and limits come in as text and must parse as Currency, because the
 * parsed result is dereferenced at once.
 */
#include "plan_fixture.h"

#include "platform/db/query.h"
#include "stock/order_model.h"

namespace trelvik::testing {

// The base SetUp comes first because it opens the connection and creates the tables SetWmsEnabled
// writes to. The warehouse enabled is id 0, not warehouseA_ that the base fixture adds.
void PlanDb::SetUp() {
  TaskDb::SetUp();
  SetWmsEnabled(1, 0, true);
}

// An UPDATE changes rows that already exist. SetUp creates the settings row for warehouse 0; for
// another warehouse SetWmsEnabled has to be called first, or no row matches and the locations are
// not stored.
void PlanDb::SetSiteLocations(int warehouseId, int receiving, int shipping) {
  TUniQuery q(Db(),
              "UPDATE wms_magazyn SET id_wms_lokalizacja_przyjec = :p, id_wms_lokalizacja_wydan "
              "= :w WHERE id_firma = 1 AND id_magazyn = :m");
  // A location id of 0 stands for none and is stored as NULL.
  q.ParamByName("p") = receiving == 0 ? TDbValue() : TDbValue(receiving);
  q.ParamByName("w") = shipping == 0 ? TDbValue() : TDbValue(shipping);
  q.ParamByName("m") = warehouseId;
  q.Execute();
}

// The code serves as the zone's name as well, through the one parameter :k.
int PlanDb::AddZone(const std::string& code, TWmsZoneKind kind, int warehouseId, bool active) {
  TUniQuery q(Db(),
              "INSERT INTO wms_strefa (id_firma, id_magazyn, kod, nazwa, rodzaj, aktywna) "
              "VALUES (1, :m, :k, :k, :r, :a)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("k") = code;
  q.ParamByName("r") = WmsZoneKindToDb(kind);
  q.ParamByName("a") = active ? 1 : 0;
  q.Execute();
  // The id has to be read before the next insert on this connection, which would replace the value
  // last_insert_rowid() gives.
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int PlanDb::AddPlace(const std::string& code, int pickOrder, int zoneId, int warehouseId) {
  const int id = AddLocation(code, warehouseId, pickOrder);
  // AddLocation knows nothing of zones, so the zone is set on the finished row; with zone 0 the
  // column stays as the insert left it.
  if (zoneId != 0) {
    Exec("UPDATE wms_lokalizacja SET id_wms_strefa = " + std::to_string(zoneId) +
         " WHERE id = " + std::to_string(id));
  }
  return id;
}

void PlanDb::SetLocationFlags(int locationId, bool active, bool blocked) {
  Exec("UPDATE wms_lokalizacja SET aktywna = " + std::to_string(active ? 1 : 0) +
       ", zablokowana = " + std::to_string(blocked ? 1 : 0) +
       " WHERE id = " + std::to_string(locationId));
}

void PlanDb::PutStock(int locationId, int productId, const std::string& quantity,
                      const std::string& batch, TDateTime expiry, int warehouseId) {
  Currency q = *Currency::Parse(quantity);
  // The sign chooses the direction. "5" writes a row of kind 1 with no source and the location as
  // destination; "-2" writes kind 2 with the location as source and none as destination, and
  // stores the quantity as 2. A quantity of "0" takes the second branch.
  const bool in = q > Currency();
  TUniQuery m(Db(),
              "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
              "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc) VALUES (1, :m, :d, "
              ":r, :z, :do, :t, :p, :w, :i)");
  m.ParamByName("m") = warehouseId;
  m.ParamByName("d") = TaskNow();
  m.ParamByName("r") = in ? 1 : 2;
  m.ParamByName("z") = in ? TDbValue() : TDbValue(locationId);
  m.ParamByName("do") = in ? TDbValue(locationId) : TDbValue();
  m.ParamByName("t") = productId;
  m.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
  // A date value of 0 means no expiry and becomes NULL, just as an empty batch does above.
  m.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
  m.ParamByName("i") = in ? q : -q;
  m.Execute();
}

// One row carries both limits and the place; a locationId of 0 stores NULL, which gives the
// product limits without a fixed location.
void PlanDb::AddFixedPlace(int productId, int locationId, const std::string& min,
                           const std::string& max, int warehouseId) {
  TUniQuery q(Db(),
              "INSERT INTO wms_towar (id_firma, id_towar, id_magazyn, id_wms_lokalizacja, "
              "stan_min, stan_max) VALUES (1, :t, :m, :l, :min, :max)");
  q.ParamByName("t") = productId;
  q.ParamByName("m") = warehouseId;
  q.ParamByName("l") = locationId == 0 ? TDbValue() : TDbValue(locationId);
  q.ParamByName("min") = *Currency::Parse(min);
  q.ParamByName("max") = *Currency::Parse(max);
  q.Execute();
}

void PlanDb::AddUnit(int productId, const std::string& name, const std::string& factor,
                     const std::string& gtin) {
  TProductUnit unit;
  unit.ProductId = productId;
  unit.Name = name;
  unit.Factor = *Currency::Parse(factor);
  unit.Gtin = gtin;
  Products().SaveUnit(1, unit);
}

void PlanDb::SetGtin(int productId, const std::string& gtin) {
  TUniQuery q(Db(), "UPDATE towar SET gtin = :g WHERE id = :id");
  q.ParamByName("g") = gtin;
  q.ParamByName("id") = productId;
  q.Execute();
}

// Party id 0 with a bare name gives an order that refers to no stored party. The object handed to
// SaveOrder is the one returned, not a fresh read from the database.
TStockOrder PlanDb::SaveOrder(TStockOrderKind kind, const std::vector<PlanOrderLine>& lines,
                              const std::string& party, int company) {
  TStockOrder o = NewStockOrder(company, kind, TaskNow());
  o.Party = TStockParty::Make(0, party, "");
  for (const PlanOrderLine& l : lines) {
    o.Lines.push_back(MakeStockOrderLine(l.Product, *Currency::Parse(l.Quantity),
                                         *Currency::Parse(l.Price), l.Unit, Currency()));
  }
  Tasks().Orders().SaveOrder(o, "Jan");
  return o;
}

// The document id 900 and its number are fixed values and no such document is created here.
// Calling this twice for one line adds two rows, so "2" and then "3" record 5 in total.
void PlanDb::Realize(int lineId, const std::string& quantity) {
  TUniQuery q(Db(),
              "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
              "numer_dokumentu, data, ilosc) VALUES (:p, 2, 900, 'FV 1/2025', :data, :q)");
  q.ParamByName("p") = lineId;
  q.ParamByName("data") = TaskNow();
  q.ParamByName("q") = *Currency::Parse(quantity);
  q.Execute();
}

TStockDocument PlanDb::SaveDocument(TStockDocumentKind kind, const std::vector<PlanDocLine>& lines,
                                    int warehouseId, const std::string& party) {
  TStockDocument d = NewStockDocument(1, kind, TaskNow());
  d.WarehouseId = warehouseId;
  d.Party = TStockParty::Make(0, party, "");
  // The header is saved before the lines because SaveLine needs the document's id.
  Products().SaveDocument(d, "Jan");
  for (const PlanDocLine& l : lines) {
    TStockLine line = MakeStockLine(l.Product, *Currency::Parse(l.Quantity),
                                    *Currency::Parse(l.Price), TStockLineRole::slrItem);
    line.Batch = l.Batch;
    line.Expiry = l.Expiry;
    line.WarehouseId = warehouseId;
    Products().SaveLine(d.CompanyId, d.Id, line, "Jan");
    // Batch and expiry are also set through SetLineBatch, which addresses the line by its id and
    // so has to follow SaveLine. A line with neither skips the call.
    if (!l.Batch.empty() || l.Expiry.Value() != 0)
      Products().SetLineBatch(1, line.Id, l.Batch, l.Expiry, 0, "Jan");
  }
  // The lines were saved one by one and not added to d, so the document is read again to return it
  // with them.
  TStockDocument stored;
  Products().FindDocument(d.Id, stored);
  return stored;
}

std::vector<std::string> PlanDb::LineDump(int taskId) {
  // Missing locations print as 0 and missing batch or note as empty text, so a line of product 7
  // from location 3, with no destination and 2 planned, starts "7|3|0|2.0000|".
  TUniQuery q(Db(),
              "SELECT printf('%d|%d|%d|%.4f|%s|%d|%s', id_towar, COALESCE(id_wms_lokalizacja_z, "
              "0), COALESCE(id_wms_lokalizacja_do, 0), ilosc_plan, COALESCE(partia, ''), stan, "
              "COALESCE(uwagi, '')) FROM wms_zadanie_pozycja WHERE id_wms_zadanie = :id ORDER BY "
              "kolejnosc");
  q.ParamByName("id") = taskId;
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next()) rows.push_back(q.Field(0).AsString());
  return rows;
}

}  // namespace trelvik::testing
