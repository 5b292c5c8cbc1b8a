/*
 * Backs the stock tests with a real SQLite file: SetUp opens it, has the repository create the
 * tables and then inserts companies 1 and 2. The builders stack on one another: Stock saves a
 * receipt header through SaveNew and its line through SaveItem, and both end in the repository's
 * own save methods. OpenSecond connects to the same path again, so two connections can work on one
 * database. Dump and StoredLines turn stored rows into text that a test can compare before and
 * after an operation.
 */
#include "stock/document_save_fixture.h"

#include "foundation/company_repository.h"
#include "platform/db/query.h"
#include "stock/stock_schema.h"

namespace trelvik::testing {

namespace {

// SetUp and OpenSecond must use the same name, or the second connection would get an empty
// database of its own.
const char kDatabaseName[] = "trelvik.db";

std::unique_ptr<TUniConnection> OpenFile(const std::string& path,
                                         const std::vector<std::string>& options) {
  auto db = std::make_unique<TUniConnection>();
  db->ProviderName = "SQLite";
  db->Database = path;
  // This assignment replaces the whole option list, so the caller's options are appended after it
  // and before Connect.
  db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  for (const std::string& o : options) db->SpecificOptions.push_back(o);
  db->Connect();
  return db;
}

}  // namespace

void DocumentDb::SetUp() {
  // Both schemas are registered before CreateSchema runs, and the firma rows come after it because
  // they need the table.
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  db_ = OpenFile(dir_.File(kDatabaseName), {});
  repo_ = std::make_unique<TProductRepository>(db_.get());
  repo_->CreateSchema();
  Exec(
      "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
      "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec(
      "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
      "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  // A fixed clock lets tests compare the audit times with FixtureNow exactly.
  repo_->SetClock(&FixtureNow);
}

// The check is registered on the class, not on one repository, so it would outlive this test.
// Clearing it keeps it from answering in the next test, or from using captured locals that are
// gone.
void DocumentDb::TearDown() { TProductRepository::RegisterDeliveryCheck({}); }

std::unique_ptr<TUniConnection> DocumentDb::OpenSecond(const std::vector<std::string>& options) {
  return OpenFile(dir_.File(kDatabaseName), options);
}

int DocumentDb::Product(const std::string& code, const std::string& name,
                        const std::string& purchasePrice, int kind) {
  RawProduct p;
  p.Kind = kind;
  p.Code = code;
  p.Name = name;
  p.PurchasePrice = purchasePrice;
  return AddProduct(p);
}

TStockDocument DocumentDb::SaveNew(TStockDocumentKind kind, TDateTime date, int warehouse,
                                   int target) {
  TStockDocument d = NewStockDocument(1, kind, date);
  d.WarehouseId = warehouse;
  d.TargetWarehouseId = target;
  // Id 0 with a name stands for a recipient that is typed in, not picked from a register.
  if (IsExternalIssue(d)) d.Party = TStockParty::Make(0, "Odbiorca", "");
  Repo().SaveDocument(d, "Jan");
  return d;
}

TStockLine DocumentDb::SaveItem(int documentId, int productId, const std::string& quantity,
                                const std::string& price, const std::string& unit) {
  TStockLine line =
      MakeStockLine(productId, Money(quantity), Money(price), TStockLineRole::slrItem);
  line.LineUnit = unit;
  TStockDocument document;
  // An unknown document id falls back to company 1, so the call still reaches SaveLine.
  const int companyId = Repo().FindDocument(documentId, document) ? document.CompanyId : 1;
  Repo().SaveLine(companyId, documentId, line, "Jan");
  return line;
}

TStockLine DocumentDb::Stock(int productId, const std::string& quantity, const std::string& price,
                             int warehouse, TDateTime date) {
  const TStockDocument d = SaveNew(TStockDocumentKind::sdkReceipt, date, warehouse);
  return SaveItem(d.Id, productId, quantity, price);
}

int64_t DocumentDb::Count(const std::string& table) {
  // A table name cannot be a bound parameter, so it is joined into the text; pass fixed names
  // only.
  return Scalar("SELECT COUNT(*) FROM " + table);
}

std::string DocumentDb::Dump() {
  std::string out;
  for (const char* table : {"magazyn_dokument", "magazyn_pozycja", "magazyn_partia",
                            "magazyn_rozchod_partii", "zamowienie_realizacja", "towar"}) {
    out += std::string(table) + ":\n";
    // Ordering by id makes equal contents give equal text, which the before and after comparisons
    // rely on.
    TUniQuery q(Db(), std::string("SELECT * FROM ") + table + " ORDER BY id");
    for (q.Open(); !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) out += q.Field(i).AsString() + "|";
      out += "\n";
    }
  }
  return out;
}

std::vector<std::string> DocumentDb::StoredLines(int documentId) {
  // Quantities and prices are printed with four decimals, so 2 reads as 2.0000. A NULL warehouse,
  // unit or factor reads as '-', which keeps it apart from a stored 0. Lines sharing a position
  // are ordered by id.
  TUniQuery q(Db(),
              "SELECT printf('%d|%d|%.4f|%.4f|%d|%s|%s|%s', kolejnosc, id_towar, ilosc, cena, "
              "rola, COALESCE(id_magazyn, '-'), COALESCE(jednostka, '-'), "
              "CASE WHEN przelicznik IS NULL THEN '-' ELSE printf('%.4f', przelicznik) END) "
              "FROM magazyn_pozycja "
              "WHERE id_magazyn_dokument = :d ORDER BY kolejnosc, id");
  q.ParamByName("d") = documentId;
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next()) rows.push_back(q.Field(0).AsString());
  return rows;
}

}  // namespace trelvik::testing
