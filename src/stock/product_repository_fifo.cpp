// FIFO/FEFO valuation kept in the stock tables: the rebuild of a product's
// layers, allocations and issue prices, the re-costing of assemblies and
// disassemblies, the purchase price taken from the newest receipt, and the
// value of stock at the end of a day.
//
// An operation that changes stock lines calls RebuildFifo for the products
// it touched, inside its own transaction. A product whose valuation the
// repository kept from its last rebuild (stock/fifo_cache.h: never when it
// may be stale) is valued from the nearest resume point before the earliest
// change on (the start of the last day for today's documents), with only the
// lines changed since read again; any other is recomputed from all its lines
// by the engine (stock/fifo_engine.h). Either way its rows in magazyn_partia and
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

#include "stock/fifo_cache.h"
#include "stock/fifo_engine.h"
#include "stock/fifo_ledger.h"
#include "stock/fifo_store.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

// A cascade through recipes may reach further products, even in a cycle;
// one call stops after this many rebuilds.
constexpr int kMaxRebuiltProducts = 10000;

// The lines of the valuation. ReadFifoMove reads its columns by position
// (a name look-up per column cost more than the rest of the read on a long
// history), so the two must change together.
const char kMoveSelect[] =
    "SELECT p.id, p.id_towar, p.id_magazyn_dokument, p.kolejnosc, p.ilosc, p.cena, p.rola, "
    "p.id_magazyn, p.partia, p.data_waznosci, p.id_partia, d.rodzaj, d.data "
    "FROM magazyn_pozycja p INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument ";
enum TMoveColumn {
  mcId, mcProduct, mcDocument, mcPosition, mcQuantity, mcPrice, mcRole, mcWarehouse, mcBatch,
  mcExpiry, mcRequested, mcKind, mcDate
};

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

// A lost request (TProductRepository::DropLostRequests) is dropped, in the
// table and for this run, and the line is allocated by plain FIFO/FEFO.
void ForgetLostRequests(TUniConnection& connection, const std::vector<int>& lost) {
  std::unique_ptr<TRepeatedStatement> clear;
  for (int line : lost) {
    if (!clear)
      clear = std::make_unique<TRepeatedStatement>(
          connection, "UPDATE magazyn_pozycja SET id_partia = NULL WHERE id = :id",
          std::initializer_list<std::string_view>{"id"});
    clear->Set(0, int32_t{line});
    clear->Execute();
  }
}

// Writes the computed cost of every line whose stored price differs, and
// collects the documents whose re-costing the new prices call for: a KPL
// whose component changed, and every DKP the product is taken apart on.
void WriteLinePrices(TUniConnection& connection, const std::vector<TFifoMove>& moves,
                     TFifoLedger& result, TIdList& assemblies, TIdList& disassemblies) {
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
    result.SetStoredPrice(m.LineId, cost);
    if (m.Kind == TStockDocumentKind::sdkAssembly && m.Role == TStockLineRole::slrComponent)
      assemblies.Add(m.DocumentId);
  }
}

bool SameMove(const TFifoMove& a, const TFifoMove& b) {
  return a.LineId == b.LineId && a.DocumentId == b.DocumentId && a.Kind == b.Kind &&
         a.Date.Value() == b.Date.Value() && a.Position == b.Position && a.Role == b.Role &&
         a.WarehouseId == b.WarehouseId && a.Quantity == b.Quantity && a.Price == b.Price &&
         a.Batch == b.Batch && a.Expiry.Value() == b.Expiry.Value() &&
         a.RequestedLineId == b.RequestedLineId && a.Opening == b.Opening;
}

}  // namespace

// --- Purchase price and the boundary ------------------------------------------

void TProductRepository::RefreshPurchasePrice(int productId) {
  // The newest priced item line of a PW, PZ or KPL not made by a stock
  // count, by document date, document and position. It nearly always lies
  // among the newest such documents of the product's company, which the
  // first query reads through the date index, newest first, a bounded
  // number of them: a receipt of a product with a long history then costs
  // what it costs in a new database. Only when none of them holds a priced
  // line of the product does the second query read all of its lines.
  // (Lines of a product on another company's documents, which the
  // repositories never write, would be missed while the first query finds
  // one.)
  const std::string newestDocuments =
      std::string("SELECT ") + (IsSqlServer() ? "TOP 200 " : "") +
      "d.id, d.data FROM magazyn_dokument d WHERE d.id_firma = (SELECT t.id_firma FROM towar t "
      "WHERE t.id = :id_towar) AND d.rodzaj IN (1, 3, 5) AND d.zrodlo <> 3 ORDER BY d.data "
      "DESC, d.id DESC" + (IsSqlServer() ? "" : " LIMIT 200");
  const std::string sql[] = {
      // CROSS JOIN keeps the newest documents the outer loop on SQLite, and
      // the unary plus the product's index out of the inner one: each
      // document's lines are read through the document's index.
      "SELECT p.cena FROM (" + newestDocuments +
          ") d CROSS JOIN magazyn_pozycja p WHERE p.id_magazyn_dokument = d.id AND +p.id_towar "
          "= :id_towar AND p.cena > 0 AND p.rola = 1 ORDER BY d.data DESC, d.id DESC, "
          "p.kolejnosc DESC",
      "SELECT p.cena FROM magazyn_pozycja p INNER JOIN magazyn_dokument d "
      "ON d.id = p.id_magazyn_dokument WHERE p.id_towar = :id_towar AND p.cena > 0 "
      "AND p.rola = 1 AND d.rodzaj IN (1, 3, 5) AND d.zrodlo <> 3 "
      "ORDER BY d.data DESC, d.id DESC, p.kolejnosc DESC"};
  for (const std::string& text : sql) {
    auto newest = NewQuery(text);
    SetParam(*newest, "id_towar", int32_t{productId});
    newest->Open();
    if (newest->Eof()) continue;
    const Currency price = ReadCurrency(*newest, "cena");
    newest->Close();
    auto update = NewQuery("UPDATE towar SET cena_zakupu = :cena_zakupu WHERE id = :id");
    SetCurrencyParam(*update, "cena_zakupu", price);
    SetParam(*update, "id", int32_t{productId});
    update->Execute();
    return;
  }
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
  const auto field = [&query](TMoveColumn column) -> const TDbField& {
    return query.Field(column);
  };
  TFifoMove m;
  m.LineId = field(mcId).AsInteger();
  m.DocumentId = field(mcDocument).AsInteger();
  m.Kind = StockDocumentKindFromDb(field(mcKind).AsInteger());
  m.Date = ::trelvik::DateOf(DateOf(field(mcDate)));
  m.Position = field(mcPosition).AsInteger();
  m.Role = StockLineRoleFromDb(field(mcRole).AsInteger());
  m.WarehouseId = field(mcWarehouse).AsInteger();
  m.Quantity = CurrencyOf(field(mcQuantity));
  m.Price = CurrencyOf(field(mcPrice));
  m.Batch = field(mcBatch).AsString();
  m.Expiry = ::trelvik::DateOf(DateOf(field(mcExpiry)));
  m.RequestedLineId = field(mcRequested).AsInteger();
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

bool TProductRepository::ReadFifoSettings(int productId, bool& fefo, Currency& purchasePrice,
                                          Currency& openingPrice) {
  auto q = NewQuery(
      "SELECT t.partie, t.cena_zakupu, o.cena AS cena_otwarcia, o.id_towar AS otwarcie "
      "FROM towar t LEFT JOIN magazyn_fifo_otwarcie o ON o.id_towar = t.id WHERE t.id = :id");
  SetParam(*q, "id", int32_t{productId});
  q->Open();
  if (q->Eof()) return false;
  fefo = ReadInt(*q, "partie") == 1;
  purchasePrice = ReadCurrency(*q, "cena_zakupu");
  openingPrice =
      q->FieldByName("otwarcie").IsNull() ? purchasePrice : ReadCurrency(*q, "cena_otwarcia");
  return true;
}

std::vector<int> TProductRepository::FifoProductIds() {
  std::vector<int> ids;
  auto q = NewQuery(
      "SELECT id_towar FROM magazyn_pozycja UNION SELECT id_towar FROM magazyn_partia "
      "UNION SELECT id_towar FROM magazyn_rozchod_partii ORDER BY 1");
  for (q->Open(); !q->Eof(); q->Next()) ids.push_back(q->Field(0).AsInteger());
  return ids;
}

std::vector<int> TProductRepository::DropLostRequests(std::vector<TFifoMove>& moves) {
  std::unordered_set<int> receipts;
  for (const TFifoMove& m : moves)
    if (m.Quantity > Currency()) receipts.insert(m.LineId);
  std::vector<int> lost;
  for (TFifoMove& m : moves) {
    if (m.RequestedLineId == 0 || receipts.count(m.RequestedLineId) != 0) continue;
    lost.push_back(m.LineId);
    m.RequestedLineId = 0;
  }
  return lost;
}

std::vector<int> TProductRepository::RebuildProductFifo(int productId) {
  bool fefo = false;
  Currency purchasePrice;
  Currency openingPrice;
  const bool exists = ReadFifoSettings(productId, fefo, purchasePrice, openingPrice);
  if (!exists) {
    if (FFifoCache) FFifoCache->Drop(productId);
    ClearFifoRows(Connection(), productId);
    return {};
  }

  if (!FFifoCache) FFifoCache = std::make_unique<TFifoCache>();
  TFifoCache& cache = *FFifoCache;
  const bool keeping = cache.Check(Connection());
  const int boundary = FifoBoundary();
  TFifoKept* kept = keeping ? cache.Find(productId) : nullptr;
  if (kept && (kept->Boundary != boundary || kept->Ledger->Fefo() != fefo ||
               kept->Position < Connection().RowChangesBegin() ||
               !kept->Ledger->SetPrices(openingPrice, purchasePrice))) {
    cache.Drop(productId);
    kept = nullptr;
  }

  TIdList assemblies;
  TIdList disassemblies;
  if (kept) {
    std::vector<int> changedAssemblies;
    RefreshKeptFifo(productId, *kept, changedAssemblies);
    const TFifoLedger& ledger = *kept->Ledger;
    ++(ledger.WasFull() ? FFifoCounts.Full
                        : ledger.ResumedEarlier() ? FFifoCounts.ResumedEarlier : FFifoCounts.Resumed);
    FFifoCounts.Appended += ledger.Appended();
    for (int document : changedAssemblies) assemblies.Add(document);
    for (const auto& [document, count] : kept->Disassemblies) disassemblies.Add(document);
    cache.Stored(Connection(), *kept);
  } else {
    // The buffer keeps its capacity from one rebuild to the next: on a long
    // history, fresh memory for every rebuild would cost more in page faults
    // than reading the lines. Rebuilds never nest, so one per thread serves.
    thread_local std::vector<TFifoMove> moves;
    LoadFifoMoves(productId, moves);
    ForgetLostRequests(Connection(), DropLostRequests(moves));
    auto ledger = std::make_unique<TFifoLedger>(fefo, openingPrice, purchasePrice);
    ledger->Reset(moves);
    ++FFifoCounts.Full;
    WriteLinePrices(Connection(), moves, *ledger, assemblies, disassemblies);
    std::vector<int> layerIds, allocationIds;
    StoreFifoLayers(Connection(), productId, ledger->Slices(), keeping ? &layerIds : nullptr);
    StoreFifoAllocations(Connection(), productId, ledger->Allocations(),
                         keeping ? &allocationIds : nullptr);
    if (keeping) {
      TFifoKept& fresh = cache.Keep(productId, std::move(ledger), boundary);
      fresh.StoredLayers = fresh.Ledger->Slices();
      fresh.LayerIds = std::move(layerIds);
      fresh.AllocationIds = std::move(allocationIds);
      cache.Stored(Connection(), fresh);
    }
  }

  TIdList next;
  for (int document : assemblies.Ids()) {
    const int assembled = UpdateAssemblyCost(document);
    if (assembled != 0) next.Add(assembled);
  }
  for (int document : disassemblies.Ids())
    for (int part : UpdateDisassemblyCost(document)) next.Add(part);
  return next.Ids();
}

// --- The rebuild from a kept valuation ---------------------------------------------

std::vector<TFifoMove> TProductRepository::LoadChangedFifoMoves(
    int productId, int boundary, const std::vector<int>& lines,
    const std::vector<int>& documents) {
  std::vector<TFifoMove> moves;
  std::unordered_set<int> seen;
  if (!lines.empty()) {
    auto q = NewQuery(std::string(kMoveSelect) + "WHERE p.id = :id");
    for (int line : lines) {
      SetParam(*q, "id", int32_t{line});
      for (q->Open(); !q->Eof(); q->Next())
        if (q->Field(mcProduct).AsInteger() == productId && seen.insert(line).second)
          moves.push_back(ReadFifoMove(*q, boundary));
      q->Close();
    }
  }
  if (!documents.empty()) {
    // "+": the document's index, never the product's (all its history).
    auto q = NewQuery(std::string(kMoveSelect) +
                      "WHERE p.id_magazyn_dokument = :id_dokument AND +p.id_towar = :id_towar");
    SetParam(*q, "id_towar", int32_t{productId});
    for (int document : documents) {
      SetParam(*q, "id_dokument", int32_t{document});
      for (q->Open(); !q->Eof(); q->Next())
        if (seen.insert(q->Field(mcId).AsInteger()).second)
          moves.push_back(ReadFifoMove(*q, boundary));
      q->Close();
    }
  }
  return moves;
}

void TProductRepository::RefreshKeptFifo(int productId, TFifoKept& kept,
                                         std::vector<int>& assemblies) {
  TFifoLedger& ledger = *kept.Ledger;
  std::vector<int> lines, documents;
  FFifoCache->ChangedSince(Connection(), kept, lines, documents);

  // What changed: lines read again that differ from the kept ones, and kept
  // lines that are gone (deleted or moved to another product).
  std::unordered_map<int, TFifoMove> changed;
  std::vector<int> removed;
  std::unordered_set<int> read;
  for (TFifoMove& move : LoadChangedFifoMoves(productId, kept.Boundary, lines, documents)) {
    read.insert(move.LineId);
    auto old = ledger.Moves().find(move.LineId);
    if (old == ledger.Moves().end() || !SameMove(old->second, move))
      changed.emplace(move.LineId, std::move(move));
  }
  for (int line : lines)
    if (!read.count(line) && ledger.Moves().count(line)) removed.push_back(line);

  // Requests for lines that are no longer receipts of the product are
  // dropped, as the full rebuild drops them.
  const auto isReceipt = [&](int id) {
    auto now = changed.find(id);
    if (now != changed.end()) return now->second.Quantity > Currency();
    if (std::find(removed.begin(), removed.end(), id) != removed.end()) return false;
    auto held = ledger.Moves().find(id);
    return held != ledger.Moves().end() && held->second.Quantity > Currency();
  };
  std::vector<int> asking;
  for (const auto& [id, move] : changed) asking.push_back(id);
  for (std::vector<int>* ids : {&lines, &removed})
    for (int id : *ids) {
      auto found = kept.Requesters.find(id);
      if (found != kept.Requesters.end())
        asking.insert(asking.end(), found->second.begin(), found->second.end());
    }
  std::unique_ptr<TRepeatedStatement> clear;
  for (int id : asking) {
    auto now = changed.find(id);
    if (now == changed.end()) {
      auto held = ledger.Moves().find(id);
      if (held == ledger.Moves().end() ||
          std::find(removed.begin(), removed.end(), id) != removed.end())
        continue;
      now = changed.emplace(id, held->second).first;
    }
    TFifoMove& move = now->second;
    if (move.RequestedLineId == 0 || isReceipt(move.RequestedLineId)) continue;
    if (!clear)
      clear = std::make_unique<TRepeatedStatement>(
          Connection(), "UPDATE magazyn_pozycja SET id_partia = NULL WHERE id = :id",
          std::initializer_list<std::string_view>{"id"});
    clear->Set(0, int32_t{move.LineId});
    clear->Execute();
    move.RequestedLineId = 0;
  }

  std::vector<TFifoMove> changes;
  for (auto& [id, move] : changed) {
    auto old = ledger.Moves().find(id);
    if (old != ledger.Moves().end()) kept.Index(old->second, -1);
    kept.Index(move, 1);
    changes.push_back(std::move(move));
  }
  for (int id : removed) kept.Index(ledger.Moves().at(id), -1);
  ledger.Change(changes, removed);

  // Prices of the lines whose cost may have changed.
  std::vector<size_t> costs = ledger.RecostedCosts();
  for (size_t i = ledger.FirstChangedCost(); i < ledger.Costs().size(); ++i) costs.push_back(i);
  if (ledger.WasFull()) {
    costs.clear();
    for (size_t i = 0; i < ledger.Costs().size(); ++i) costs.push_back(i);
  }
  std::unique_ptr<TRepeatedStatement> update;
  for (size_t i : costs) {
    const TFifoLineCost& cost = ledger.Costs()[i];
    const TFifoMove& move = ledger.Moves().at(cost.LineId);
    if (move.Price == cost.Price) continue;
    if (!update)
      update = std::make_unique<TRepeatedStatement>(
          Connection(), kSetLinePrice, std::initializer_list<std::string_view>{"cena", "id"});
    update->Set(0, cost.Price);
    update->Set(1, int32_t{cost.LineId});
    update->Execute();
    if (move.Kind == TStockDocumentKind::sdkAssembly && move.Role == TStockLineRole::slrComponent &&
        std::find(assemblies.begin(), assemblies.end(), move.DocumentId) == assemblies.end())
      assemblies.push_back(move.DocumentId);
    ledger.SetStoredPrice(cost.LineId, cost.Price);
  }

  if (ledger.Appended()) {
    UpdateAppendedFifoLayers(Connection(), productId, kept.StoredLayers, kept.LayerIds,
                             ledger.Slices(), ledger.ChangedLayers(), ledger.NewLayersAfter());
  } else {
    UpdateFifoLayers(Connection(), productId, kept.StoredLayers, ledger.Slices(), kept.LayerIds);
    kept.StoredLayers = ledger.Slices();
  }
  if (ledger.WasFull()) {
    StoreFifoAllocations(Connection(), productId, ledger.Allocations(), &kept.AllocationIds);
  } else {
    UpdateFifoAllocations(Connection(), productId, ledger.Allocations(),
                          ledger.FirstChangedAllocation(), ledger.PreviousAllocations(),
                          kept.AllocationIds);
  }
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
    const auto found = movesOf.find(q->Field(mcProduct).AsInteger());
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
