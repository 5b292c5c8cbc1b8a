// Located stock, summed from the move journal every time it is asked: a
// move adds its quantity to its destination and subtracts it from its
// source.

#include "platform/db/query.h"
#include "wms/wms_repository.h"

namespace trelvik {

Currency TWmsRepository::LocationQuantity(int locationId, int productId, bool byBatch,
                                          const std::string& batch, TDateTime expiry) {
  auto query = NewQuery(
      "SELECT r.partia, r.data_waznosci, (COALESCE(SUM(CASE WHEN r.id_wms_lokalizacja_do = "
      ":id_lokalizacja THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN "
      "r.id_wms_lokalizacja_z = :id_lokalizacja THEN r.ilosc ELSE 0 END), 0) + 0.0) AS ilosc "
      "FROM wms_ruch r WHERE r.id_towar = :id_towar AND (r.id_wms_lokalizacja_do = "
      ":id_lokalizacja OR r.id_wms_lokalizacja_z = :id_lokalizacja) GROUP BY r.partia, "
      "r.data_waznosci");
  SetParam(*query, "id_lokalizacja", TDbValue(int32_t{locationId}));
  SetParam(*query, "id_towar", TDbValue(int32_t{productId}));
  Currency total;
  for (query->Open(); !query->Eof(); query->Next()) {
    TStockRowReader row(*query);
    const std::string rowBatch = row.Text("partia");
    const TDateTime rowExpiry = row.Date("data_waznosci");
    const Currency quantity = row.Money("ilosc");
    if (!byBatch || SameBatch(rowBatch, rowExpiry, batch, expiry)) total += quantity;
  }
  return total;
}

}  // namespace trelvik
