// The move list in the SQL Server dialect: the statement with every filter
// and the day bounds it binds.

#include <gtest/gtest.h>

#include <map>

#include "platform/db/connection.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

// The statement is compared as one whole text, so a change to a column, a join or the order of the
// conditions fails here. The recording connection keeps the statement and its parameters, and the
// list comes back empty.
TEST(WmsMovesSqlServer, MoveListStatementWithEveryFilter) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TWmsRepository repo(server.get(), &products);
  TWmsMoveFilter filter;
  // Warehouse 0 is a real warehouse and must get its own condition; a filter on every warehouse is
  // -1, as in the second call below.
  filter.WarehouseId = 0;
  filter.ProductId = 3;
  filter.LocationId = 4;
  filter.DocumentId = 5;
  filter.TaskId = 6;
  // Both bounds carry a time of day that has to be cut. The start goes back to midnight of 1
  // March; the end becomes midnight of 1 April, compared with <, so the whole of 31 March is
  // included.
  filter.DateFrom = EncodeDateTime(2026, 3, 1, 10, 0, 0);
  filter.DateTo = EncodeDateTime(2026, 3, 31, 8, 0, 0);
  EXPECT_TRUE(repo.GetMoves(1, filter).empty());
  ASSERT_EQ(server->Recorded().size(), 1u);
  const TDbRecordedStatement& s = server->Recorded()[0];
  EXPECT_EQ(s.SQL,
            "SELECT r.id, r.id_firma, r.id_magazyn, r.data, r.uzytkownik, r.rodzaj, "
            "r.id_wms_lokalizacja_z, r.id_wms_lokalizacja_do, r.id_towar, r.partia, "
            "r.data_waznosci, r.ilosc, r.id_wms_zadanie, r.id_magazyn_dokument, r.uwagi, lz.kod AS "
            "z_kod, ld.kod AS do_kod, t.kod AS towar_kod, t.nazwa AS towar_nazwa, t.jednostka, "
            "d.rodzaj AS dokument_rodzaj, d.rok AS dokument_rok, d.numer_kolejny AS "
            "dokument_numer FROM wms_ruch r INNER JOIN towar t ON t.id = r.id_towar LEFT JOIN "
            "wms_lokalizacja lz ON lz.id = r.id_wms_lokalizacja_z LEFT JOIN wms_lokalizacja ld ON "
            "ld.id = r.id_wms_lokalizacja_do LEFT JOIN magazyn_dokument d ON d.id = "
            "r.id_magazyn_dokument WHERE r.id_firma = :id_firma AND r.id_magazyn = :id_magazyn "
            "AND r.id_towar = :id_towar AND (r.id_wms_lokalizacja_z = :id_lokalizacja OR "
            "r.id_wms_lokalizacja_do = :id_lokalizacja) AND r.id_magazyn_dokument = :id_dokument "
            "AND r.id_wms_zadanie = :id_zadanie AND r.data >= :data_od AND r.data < :data_do "
            "ORDER BY r.data DESC, r.id DESC");
  // Parameters are looked up by name, so the order in which they were bound does not matter.
  std::map<std::string, TDbValue> params(s.Params.begin(), s.Params.end());
  EXPECT_EQ(params["id_magazyn"], TDbValue(int32_t{0}));
  EXPECT_EQ(params["data_od"], TDbValue(EncodeDateTime(2026, 3, 1, 0, 0, 0)));
  EXPECT_EQ(params["data_do"], TDbValue(EncodeDateTime(2026, 4, 1, 0, 0, 0)));

  // Without this the second call would be the second recorded statement, and the size check and
  // index 0 below would be wrong.
  server->ClearRecorded();
  repo.GetMoves(1, TWmsMoveFilter{-1});
  ASSERT_EQ(server->Recorded().size(), 1u);
  EXPECT_EQ(server->Recorded()[0].SQL.substr(server->Recorded()[0].SQL.find(" WHERE ")),
            " WHERE r.id_firma = :id_firma ORDER BY r.data DESC, r.id DESC");
}

}  // namespace
}  // namespace trelvik
