// Steps 1 to 4 of module "Towary": the catalogue, stock documents and lines,
// the widening of their code checks, warehouses, and the party and
// sales-invoice columns of documents.

#include "foundation/db_dialect.h"
#include "stock/stock_schema.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

using namespace stock_schema;

namespace {

// Goods, services and sets share this table and differ by rodzaj; step 9 relies on 1 meaning
// goods. A code is unique within its company only, so two companies may both use the same kod.
std::string ProductTable(TUniConnection& c) {
  return TCreateTable(c, "towar")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("kod", TextType(c, 50), kNotNull)
      .Column("nazwa", TextType(c, 512), kNotNull)
      .Column("jednostka", TextType(c, 20), kNotNull)
      .Column("stawka_vat", TextType(c, 10), kNotNull)
      .Column("cena_netto", kDec, kDefault0)
      .Column("cena_brutto", kDec, kDefault0)
      .Column("od_brutto", SmallType(c), kDefault0)
      .Column("cena_zakupu", kDec, kDefault0)
      .Column("pkwiu", TextType(c, 50))
      .Column("cn", TextType(c, 50))
      .Column("gtin", TextType(c, 20))
      .Column("gtu", TextType(c, 10))
      .Column("grupa", TextType(c, 100))
      .Column("opis", TextType(c, 1000))
      .Column("stan_minimalny", kDec, kDefault0)
      .Column("aktywny", SmallType(c), kDefault1)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_towar_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_towar_kod UNIQUE (id_firma, kod)")
      .Constraint("CONSTRAINT ck_towar_rodzaj CHECK (rodzaj BETWEEN 1 AND 3)")
      .Constraint("CONSTRAINT ck_towar_od_brutto CHECK (od_brutto IN (0, 1))")
      .Constraint("CONSTRAINT ck_towar_aktywny CHECK (aktywny IN (0, 1))")
      .Sql();
}

// Both product columns refer to towar. The unique pair allows a component once per parent product,
// so a larger amount goes into ilosc and not into a second row. The last check compares two
// columns of one row and so covers only a product listed as its own component.
std::string ComponentTable(TUniConnection& c) {
  return TCreateTable(c, "towar_skladnik")
      .Column("id_towar", IntType(c), kNotNull)
      .Column("id_towar_skladnik", IntType(c), kNotNull)
      .Column("kolejnosc", SmallType(c), kNotNull)
      .Column("ilosc", kDec, kNotNull)
      .Constraint(
          "CONSTRAINT fk_towar_skladnik_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT fk_towar_skladnik_skladnik FOREIGN KEY (id_towar_skladnik) "
          "REFERENCES towar (id)")
      .Constraint("CONSTRAINT uq_towar_skladnik UNIQUE (id_towar, id_towar_skladnik)")
      .Constraint("CONSTRAINT ck_towar_skladnik_ilosc CHECK (ilosc > 0)")
      .Constraint("CONSTRAINT ck_towar_skladnik_sam CHECK (id_towar <> id_towar_skladnik)")
      .Sql();
}

// The check texts below are matched word for word by the SQLite rewrite of
// step 2, and found by name on SQL Server. The rewrite matches the closing
// parenthesis too: "zrodlo BETWEEN 0 AND 2" alone is also the start of the
// widened "zrodlo BETWEEN 0 AND 20", which would otherwise turn into "200"
// when a table already carries the wide check.
std::string DocumentTable(TUniConnection& c) {
  // Numbers run per company, kind and year: number 7 can exist in 2024 for kind 1 and again for
  // kind 2, but not twice for the same kind. The year is a column of its own so that it can be
  // part of this key. id_zrodlo has no foreign key, so the database does not check the record it
  // names.
  return TCreateTable(c, "magazyn_dokument")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("zrodlo", SmallType(c), kDefault0)
      .Column("id_zrodlo", IntType(c))
      .Column("numer_zrodla", TextType(c, 256))
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_magazyn_dokument_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT uq_magazyn_dokument_numer UNIQUE (id_firma, rodzaj, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_magazyn_dokument_rodzaj CHECK (rodzaj BETWEEN 1 AND 6)")
      .Constraint("CONSTRAINT ck_magazyn_dokument_zrodlo CHECK (zrodlo BETWEEN 0 AND 2)")
      .Sql();
}

// Unlike towar_skladnik, the quantity has no sign check: step 9 sums ilosc as it stands to get the
// book stock, so lines that take goods out have to be negative. The text of the rola check is
// matched by the SQLite rewrite in step 3, closing parenthesis included, so the two have to agree.
std::string LineTable(TUniConnection& c) {
  return TCreateTable(c, "magazyn_pozycja")
      .Column("id_magazyn_dokument", IntType(c), kNotNull)
      .Column("kolejnosc", SmallType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("ilosc", kDec, kNotNull)
      .Column("cena", kDec, kDefault0)
      .Column("rola", SmallType(c), kDefault1)
      .Column("id_towar_zestaw", IntType(c))
      .Constraint(
          "CONSTRAINT fk_magazyn_pozycja_dokument FOREIGN KEY (id_magazyn_dokument) "
          "REFERENCES magazyn_dokument (id)")
      .Constraint(
          "CONSTRAINT fk_magazyn_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT fk_magazyn_pozycja_zestaw FOREIGN KEY (id_towar_zestaw) "
          "REFERENCES towar (id)")
      .Constraint("CONSTRAINT ck_magazyn_pozycja_rola CHECK (rola BETWEEN 1 AND 2)")
      .Sql();
}

std::string WarehouseTable(TUniConnection& c) {
  return TCreateTable(c, "magazyn")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("kod", TextType(c, 20), kNotNull)
      .Column("nazwa", TextType(c, 100), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("aktywny", SmallType(c), kDefault1)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_magazyn_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_magazyn_kod UNIQUE (id_firma, kod)")
      .Constraint("CONSTRAINT ck_magazyn_aktywny CHECK (aktywny IN (0, 1))")
      .Sql();
}

}  // namespace

// Each table is created before those that refer to it: towar before towar_skladnik and
// magazyn_pozycja, magazyn_dokument before magazyn_pozycja. Table firma must already exist.
void CreateProductTablesV1(TUniConnection& c) {
  Execute(c, ProductTable(c));
  Execute(c, "CREATE INDEX ix_towar_firma ON towar (id_firma, rodzaj)");
  Execute(c, ComponentTable(c));
  Execute(c, "CREATE INDEX ix_towar_skladnik_skladnik ON towar_skladnik (id_towar_skladnik)");
  Execute(c, DocumentTable(c));
  Execute(c, "CREATE INDEX ix_magazyn_dokument_data ON magazyn_dokument (id_firma, data)");
  Execute(c,
          "CREATE INDEX ix_magazyn_dokument_zrodlo ON magazyn_dokument "
          "(id_firma, zrodlo, id_zrodlo)");
  Execute(c, LineTable(c));
  // With kolejnosc second, the index can return the lines of one document already in their order.
  Execute(c,
          "CREATE INDEX ix_magazyn_pozycja_dokument ON magazyn_pozycja "
          "(id_magazyn_dokument, kolejnosc)");
  Execute(c, "CREATE INDEX ix_magazyn_pozycja_towar ON magazyn_pozycja (id_towar)");
}

// Raises the upper bound of both code checks to 20, by editing the stored table text on SQLite and
// by replacing the named constraints elsewhere. The new ranges contain the old ones, so existing
// rows stay valid.
void WidenDocumentKindsV2(TUniConnection& c) {
  if (IsSQLiteConnection(c)) {
    // REPLACE leaves text without a match as it is, so a check worded differently would stay
    // narrow and no error would be raised.
    RewriteSqliteSchema(
        c,
        "UPDATE sqlite_master SET sql = REPLACE(REPLACE(sql, 'rodzaj BETWEEN 1 AND 6)', "
        "'rodzaj BETWEEN 1 AND 20)'), 'zrodlo BETWEEN 0 AND 2)', 'zrodlo BETWEEN 0 AND 20)') "
        "WHERE type = 'table' AND name = 'magazyn_dokument'");
    return;
  }
  // The old checks go first because the new ones take over their names.
  Execute(c, "ALTER TABLE magazyn_dokument DROP CONSTRAINT ck_magazyn_dokument_rodzaj");
  Execute(c, "ALTER TABLE magazyn_dokument DROP CONSTRAINT ck_magazyn_dokument_zrodlo");
  Execute(c,
          "ALTER TABLE magazyn_dokument ADD CONSTRAINT ck_magazyn_dokument_rodzaj "
          "CHECK (rodzaj BETWEEN 1 AND 20)");
  Execute(c,
          "ALTER TABLE magazyn_dokument ADD CONSTRAINT ck_magazyn_dokument_zrodlo "
          "CHECK (zrodlo BETWEEN 0 AND 20)");
}

void CreateWarehousesV3(TUniConnection& c) {
  // Only the check differs by dialect. There is no early return as in step 2, since the warehouse
  // table and columns below are needed on SQLite too.
  if (IsSQLiteConnection(c)) {
    RewriteSqliteSchema(
        c,
        "UPDATE sqlite_master SET sql = REPLACE(sql, 'rola BETWEEN 1 AND 2)', "
        "'rola BETWEEN 1 AND 20)') WHERE type = 'table' AND name = 'magazyn_pozycja'");
  } else {
    Execute(c, "ALTER TABLE magazyn_pozycja DROP CONSTRAINT ck_magazyn_pozycja_rola");
    Execute(c,
            "ALTER TABLE magazyn_pozycja ADD CONSTRAINT ck_magazyn_pozycja_rola "
            "CHECK (rola BETWEEN 1 AND 20)");
  }
  // Has to come before the columns below, which refer to magazyn.
  Execute(c, WarehouseTable(c));
  // The new columns are nullable and get no value here, so existing documents and lines hold NULL,
  // which step 9 reads as warehouse 0. On SQLite with foreign keys enabled, an added column with
  // REFERENCES must default to NULL, so NOT NULL with a default of 0 would fail.
  Execute(c,
          "ALTER TABLE magazyn_dokument ADD id_magazyn INTEGER "
          "CONSTRAINT fk_magazyn_dokument_magazyn REFERENCES magazyn (id)");
  Execute(c,
          "ALTER TABLE magazyn_dokument ADD id_magazyn_docelowy INTEGER "
          "CONSTRAINT fk_magazyn_dokument_docelowy REFERENCES magazyn (id)");
  // A line has its own warehouse besides that of its document, and step 9 groups stock by the one
  // on the line. Lines of one document can therefore count towards different warehouses.
  Execute(c,
          "ALTER TABLE magazyn_pozycja ADD id_magazyn INTEGER "
          "CONSTRAINT fk_magazyn_pozycja_magazyn REFERENCES magazyn (id)");
  // Serves searches that start from a warehouse; a search by product alone has
  // ix_magazyn_pozycja_towar from step 1.
  Execute(c, "CREATE INDEX ix_magazyn_pozycja_magazyn ON magazyn_pozycja (id_magazyn, id_towar)");
}

// All five columns are nullable, so documents from before this step simply have no party or
// invoice. The ids carry no foreign keys. The name and identifier are stored on the document
// beside id_kontrahent, and their widths, 512 and 50, are the limits ValidateStockDocument
// applies.
void AddIssuePartyV4(TUniConnection& c) {
  Execute(c, "ALTER TABLE magazyn_dokument ADD id_kontrahent INTEGER");
  Execute(c, "ALTER TABLE magazyn_dokument ADD kontrahent_nazwa " + TextType(c, 512));
  Execute(c, "ALTER TABLE magazyn_dokument ADD kontrahent_identyfikator " + TextType(c, 50));
  Execute(c, "ALTER TABLE magazyn_dokument ADD id_faktura_wz INTEGER");
  Execute(c, "ALTER TABLE magazyn_dokument ADD numer_faktury_wz " + TextType(c, 256));
  Execute(c,
          "CREATE INDEX ix_magazyn_dokument_faktura_wz ON magazyn_dokument "
          "(id_firma, id_faktura_wz)");
}

}  // namespace trelvik
