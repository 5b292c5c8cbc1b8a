#include "wms/counts/wms_count_schema.h"

#include "foundation/migrator.h"
#include "stock/stock_schema_ddl.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

using namespace stock_schema;

std::string SheetTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("zakres", TextType(c, 200))
      .Column("slepy", SmallType(c), kDefault1)
      .Column("blokada", SmallType(c), kDefault0)
      .Column("zamkniety", SmallType(c), kDefault0)
      .Column("tryb", SmallType(c), kDefault1)
      .Column("pw_nadwyzki", SmallType(c), kDefault0)
      .Column("id_inwentaryzacja", IntType(c))
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_spis_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_inwentaryzacja FOREIGN KEY (id_inwentaryzacja) REFERENCES "
          "inwentaryzacja (id)")
      .Constraint("CONSTRAINT uq_wms_spis_numer UNIQUE (id_firma, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_wms_spis_tryb CHECK (tryb IN (1, 2))")
      .Constraint("CONSTRAINT ck_wms_spis_zamkniety CHECK (zamkniety IN (0, 1))")
      .Sql();
}

std::string SheetLocationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_lokalizacja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("kod_lokalizacji", TextType(c, 30))
      .Column("kolejnosc", IntType(c), kDefault0)
      .Column("spisana", SmallType(c), kDefault0)
      .Column("zablokowana", SmallType(c), kDefault0)
      .Constraint(
          "CONSTRAINT fk_wms_spis_lokalizacja_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint(
          "CONSTRAINT uq_wms_spis_lokalizacja UNIQUE (id_wms_spis, id_wms_lokalizacja)")
      .Sql();
}

std::string LineTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_pozycja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("stan", kDec, kDefault0)
      .Column("spisano", kDec)
      .Constraint(
          "CONSTRAINT fk_wms_spis_pozycja_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT ck_wms_spis_pozycja_spisano CHECK (spisano IS NULL OR spisano >= 0)")
      .Sql();
}

std::string OperationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_operacja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_operacji", TextType(c, 40), kNotNull)
      .Column("id_wms_spis_pozycja", IntType(c))
      .Column("ilosc", kDec, kDefault0)
      .Column("data", DateTimeType(c))
      .Column("uzytkownik", TextType(c, 100))
      .Constraint(
          "CONSTRAINT fk_wms_spis_operacja_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint("CONSTRAINT uq_wms_spis_operacja UNIQUE (id_operacji)")
      .Sql();
}

}  // namespace

void CreateCountTablesV1(TUniConnection& connection) {
  Execute(connection, SheetTable(connection));
  Execute(connection, SheetLocationTable(connection));
  Execute(connection, LineTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_spis_pozycja_spis ON wms_spis_pozycja (id_wms_spis, "
          "id_wms_lokalizacja)");
  Execute(connection, OperationTable(connection));
}

void AddCountJournalPositionsV3(TUniConnection& connection) {
  // No index: the column is read with the sheet's lines and locations, which
  // the sheet's indexes find.
  for (const char* table : {"wms_spis_pozycja", "wms_spis_lokalizacja"})
    Execute(connection, std::string("ALTER TABLE ") + table + " ADD ostatni_ruch " +
                            IntType(connection));
}

void RegisterWmsCountSchema() {
  RegisterWmsSchema();
  TDbMigrator& migrator = TDbMigrator::Global();
  if (migrator.HasModule(kWmsCountSchemaModule)) return;
  migrator.AddProc(kWmsCountSchemaModule, 1, kWmsCountStepV1Description, &CreateCountTablesV1);
  migrator.AddProc(kWmsCountSchemaModule, 2, kWmsCountStepV2Description,
                   &TWmsCountRepository::CompleteClosedInventories);
  migrator.AddProc(kWmsCountSchemaModule, 3, kWmsCountStepV3Description,
                   &AddCountJournalPositionsV3);
}

}  // namespace trelvik
