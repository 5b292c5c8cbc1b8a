// A product repository on a SQLite file (not in memory), so that a second
// connection can share the database the way the office program does, with
// builders that save documents and lines through the repository itself,
// and a dump of every table a stock write touches to prove that a failed
// save left nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "stock/stock_lines_fixture.h"

namespace trelvik {

// Reaches the shared writers of documents and lines that the operations
// making documents from sources and counts call.
struct TStockDocumentProbe {
  static void InsertLines(TProductRepository& repo, int documentId,
                          const std::vector<TStockLine>& lines) {
    repo.InsertLines(documentId, lines);
  }
  static void RemapBatchReferences(TProductRepository& repo, const std::vector<TStockLine>& old,
                                   int documentId) {
    repo.RemapBatchReferences(old, documentId);
  }
  static void WriteLine(TProductRepository& repo, int documentId, int position, TStockLine& line) {
    repo.WriteLine(documentId, position, line);
  }
  static int NextDocumentSequence(TProductRepository& repo, int companyId, TStockDocumentKind kind,
                                  int year) {
    return repo.NextDocumentSequence(companyId, kind, year);
  }
};

namespace testing {

// The message of the EProductError that `work` raises; "(bez błędu)" when it
// raises nothing. Any other exception passes through.
template <typename Work>
std::string RefusalOf(Work&& work) {
  try {
    work();
  } catch (const EProductError& e) {
    return e.what();
  }
  return "(bez błędu)";
}

class DocumentDb : public StockLinesDb {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Another connection to the same file; `options` are extra option lines
  // ("SQLite.BusyTimeout=0").
  std::unique_ptr<TUniConnection> OpenSecond(const std::vector<std::string>& options = {});

  // A product of company 1 (kind 1 goods, 2 service, 3 set), unit "szt".
  int Product(const std::string& code, const std::string& name,
              const std::string& purchasePrice = "0", int kind = 1);
  // A header of company 1 saved through SaveDocument.
  TStockDocument SaveNew(TStockDocumentKind kind, TDateTime date = March(10), int warehouse = 0,
                         int target = 0);
  // A line saved through SaveLine: quantity as typed (positive, base units).
  TStockLine SaveItem(int documentId, int productId, const std::string& quantity,
                      const std::string& price = "0", const std::string& unit = "");
  // A PW of one line saved through the repository; returns the line.
  TStockLine Stock(int productId, const std::string& quantity, const std::string& price,
                   int warehouse = 0, TDateTime date = March(10));

  // Book stock of the product in one warehouse (0 = main).
  Currency StockIn(int productId, int warehouseId) {
    return Repo().StockOf(productId, 0, warehouseId);
  }
  int64_t Count(const std::string& table);
  // Every row of every table a stock write changes, as text, in id order.
  std::string Dump();
  // (product, quantity) of every stored line of the document, in stored order:
  // "position|product|quantity|price|role|warehouse|unit|factor".
  std::vector<std::string> StoredLines(int documentId);
};

}  // namespace testing
}  // namespace trelvik
