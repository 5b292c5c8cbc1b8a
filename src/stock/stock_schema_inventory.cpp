// Steps 7, 8 and 11 of module "Towary": stock inventories (INW sheets), the
// blind-count flag and the count start and end.

#include "stock/stock_schema.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

using namespace stock_schema;

namespace {

// The number is unique within a company and year, so 1 can occur again next year or in another
// company. id_magazyn is NULL for the main warehouse, which has no row in magazyn: the foreign key
// lets NULL pass but would refuse 0.
std::string InventoryTable(TUniConnection& c) {
  return TCreateTable(c, "inwentaryzacja")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("id_magazyn", IntType(c))
      .Column("grupa", TextType(c, 100))
      .Column("opis", TextType(c, 500))
      .Column("zamknieta", SmallType(c), kDefault0)
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_inwentaryzacja_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_inwentaryzacja_magazyn FOREIGN KEY (id_magazyn) REFERENCES magazyn (id)")
      .Constraint("CONSTRAINT uq_inwentaryzacja_numer UNIQUE (id_firma, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_inwentaryzacja_zamknieta CHECK (zamknieta IN (0, 1))")
      .Sql();
}

// spisano NULL means "not counted yet"; a count of 0 is a count.
std::string InventoryLineTable(TUniConnection& c) {
  // A product can stand on one line per inventory, so code that adds lines later has to leave out
  // the products already there. kolejnosc carries no unique constraint; keeping it in sequence is
  // up to the writer.
  return TCreateTable(c, "inwentaryzacja_pozycja")
      .Column("id_inwentaryzacja", IntType(c), kNotNull)
      .Column("kolejnosc", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("stan", kDec, kDefault0)
      .Column("spisano", kDec)
      .Column("cena", kDec, kDefault0)
      .Constraint(
          "CONSTRAINT fk_inwentaryzacja_pozycja_inwentaryzacja FOREIGN KEY (id_inwentaryzacja) "
          "REFERENCES inwentaryzacja (id)")
      .Constraint(
          "CONSTRAINT fk_inwentaryzacja_pozycja_towar FOREIGN KEY (id_towar) "
          "REFERENCES towar (id)")
      .Constraint("CONSTRAINT uq_inwentaryzacja_pozycja UNIQUE (id_inwentaryzacja, id_towar)")
      .Constraint(
          "CONSTRAINT ck_inwentaryzacja_pozycja_spisano CHECK (spisano IS NULL OR spisano >= 0)")
      .Sql();
}

}  // namespace

// The header table comes first because the line table's foreign key refers to it.
void CreateInventoryV7(TUniConnection& c) {
  Execute(c, InventoryTable(c));
  Execute(c, InventoryLineTable(c));
}

// Existing inventories become ordinary, not blind, ones.
void AddBlindCountV8(TUniConnection& c) {
  // The default is what lets a NOT NULL column join a table that already has rows: each of them
  // gets 0.
  Execute(c, "ALTER TABLE inwentaryzacja ADD slepa " + SmallType(c) + " DEFAULT 0 NOT NULL");
}

// Both columns are nullable without a default, so existing inventories hold NULL in both.
// CompleteClosedInventories fills them on that condition, and looks for spis_od alone to learn
// whether the times can be stored.
void AddCountTimesV11(TUniConnection& c) {
  Execute(c, "ALTER TABLE inwentaryzacja ADD spis_od " + DateTimeType(c));
  Execute(c, "ALTER TABLE inwentaryzacja ADD spis_do " + DateTimeType(c));
}

}  // namespace trelvik
