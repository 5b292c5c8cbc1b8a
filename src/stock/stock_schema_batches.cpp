// Step 9 of module "Towary": batch columns of products and lines, the
// FIFO/FEFO tables, and their first contents.
//
// The data statements run inside the step's transaction, so the boundary,
// the opening prices and the opening layers describe the database exactly as
// it stood when the step ran. Every line up to the boundary is opening stock
// for the valuation; the opening layers sum the book stock per product and
// warehouse at the product's purchase price.

#include "foundation/db_dialect.h"
#include "stock/stock_schema.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

using namespace stock_schema;

namespace {

// Current layers; rebuilt by the valuation, so no constraints. The main
// warehouse is 0 here, not NULL.
std::string LayerTable(TUniConnection& c) {
  return TCreateTable(c, "magazyn_partia")
      .Column("id_towar", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("id_pozycja_przychodu", IntType(c), kDefault0)
      .Column("id_dokument", IntType(c), kDefault0)
      .Column("data", DateTimeType(c))
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("cena", kDec, kDefault0)
      .Column("ilosc", kDec, kDefault0)
      .Column("kolejnosc", IntType(c), kDefault0)
      .Sql();
}

std::string AllocationTable(TUniConnection& c) {
  return TCreateTable(c, "magazyn_rozchod_partii")
      .Column("id_towar", IntType(c), kNotNull)
      .Column("id_pozycja", IntType(c), kNotNull)
      .Column("id_pozycja_przychodu", IntType(c), kDefault0)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("ilosc", kDec, kDefault0)
      .Column("cena", kDec, kDefault0)
      .Column("brak", SmallType(c), kDefault0)
      .Sql();
}

// One opening layer per product and warehouse with positive book stock.
const char* const kOpeningLayers =
    "INSERT INTO magazyn_partia (id_towar, id_magazyn, cena, ilosc) "
    "SELECT p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0), "
    "SUM(p.ilosc) FROM magazyn_pozycja p INNER JOIN towar t ON t.id = p.id_towar "
    "GROUP BY p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0) "
    "HAVING SUM(p.ilosc) > 0";
// SQLite keeps DECIMAL values as binary floating point, so a stock of
// 0.1 + 0.2 - 0.3 sums to a hair above zero and would leave an empty layer
// behind; the sum is taken back to the column's four decimals first.
const char* const kOpeningLayersSqlite =
    "INSERT INTO magazyn_partia (id_towar, id_magazyn, cena, ilosc) "
    "SELECT p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0), "
    "ROUND(SUM(p.ilosc), 4) FROM magazyn_pozycja p INNER JOIN towar t ON t.id = p.id_towar "
    "GROUP BY p.id_towar, COALESCE(p.id_magazyn, 0), COALESCE(t.cena_zakupu, 0) "
    "HAVING ROUND(SUM(p.ilosc), 4) > 0";

}  // namespace

void CreateFifoBatchesV9(TUniConnection& c) {
  Execute(c, "ALTER TABLE towar ADD partie " + SmallType(c) + " DEFAULT 0 NOT NULL");
  Execute(c, "ALTER TABLE magazyn_pozycja ADD partia " + TextType(c, 50));
  Execute(c, "ALTER TABLE magazyn_pozycja ADD data_waznosci " + DateTimeType(c));
  Execute(c, "ALTER TABLE magazyn_pozycja ADD id_partia " + IntType(c));
  Execute(c, LayerTable(c));
  Execute(c, "CREATE INDEX ix_magazyn_partia_towar ON magazyn_partia (id_towar)");
  Execute(c, AllocationTable(c));
  Execute(c, "CREATE INDEX ix_magazyn_rozchod_partii_towar ON magazyn_rozchod_partii (id_towar)");
  Execute(c,
          "CREATE INDEX ix_magazyn_rozchod_partii_pozycja ON magazyn_rozchod_partii "
          "(id_pozycja)");
  Execute(c, "CREATE TABLE magazyn_fifo (id " + KeyType(c) + ", granica_pozycji " + IntType(c) +
                 " DEFAULT 0 NOT NULL)");
  Execute(c,
          "INSERT INTO magazyn_fifo (granica_pozycji) "
          "SELECT COALESCE(MAX(id), 0) FROM magazyn_pozycja");
  Execute(c, "CREATE TABLE magazyn_fifo_otwarcie (id_towar " + IntType(c) +
                 " NOT NULL PRIMARY KEY, cena DECIMAL(18,4) DEFAULT 0 NOT NULL)");
  // Goods only (kind 1): services and sets carry no stock.
  Execute(c,
          "INSERT INTO magazyn_fifo_otwarcie (id_towar, cena) "
          "SELECT id, COALESCE(cena_zakupu, 0) FROM towar WHERE rodzaj = 1");
  Execute(c, IsSQLiteConnection(c) ? kOpeningLayersSqlite : kOpeningLayers);
}

}  // namespace trelvik
