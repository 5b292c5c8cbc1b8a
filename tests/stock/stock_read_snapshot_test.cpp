// A read made of several statements sees one database state: another
// connection that commits between its statements changes nothing in the
// answer, and the next read sees the change whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/company_repository.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

// Two connections share one SQLite file: the reader under a TProductRepository and a writer that
// changes the stock in the middle of a read. A statement hook on the reader runs the writer's
// insert, so the interleaving is the same on every run and needs no threads. The three tests that
// use the hook arm it, expect the old state from the first read and the new state from the second.
// The last test has no writer and looks only at who owns the transaction.
TDateTime March(int day) { return EncodeDate(2026, 3, day); }

// The create option lets the first call make the file; the second call opens the same one.
std::unique_ptr<TUniConnection> Open(const std::string& file) {
  auto db = std::make_unique<TUniConnection>();
  db->ProviderName = "SQLite";
  db->Database = file;
  db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  db->Connect();
  return db;
}

// Parameters bind by name, so one entry fills every place that uses it: Receipt passes "d" once
// for three date columns.
void Exec(TUniConnection& db, const std::string& sql, std::vector<std::pair<std::string, TDbValue>> params = {}) {
  TUniQuery q(db, sql);
  for (auto& [name, value] : params) q.ParamByName(name) = value;
  q.Execute();
}

class StockReadSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCompanySchema();
    RegisterProductLookupSchema();
    reader_ = Open(file_);
    Exec(*reader_, "PRAGMA synchronous = OFF");  // the migration writes many steps
    repo_ = std::make_unique<TProductRepository>(reader_.get());
    repo_->CreateSchema();
    Exec(*reader_,
         "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
         "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
    Exec(*reader_,
         "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, cena_zakupu, "
         "aktywny) VALUES (1, 1, 1, 'TOW-1', 'Towar', 'szt', '23', 1, 1)");
    // The starting state is 10 pieces at 1.00, worth 10. First reads must still report it after
    // the writer's insert.
    Receipt(*reader_, 1, "10", "1.00", March(2));
    writer_ = Open(file_);
  }

  // A one-line PZ of product 1, committed at once.
  void Receipt(TUniConnection& db, int sequence, const std::string& quantity,
               const std::string& price, TDateTime date) {
    // Header and line commit together, so the other connection never sees the document without its
    // line.
    db.StartTransaction();
    Exec(db,
         "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, utworzyl, "
         "data_utworzenia, zmienil, data_modyfikacji, wersja) VALUES (1, 3, 2026, :n, :d, 'Anna', "
         ":d, 'Anna', :d, 1)",
         {{"n", sequence}, {"d", date}});
    // MAX(id) is the header inserted just above, because the open transaction keeps other writers
    // out.
    Exec(db,
         "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, rola, "
         "przelicznik) VALUES ((SELECT MAX(id) FROM magazyn_dokument), 1, 1, :i, :c, 1, 1)",
         {{"i", *Currency::Parse(quantity)}, {"c", *Currency::Parse(price)}});
    db.Commit();
  }

  // The writer commits a receipt of 5 pieces at 9.99 right after the first
  // statement of the next read.
  void CommitBetweenStatements() {
    reader_->SetStatementHookForTesting([this](const std::string&) {
      // Disarmed before the insert, so later statements of the same read do not add more receipts.
      reader_->SetStatementHookForTesting(nullptr);
      Receipt(*writer_, 2, "5", "9.99", March(3));
    });
  }
  // The writer adds a second line (5 at 9.99) to the first document.
  void AddLineBetweenStatements() {
    reader_->SetStatementHookForTesting([this](const std::string&) {
      reader_->SetStatementHookForTesting(nullptr);
      Exec(*writer_,
           "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
           "rola, przelicznik) VALUES (1, 2, 1, 5, 9.99, 1, 1)");
    });
  }

  // Order matters: file_ is built from dir_, and destruction runs backwards, so repo_ goes before
  // the connection it points to.
  testing::TempDir dir_;
  std::string file_ = dir_.File("magazyn.db");
  std::unique_ptr<TUniConnection> reader_;
  std::unique_ptr<TUniConnection> writer_;
  std::unique_ptr<TProductRepository> repo_;
};

TEST_F(StockReadSnapshotTest, StockAtADateKeepsQuantityAndValueOfOneState) {
  CommitBetweenStatements();
  std::vector<TProduct> stock = repo_->GetStockAt(1, March(20), -1);
  // A transaction left open here would hold the next read to the old state.
  EXPECT_FALSE(reader_->InTransaction());
  ASSERT_EQ(stock.size(), 1u);
  EXPECT_EQ(stock[0].Stock.ToShortString(), "10");
  EXPECT_EQ(stock[0].FifoValue.ToShortString(), "10");
  EXPECT_EQ(stock[0].PurchasePrice.ToShortString(), "1");

  stock = repo_->GetStockAt(1, March(20), -1);
  ASSERT_EQ(stock.size(), 1u);
  EXPECT_EQ(stock[0].Stock.ToShortString(), "15");
  // 10 x 1.00 + 5 x 9.99 = 59.95.
  EXPECT_EQ(stock[0].FifoValue.ToShortString(), "59.95");
}

TEST_F(StockReadSnapshotTest, DocumentListKeepsHeadersAndLineTotalsOfOneState) {
  AddLineBetweenStatements();
  std::vector<TStockDocument> documents = repo_->GetDocuments(1, 2026, {});
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].LineCount, 1);
  EXPECT_EQ(documents[0].IncomeValue.ToShortString(), "10");
  documents = repo_->GetDocuments(1, 2026, {});
  EXPECT_EQ(documents[0].LineCount, 2);
  EXPECT_EQ(documents[0].IncomeValue.ToShortString(), "59.95");
}

TEST_F(StockReadSnapshotTest, DocumentKeepsTheLinesOfItsHeadersState) {
  AddLineBetweenStatements();
  TStockDocument document;
  ASSERT_TRUE(repo_->FindDocument(1, document));
  EXPECT_EQ(document.Lines.size(), 1u);
  EXPECT_EQ(document.IncomeValue.ToShortString(), "10");
  // Reuses the filled object: 2 lines, not 3, shows that a read replaces the earlier lines.
  ASSERT_TRUE(repo_->FindDocument(1, document));
  EXPECT_EQ(document.Lines.size(), 2u);
}

TEST_F(StockReadSnapshotTest, ReadInsideAnOpenTransactionJoinsIt) {
  reader_->StartTransaction();
  EXPECT_EQ(repo_->GetStockAt(1, March(20), -1).size(), 1u);
  EXPECT_TRUE(reader_->InTransaction());  // the caller's transaction stays open
  reader_->Rollback();
}

}  // namespace
}  // namespace trelvik
