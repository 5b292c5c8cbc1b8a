// Stock documents and lines written with plain SQL on the product
// repository's SQLite file, so the stock reads and the FIFO rebuild are
// tested apart from the document saves; and the stored valuation read back
// as short text rows that failure messages show whole.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/product_repository_fixture.h"
#include "stock/product_repository_probe.h"

namespace trelvik {

namespace testing {

// Stored codes of document kinds.
enum StoredKind { kPW = 1, kRW = 2, kPZ = 3, kWZ = 4, kKPL = 5, kDKP = 6, kMM = 7 };
// Stored codes of line roles.
enum StoredRole { kItem = 1, kComponent = 2, kTransferOut = 3 };

// 2026-03-<day>.
TDateTime March(int day);
Currency Money(const std::string& text);

struct DocumentSpec {
  int Kind = kPW;
  TDateTime Date = March(10);
  int Company = 1;
  int Warehouse = 0;
  int Target = 0;
  int Source = 0;  // stored code
  int SourceId = 0;
  std::string SourceNumber{};
  std::string Description{};
  int PartyId = 0;
  std::string PartyName{};
  std::string PartyTaxId{};
  int InvoiceId = 0;
  std::string InvoiceNumber{};
  int OrderId = 0;
  int PurchaseInvoiceId = 0;
  std::string PurchaseInvoiceNumber{};
};

struct LineSpec {
  int Document = 0;
  int Product = 0;
  std::string Quantity{};  // signed, base units
  std::string Price = "0";
  int Role = kItem;
  int Warehouse = 0;
  int Position = 1;
  std::string Batch{};
  TDateTime Expiry{};
  int Requested = 0;  // id_partia
  int SetId = 0;
  std::string Unit{};
  std::string Factor = "1";
};

// The two lines of one position of a transfer.
struct TransferLines {
  int Document = 0;
  int In = 0;
  int Out = 0;
};

class StockLinesDb : public ProductRepositoryDb {
 protected:
  int Goods(const std::string& code, const std::string& purchasePrice = "0", int company = 1);
  // Switches batch tracking (FEFO) of a product.
  void TrackBatches(int productId);

  int Document(const DocumentSpec& spec);
  int Line(const LineSpec& spec);
  // A one-line document of `kind` (PW, PZ, RW, WZ) for the quantity as
  // typed; the line's sign follows the kind. Returns the line id.
  int Receipt(int productId, const std::string& quantity, const std::string& price,
              TDateTime date = March(10), int warehouse = 0, int kind = kPW);
  int Issue(int productId, const std::string& quantity, TDateTime date = March(10),
            int warehouse = 0, int requested = 0);
  // A transfer of `quantity` from one warehouse to another, the incoming
  // half inserted first, as the line save writes it.
  TransferLines Transfer(int productId, const std::string& quantity, int from, int to,
                         TDateTime date = March(10));
  // Lines up to this id become opening stock of a new repository object.
  void SetFifoBoundary(int lineId);
  void SetOpeningPrice(int productId, const std::string& price);
  // A fresh repository on the same file (the boundary is read once per object).
  void Reopen();

  Currency LinePrice(int lineId);
  int LineRequest(int lineId);
  Currency PurchasePrice(int productId);

  // "warehouse|source line|document|date|batch|expiry|price|quantity|sequence"
  // per layer of the product, in insertion order; NULL reads "-".
  std::vector<std::string> Layers(int productId);
  // "line|source line|warehouse|batch|expiry|quantity|price|shortage" per
  // allocation of the product, in insertion order.
  std::vector<std::string> Allocations(int productId);

 private:
  int sequence_ = 0;
};

}  // namespace testing
}  // namespace trelvik
