/*
 * Prepares the count API for its tests and offers builders for locations, stock moves and count
 * sheets. SetUp runs the base fixture first, then enables the second warehouse, logs in and starts
 * the HTTP server. The builders write straight to the database or the repository, so test data
 * does not pass through the endpoints under test.
 */
#include "count_api_fixture.h"

#include "platform/db/query.h"
#include "server/api/wms_count_terminal_api.h"
#include "wms/counts/wms_count_schema.h"

namespace trelvik::testing {

CountApi::CountApi() {
  codes_ = true;
  operationPrefix_ = "spis-op-";
}

void CountApi::RegisterFeature() {
  RegisterWmsCountSchema();
  RegisterCountRoutes();
}

void CountApi::OpenFeature() {
  counts_ = std::make_unique<TWmsCountRepository>(wms_.get());
  counts_->CreateSchema();
}

void CountApi::SetUp() {
  ApiFixture::SetUp();
  EnableWms(warehouseA_);
  token_ = Login(kApiJan, 1, 0);
  StartHttp();
}

void CountApi::TearDown() {
  // The repository holds a raw pointer from wms_, so it goes before the base is torn down.
  counts_.reset();
  ApiFixture::TearDown();
}

TWmsLocation CountApi::AddLocation(const std::string& code, int warehouseId, int zoneId) {
  return NewLocation(code, warehouseId, "", zoneId);
}

void CountApi::AddMove(int warehouseId, int to, int productId, const std::string& quantity,
                       const std::string& batch, TDateTime expiry) {
  TUniQuery q(*db_,
              "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
              "id_towar, partia, data_waznosci, ilosc) VALUES (1, :m, :d, 3, :do, :t, :p, :w, :i)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("d") = EncodeDateTime(2026, 3, 1, 8, 0, 0);
  q.ParamByName("do") = to;
  q.ParamByName("t") = productId;
  // An empty batch and a zero expiry are stored as null.
  q.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
  q.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
  // The quantity must be parsable, since the result is dereferenced unchecked.
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.Execute();
}

TWmsCountSheet CountApi::NewSheet(const std::vector<int>& locationIds, bool blind,
                                  int warehouseId, TDateTime date) {
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.WarehouseId = warehouseId;
  sheet.Date = date;
  sheet.Description = "Spis kontrolny";
  sheet.Blind = blind;
  TWmsCountScope scope;
  scope.LocationIds = locationIds;
  // CreateSheet fills in the Id that callers read from the returned sheet.
  counts_->CreateSheet(sheet, scope, "Jan Kowalski");
  return sheet;
}

}  // namespace trelvik::testing
