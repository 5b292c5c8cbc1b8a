#include "wms/counts/wms_count_schema.h"

#include <map>
#include <tuple>
#include <vector>

#include "foundation/migrator.h"
#include "platform/db/query.h"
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

std::string CorrectionLinkTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_korekta")
      .Column("id_wms_ruch", IntType(c), kNotNull)
      .Column("id_wms_spis", IntType(c))
      .Column("ostatni_ruch", IntType(c))
      .Constraint(
          "CONSTRAINT fk_wms_spis_korekta_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id)")
      .Constraint("CONSTRAINT uq_wms_spis_korekta_ruch UNIQUE (id_wms_ruch)")
      .Sql();
}

std::string SettlementTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_rozliczenie")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("id_towar", IntType(c))
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("ostatni_ruch", IntType(c), kNotNull)
      .Constraint(
          "CONSTRAINT fk_wms_spis_rozliczenie_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_rozliczenie_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Sql();
}

TDbValue IntValue(int value) { return TDbValue(int32_t{value}); }

// "<n>/<year>" of a note "Spis SPL <n>/<year>" as (year, n); false for any
// other note.
bool SheetOfNote(const std::string& note, int& year, int& sequence) {
  constexpr std::string_view start = "Spis SPL ";
  if (!std::string_view(note).starts_with(start)) return false;
  const std::string rest = note.substr(start.size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size() || slash > 9 ||
      rest.size() - slash - 1 > 9)
    return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != slash && (rest[i] < '0' || rest[i] > '9')) return false;
  sequence = std::stoi(rest.substr(0, slash));
  year = std::stoi(rest.substr(slash + 1));
  return true;
}

// The moves this build's closes recorded before their corrections were
// linked, recognised as those closes did (IsCountCorrectionMove): each gets
// a link without a position, to the sheet its note names when the company
// has that sheet.
void LinkEarlierCorrections(TUniConnection& connection) {
  std::map<std::tuple<int, int, int>, int> sheets;  // (company, year, sequence) -> id
  {
    TUniQuery query(connection, "SELECT id, id_firma, rok, numer_kolejny FROM wms_spis");
    for (query.Open(); !query.Eof(); query.Next())
      sheets[{query.Field(1).AsInteger(), query.Field(2).AsInteger(),
              query.Field(3).AsInteger()}] = query.Field(0).AsInteger();
  }
  struct TLink {
    int MoveId, SheetId;
  };
  std::vector<TLink> links;
  {
    TUniQuery query(connection,
                    "SELECT id, id_firma, rodzaj, id_wms_lokalizacja_z, id_wms_zadanie, uwagi "
                    "FROM wms_ruch WHERE rodzaj IN (6, 7) OR (rodzaj = 1 AND "
                    "id_wms_lokalizacja_z IS NULL) ORDER BY id");
    for (query.Open(); !query.Eof(); query.Next()) {
      TWmsMove move;
      move.Id = query.Field(0).AsInteger();
      move.CompanyId = query.Field(1).AsInteger();
      move.Kind = WmsMoveKindFromDb(query.Field(2).AsInteger());
      move.FromLocationId = query.Field(3).IsNull() ? 0 : query.Field(3).AsInteger();
      move.TaskId = query.Field(4).IsNull() ? 0 : query.Field(4).AsInteger();
      move.Note = query.Field(5).IsNull() ? std::string() : query.Field(5).AsString();
      if (!IsCountCorrectionMove(move)) continue;
      int year = 0, sequence = 0, sheetId = 0;
      if (SheetOfNote(move.Note, year, sequence)) {
        const auto found = sheets.find({move.CompanyId, year, sequence});
        if (found != sheets.end()) sheetId = found->second;
      }
      links.push_back({move.Id, sheetId});
    }
  }
  TUniQuery insert(connection,
                   "INSERT INTO wms_spis_korekta (id_wms_ruch, id_wms_spis) VALUES (:id_wms_ruch, "
                   ":id_wms_spis)");
  for (const TLink& link : links) {
    insert.SetParamIfPresent("id_wms_ruch", IntValue(link.MoveId));
    insert.SetParamIfPresent("id_wms_spis",
                             link.SheetId == 0 ? TDbValue() : IntValue(link.SheetId));
    insert.Execute();
  }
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

void AddCountCorrectionLinksV4(TUniConnection& connection) {
  Execute(connection, CorrectionLinkTable(connection));
  Execute(connection, SettlementTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_spis_rozliczenie_lokalizacja ON wms_spis_rozliczenie "
          "(id_wms_lokalizacja)");
  LinkEarlierCorrections(connection);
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
  migrator.AddProc(kWmsCountSchemaModule, 4, kWmsCountStepV4Description,
                   &AddCountCorrectionLinksV4);
}

}  // namespace trelvik
