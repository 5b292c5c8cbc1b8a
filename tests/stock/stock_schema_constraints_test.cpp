// The keys and checks of the stock tables on a fully migrated SQLite
// database: each case is one insert that the schema must refuse or accept.

#include <gtest/gtest.h>

#include "stock/stock_schema.h"
#include "stock/stock_schema_fixture.h"

namespace trelvik::testing {
namespace {

// Constraint checks driven by tables of SQL: each InsertCase becomes one parameterised test that
// runs its statement against freshly seeded rows and compares the refusal with the Accepted flag.
// The seeded rows supply both the parents that valid cases point to and the keys that duplicate
// cases collide with, so changing a seeded value can change what a case proves. The test does not
// look at which constraint refused a statement, so a refused case should differ from a valid row
// in one respect only. A second fixture reuses the same rows for deletes and for column defaults.
struct InsertCase {
  const char* Name;
  const char* Sql;
  bool Accepted;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by name; without it the
// struct would be dumped as raw bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.Name; }

// Fixed rows the cases refer to: products 1 (goods) and 2 (set) of company
// 1, warehouse 1, document 1 with line 1, order 1 with line 1, price list 1,
// inventory 1 with a line for product 1.
class StockRows : public StockSchemaDb {
 protected:
  // The base SetUp runs first, then the migration, then the rows with parents before children,
  // since foreign keys are enforced. Companies 1 and 2 are not inserted here but must exist by
  // now: the rows below belong to company 1, and the "other company" cases expect company 2 to be
  // accepted.
  void SetUp() override {
    StockSchemaDb::SetUp();
    Migrate(kStockSchemaVersion);
    Exec("INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
         "VALUES (1, 1, 1, 'A1', 'Mąka', 'kg', '5')");
    // No other seeded row refers to product 2. The cases rely on that: it owns the component rows,
    // it is free for a second inventory line, and it is the one product that can be deleted.
    Exec("INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
         "VALUES (2, 1, 3, 'Z1', 'Zestaw', 'szt', '23')");
    Exec("INSERT INTO magazyn (id, id_firma, kod, nazwa) VALUES (1, 1, 'M2', 'Hala')");
    // Company 1, kind 1, year 2024, number 1 is the key that the document cases repeat with one
    // part changed. Cases about something else take number 2 to stay clear of it.
    Exec("INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data) "
         "VALUES (1, 1, 1, 2024, 1, '2024-05-01 00:00:00.000')");
    Exec("INSERT INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc) "
         "VALUES (1, 1, 1, 1, 10)");
    Exec("INSERT INTO zamowienie (id, id_firma, rodzaj, rok, numer_kolejny, data, "
         "kontrahent_nazwa) VALUES (1, 1, 1, 2024, 1, '2024-05-01 00:00:00.000', 'Klient')");
    // The realization cases point at this line, and it also keeps order 1 from being deleted.
    Exec("INSERT INTO zamowienie_pozycja (id, id_zamowienie, kolejnosc, id_towar, ilosc) "
         "VALUES (1, 1, 1, 1, 3)");
    Exec("INSERT INTO cennik (id, id_firma, nazwa) VALUES (1, 1, 'Hurt')");
    Exec("INSERT INTO inwentaryzacja (id, id_firma, rok, numer_kolejny, data) "
         "VALUES (1, 1, 2024, 1, '2024-05-01 00:00:00.000')");
    // Takes product 1 in inventory 1, so another line for that product is a duplicate even at a
    // new position.
    Exec("INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar) "
         "VALUES (1, 1, 1)");
  }
};

// The seeded rows come from StockRows and GetParam from WithParamInterface. The three case tables
// below all feed this one suite, and SetUp runs anew for each case.
class StockConstraints : public StockRows, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(StockConstraints, RefusesOrAccepts) {
  const InsertCase& c = GetParam();
  // Refusal must be the opposite of Accepted: product_kind_4 has Accepted false, so IsRefused has
  // to return true. The SQL is added to the message because the case name alone does not show the
  // values.
  EXPECT_EQ(IsRefused(c.Sql), !c.Accepted) << c.Sql;
}

// Products, set components, warehouses, documents and their lines. Uniqueness is shown by pairs:
// code A1 is refused again in company 1 but accepted in company 2, and document number 1 is free
// again under another company or another kind. Signs differ between tables: a component needs a
// quantity above zero, while a document line may hold -4, since outgoing stock is stored as a
// negative quantity.
const InsertCase kCatalogue[] = {
    {"product_same_code_same_company",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
     "VALUES (1, 1, 'A1', 'Inna', 'kg', '5')", false},
    {"product_same_code_other_company",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
     "VALUES (2, 1, 'A1', 'Inna', 'kg', '5')", true},
    {"product_unknown_company",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
     "VALUES (99, 1, 'B1', 'Inna', 'kg', '5')", false},
    {"product_kind_4",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
     "VALUES (1, 4, 'B1', 'Inna', 'kg', '5')", false},
    {"product_gross_flag_2",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, od_brutto) "
     "VALUES (1, 1, 'B1', 'Inna', 'kg', '5', 2)", false},
    {"product_active_flag_2",
     "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, aktywny) "
     "VALUES (1, 1, 'B1', 'Inna', 'kg', '5', 2)", false},
    {"product_without_name",
     "INSERT INTO towar (id_firma, rodzaj, kod, jednostka, stawka_vat) "
     "VALUES (1, 1, 'B1', 'kg', '5')", false},
    {"component",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
     "VALUES (2, 1, 1, 0.5)", true},
    {"component_equal_to_its_set",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
     "VALUES (2, 2, 1, 1)", false},
    {"component_zero_quantity",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
     "VALUES (2, 1, 1, 0)", false},
    {"component_negative_quantity",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
     "VALUES (2, 1, 1, -1)", false},
    {"component_without_quantity",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc) VALUES (2, 1, 1)",
     false},
    {"component_unknown_product",
     "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
     "VALUES (2, 99, 1, 1)", false},
    {"warehouse_same_code_same_company",
     "INSERT INTO magazyn (id_firma, kod, nazwa) VALUES (1, 'M2', 'Druga')", false},
    {"warehouse_same_code_other_company",
     "INSERT INTO magazyn (id_firma, kod, nazwa) VALUES (2, 'M2', 'Druga')", true},
    {"document_same_number",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
     "VALUES (1, 1, 2024, 1, '2024-06-01 00:00:00.000')", false},
    {"document_same_number_other_company",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
     "VALUES (2, 1, 2024, 1, '2024-06-01 00:00:00.000')", true},
    {"document_same_number_other_kind",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
     "VALUES (1, 2, 2024, 1, '2024-06-01 00:00:00.000')", true},
    {"document_unknown_warehouse",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, id_magazyn) "
     "VALUES (1, 1, 2024, 2, '2024-06-01 00:00:00.000', 99)", false},
    {"document_unknown_order",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, id_zamowienie) "
     "VALUES (1, 1, 2024, 2, '2024-06-01 00:00:00.000', 99)", false},
    {"line_unknown_document",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) "
     "VALUES (99, 1, 1, 1)", false},
    {"line_negative_quantity",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) "
     "VALUES (1, 2, 1, -4)", true},
    {"line_without_quantity",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar) VALUES (1, 2, 1)",
     false},
};
// The lambda makes the case name the last part of the test name, as in
// Catalogue/StockConstraints.RefusesOrAccepts/component. Names must therefore be unique within the
// array and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, StockConstraints, ::testing::ValuesIn(kCatalogue),
                         [](const auto& info) { return std::string(info.param.Name); });

// Orders, realizations, extra units and price lists. A price rule needs exactly one target,
// product or group, and exactly one of price or discount; four refused cases cover both and
// neither on each side. The accepted realization names document 12345, which is not among the
// seeded rows, so that id is not tied to an existing stock document. Unlike document lines, order
// lines must be above zero.
const InsertCase kOrdersUnitsPrices[] = {
    {"order_without_party_name",
     "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data) "
     "VALUES (1, 1, 2024, 2, '2024-05-01 00:00:00.000')", false},
    {"order_same_number",
     "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa) "
     "VALUES (1, 1, 2024, 1, '2024-05-01 00:00:00.000', 'Inny')", false},
    {"order_kind_21",
     "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa) "
     "VALUES (1, 21, 2024, 2, '2024-05-01 00:00:00.000', 'Inny')", false},
    {"order_cancelled_flag_2",
     "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa, "
     "anulowane) VALUES (1, 1, 2024, 2, '2024-05-01 00:00:00.000', 'Inny', 2)", false},
    {"order_line_zero_quantity",
     "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc) "
     "VALUES (1, 2, 1, 0)", false},
    {"order_line_negative_quantity",
     "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc) "
     "VALUES (1, 2, 1, -1)", false},
    {"order_line_in_unit",
     "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc, jednostka, "
     "przelicznik) VALUES (1, 2, 1, 2, 'worek', 25)", true},
    {"realization",
     "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, data, ilosc) "
     "VALUES (1, 1, 12345, '2024-05-02 00:00:00.000', 1)", true},
    {"realization_zero_quantity",
     "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, data, ilosc) "
     "VALUES (1, 1, 1, '2024-05-02 00:00:00.000', 0)", false},
    {"realization_negative_quantity",
     "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, data, ilosc) "
     "VALUES (1, 1, 1, '2024-05-02 00:00:00.000', -2)", false},
    {"realization_source_0",
     "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, data, ilosc) "
     "VALUES (1, 0, 1, '2024-05-02 00:00:00.000', 1)", false},
    {"unit",
     "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik) "
     "VALUES (1, 1, 'worek', 25)", true},
    {"unit_zero_factor",
     "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik) "
     "VALUES (1, 1, 'worek', 0)", false},
    {"price_rule_product_price",
     "INSERT INTO cennik_pozycja (id_cennik, id_towar, cena_netto) VALUES (1, 1, 9.99)", true},
    {"price_rule_group_discount",
     "INSERT INTO cennik_pozycja (id_cennik, grupa, rabat) VALUES (1, 'Sypkie', 5)", true},
    {"price_rule_product_and_group",
     "INSERT INTO cennik_pozycja (id_cennik, id_towar, grupa, cena_netto) "
     "VALUES (1, 1, 'Sypkie', 9.99)", false},
    {"price_rule_no_target",
     "INSERT INTO cennik_pozycja (id_cennik, cena_netto) VALUES (1, 9.99)", false},
    {"price_rule_price_and_discount",
     "INSERT INTO cennik_pozycja (id_cennik, id_towar, cena_netto, rabat) "
     "VALUES (1, 1, 9.99, 5)", false},
    {"price_rule_no_price",
     "INSERT INTO cennik_pozycja (id_cennik, id_towar) VALUES (1, 1)", false},
    {"price_list_same_name",
     "INSERT INTO cennik (id_firma, nazwa) VALUES (1, 'Hurt')", false},
    {"party_price_list",
     "INSERT INTO cennik_kontrahent (id_firma, id_kontrahent, id_cennik) VALUES (1, 7, 1)", true},
    {"party_price_list_unknown_list",
     "INSERT INTO cennik_kontrahent (id_firma, id_kontrahent, id_cennik) VALUES (1, 7, 99)", false},
};
// A case added to the array runs without any change here.
INSTANTIATE_TEST_SUITE_P(OrdersUnitsPrices, StockConstraints,
                         ::testing::ValuesIn(kOrdersUnitsPrices),
                         [](const auto& info) { return std::string(info.param.Name); });

// Inventory numbers, flags and counted quantities. The lower bound of a count is tested from both
// sides: 0 is accepted, as a product may be counted and found absent, and -0.0001, one step below
// at four decimals, is refused. These two cases use product 2 because product 1 already has a
// line.
const InsertCase kInventories[] = {
    {"inventory_same_number",
     "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data) "
     "VALUES (1, 2024, 1, '2024-06-01 00:00:00.000')", false},
    {"inventory_unknown_warehouse",
     "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, id_magazyn) "
     "VALUES (1, 2024, 2, '2024-06-01 00:00:00.000', 99)", false},
    {"inventory_closed_flag_2",
     "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, zamknieta) "
     "VALUES (1, 2024, 2, '2024-06-01 00:00:00.000', 2)", false},
    {"inventory_blind_with_count_times",
     "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, slepa, spis_od, spis_do) "
     "VALUES (1, 2024, 2, '2024-06-01 00:00:00.000', 1, '2024-06-01 08:00:00.000', "
     "'2024-06-01 12:00:00.000')", true},
    {"inventory_line_same_product",
     "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar) "
     "VALUES (1, 2, 1)", false},
    {"inventory_line_counted_zero",
     "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar, spisano) "
     "VALUES (1, 2, 2, 0)", true},
    {"inventory_line_counted_negative",
     "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar, spisano) "
     "VALUES (1, 2, 2, -0.0001)", false},
};
INSTANTIATE_TEST_SUITE_P(Inventories, StockConstraints, ::testing::ValuesIn(kInventories),
                         [](const auto& info) { return std::string(info.param.Name); });

// Adds nothing to StockRows; it gives the tests without parameters a suite name of their own.
class StockReferences : public StockRows {};

// No foreign key cascades: a referenced row stays.
TEST_F(StockReferences, ReferencedRowsCannotBeDeleted) {
  // Product 1 is held by a document line, an order line and an inventory line; the document and
  // the order by their lines; the company by its products, among others.
  EXPECT_TRUE(IsRefused("DELETE FROM towar WHERE id = 1"));
  EXPECT_TRUE(IsRefused("DELETE FROM magazyn_dokument WHERE id = 1"));
  EXPECT_TRUE(IsRefused("DELETE FROM firma WHERE id = 1"));
  EXPECT_TRUE(IsRefused("DELETE FROM zamowienie WHERE id = 1"));
  // The counter-example: nothing refers to product 2, so its delete goes through. It shows that
  // the refusals above come from references and not from a general bar on deleting.
  EXPECT_FALSE(IsRefused("DELETE FROM towar WHERE id = 2"));
}

TEST_F(StockReferences, DefaultsOfANewProduct) {
  // Names only the columns without a usable default, so the checks below read what the schema
  // itself fills in.
  Exec("INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
       "VALUES (3, 1, 1, 'C1', 'Cukier', 'kg', '5')");
  // Packs four columns into one number, one decimal place each: active 1 and the other three 0
  // give 1 * 1000 + 0 + 0 + 0 = 1000. A version starting at 1 would give 1001, and a NULL in any
  // of them would make the whole sum NULL.
  EXPECT_EQ(Scalar("SELECT aktywny * 1000 + od_brutto * 100 + partie * 10 + wersja "
                   "FROM towar WHERE id = 3"),
            1000);
  // The amounts are compared inside the query, so the count is 1 only if all three are zero. A
  // NULL amount fails its comparison and gives 0.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE id = 3 AND cena_netto = 0 "
                   "AND cena_zakupu = 0 AND stan_minimalny = 0"),
            1);
}

}  // namespace
}  // namespace trelvik::testing
