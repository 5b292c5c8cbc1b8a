// FIFO/FEFO valuation kept in the stock tables: the rebuild of a product's
// layers, allocations and issue prices, the re-costing of assemblies and
// disassemblies, the purchase price taken from the newest receipt, and the
// value of stock at the end of a day.
//
// The valuation is derived data and never updated piecemeal. An operation
// that changes stock lines calls RebuildFifo for the products it touched,
// inside its own transaction; each product is recomputed from all its lines
// by the engine (stock/fifo_engine.h), its rows in magazyn_partia and
// magazyn_rozchod_partii are brought to the result (stock/fifo_store.h:
// unchanged rows stay, so a long history costs reads rather than writes),
// and so are the prices of its issue lines and incoming transfer halves.
// Prices of receipts and of opening lines are never touched.
//
// Lines whose id is at most the FIFO boundary were recorded before the
// valuation began: the engine only sums them per warehouse into an opening
// layer at the product's opening price (magazyn_fifo_otwarcie, else its
// purchase price).
//
// Cost: one rebuild reads the product's lines and its stored rows once, runs
// the engine in O(n log n), and writes only what changed, through statements
// prepared once per rebuild (the connection caches them by text, so later
// rebuilds reuse them).

#include <cmath>
#include <deque>
#include <unordered_set>

#include "stock/fifo_engine.h"
#include "stock/fifo_store.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

// A cascade through recipes may reach further products, even in a cycle;
// one call stops after this many rebuilds.
constexpr int kMaxRebuiltProducts = 10000;

const char kMoveSelect[] =
    "SELECT p.id, p.id_towar, p.id_magazyn_dokument, p.kolejnosc, p.ilosc, p.cena, p.rola, "
    "p.id_magazyn, p.partia, p.data_waznosci, p.id_partia, d.rodzaj, d.data "
    "FROM magazyn_pozycja p INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument ";

const char kSetLinePrice[] = "UPDATE magazyn_pozycja SET cena = :cena WHERE id = :id";

// Ids in order of first appearance, each once.
class TIdList {
 public:
  bool Add(int id) {
    if (!seen_.insert(id).second) return false;
    ids_.push_back(id);
    return true;
  }
  const std::vector<int>& Ids() const { return ids_; }

 private:
  std::vector<int> ids_;
  std::unordered_set<int> seen_;
};

// One statement run many times with its parameters looked up once.
class TRepeatedStatement {
 public:
  TRepeatedStatement(TUniConnection& connection, const std::string& sql,
                     std::initializer_list<std::string_view> names)
      : query_(connection, sql) {
    for (std::string_view name : names) params_.push_back(&query_.ParamByName(name));
  }
  void Set(size_t index, TDbValue value) { params_[index]->SetValue(NormalizeParamValue(value)); }
  void Execute() { query_.Execute(); }

 private:
  TUniQuery query_;
  std::vector<TDbParam*> params_;
};

// Issue lines may ask for a receipt line that has since been deleted, moved
// to another product or turned into an issue: such a request is dropped, in
// the table and for this run, and the line is allocated by plain FIFO/FEFO.
void ForgetLostRequests(TUniConnection& connection, std::vector<TFifoMove>& moves) {
  std::unordered_set<int> receipts;
  for (const TFifoMove& m : moves)
    if (m.Quantity > Currency()) receipts.insert(m.LineId);
  std::unique_ptr<TRepeatedStatement> clear;
  for (TFifoMove& m : moves) {
    if (m.RequestedLineId == 0 || receipts.count(m.RequestedLineId) != 0) continue;
    if (!clear)
      clear = std::make_unique<TRepeatedStatement>(
          connection, "UPDATE magazyn_pozycja SET id_partia = NULL WHERE id = :id",
          std::initializer_list<std::string_view>{"id"});
    clear->Set(0, int32_t{m.LineId});
    clear->Execute();
    m.RequestedLineId = 0;
  }
}

// Writes the computed cost of every line whose stored price differs, and
// collects the documents whose re-costing the new prices call for: a KPL
// whose component changed, and every DKP the product is taken apart on.
void WriteLinePrices(TUniConnection& connection, const std::vector<TFifoMove>& moves,
                     const TFifoResult& result, TIdList& assemblies, TIdList& disassemblies) {
  std::unique_ptr<TRepeatedStatement> update;
  for (const TFifoMove& m : moves) {
    if (m.Kind == TStockDocumentKind::sdkDisassembly && m.Role == TStockLineRole::slrItem)
      disassemblies.Add(m.DocumentId);
    Currency cost;
    if (!result.CostOf(m.LineId, cost) || cost == m.Price) continue;
    if (!update)
      update = std::make_unique<TRepeatedStatement>(
          connection, kSetLinePrice, std::initializer_list<std::string_view>{"cena", "id"});
    update->Set(0, cost);
    update->Set(1, int32_t{m.LineId});
    update->Execute();
    if (m.Kind == TStockDocumentKind::sdkAssembly && m.Role == TStockLineRole::slrComponent)
      assemblies.Add(m.DocumentId);
  }
}

}  // namespace

// --- Purchase price and the boundary ------------------------------------------

void TProductRepository::RefreshPurchasePrice(int productId) {
  auto newest = NewQuery(
      "SELECT p.cena FROM magazyn_pozycja p INNER JOIN magazyn_dokument d "
      "ON d.id = p.id_magazyn_dokument WHERE p.id_towar = :id_towar AND p.cena > 0 "
      "AND p.rola = 1 AND d.rodzaj IN (1, 3, 5) AND d.zrodlo <> 3 "
      "ORDER BY d.data DESC, d.id DESC, p.kolejnosc DESC");
  SetParam(*newest, "id_towar", int32_t{productId});
  newest->Open();
  if (newest->Eof()) return;
  const Currency price = ReadCurrency(*newest, "cena");
  newest->Close();
  auto update = NewQuery("UPDATE towar SET cena_zakupu = :cena_zakupu WHERE id = :id");
  SetCurrencyParam(*update, "cena_zakupu", price);
  SetParam(*update, "id", int32_t{productId});
  update->Execute();
}

int TProductRepository::FifoBoundary() {
  if (FFifoBoundary < 0) FFifoBoundary = ScalarInt("SELECT MIN(granica_pozycji) FROM magazyn_fifo");
  return FFifoBoundary;
}

std::unordered_map<int, Currency> TProductRepository::LoadOpeningPrices() {
  std::unordered_map<int, Currency> prices;
  auto q = NewQuery("SELECT id_towar, cena FROM magazyn_fifo_otwarcie");
  for (q->Open(); !q->Eof(); q->Next()) prices[ReadInt(*q, "id_towar")] = ReadCurrency(*q, "cena");
  return prices;
}

// --- Loading the moves ------------------------------------------------------

TFifoMove TProductRepository::ReadFifoMove(TUniQuery& query, int boundary) {
  TStockRowReader row(query);
  TFifoMove m;
  m.LineId = row.Int("id");
  m.DocumentId = row.Int("id_magazyn_dokument");
  m.Position = row.Int("kolejnosc");
  m.Quantity = row.Money("ilosc");
  m.Price = row.Money("cena");
  m.Role = StockLineRoleFromDb(row.Int("rola"));
  m.WarehouseId = row.Int("id_magazyn");
  m.Batch = row.Text("partia");
  m.Expiry = ::trelvik::DateOf(row.Date("data_waznosci"));
  m.RequestedLineId = row.Int("id_partia");
  m.Kind = StockDocumentKindFromDb(row.Int("rodzaj"));
  m.Date = ::trelvik::DateOf(row.Date("data"));
  m.Opening = boundary >= m.LineId;
  return m;
}

void TProductRepository::LoadFifoMoves(int productId, std::vector<TFifoMove>& moves) {
  const int boundary = FifoBoundary();
  moves.clear();
  auto q = NewQuery(std::string(kMoveSelect) + "WHERE p.id_towar = :id_towar");
  SetParam(*q, "id_towar", int32_t{productId});
  for (q->Open(); !q->Eof(); q->Next()) moves.push_back(ReadFifoMove(*q, boundary));
}

// --- The rebuild --------------------------------------------------------------

void TProductRepository::RebuildFifo(const std::vector<int>& productIds) {
  std::deque<int> queue;
  std::unordered_set<int> queued;
  for (int id : productIds)
    if (id != 0 && queued.insert(id).second) queue.push_back(id);
  for (int processed = 0; !queue.empty() && processed < kMaxRebuiltProducts; ++processed) {
    const int id = queue.front();
    queue.pop_front();
    queued.erase(id);
    for (int next : RebuildProductFifo(id))
      if (queued.insert(next).second) queue.push_back(next);
  }
}

std::vector<int> TProductRepository::RebuildProductFifo(int productId) {
  bool exists = false;
  bool fefo = false;
  Currency purchasePrice;
  Currency openingPrice;
  {
    auto q = NewQuery(
        "SELECT t.partie, t.cena_zakupu, o.cena AS cena_otwarcia, o.id_towar AS otwarcie "
        "FROM towar t LEFT JOIN magazyn_fifo_otwarcie o ON o.id_towar = t.id WHERE t.id = :id");
    SetParam(*q, "id", int32_t{productId});
    q->Open();
    if (!q->Eof()) {
      exists = true;
      fefo = ReadInt(*q, "partie") == 1;
      purchasePrice = ReadCurrency(*q, "cena_zakupu");
      openingPrice =
          q->FieldByName("otwarcie").IsNull() ? purchasePrice : ReadCurrency(*q, "cena_otwarcia");
    }
  }
  if (!exists) {
    ClearFifoRows(Connection(), productId);
    return {};
  }

  // The buffer keeps its capacity from one rebuild to the next: on a long
  // history, fresh memory for every rebuild would cost more in page faults
  // than reading the lines. Rebuilds never nest, so one per thread serves.
  thread_local std::vector<TFifoMove> moves;
  LoadFifoMoves(productId, moves);
  ForgetLostRequests(Connection(), moves);
  const TFifoResult result = TStockFifo::Run(moves, fefo, openingPrice, purchasePrice, TDateTime());

  TIdList assemblies;
  TIdList disassemblies;
  WriteLinePrices(Connection(), moves, result, assemblies, disassemblies);
  StoreFifoLayers(Connection(), productId, result.Slices);
  StoreFifoAllocations(Connection(), productId, result.Allocations);

  TIdList next;
  for (int document : assemblies.Ids()) {
    const int assembled = UpdateAssemblyCost(document);
    if (assembled != 0) next.Add(assembled);
  }
  for (int document : disassemblies.Ids())
    for (int part : UpdateDisassemblyCost(document)) next.Add(part);
  return next.Ids();
}

// --- Assemblies and disassemblies --------------------------------------------

int TProductRepository::UpdateAssemblyCost(int documentId) {
  Currency total;
  int itemLine = 0;
  int itemProduct = 0;
  Currency itemQuantity;
  Currency itemPrice;
  {
    auto q = NewQuery(
        "SELECT id, id_towar, ilosc, cena, rola FROM magazyn_pozycja "
        "WHERE id_magazyn_dokument = :id");
    SetParam(*q, "id", int32_t{documentId});
    for (q->Open(); !q->Eof(); q->Next()) {
      const TStockLineRole role = StockLineRoleFromDb(ReadInt(*q, "rola"));
      const Currency quantity = ReadCurrency(*q, "ilosc");
      const Currency price = ReadCurrency(*q, "cena");
      if (role == TStockLineRole::slrComponent && quantity < Currency()) {
        total += MulCurrency(-quantity, price, 4);
      } else if (role == TStockLineRole::slrItem && quantity > Currency()) {
        itemLine = ReadInt(*q, "id");
        itemProduct = ReadInt(*q, "id_towar");
        itemQuantity = quantity;
        itemPrice = price;
      }
    }
  }
  if (itemLine == 0) return 0;
  const Currency price = DivCurrency(total, itemQuantity);
  if (price == itemPrice) return 0;
  auto update = NewQuery(kSetLinePrice);
  SetCurrencyParam(*update, "cena", price);
  SetParam(*update, "id", int32_t{itemLine});
  update->Execute();
  RefreshPurchasePrice(itemProduct);
  return itemProduct;
}

namespace {

// A part line of a disassembly.
struct TPart {
  int Id = 0;
  int ProductId = 0;
  Currency Quantity;
  Currency Price;          // the line's current price
  Currency PurchasePrice;  // the product's
};

// Weights of the parts as the first of value, purchase value and quantity
// whose sum is above 0; empty when even the quantities sum to 0 or less.
// Double precision on purpose: the split reproduces the stored prices that
// the office program computes the same way.
std::vector<double> PartWeights(const std::vector<TPart>& parts, double& sum) {
  const auto weigh = [&](auto weightOf) {
    std::vector<double> weights;
    sum = 0;
    for (const TPart& p : parts) {
      weights.push_back(weightOf(p));
      sum += weights.back();
    }
    return weights;
  };
  std::vector<double> w =
      weigh([](const TPart& p) { return MulCurrency(p.Quantity, p.Price, 4).ToDouble(); });
  if (sum > 0) return w;
  w = weigh([](const TPart& p) { return MulCurrency(p.Quantity, p.PurchasePrice, 4).ToDouble(); });
  if (sum > 0) return w;
  w = weigh([](const TPart& p) { return p.Quantity.ToDouble(); });
  if (sum > 0) return w;
  return {};
}

}  // namespace

std::vector<int> TProductRepository::UpdateDisassemblyCost(int documentId) {
  Currency total;
  bool hasItem = false;
  std::vector<TPart> parts;
  {
    auto q = NewQuery(
        "SELECT p.id, p.id_towar, p.ilosc, p.cena, p.rola, t.cena_zakupu FROM magazyn_pozycja p "
        "INNER JOIN towar t ON t.id = p.id_towar WHERE p.id_magazyn_dokument = :id");
    SetParam(*q, "id", int32_t{documentId});
    for (q->Open(); !q->Eof(); q->Next()) {
      const TStockLineRole role = StockLineRoleFromDb(ReadInt(*q, "rola"));
      const Currency quantity = ReadCurrency(*q, "ilosc");
      if (role == TStockLineRole::slrItem && quantity < Currency()) {
        hasItem = true;
        total += MulCurrency(-quantity, ReadCurrency(*q, "cena"), 4);
      } else if (role == TStockLineRole::slrComponent && quantity > Currency()) {
        parts.push_back(TPart{ReadInt(*q, "id"), ReadInt(*q, "id_towar"), quantity,
                              ReadCurrency(*q, "cena"), ReadCurrency(*q, "cena_zakupu")});
      }
    }
  }
  if (!hasItem || parts.empty()) return {};
  double sum = 0;
  const std::vector<double> weights = PartWeights(parts, sum);
  if (weights.empty()) return {};

  TIdList changed;
  std::unique_ptr<TUniQuery> update;
  for (size_t i = 0; i < parts.size(); ++i) {
    const double raw = total.ToDouble() * weights[i] / sum * 10000.0;
    const Currency value = Currency::FromRaw(static_cast<int64_t>(std::nearbyint(raw)));
    const Currency price = DivCurrency(value, parts[i].Quantity);
    if (price == parts[i].Price) continue;
    if (!update) update = NewQuery(kSetLinePrice);
    SetCurrencyParam(*update, "cena", price);
    SetParam(*update, "id", int32_t{parts[i].Id});
    update->Execute();
    changed.Add(parts[i].ProductId);
  }
  return changed.Ids();
}

// --- Value at a date ------------------------------------------------------------

std::unordered_map<int, Currency> TProductRepository::FifoValuesAt(
    int companyId, TDateTime date, int warehouseId, const std::vector<TProduct>& products) {
  const std::unordered_map<int, Currency> openingPrices = LoadOpeningPrices();
  const int boundary = FifoBoundary();
  std::unordered_map<int, std::vector<TFifoMove>> movesOf;
  for (const TProduct& p : products) movesOf.emplace(p.Id, std::vector<TFifoMove>());

  auto q = NewQuery(std::string(kMoveSelect) +
                    "WHERE d.id_firma = :id_firma AND d.data < :do_dnia");
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "do_dnia", TDateTime(::trelvik::DateOf(date).Value() + 1));
  for (q->Open(); !q->Eof(); q->Next()) {
    const auto found = movesOf.find(ReadInt(*q, "id_towar"));
    if (found != movesOf.end()) found->second.push_back(ReadFifoMove(*q, boundary));
  }

  std::unordered_map<int, Currency> values;
  for (const TProduct& p : products) {
    const std::vector<TFifoMove>& moves = movesOf[p.Id];
    if (moves.empty()) continue;
    const auto opening = openingPrices.find(p.Id);
    const Currency openingPrice = opening != openingPrices.end() ? opening->second : p.PurchasePrice;
    const TFifoResult result =
        TStockFifo::Run(moves, p.TrackBatches, openingPrice, p.PurchasePrice, date);
    values[p.Id] = result.Value(warehouseId);
  }
  return values;
}

}  // namespace trelvik
