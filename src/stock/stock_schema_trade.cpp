// Steps 5, 6 and 10 of module "Towary": customer and supplier orders with
// their realizations, alternative units and the unit of document and order
// lines, price lists, and the purchase-invoice link of documents.

#include "stock/stock_schema.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

using namespace stock_schema;

namespace {

// Numbers run separately per company, kind and year: number 1 of 2024 may exist once with rodzaj 1
// and once with rodzaj 2. The customer or supplier is held as text next to an optional id without
// a foreign key, so the name is required even when id_kontrahent is NULL. The check on rodzaj
// limits the range and does not tell which of the values 1 to 20 are in use.
std::string OrderTable(TUniConnection& c) {
  return TCreateTable(c, "zamowienie")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("termin", DateTimeType(c))
      .Column("id_kontrahent", IntType(c))
      .Column("kontrahent_nazwa", TextType(c, 512), kNotNull)
      .Column("kontrahent_identyfikator", TextType(c, 50))
      .Column("numer_kontrahenta", TextType(c, 100))
      .Column("uwagi", TextType(c, 1000))
      .Column("anulowane", SmallType(c), kDefault0)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_zamowienie_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_zamowienie_numer UNIQUE (id_firma, rodzaj, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_zamowienie_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_zamowienie_anulowane CHECK (anulowane IN (0, 1))")
      .Sql();
}

// Unlike an inventory, an order may list the same product on several lines, since no unique
// constraint covers id_towar. The quantity must be above zero, so a line of 0 is refused. A NULL
// price stays distinct from a price of 0, because cena has neither NOT NULL nor a default.
std::string OrderLineTable(TUniConnection& c) {
  return TCreateTable(c, "zamowienie_pozycja")
      .Column("id_zamowienie", IntType(c), kNotNull)
      .Column("kolejnosc", SmallType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("ilosc", kDec, kNotNull)
      .Column("cena", kDec)
      .Constraint(
          "CONSTRAINT fk_zamowienie_pozycja_zamowienie FOREIGN KEY (id_zamowienie) "
          "REFERENCES zamowienie (id)")
      .Constraint(
          "CONSTRAINT fk_zamowienie_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint("CONSTRAINT ck_zamowienie_pozycja_ilosc CHECK (ilosc > 0)")
      .Sql();
}

// The document id is deliberately no foreign key: by zrodlo it names either
// a stock document or an invoice.
std::string RealizationTable(TUniConnection& c) {
  // Rows hang on the order line, not on the order, and several may share one line: 10 ordered can
  // be met by a row of 4 and a row of 6. The database cannot check id_dokument, so whoever deletes
  // or renumbers a document has to look after its rows here.
  return TCreateTable(c, "zamowienie_realizacja")
      .Column("id_zamowienie_pozycja", IntType(c), kNotNull)
      .Column("zrodlo", SmallType(c), kNotNull)
      .Column("id_dokument", IntType(c), kNotNull)
      .Column("numer_dokumentu", TextType(c, 256))
      .Column("data", DateTimeType(c), kNotNull)
      .Column("ilosc", kDec, kNotNull)
      .Constraint(
          "CONSTRAINT fk_zamowienie_realizacja_pozycja FOREIGN KEY (id_zamowienie_pozycja) "
          "REFERENCES zamowienie_pozycja (id)")
      .Constraint("CONSTRAINT ck_zamowienie_realizacja_zrodlo CHECK (zrodlo BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_zamowienie_realizacja_ilosc CHECK (ilosc > 0)")
      .Sql();
}

// A unit name occurs once per product, while different products may use the same name. The factor
// must be above zero, so a conversion can divide by it. gtin is optional and not unique, so a
// lookup by it may find more than one row.
std::string UnitTable(TUniConnection& c) {
  return TCreateTable(c, "towar_jednostka")
      .Column("id_towar", IntType(c), kNotNull)
      .Column("kolejnosc", SmallType(c), kNotNull)
      .Column("jednostka", TextType(c, 20), kNotNull)
      .Column("przelicznik", kDec, kNotNull)
      .Column("gtin", TextType(c, 20))
      .Constraint(
          "CONSTRAINT fk_towar_jednostka_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint("CONSTRAINT uq_towar_jednostka UNIQUE (id_towar, jednostka)")
      .Constraint("CONSTRAINT ck_towar_jednostka_przelicznik CHECK (przelicznik > 0)")
      .Sql();
}

// An insert that leaves out aktywny creates an active list. Names are unique per company, inactive
// lists included, so a name stays taken after its list is switched off.
std::string PriceListTable(TUniConnection& c) {
  return TCreateTable(c, "cennik")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("nazwa", TextType(c, 100), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("aktywny", SmallType(c), kDefault1)
      .AuditColumns()
      .Constraint("CONSTRAINT fk_cennik_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_cennik_nazwa UNIQUE (id_firma, nazwa)")
      .Constraint("CONSTRAINT ck_cennik_aktywny CHECK (aktywny IN (0, 1))")
      .Sql();
}

// A rule names exactly one target (a product or a group) and exactly one
// price (a net price or a discount).
std::string PriceRuleTable(TUniConnection& c) {
  // The two checks are built from IS NULL tests, which never yield unknown, so a NULL cannot slip
  // through them. A rule with id_towar 7, no grupa, cena_netto 12.50 and no rabat passes; adding a
  // grupa breaks the first check, and clearing the price without giving a discount breaks the
  // second.
  return TCreateTable(c, "cennik_pozycja")
      .Column("id_cennik", IntType(c), kNotNull)
      .Column("id_towar", IntType(c))
      .Column("grupa", TextType(c, 100))
      .Column("cena_netto", kDec)
      .Column("rabat", kDiscount)
      .Constraint(
          "CONSTRAINT fk_cennik_pozycja_cennik FOREIGN KEY (id_cennik) REFERENCES cennik (id)")
      .Constraint(
          "CONSTRAINT fk_cennik_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT ck_cennik_pozycja_cel CHECK ((id_towar IS NOT NULL AND grupa IS NULL) OR "
          "(id_towar IS NULL AND grupa IS NOT NULL))")
      .Constraint(
          "CONSTRAINT ck_cennik_pozycja_cena CHECK ((cena_netto IS NOT NULL AND rabat IS NULL) "
          "OR (cena_netto IS NULL AND rabat IS NOT NULL))")
      .Sql();
}

// The unique pair gives a customer at most one price list per company, so assigning another list
// means changing the row, not adding one. id_kontrahent has no foreign key.
std::string PartyPriceListTable(TUniConnection& c) {
  return TCreateTable(c, "cennik_kontrahent")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_kontrahent", IntType(c), kNotNull)
      .Column("id_cennik", IntType(c), kNotNull)
      .Constraint(
          "CONSTRAINT fk_cennik_kontrahent_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_cennik_kontrahent_cennik FOREIGN KEY (id_cennik) REFERENCES cennik (id)")
      .Constraint("CONSTRAINT uq_cennik_kontrahent UNIQUE (id_firma, id_kontrahent)")
      .Sql();
}

}  // namespace

// The tables are created parent first: order, line, realization, as each foreign key names the
// table before it.
void CreateOrdersV5(TUniConnection& c) {
  Execute(c, OrderTable(c));
  Execute(c, "CREATE INDEX ix_zamowienie_data ON zamowienie (id_firma, data)");
  Execute(c, OrderLineTable(c));
  // With kolejnosc as the second column, the index finds the lines of one order and also returns
  // them in line order.
  Execute(c,
          "CREATE INDEX ix_zamowienie_pozycja_zamowienie ON zamowienie_pozycja "
          "(id_zamowienie, kolejnosc)");
  Execute(c, "CREATE INDEX ix_zamowienie_pozycja_towar ON zamowienie_pozycja (id_towar)");
  Execute(c, RealizationTable(c));
  Execute(c,
          "CREATE INDEX ix_zamowienie_realizacja_pozycja ON zamowienie_realizacja "
          "(id_zamowienie_pozycja)");
  // zrodlo leads the index because id_dokument alone is ambiguous: a stock document and an invoice
  // can have the same id.
  Execute(c,
          "CREATE INDEX ix_zamowienie_realizacja_dokument ON zamowienie_realizacja "
          "(zrodlo, id_dokument)");
  // This waits until zamowienie exists. The foreign key is written into the column definition
  // because SQLite cannot add a constraint to an existing table by itself. Existing documents get
  // NULL, meaning no order.
  Execute(c,
          "ALTER TABLE magazyn_dokument ADD id_zamowienie INTEGER "
          "CONSTRAINT fk_magazyn_dokument_zamowienie REFERENCES zamowienie (id)");
}

// Existing lines keep NULL unit columns: the product's base unit, factor 1.
void CreateUnitsAndPriceListsV6(TUniConnection& c) {
  // zamowienie_pozycja comes from CreateOrdersV5, so this step has to run after it. Within the
  // step, cennik must exist before the rules and the customer assignments that refer to it.
  Execute(c, UnitTable(c));
  Execute(c, "CREATE INDEX ix_towar_jednostka_gtin ON towar_jednostka (gtin)");
  Execute(c, "ALTER TABLE magazyn_pozycja ADD jednostka " + TextType(c, 20));
  Execute(c, "ALTER TABLE magazyn_pozycja ADD przelicznik DECIMAL(18,4)");
  Execute(c, "ALTER TABLE zamowienie_pozycja ADD jednostka " + TextType(c, 20));
  Execute(c, "ALTER TABLE zamowienie_pozycja ADD przelicznik DECIMAL(18,4)");
  Execute(c, PriceListTable(c));
  Execute(c, PriceRuleTable(c));
  Execute(c, "CREATE INDEX ix_cennik_pozycja_cennik ON cennik_pozycja (id_cennik)");
  Execute(c, "CREATE INDEX ix_cennik_pozycja_towar ON cennik_pozycja (id_towar)");
  Execute(c, PartyPriceListTable(c));
}

// The invoice is linked by a plain id with its number stored beside it, without a foreign key, so
// the database accepts an id that matches no invoice. Existing documents keep NULL in both
// columns. The index is not unique: several documents may name one invoice.
void AddDeliveryReceiptV10(TUniConnection& c) {
  Execute(c, "ALTER TABLE magazyn_dokument ADD id_faktura_zakupu " + IntType(c));
  Execute(c, "ALTER TABLE magazyn_dokument ADD numer_faktury_zakupu " + TextType(c, 256));
  Execute(c,
          "CREATE INDEX ix_magazyn_dokument_faktura_zakupu ON magazyn_dokument "
          "(id_faktura_zakupu)");
}

}  // namespace trelvik
