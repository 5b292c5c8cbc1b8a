#include "wms/wms_schema.h"

#include "foundation/company_repository.h"
#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_schema_ddl.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"

namespace trelvik {

namespace {

using namespace stock_schema;

constexpr const char* kWmsStepDescription =
    "Magazyn WMS: ustawienia WMS magazynów, strefy, lokalizacje, lokalizacje stałe towarów, "
    "ruchy WMS";

std::string ZoneTable(TUniConnection& c) {
  return TCreateTable(c, "wms_strefa")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("kod", TextType(c, 20), kNotNull)
      .Column("nazwa", TextType(c, 100))
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("aktywna", SmallType(c), kDefault1)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_strefa_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_wms_strefa_kod UNIQUE (id_firma, id_magazyn, kod)")
      .Constraint("CONSTRAINT ck_wms_strefa_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_wms_strefa_aktywna CHECK (aktywna IN (0, 1))")
      .Sql();
}

std::string LocationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_lokalizacja")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("id_wms_strefa", IntType(c))
      .Column("kod", TextType(c, 30), kNotNull)
      .Column("regal", TextType(c, 10))
      .Column("kolumna", TextType(c, 10))
      .Column("poziom", TextType(c, 10))
      .Column("miejsce", TextType(c, 10))
      .Column("kod_kreskowy", TextType(c, 50))
      .Column("kolejnosc", IntType(c), kDefault0)
      .Column("jeden_towar", SmallType(c), kDefault0)
      .Column("zablokowana", SmallType(c), kDefault0)
      .Column("powod_blokady", TextType(c, 200))
      .Column("aktywna", SmallType(c), kDefault1)
      .Column("opis", TextType(c, 500))
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_wms_lokalizacja_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_lokalizacja_strefa FOREIGN KEY (id_wms_strefa) REFERENCES "
          "wms_strefa (id)")
      .Constraint("CONSTRAINT uq_wms_lokalizacja_kod UNIQUE (id_firma, id_magazyn, kod)")
      .Constraint("CONSTRAINT ck_wms_lokalizacja_kolejnosc CHECK (kolejnosc >= 0)")
      .Sql();
}

std::string SettingsTable(TUniConnection& c) {
  return TCreateTable(c, "wms_magazyn")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("wlaczony", SmallType(c), kDefault0)
      .Column("data_wlaczenia", DateTimeType(c))
      .Column("granica_dokumentu", IntType(c), kDefault0)
      .Column("kontrola_pakowania", SmallType(c), kDefault0)
      .Column("przyjecie_slepe", SmallType(c), kDefault0)
      .Column("wymagaj_skanu_lokalizacji", SmallType(c), kDefault1)
      .Column("id_wms_lokalizacja_przyjec", IntType(c))
      .Column("id_wms_lokalizacja_wydan", IntType(c))
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_magazyn_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_magazyn_lokalizacja_przyjec FOREIGN KEY "
          "(id_wms_lokalizacja_przyjec) REFERENCES wms_lokalizacja (id)")
      .Constraint(
          "CONSTRAINT fk_wms_magazyn_lokalizacja_wydan FOREIGN KEY (id_wms_lokalizacja_wydan) "
          "REFERENCES wms_lokalizacja (id)")
      .Constraint("CONSTRAINT uq_wms_magazyn UNIQUE (id_firma, id_magazyn)")
      .Constraint("CONSTRAINT ck_wms_magazyn_wlaczony CHECK (wlaczony IN (0, 1))")
      .Sql();
}

std::string PlaceTable(TUniConnection& c) {
  return TCreateTable(c, "wms_towar")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("id_wms_lokalizacja", IntType(c))
      .Column("stan_min", kDec, kDefault0)
      .Column("stan_max", kDec, kDefault0)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_towar_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT fk_wms_towar_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT fk_wms_towar_lokalizacja FOREIGN KEY (id_wms_lokalizacja) REFERENCES "
          "wms_lokalizacja (id)")
      .Constraint("CONSTRAINT uq_wms_towar UNIQUE (id_towar, id_magazyn)")
      .Constraint("CONSTRAINT ck_wms_towar_stany CHECK (stan_min >= 0 AND stan_max >= 0)")
      .Sql();
}

std::string MoveTable(TUniConnection& c) {
  return TCreateTable(c, "wms_ruch")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("uzytkownik", TextType(c, 100))
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("id_wms_lokalizacja_z", IntType(c))
      .Column("id_wms_lokalizacja_do", IntType(c))
      .Column("id_towar", IntType(c), kNotNull)
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("ilosc", kDec, kNotNull)
      .Column("id_wms_zadanie", IntType(c))
      .Column("id_magazyn_dokument", IntType(c))
      .Column("uwagi", TextType(c, 200))
      .Constraint("CONSTRAINT fk_wms_ruch_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_ruch_lokalizacja_z FOREIGN KEY (id_wms_lokalizacja_z) REFERENCES "
          "wms_lokalizacja (id)")
      .Constraint(
          "CONSTRAINT fk_wms_ruch_lokalizacja_do FOREIGN KEY (id_wms_lokalizacja_do) REFERENCES "
          "wms_lokalizacja (id)")
      .Constraint("CONSTRAINT fk_wms_ruch_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint("CONSTRAINT ck_wms_ruch_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_wms_ruch_ilosc CHECK (ilosc > 0)")
      .Constraint(
          "CONSTRAINT ck_wms_ruch_lokalizacja CHECK (id_wms_lokalizacja_z IS NOT NULL OR "
          "id_wms_lokalizacja_do IS NOT NULL)")
      .Sql();
}

constexpr const char* kWmsIndexStepDescription =
    "Magazyn WMS: indeksy dziennika ruchów WMS (stany lokalizacji, magazynów i towarów)";

constexpr const char* kWmsDocumentIndexStepDescription =
    "Magazyn WMS: indeks ruchów WMS dokumentu i towaru (pokrycie dokumentów ruchami)";

constexpr const char* kWmsJournalIndexStepDescription =
    "Magazyn WMS: dziennik ruchów WMS bez indeksów sum (stany czytane z sald), indeks ruchów "
    "dokumentu i towaru tylko dla ruchów z dokumentem";

constexpr const char* kWmsBalanceStepDescription =
    "Magazyn WMS: salda lokalizacji, magazynów i dokumentów prowadzone wyzwalaczami z dziennika "
    "ruchów i pozycji dokumentów";

constexpr const char* kWmsBalanceTriggerStepDescription =
    "Magazyn WMS: wyzwalacze sald zapisujące wiersz salda jednym przejściem, przesunięcie między "
    "lokalizacjami bez zapisów w saldach różnic i dokumentów";

constexpr const char* kWmsNullIndexStepDescription =
    "Magazyn WMS: indeksy ruchów WMS po dokumencie i po zadaniu tylko dla ruchów z dokumentem "
    "albo zadaniem";

constexpr const char* kWmsBalanceRoundingStepDescription =
    "Magazyn WMS: wyzwalacze sald dodające każdą ilość zaokrągloną do czterech miejsc po "
    "przecinku, jak sumuje ją kontrola sald";

constexpr const char* kWmsBoundBalanceStepDescription =
    "Magazyn WMS: saldo wydań dokumentów ponad granicą i zdjęć z lokalizacji prowadzone "
    "wyzwalaczami (granice ruchów pokrywających dokumenty)";

constexpr const char* kWmsBalanceReplaceStepDescription =
    "Magazyn WMS: wyzwalacze sald odejmujące także wiersze zastąpione przez REPLACE (INSERT OR "
    "REPLACE, UPDATE OR REPLACE) przy wyłączonych wyzwalaczach rekurencyjnych";

constexpr const char* kWmsBalanceRowidStepDescription =
    "Magazyn WMS: wyzwalacze sald odejmujące wiersze zastąpione także przy zmianie rowid, "
    "_rowid_ lub oid i przy wartości domyślnej wpisanej przez REPLACE, wyzwalacze dokumentów i "
    "ustawień WMS także przy zmianie rowid";

constexpr const char* kWmsBalanceNetStepDescription =
    "Magazyn WMS: wyzwalacze sald zapisujące każdy wiersz salda przez unikalny indeks klucza i "
    "przesuwające go raz o różnicę przy zmianie lub zastąpieniu wiersza o tych samych kluczach";

constexpr const char* kWmsBalanceProbeStepDescription =
    "Magazyn WMS: wyzwalacze sald zapamiętujące wiersze do odjęcia tylko przy instrukcji "
    "zastępującej wiersze (REPLACE), bez wierszy zapamiętanych po końcu instrukcji";

constexpr const char* kWmsBalanceOnceStepDescription =
    "Magazyn WMS: wyzwalacze sald liczące raz różnicę wiersza zastąpionego przez REPLACE na tym "
    "samym id i odejmujące ruch zastąpiony bez tabeli tymczasowej";

constexpr const char* kWmsBoundBalancePerLineStepDescription =
    "Magazyn WMS: wyzwalacze salda wydań zmieniające przy każdej pozycji dokumentu tylko jej "
    "wiersze, odnajdywane po kluczu (na SQL Server czytające dokumenty i ustawienia pod "
    "blokadą), indeksy sum dokumentów i otwartych dokumentów według towaru oraz towarów z "
    "partiami";

// The journal's indexes by document and by task as step 1 creates them;
// step 7 narrows them on SQLite.
struct TJournalNullIndex {
  const char* Name;
  const char* Column;
  std::string Sql() const {
    return std::string("CREATE INDEX ") + Name + " ON wms_ruch (" + Column + ")";
  }
};
const TJournalNullIndex kJournalNullIndexes[] = {
    {"ix_wms_ruch_dokument", "id_magazyn_dokument"},
    {"ix_wms_ruch_zadanie", "id_wms_zadanie"},
};

}  // namespace

void CreateWmsTablesV1(TUniConnection& connection) {
  Execute(connection, ZoneTable(connection));
  Execute(connection, LocationTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_lokalizacja_kod_kreskowy ON wms_lokalizacja (kod_kreskowy)");
  Execute(connection, SettingsTable(connection));
  Execute(connection, PlaceTable(connection));
  Execute(connection, MoveTable(connection));
  Execute(connection, "CREATE INDEX ix_wms_ruch_towar ON wms_ruch (id_towar, id_magazyn)");
  Execute(connection, "CREATE INDEX ix_wms_ruch_lokalizacja_z ON wms_ruch (id_wms_lokalizacja_z)");
  Execute(connection,
          "CREATE INDEX ix_wms_ruch_lokalizacja_do ON wms_ruch (id_wms_lokalizacja_do)");
  for (const TJournalNullIndex& index : kJournalNullIndexes) Execute(connection, index.Sql());
}

namespace {

// The journal's indexes of step 2 (the covering sums of a warehouse and of
// a location), dropped again by step 5.
const char* const kJournalSumIndexes[] = {
    // Whole warehouses (reconciliation, located quantity of a product):
    // every column the sums read, in the order of their GROUP BY.
    "CREATE INDEX ix_wms_ruch_magazyn ON wms_ruch (id_firma, id_magazyn, id_towar, partia, "
    "data_waznosci, id_wms_lokalizacja_z, id_wms_lokalizacja_do, ilosc)",
    // One location, from either end: its products, batches and quantities.
    "CREATE INDEX ix_wms_ruch_do_towar ON wms_ruch (id_wms_lokalizacja_do, id_towar, partia, "
    "data_waznosci, ilosc, id_firma, id_magazyn)",
    "CREATE INDEX ix_wms_ruch_z_towar ON wms_ruch (id_wms_lokalizacja_z, id_towar, partia, "
    "data_waznosci, ilosc, id_firma, id_magazyn)",
};

constexpr const char* kDocumentIndex =
    "CREATE INDEX ix_wms_ruch_dokument_towar ON wms_ruch (id_magazyn_dokument, id_towar, "
    "id_magazyn)";

}  // namespace

void CreateWmsJournalIndexesV2(TUniConnection& connection) {
  for (const char* sql : kJournalSumIndexes) Execute(connection, sql);
  // Batch book stock of one warehouse: read from the warehouse's batch rows
  // instead of from every product of the company.
  Execute(connection,
          "CREATE INDEX ix_magazyn_partia_wms ON magazyn_partia (id_magazyn, id_towar, partia, "
          "data_waznosci, ilosc)");
  // Book stock of one warehouse, which the stock tables keep as NULL for the
  // main warehouse and the reads compare as COALESCE(id_magazyn, 0). Only
  // SQLite indexes that expression (with built-in functions only, so any
  // program writing the table keeps it); SQL Server would need a computed
  // column in a table the accounting program owns.
  if (IsSQLiteConnection(connection)) {
    Execute(connection,
            "CREATE INDEX ix_magazyn_pozycja_wms ON magazyn_pozycja (COALESCE(id_magazyn, 0), "
            "id_towar, ilosc)");
  }
}

void CreateWmsDocumentIndexV3(TUniConnection& connection) {
  // The moves of one product linked to one document (how much of a
  // document's line the journal covers): without the product in the key,
  // each such sum walked every move of the document, so recording many
  // moves against one document grew with the square of their number.
  Execute(connection, kDocumentIndex);
}

void NarrowWmsJournalIndexesV5(TUniConnection& connection) {
  // A move inserted into a journal of millions of rows touches a leaf page
  // of every index wherever its key falls; those pages no longer stay in the
  // page cache and each one is written again at the commit. The located and
  // book sums these three covered are read from the balances now; the move
  // list and the usage check read through the indexes of step 1, and the
  // balance check reads the whole journal once.
  const bool sqlite = IsSQLiteConnection(connection);
  for (const char* index : {"ix_wms_ruch_magazyn", "ix_wms_ruch_do_towar", "ix_wms_ruch_z_towar"})
    Execute(connection, std::string("DROP INDEX ") + index + (sqlite ? "" : " ON wms_ruch"));
  // Moves without a document (all but receipts and issues) stay out of the
  // index by document: their NULL key sorted by product put every such move
  // into a page of its own. A read by document (id_magazyn_dokument = ...)
  // never wants them. Only on SQLite: on SQL Server a filtered index makes
  // every writer of wms_ruch, the accounting program included, need the ANSI
  // session options, and its buffer pool keeps the pages anyway.
  if (sqlite) {
    Execute(connection, "DROP INDEX ix_wms_ruch_dokument_towar");
    Execute(connection, std::string(kDocumentIndex) + " WHERE id_magazyn_dokument IS NOT NULL");
  }
}

void NarrowWmsJournalNullIndexesV7(TUniConnection& connection) {
  // Most moves have no document and no task (every transfer and count
  // correction). Their NULL keys sort together, so each such move added an
  // entry to the same last page of the NULL run of both indexes, and each
  // commit wrote those two pages again. The reads of these indexes all ask
  // for one document or one task (id_... = ...), which a partial index
  // answers. Only on SQLite, for the reasons of step 5.
  if (!IsSQLiteConnection(connection)) return;
  for (const TJournalNullIndex& index : kJournalNullIndexes) {
    Execute(connection, std::string("DROP INDEX ") + index.Name);
    Execute(connection, index.Sql() + " WHERE " + index.Column + " IS NOT NULL");
  }
}

std::vector<std::string> WmsJournalIndexUndoSql() {
  std::vector<std::string> sql = {"DROP INDEX ix_wms_ruch_dokument_towar", kDocumentIndex};
  for (const char* index : kJournalSumIndexes) sql.push_back(index);
  return sql;
}

void RegisterWmsSchema() {
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  TDbMigrator& migrator = TDbMigrator::Global();
  if (migrator.HasModule(kWmsSchemaModule)) return;
  migrator.AddProc(kWmsSchemaModule, 1, kWmsStepDescription, &CreateWmsTablesV1);
  migrator.AddProc(kWmsSchemaModule, 2, kWmsIndexStepDescription, &CreateWmsJournalIndexesV2);
  migrator.AddProc(kWmsSchemaModule, 3, kWmsDocumentIndexStepDescription,
                   &CreateWmsDocumentIndexV3);
  migrator.AddProc(kWmsSchemaModule, 4, kWmsBalanceStepDescription, &CreateWmsBalancesV4);
  migrator.AddProc(kWmsSchemaModule, 5, kWmsJournalIndexStepDescription,
                   &NarrowWmsJournalIndexesV5);
  migrator.AddProc(kWmsSchemaModule, 6, kWmsBalanceTriggerStepDescription,
                   &RecreateWmsBalanceTriggersV6);
  migrator.AddProc(kWmsSchemaModule, 7, kWmsNullIndexStepDescription,
                   &NarrowWmsJournalNullIndexesV7);
  migrator.AddProc(kWmsSchemaModule, 8, kWmsBalanceRoundingStepDescription,
                   &RoundWmsBalanceTriggersV8);
  migrator.AddProc(kWmsSchemaModule, 9, kWmsBoundBalanceStepDescription,
                   &CreateWmsBoundBalancesV9);
  migrator.AddProc(kWmsSchemaModule, 10, kWmsBoundBalancePerLineStepDescription,
                   &KeepWmsBoundBalancesPerLineV10);
  migrator.AddProc(kWmsSchemaModule, 11, kWmsBalanceReplaceStepDescription,
                   &GuardWmsBalanceTriggersV11);
  migrator.AddProc(kWmsSchemaModule, 12, kWmsBalanceRowidStepDescription,
                   &CoverWmsBalanceGuardV12);
  migrator.AddProc(kWmsSchemaModule, 13, kWmsBalanceNetStepDescription,
                   &NetWmsBalanceTriggersV13);
  migrator.AddProc(kWmsSchemaModule, 14, kWmsBalanceProbeStepDescription,
                   &ProbeWmsBalanceGuardV14);
  migrator.AddProc(kWmsSchemaModule, 15, kWmsBalanceOnceStepDescription,
                   &OnceWmsBalanceChangeV15);
}

void RegisterWmsProductUsage() {
  TProductRepository::RegisterUsageCheck(kWmsUsageCheckName, &WmsProductUsage);
}

void UnregisterWmsProductUsage() { TProductRepository::UnregisterUsageCheck(kWmsUsageCheckName); }

void RegisterWms() {
  RegisterWmsSchema();
  RegisterWmsProductUsage();
}

std::string WmsProductUsage(TUniConnection& connection, int productId) {
  if (!TableExists(connection, "wms_towar")) return {};
  TUniQuery query(connection,
                  "SELECT (SELECT COUNT(*) FROM wms_towar WHERE id_towar = :id_towar) + "
                  "(SELECT COUNT(*) FROM wms_ruch WHERE id_towar = :id_towar) AS liczba");
  query.SetParamIfPresent("id_towar", TDbValue(int32_t{productId}));
  query.Open();
  const int64_t count = query.Eof() ? 0 : query.Field(0).AsInt64();
  return count > 0 ? "ma lokalizacje albo ruchy w magazynie WMS" : std::string();
}

}  // namespace trelvik
