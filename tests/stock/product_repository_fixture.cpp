/*
 * Builds the in-memory SQLite database that the repository tests run against and fills it with
 * rows written in plain SQL. SetUp prepares the schema, two companies and a fixed clock; the Add
 * builders then insert through the same connection, and those returning an int read the new id
 * back from it. Callers chain these ids, so a product or document is added before the rows that
 * name it.
 */
#include "stock/product_repository_fixture.h"

#include "foundation/company_repository.h"
#include "platform/db/query.h"
#include "stock/stock_schema.h"

namespace trelvik::testing {

// Fixed so that stored times can be compared exactly: the warehouse tests expect "2026-03-14
// 09:30:00.000" as the creation time.
TDateTime FixtureNow() { return EncodeDateTime(2026, 3, 14, 9, 30, 0); }

TProduct NewGoods(const std::string& code, const std::string& name) {
  TProduct p;
  p.CompanyId = 1;
  p.Kind = TProductKind::pkGoods;
  p.Code = code;
  p.Name = name;
  p.UnitName = "szt";
  p.VatRate = "23";
  p.NetPrice = Currency(10);
  p.Active = true;
  return p;
}

void ProductRepositoryDb::SetUp() {
  // Modules must be registered before CreateSchema, which runs the registered migrations; the
  // registry is process-wide, so this repeats harmlessly for each test.
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  // In memory: migrating the whole stock schema into a file costs a
  // synchronous write per step, and nothing here needs the file.
  db_->Database = ":memory:";
  // An in-memory database lives only as long as its connection, so each test starts from an empty
  // one.
  db_->Connect();
  // The repository works on a borrowed pointer; db_ is declared before repo_, so the repository is
  // destroyed first.
  repo_ = std::make_unique<TProductRepository>(db_.get());
  repo_->CreateSchema();
  // The ids are given explicitly so that tests can write companies 1 and 2 as constants.
  Exec(
      "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
      "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec(
      "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
      "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  repo_->SetClock(&FixtureNow);
}

int ProductRepositoryDb::AddProduct(const RawProduct& p) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
              "cena_zakupu, gtin, grupa, aktywny) VALUES (:f, :r, :k, :n, :j, '23', :cz, :g, "
              ":gr, :a)");
  q.ParamByName("f") = p.Company;
  q.ParamByName("r") = p.Kind;
  q.ParamByName("k") = p.Code;
  // A product given only a code is named after it: {.Code = "X1"} is stored with the name X1.
  q.ParamByName("n") = p.Name.empty() ? p.Code : p.Name;
  q.ParamByName("j") = p.Unit;
  // The text must be a decimal that Currency::Parse accepts, because the result is dereferenced at
  // once.
  q.ParamByName("cz") = *Currency::Parse(p.PurchasePrice);
  q.ParamByName("g") = p.Gtin.empty() ? TDbValue() : TDbValue(p.Gtin);
  q.ParamByName("gr") = p.Group.empty() ? TDbValue() : TDbValue(p.Group);
  q.ParamByName("a") = p.Active ? 1 : 0;
  q.Execute();
  // SQLite reports the latest insert of this connection, so nothing else may be inserted in
  // between.
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int ProductRepositoryDb::AddUnit(int productId, int position, const std::string& name,
                                 const std::string& factor, const std::string& gtin) {
  TUniQuery q(*db_,
              "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
              "VALUES (:t, :k, :j, :p, :g)");
  q.ParamByName("t") = productId;
  q.ParamByName("k") = position;
  q.ParamByName("j") = name;
  q.ParamByName("p") = *Currency::Parse(factor);
  q.ParamByName("g") = gtin.empty() ? TDbValue() : TDbValue(gtin);
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int ProductRepositoryDb::AddComponent(int parentId, int componentId, int position,
                                      const std::string& quantity) {
  TUniQuery q(*db_,
              "INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) "
              "VALUES (:t, :s, :k, :i)");
  q.ParamByName("t") = parentId;
  q.ParamByName("s") = componentId;
  q.ParamByName("k") = position;
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int ProductRepositoryDb::AddDocument(int warehouseId, int targetWarehouseId) {
  TUniQuery q(*db_,
              "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
              "id_magazyn, id_magazyn_docelowy) VALUES (1, 1, 2026, :n, :d, :m, :md)");
  // Numbers run 1, 2, 3 within a test and start again with the next fixture object.
  q.ParamByName("n") = ++documents_;
  q.ParamByName("d") = FixtureNow();
  // The main warehouse has no row, so 0 is bound as an empty value and not as an id.
  q.ParamByName("m") = warehouseId == 0 ? TDbValue() : TDbValue(warehouseId);
  q.ParamByName("md") = targetWarehouseId == 0 ? TDbValue() : TDbValue(targetWarehouseId);
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int ProductRepositoryDb::AddLine(int documentId, int productId, const std::string& quantity,
                                 const std::string& price, int setId) {
  TUniQuery q(*db_,
              "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
              "cena, id_towar_zestaw) VALUES (:d, 1, :t, :i, :c, :z)");
  q.ParamByName("d") = documentId;
  q.ParamByName("t") = productId;
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.ParamByName("c") = *Currency::Parse(price);
  q.ParamByName("z") = setId == 0 ? TDbValue() : TDbValue(setId);
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

void ProductRepositoryDb::AddLayer(int productId, const std::string& quantity,
                                   const std::string& price) {
  // Columns not listed here take their schema defaults.
  TUniQuery q(*db_, "INSERT INTO magazyn_partia (id_towar, ilosc, cena) VALUES (:t, :i, :c)");
  q.ParamByName("t") = productId;
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.ParamByName("c") = *Currency::Parse(price);
  q.Execute();
}

// Goes round SaveWarehouse, so its text rules, duplicate check and audit fields do not apply.
int ProductRepositoryDb::AddWarehouseRow(int company, const std::string& code,
                                         const std::string& name, bool active) {
  TUniQuery q(*db_, "INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (:f, :k, :n, :a)");
  q.ParamByName("f") = company;
  q.ParamByName("k") = code;
  q.ParamByName("n") = name;
  q.ParamByName("a") = active ? 1 : 0;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

void ProductRepositoryDb::Exec(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Execute();
}

int64_t ProductRepositoryDb::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  // No row and a NULL both give 0, so a caller cannot tell them from a stored zero. Eof is tested
  // first because there is no field to read without a row.
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

}  // namespace trelvik::testing
