// The balances the triggers keep: random sequences of moves through the
// repository and of moves, documents and lines written, updated and deleted
// by raw SQL on a second connection (as another program would), with every
// read of located stock, book stock (the WMS's and the product's own),
// reconciliation, document gaps and the bounds of document moves compared
// after each step with the
// journal and the lines summed here row by row; the
// migration step that builds them from an existing journal; and the check
// that finds and rebuilds tampered balances.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "stock/product_repository.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"
#include "wms/wms_schema.h"
#include "move_offer_check.h"
#include "wms_stock_fixture.h"

namespace trelvik {

struct TWmsRepositoryProbe {
  static Currency LocationQuantity(TWmsRepository& wms, int location, int product, bool byBatch,
                                   const std::string& batch, TDateTime expiry) {
    return wms.LocationQuantity(location, product, byBatch, batch, expiry);
  }
  static int OtherProducts(TWmsRepository& wms, int location, int product) {
    return wms.OtherProductsInLocation(location, product);
  }
  static Currency LocatedBatch(TWmsRepository& wms, int company, int warehouse, int product,
                               const std::string& batch, TDateTime expiry) {
    return wms.LocatedBatchQuantity(company, warehouse, product, batch, expiry);
  }
};

namespace {

using testing::Qty;

// One journal row as stored; a NULL batch kept apart from an empty one.
struct TRow {
  int Company = 0, Warehouse = 0, From = 0, To = 0, Product = 0, Document = 0;
  std::optional<std::string> Batch;
  double Expiry = 0;  // 0 for NULL
  Currency Quantity;
};

struct TLine {
  int Document = 0, Warehouse = 0, Product = 0;
  Currency Quantity;
};

class WmsBalancesTest : public testing::WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    l3_ = SaveLocation("A-03", warehouseA_).Id;
    other_ = SaveLocation("B-01", 0).Id;  // the main warehouse's
    locations_ = {l1_, l2_, l3_, other_};
    for (const char* code : {"T1", "T2", "T3"}) products_.push_back(AddProduct(code));
    for (const char* code : {"P1", "P2"}) {
      products_.push_back(AddProduct(code, 1, 1, true));
      batchProducts_.insert(products_.back());
    }
    products_.push_back(AddProduct("U1", 1, 2));  // a service
    second_.ProviderName = "SQLite";
    second_.Database = dir_.File("wms.db");
    second_.Connect();
  }

  void Raw(const std::string& sql) {
    TUniQuery q(second_, sql);
    q.Execute();
  }

  std::vector<TRow> Journal() {
    std::vector<TRow> rows;
    TUniQuery q(Db(),
                "SELECT id_firma, id_magazyn, id_wms_lokalizacja_z, id_wms_lokalizacja_do, "
                "id_towar, id_magazyn_dokument, partia, data_waznosci, ilosc FROM wms_ruch");
    for (q.Open(); !q.Eof(); q.Next()) {
      TRow r;
      r.Company = q.Field(0).AsInteger();
      r.Warehouse = q.Field(1).AsInteger();
      r.From = q.Field(2).IsNull() ? 0 : q.Field(2).AsInteger();
      r.To = q.Field(3).IsNull() ? 0 : q.Field(3).AsInteger();
      r.Product = q.Field(4).AsInteger();
      r.Document = q.Field(5).IsNull() ? 0 : q.Field(5).AsInteger();
      if (!q.Field(6).IsNull()) r.Batch = q.Field(6).AsString();
      r.Expiry = q.Field(7).IsNull() ? 0 : q.Field(7).AsDateTime().Value();
      r.Quantity = q.Field(8).AsCurrency();
      rows.push_back(r);
    }
    return rows;
  }

  std::vector<TLine> Lines() {
    std::vector<TLine> lines;
    TUniQuery q(Db(),
                "SELECT id_magazyn_dokument, COALESCE(id_magazyn, 0), id_towar, ilosc FROM "
                "magazyn_pozycja");
    for (q.Open(); !q.Eof(); q.Next())
      lines.push_back({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsInteger(),
                       q.Field(3).AsCurrency()});
    return lines;
  }

  using TStockKey = std::tuple<int, int, std::string, double>;  // location, product, batch, day
  // GetStock's rows, sorted, as (location, product, batch, expiry) -> quantity.
  static std::vector<std::pair<TStockKey, Currency>> Items(
      const std::vector<TWmsStockItem>& items) {
    std::vector<std::pair<TStockKey, Currency>> list;
    for (const TWmsStockItem& i : items)
      list.push_back({{i.LocationId, i.ProductId, i.Batch, i.Expiry.Value()}, i.Quantity});
    std::sort(list.begin(), list.end());
    return list;
  }

  // Every read against the journal summed here.
  void CompareReads(const std::string& step) {
    SCOPED_TRACE(step);
    const std::vector<TRow> journal = Journal();
    const std::vector<TLine> lines = Lines();
    for (int warehouse : {warehouseA_, 0}) {
      // Located stock per exact (location, product, batch incl. NULL, expiry).
      std::map<std::tuple<int, int, int, std::string, double>, Currency> sums;
      for (const TRow& r : journal) {
        if (r.Company != 1 || r.Warehouse != warehouse) continue;
        const int nulls = r.Batch ? 0 : 1;
        const std::string batch = r.Batch.value_or("");
        if (r.To) sums[{r.To, r.Product, nulls, batch, r.Expiry}] += r.Quantity;
        if (r.From) sums[{r.From, r.Product, nulls, batch, r.Expiry}] -= r.Quantity;
      }
      std::vector<std::pair<TStockKey, Currency>> expected;
      for (const auto& [key, quantity] : sums) {
        if (quantity.IsZero()) continue;
        expected.push_back({{std::get<0>(key), std::get<1>(key), std::get<3>(key),
                             std::get<4>(key)},
                            quantity});
      }
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(Items(Wms().GetStock(1, warehouse, 0, 0)), expected);
      for (int location : locations_) {
        std::vector<std::pair<TStockKey, Currency>> ofLocation;
        for (const auto& e : expected)
          if (std::get<0>(e.first) == location) ofLocation.push_back(e);
        ASSERT_EQ(Items(Wms().GetStock(1, warehouse, location, 0)), ofLocation);
      }
      for (int product : products_) {
        std::vector<std::pair<TStockKey, Currency>> ofProduct;
        Currency located;
        for (const auto& e : expected) {
          if (std::get<1>(e.first) != product) continue;
          ofProduct.push_back(e);
          located += e.second;
        }
        ASSERT_EQ(Items(Wms().GetStock(1, warehouse, 0, product)), ofProduct);
        ASSERT_EQ(Wms().LocatedQuantity(1, warehouse, product), located);
        Currency book;
        for (const TLine& l : lines)
          if (l.Warehouse == warehouse && l.Product == product) book += l.Quantity;
        ASSERT_EQ(Wms().BookQuantity(warehouse, product), book);
        CompareBounds(journal, lines, warehouse, product, book, located);
        CompareBatchReads(journal, warehouse, product);
      }
      CompareReconciliation(journal, lines, warehouse);
      CompareGaps(journal, lines, warehouse);
    }
    CompareOffers();
    CompareProductStock(lines);
    ASSERT_EQ(CheckWmsBalances(Db(), false), 0);
    ASSERT_EQ(CheckStockBalance(Db(), false), 0);
  }

  // The bounds of moves covering documents, from the company's documents
  // above the boundary (each one's lines of the product summed) and every
  // move out of the locations.
  void CompareBounds(const std::vector<TRow>& journal, const std::vector<TLine>& lines,
                     int warehouse, int product, Currency book, Currency located) {
    const TWmsSettings settings = Wms().GetSettings(1, warehouse);
    std::set<int> documents;
    TUniQuery q(Db(), "SELECT id FROM magazyn_dokument WHERE id_firma = 1");
    for (q.Open(); !q.Eof(); q.Next()) documents.insert(q.Field(0).AsInteger());
    std::map<int, Currency> perDocument;
    for (const TLine& l : lines)
      if (l.Warehouse == warehouse && l.Product == product) perDocument[l.Document] += l.Quantity;
    Currency issued, takenOut;
    for (const auto& [document, sum] : perDocument)
      if (settings.Enabled && documents.count(document) &&
          document > settings.DocumentBoundary && sum < Currency())
        issued -= sum;
    for (const TRow& r : journal)
      if (r.Company == 1 && r.Warehouse == warehouse && r.Product == product && r.To == 0)
        takenOut += r.Quantity;
    auto atLeastZero = [](Currency value) { return value < Currency() ? Currency() : value; };
    const TWmsRepository::TMoveBounds bounds = Wms().DocumentMoveBounds(1, warehouse, product);
    ASSERT_EQ(bounds.NotTakenOut, atLeastZero(issued - takenOut));
    ASSERT_EQ(bounds.NotPutAway, atLeastZero(book + issued - located - takenOut));
  }

  // The stock module's reads of a product's book stock: over every
  // warehouse, in one, and with one document left out.
  void CompareProductStock(const std::vector<TLine>& lines) {
    std::vector<TProduct> listed = Products().GetProducts(1, TProductFilter());
    for (int product : products_) {
      std::map<int, Currency> byWarehouse;
      Currency all, withoutFirst;
      const int first = lines.empty() ? 0 : lines.front().Document;
      for (const TLine& l : lines) {
        if (l.Product != product) continue;
        byWarehouse[l.Warehouse] += l.Quantity;
        all += l.Quantity;
        if (l.Document != first) withoutFirst += l.Quantity;
      }
      const bool goods = product != products_.back();
      TProduct read;
      ASSERT_TRUE(Products().FindProduct(product, read));
      ASSERT_EQ(read.Stock, goods ? all : Currency());
      for (const TProduct& p : listed)
        if (p.Id == product) {
          ASSERT_EQ(p.Stock, goods ? all : Currency());
        }
      ASSERT_EQ(Products().StockOf(product, 0, -1), all);
      ASSERT_EQ(Products().StockOf(product, first, -1), withoutFirst);
      for (int warehouse : {warehouseA_, 0})
        ASSERT_EQ(Products().StockOf(product, 0, warehouse), byWarehouse[warehouse]);
    }
  }

  // The location and warehouse quantities of each batch, compared ignoring
  // case as the moves' checks compare them.
  void CompareBatchReads(const std::vector<TRow>& journal, int warehouse, int product) {
    for (const char* batch : {"", "A1", "a1"}) {
      for (double day : {0.0, 46100.0}) {
        Currency byLocation[5], inWarehouse;
        for (const TRow& r : journal) {
          if (r.Product != product) continue;
          const bool same = SameBatch(r.Batch.value_or(""), TDateTime(r.Expiry), batch,
                                      TDateTime(day));
          for (size_t i = 0; i < locations_.size(); ++i) {
            if (r.To == locations_[i] && same) byLocation[i] += r.Quantity;
            if (r.From == locations_[i] && same) byLocation[i] -= r.Quantity;
          }
          if (r.Company == 1 && r.Warehouse == warehouse && same)
            inWarehouse += (r.To ? r.Quantity : Currency()) - (r.From ? r.Quantity : Currency());
        }
        for (size_t i = 0; i < locations_.size(); ++i) {
          ASSERT_EQ(TWmsRepositoryProbe::LocationQuantity(Wms(), locations_[i], product, true,
                                                          batch, TDateTime(day)),
                    byLocation[i]);
        }
        ASSERT_EQ(TWmsRepositoryProbe::LocatedBatch(Wms(), 1, warehouse, product, batch,
                                                    TDateTime(day)),
                  inWarehouse);
      }
    }
    for (int location : locations_) {
      std::map<int, Currency> perProduct;
      Currency all;
      for (const TRow& r : journal) {
        if (r.To == location) perProduct[r.Product] += r.Quantity;
        if (r.From == location) perProduct[r.Product] -= r.Quantity;
        if (r.Product == product && r.To == location) all += r.Quantity;
        if (r.Product == product && r.From == location) all -= r.Quantity;
      }
      int others = 0;
      for (const auto& [id, quantity] : perProduct)
        if (id != product && !quantity.IsZero()) ++others;
      ASSERT_EQ(TWmsRepositoryProbe::OtherProducts(Wms(), location, product), others);
      ASSERT_EQ(TWmsRepositoryProbe::LocationQuantity(Wms(), location, product, false, "",
                                                      TDateTime()),
                all);
    }
  }

  void CompareReconciliation(const std::vector<TRow>& journal, const std::vector<TLine>& lines,
                             int warehouse) {
    // Goods only; batch products per batch (case ignored) and day, their
    // book stock from the batch rows (none here).
    TUserLocaleComparer compare(true);
    std::map<std::tuple<int, std::string, double>, std::pair<Currency, Currency>> expected;
    for (const TLine& l : lines) {
      if (l.Warehouse != warehouse || l.Product == products_.back()) continue;
      if (!batchProducts_.count(l.Product)) expected[{l.Product, "", 0}].first += l.Quantity;
    }
    for (const TRow& r : journal) {
      if (r.Company != 1 || r.Warehouse != warehouse || r.Product == products_.back()) continue;
      const bool batches = batchProducts_.count(r.Product) > 0;
      const std::string key =
          batches ? compare.EqualityKey(NormalizeBatch(r.Batch.value_or(""))) : "";
      const double day = batches ? NormalizeExpiry(TDateTime(r.Expiry)).Value() : 0;
      expected[{r.Product, key, day}].second +=
          (r.To ? r.Quantity : Currency()) - (r.From ? r.Quantity : Currency());
    }
    std::map<std::tuple<int, std::string, double>, std::pair<Currency, Currency>> actual;
    for (const TWmsReconcileItem& i : Wms().GetReconciliation(1, warehouse, false)) {
      const std::string key = i.TrackBatches ? compare.EqualityKey(i.Batch) : "";
      ASSERT_TRUE(actual.insert({{i.ProductId, key, i.Expiry.Value()},
                                 {i.BookQuantity, i.LocatedQuantity}})
                      .second);
    }
    for (auto it = expected.begin(); it != expected.end();)
      it = it->second.first.IsZero() && it->second.second.IsZero() ? expected.erase(it) : ++it;
    ASSERT_EQ(actual, expected);
    // Only the differences: the same items less those whose two sides agree.
    for (auto it = expected.begin(); it != expected.end();)
      it = it->second.first == it->second.second ? expected.erase(it) : ++it;
    actual.clear();
    for (const TWmsReconcileItem& i : Wms().GetReconciliation(1, warehouse, true)) {
      const std::string key = i.TrackBatches ? compare.EqualityKey(i.Batch) : "";
      ASSERT_TRUE(actual.insert({{i.ProductId, key, i.Expiry.Value()},
                                 {i.BookQuantity, i.LocatedQuantity}})
                      .second);
    }
    ASSERT_EQ(actual, expected);
  }

  void CompareGaps(const std::vector<TRow>& journal, const std::vector<TLine>& lines,
                   int warehouse) {
    const TWmsSettings settings = Wms().GetSettings(1, warehouse);
    std::set<int> documents, ofAnyCompany;
    {
      TUniQuery q(Db(), "SELECT id, id_firma FROM magazyn_dokument");
      for (q.Open(); !q.Eof(); q.Next()) {
        ofAnyCompany.insert(q.Field(0).AsInteger());
        if (q.Field(1).AsInteger() == 1) documents.insert(q.Field(0).AsInteger());
      }
    }
    std::map<std::pair<int, int>, Currency> documentQuantity, covered;
    std::set<std::pair<int, int>> listed, withMoves;
    for (const TLine& l : lines) {
      if (l.Warehouse != warehouse) continue;
      documentQuantity[{l.Document, l.Product}] += l.Quantity;
      if (settings.Enabled && documents.count(l.Document) &&
          l.Document > settings.DocumentBoundary && l.Product != products_.back())
        listed.insert({l.Document, l.Product});
    }
    for (const TRow& r : journal) {
      if (r.Company != 1 || r.Warehouse != warehouse || r.Document == 0) continue;
      withMoves.insert({r.Document, r.Product});
      covered[{r.Document, r.Product}] +=
          (r.From ? Currency() : r.Quantity) - (r.To ? Currency() : r.Quantity);
    }
    std::map<std::pair<int, int>, std::pair<Currency, Currency>> expected;
    for (const auto& key : listed) expected[key] = {documentQuantity[key], covered[key]};
    for (const auto& key : withMoves) {
      const bool deleted = !ofAnyCompany.count(key.first);
      expected[key] = {deleted ? Currency() : documentQuantity[key], covered[key]};
    }
    for (auto it = expected.begin(); it != expected.end();)
      it = it->second.first == it->second.second ? expected.erase(it) : ++it;
    std::map<std::pair<int, int>, std::pair<Currency, Currency>> actual;
    std::vector<std::pair<int, int>> order;
    for (const TWmsDocumentGap& g : Wms().GetDocumentGaps(1, warehouse)) {
      actual[{g.DocumentId, g.ProductId}] = {g.DocumentQuantity, g.CoveredQuantity};
      order.push_back({g.DocumentId, g.ProductId});
    }
    ASSERT_EQ(actual, expected);
    // The documents with lines of the goods in the documents' order, those
    // whose lines come to 0 included; then the others the moves cover.
    std::vector<std::pair<int, int>> expectedOrder;
    for (bool first : {true, false})
      for (const auto& entry : expected)
        if (listed.count(entry.first) == (first ? 1u : 0u)) expectedOrder.push_back(entry.first);
    ASSERT_EQ(order, expectedOrder);
  }

  // Every row the put-away and take-out lists offer against the move
  // through it: the move of the offered quantity passes (where one
  // location holds it, and the row names the batch a put-away needs), one
  // of a ten-thousandth more is refused.
  // And every document of the warehouse's lines or of the company's moves
  // there (of any company, at or below the boundary or not, deleted or not)
  // that a list does not offer with a product: a move of a ten-thousandth
  // covering it is refused. Products that other companies' moves placed in
  // or took out of the warehouse are left out of this probe: the lists pick
  // the products worth reading by their book against every company's
  // located stock (wms_saldo_roznicy), the moves bound them by the
  // company's own.
  void CompareOffers() {
    std::set<int> othersPlaced;
    {
      TUniQuery q(Db(),
                  "SELECT id_towar FROM wms_ruch WHERE id_firma <> 1 AND id_magazyn = :m GROUP "
                  "BY id_towar HAVING ROUND(SUM(CASE WHEN id_wms_lokalizacja_do IS NOT NULL THEN "
                  "ilosc ELSE 0 END) - SUM(CASE WHEN id_wms_lokalizacja_z IS NOT NULL THEN ilosc "
                  "ELSE 0 END), 4) <> 0");
      q.ParamByName("m") = warehouseA_;
      for (q.Open(); !q.Eof(); q.Next()) othersPlaced.insert(q.Field(0).AsInteger());
    }
    std::set<std::pair<int, int>> documents;  // document, product
    {
      TUniQuery q(Db(),
                  "SELECT id_magazyn_dokument, id_towar FROM magazyn_pozycja WHERE "
                  "COALESCE(id_magazyn, 0) = :m UNION SELECT id_magazyn_dokument, id_towar FROM "
                  "wms_ruch WHERE id_firma = 1 AND id_magazyn = :m AND id_magazyn_dokument IS "
                  "NOT NULL");
      q.ParamByName("m") = warehouseA_;
      for (q.Open(); !q.Eof(); q.Next())
        documents.insert({q.Field(0).AsInteger(), q.Field(1).AsInteger()});
    }
    for (bool putAway : {true, false}) {
      std::set<std::pair<int, int>> offered;
      for (const testing::TOfferedMove& m : testing::OfferedMoves(Wms(), 1, warehouseA_, putAway)) {
        const std::string tried = testing::TryOffer(Db(), Wms(), 1, warehouseA_, m, l1_,
                                                    batchProducts_.count(m.ProductId) > 0);
        ++offersTried_;
        offersWhole_ += tried.empty();
        offered.insert({m.DocumentId, m.ProductId});
        ASSERT_TRUE(tried.empty() || tried == "-")
            << (putAway ? "put-away " : "take-out ") << m.DocumentId << " " << m.ProductId
            << " " << m.Batch << " " << m.Quantity.ToShortString() << ": " << tried;
      }
      for (const auto& [document, product] : documents) {
        if (offered.count({document, product}) || othersPlaced.count(product)) continue;
        const std::string tried = testing::TryUnoffered(Db(), Wms(), 1, warehouseA_, putAway,
                                                        product, document, l1_);
        ASSERT_TRUE(tried.empty() || tried == "-")
            << (putAway ? "put-away " : "take-out ") << document << " " << product << ": "
            << tried;
        if (!tried.empty()) continue;
        // Refused where the move through the product's row passes: the
        // document's row is what held it back.
        ++unofferedTried_;
        unofferedHeldByDocument_ +=
            testing::TryUnoffered(Db(), Wms(), 1, warehouseA_, putAway, product, 0, l1_) != "";
      }
    }
  }

  // What the random steps reached: moves the repository stored, steps
  // after which a document had a gap and the warehouse located stock.
  struct TReached {
    int Stored = 0, Gaps = 0, Located = 0;
  };

  // Random steps of every kind; the seed names the sequence that failed.
  TReached RandomSteps(const std::vector<unsigned>& seeds) {
    TReached reached;
    for (unsigned seed : seeds) {
      std::mt19937 random(seed);
      auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      const std::vector<std::string> batches = {"NULL", "''", "'A1'", "'a1'", "' A1'", "'B2'"};
      auto dateText = [](double value) { return "'" + FormatDbDateTime(TDateTime(value)) + "'"; };
      const std::vector<std::string> expiries = {"NULL", dateText(46100), dateText(46100.25),
                                                 dateText(46200)};
      auto quantity = [&] { return std::to_string(1 + pick(9)) + "." + std::to_string(pick(10)); };
      auto anyRow = [&](const char* table) {
        return std::string("(SELECT id FROM ") + table + " ORDER BY id LIMIT 1 OFFSET (ABS(" +
               std::to_string(random()) + ") % MAX(1, (SELECT COUNT(*) FROM " + table + "))))";
      };
      for (int step = 0; step < 120; ++step) {
        const int kind = pick(10);
        const int warehouse = pick(4) == 0 ? 0 : warehouseA_;
        const int product = products_[pick(static_cast<int>(products_.size()) - 1)];
        std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                           " kind " + std::to_string(kind);
        if (kind <= 2) {  // a move through the repository, refused or stored
          // Mostly moves the state allows: a transfer of what lies somewhere,
          // a put-away of what the books or a document have more of, a
          // take-out of what they have less of.
          const int to = locations_[pick(3)];
          const Currency q = Qty(quantity().c_str());
          TWmsMove move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, to, product, q,
                                      pick(2) ? "A1" : "a1", TDateTime(46100));
          const std::vector<TWmsStockItem> stock = Wms().GetStock(1, warehouseA_, 0, 0);
          const std::vector<TWmsReconcileItem> open = Wms().GetReconciliation(1, warehouseA_, true);
          const std::vector<TWmsDocumentGap> gaps = Wms().GetDocumentGaps(1, warehouseA_);
          const int way = pick(4);
          if (way == 0 && !stock.empty()) {
            const TWmsStockItem& item = stock[pick(static_cast<int>(stock.size()))];
            move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkTransfer, item.LocationId,
                               item.LocationId == to ? locations_[(pick(2) + 1) % 3] : to,
                               item.ProductId, std::min(q, item.Quantity), item.Batch, item.Expiry);
            if (move.ToLocationId == move.FromLocationId) move.ToLocationId = l3_ == to ? l1_ : l3_;
          } else if (way == 1 && !open.empty()) {
            const TWmsReconcileItem& item = open[pick(static_cast<int>(open.size()))];
            if (item.ToPutAway() > Currency()) {
              move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, to, item.ProductId,
                                 std::min(q, item.ToPutAway()), item.Batch, item.Expiry);
            } else {
              for (const TWmsStockItem& s : stock)
                if (s.ProductId == item.ProductId)
                  move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkTakeOut, s.LocationId, 0,
                                     s.ProductId, std::min({q, s.Quantity, item.ToPick()}), s.Batch,
                                     s.Expiry);
            }
          } else if (way == 2 && !gaps.empty()) {
            const TWmsDocumentGap& gap = gaps[pick(static_cast<int>(gaps.size()))];
            if (gap.Uncovered() > Currency()) {
              move.ProductId = gap.ProductId;
              move.Quantity = std::min(q, gap.Uncovered());
              move.DocumentId = gap.DocumentId;
            }
          }
          try {
            Wms().AddMove(move, "Jan Kowalski");
            ++reached.Stored;
          } catch (const EWmsError&) {
          }
        } else if (kind <= 4) {  // a move written by another program
          const int from = pick(3) == 0 ? 0 : locations_[pick(4)];
          const int to = from != 0 && pick(2) == 0 ? 0 : locations_[pick(4)];
          Raw("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
              "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc, "
              "id_magazyn_dokument) VALUES (" +
              std::to_string(pick(5) == 0 ? 2 : 1) + ", " + std::to_string(warehouse) + ", " +
              dateText(46095) + ", 3, " + (from ? std::to_string(from) : "NULL") + ", " +
              (to && to != from ? std::to_string(to)
               : from           ? "NULL"
                                : std::to_string(l1_)) +
              ", " + std::to_string(product) + ", " + batches[pick(6)] + ", " + expiries[pick(4)] +
              ", " + quantity() + ", " + (pick(2) ? anyRow("magazyn_dokument") : "NULL") + ")");
        } else if (kind == 5) {  // a document with lines
          Raw("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES "
              "(1, 1, 2026, (SELECT COALESCE(MAX(numer_kolejny), 0) + 1 FROM magazyn_dokument), " +
              dateText(46095) + ")");
          for (int i = 0, n = 1 + pick(3); i < n; ++i) {
            Raw("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) VALUES ((SELECT MAX(id) FROM magazyn_dokument), 1, " +
                std::to_string(products_[pick(static_cast<int>(products_.size()))]) + ", " +
                (pick(3) == 0 ? "-" : "") + quantity() + ", " +
                (warehouse == 0 ? "NULL" : std::to_string(warehouse)) + ")");
          }
        } else if (kind == 6) {  // moves changed against the rules
          Raw("UPDATE wms_ruch SET ilosc = " + quantity() + ", partia = " + batches[pick(6)] +
              ", id_magazyn_dokument = " + (pick(2) ? anyRow("magazyn_dokument") : "NULL") +
              " WHERE id = " + anyRow("wms_ruch"));
        } else if (kind == 7) {
          Raw("DELETE FROM wms_ruch WHERE id = " + anyRow("wms_ruch"));
        } else if (kind == 8) {  // lines changed or deleted
          if (pick(2))
            Raw("UPDATE magazyn_pozycja SET ilosc = " + quantity() +
                ", id_magazyn = " + (pick(2) ? "NULL" : std::to_string(warehouseA_)) +
                " WHERE id = " + anyRow("magazyn_pozycja"));
          else
            Raw("DELETE FROM magazyn_pozycja WHERE id = " + anyRow("magazyn_pozycja"));
        } else {  // a whole document deleted
          Raw("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = " +
              anyRow("magazyn_dokument"));
          Raw("DELETE FROM magazyn_dokument WHERE id NOT IN (SELECT id_magazyn_dokument FROM "
              "magazyn_pozycja) AND id = (SELECT MAX(id) FROM magazyn_dokument)");
        }
        CompareReads(what);
        if (HasFatalFailure()) return reached;
        reached.Gaps += !Wms().GetDocumentGaps(1, warehouseA_).empty();
        reached.Located += !Wms().GetStock(1, warehouseA_, 0, 0).empty();
      }
    }
    return reached;
  }

  int l3_ = 0, other_ = 0;
  int offersTried_ = 0, offersWhole_ = 0;
  int unofferedTried_ = 0, unofferedHeldByDocument_ = 0;
  std::vector<int> locations_;
  std::vector<int> products_;  // the last one a service
  std::set<int> batchProducts_;
  TUniConnection second_;
};

TEST_F(WmsBalancesTest, EveryReadEqualsTheJournalSumAfterEveryStep) {
  // Documents no list offers: a receipt and an issue of company 1 written
  // before WMS was switched on in MA (the boundary as switching on after
  // them would have fixed it), and a receipt and an issue of company 2
  // with company 1's goods, written by another program.
  for (int company : {1, 2}) {
    for (const char* quantity : {"40", "-6"}) {
      Raw("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (" +
          std::to_string(company) + ", 1, 2025, (SELECT COALESCE(MAX(numer_kolejny), 0) + 1 "
          "FROM magazyn_dokument), '2025-12-30 10:00:00')");
      for (int i = 0; i < 3; ++i)
        Raw("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
            "id_magazyn) VALUES ((SELECT MAX(id) FROM magazyn_dokument), 1, " +
            std::to_string(products_[i]) + ", " + quantity + ", " + std::to_string(warehouseA_) +
            ")");
    }
    if (company == 1)
      Raw("UPDATE wms_magazyn SET granica_dokumentu = (SELECT MAX(id) FROM magazyn_dokument) "
          "WHERE id_firma = 1 AND id_magazyn = " + std::to_string(warehouseA_));
  }
  CompareReads("documents no list offers");
  ASSERT_FALSE(HasFatalFailure());
  const TReached reached = RandomSteps({1u, 2u, 3u});
  // The sequences reach the states the reads have to answer.
  EXPECT_GT(reached.Stored, 20);
  EXPECT_GT(reached.Gaps, 100);
  EXPECT_GT(reached.Located, 100);
  // The lists offered rows, most of them tried whole.
  EXPECT_GT(offersWhole_, 100);
  EXPECT_GT(2 * offersWhole_, offersTried_);
  // Moves covering documents no list offers were tried, many of them where
  // the same move through the product's row passes.
  EXPECT_GT(unofferedHeldByDocument_, 100);
}

// A database whose balance triggers are still those of WMS step 4 and of
// step 2 of the products' stock, with random steps written under them:
// steps 6 and 3 make the triggers of a new database, the balances stay
// right through them, and further random steps keep them so.
TEST_F(WmsBalancesTest, EveryReadEqualsTheJournalSumOnADatabaseUpgradedFromTheFirstTriggers) {
  auto triggers = [&] {
    TUniQuery q(Db(),
                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND (name LIKE "
                "'tr_%_saldo_%' OR name LIKE 'tr_magazyn_pozycja_stan_%') AND name NOT GLOB "
                "'*_z[a-z]' AND name NOT GLOB '*_un' ORDER BY name");
    std::vector<std::pair<std::string, std::string>> all;
    for (q.Open(); !q.Eof(); q.Next()) all.push_back({q.Field(0).AsString(), q.Field(1).AsString()});
    return all;
  };
  const auto current = triggers();
  ASSERT_EQ(current.size(), 9u);
  BeginSchemaChange(Db());
  for (const std::string& sql : WmsBalanceTriggerUndoSql()) Exec(sql);
  for (const std::string& sql : StockBalanceTriggerUndoSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 6) OR (modul = "
       "'TowaryIndeksy' AND wersja = 3)");
  EndSchemaChange(Db());
  const auto first = triggers();
  ASSERT_EQ(first.size(), 9u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i].second, current[i].second);
  const TReached before = RandomSteps({4u});
  if (HasFatalFailure()) return;

  UpgradeWmsModule();
  UpgradeWmsModule(kProductLookupSchemaModule);
  if (HasFatalFailure()) return;
  EXPECT_EQ(triggers(), current);
  CompareReads("after the upgrade");
  if (HasFatalFailure()) return;
  const TReached after = RandomSteps({5u, 6u});
  EXPECT_GT(before.Located + after.Located, 100);
  EXPECT_GT(before.Gaps + after.Gaps, 100);
}

// What a move writes besides itself, counted by the database: a transfer
// only its two location rows, whether it names a document or not; a
// put-away or take-out its location and the difference, and the document's
// row when it names one, a take-out also the issues less take-outs of the
// bounds (wms_bound_balances.h); a row come to 0 deleted and written again
// when the stock comes back.
TEST_F(WmsBalancesTest, AMoveWritesOnlyTheBalanceRowsItChanges) {
  const int t1 = products_[0];
  const int receipt = AddLine(t1, "10", warehouseA_);
  struct TCase {
    const char* What;
    int From, To;
    const char* Quantity;
    bool Document;
    int Rows;  // the move's row and the balance rows inserted, updated or deleted
  };
  const TCase cases[] = {
      {"a put-away against the receipt", 0, l1_, "6", true, 4},  // l1 new, document, difference
      {"a transfer naming the receipt", l1_, l2_, "2", true, 3},    // l1, l2 new
      {"a transfer emptying a location", l2_, l3_, "2", false, 4},  // l2 to 0 and deleted, l3
      {"the emptied location filled again", l3_, l2_, "2", false, 4},
      // l2 deleted, difference, issues less take-outs new
      {"a take-out of all of a location", l2_, 0, "2", false, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int64_t written = Scalar("SELECT total_changes()");
    Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
         "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) VALUES (1, " +
         std::to_string(warehouseA_) + ", '2026-03-02 10:00:00', 3, " +
         (c.From ? std::to_string(c.From) : "NULL") + ", " +
         (c.To ? std::to_string(c.To) : "NULL") + ", " + std::to_string(t1) + ", " + c.Quantity +
         ", " + (c.Document ? std::to_string(receipt) : "NULL") + ")");
    EXPECT_EQ(Scalar("SELECT total_changes()") - written, c.Rows);
    CompareReads(c.What);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_saldo_lokalizacji"), 1);  // l1: 4
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, t1), Qty("4"));
  // A line's price writes no balance: only the line and, a receipt's price
  // being what the valuation is computed from, the product's counter of
  // changes (stock/fifo_change_counter.h).
  const int64_t written = Scalar("SELECT total_changes()");
  Exec("UPDATE magazyn_pozycja SET cena = 5 WHERE id_magazyn_dokument = " +
       std::to_string(receipt));
  EXPECT_EQ(Scalar("SELECT total_changes()") - written, 2);

  // A line of 0 leaves no row in any balance, nor does one changed to 0.
  const int t2 = products_[1];
  AddLine(t2, "0", warehouseA_, receipt);
  const std::string rows = "SELECT (SELECT COUNT(*) FROM wms_saldo_magazynu WHERE id_towar = " +
                           std::to_string(t2) +
                           ") + (SELECT COUNT(*) FROM wms_saldo_roznicy WHERE id_towar = " +
                           std::to_string(t2) +
                           ") + (SELECT COUNT(*) FROM wms_saldo_dokumentu WHERE id_towar = " +
                           std::to_string(t2) +
                           ") + (SELECT COUNT(*) FROM magazyn_stan WHERE id_towar = " +
                           std::to_string(t2) +
                           ") + (SELECT COUNT(*) FROM wms_saldo_pozycji WHERE id_towar = " +
                           std::to_string(t2) + ")";
  EXPECT_EQ(Scalar(rows), 0);
  const std::string line = "(SELECT MAX(id) FROM magazyn_pozycja)";
  Exec("UPDATE magazyn_pozycja SET ilosc = 3 WHERE id = " + line);
  EXPECT_EQ(Scalar(rows), 5);
  CompareReads("a line of 0 changed to 3");
  Exec("UPDATE magazyn_pozycja SET ilosc = 0 WHERE id = " + line);
  EXPECT_EQ(Scalar(rows), 0);
  CompareReads("and back to 0");
  Exec("DELETE FROM magazyn_pozycja WHERE id = " + line);
  EXPECT_EQ(Scalar(rows), 0);
  CompareReads("and deleted");
}

// A database at step 3 with a journal and documents: step 4 builds the
// balances from them, and the reads answer as the journal does.
TEST_F(WmsBalancesTest, StepFourBuildsTheBalancesOfAnExistingJournal) {
  const int t1 = products_[0];
  const int p1 = products_[3];
  const int receipt = AddLine(t1, "10", warehouseA_);
  AddLine(p1, "4", warehouseA_, receipt);
  AddMove(warehouseA_, 0, l1_, t1, "6");
  AddMove(warehouseA_, l1_, l2_, t1, "2.5");
  AddMove(warehouseA_, 0, l1_, p1, "1", "A1", TDateTime(46100));
  AddMove(warehouseA_, 0, l1_, p1, "1", "a1", TDateTime(46100));
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(receipt) +
       " WHERE id_wms_lokalizacja_z IS NULL");
  for (const std::string& sql : WmsBalanceDropSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 4");
  UpgradeWmsModule();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_saldo_lokalizacji"), 4);  // A1 and a1 apart
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_saldo_magazynu"), 2);
  // Book 10 against 6 located of T1, 4 against 2 of P1.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_saldo_roznicy"), 2);
  // Lines 10 + 4 against 6 + 1 + 1 moved in.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_saldo_dokumentu"), 2);
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, t1), Qty("6"));
  EXPECT_EQ(TWmsRepositoryProbe::LocationQuantity(Wms(), l1_, p1, true, "A1", TDateTime(46100)),
            Qty("2"));
  CompareReads("after step 4");
}

TEST_F(WmsBalancesTest, CheckFindsTamperedBalancesAndRebuildsThem) {
  const int t1 = products_[0];
  AddLine(t1, "10", warehouseA_);
  AddMove(warehouseA_, 0, l1_, t1, "6");
  AddMove(warehouseA_, 0, l2_, t1, "1");
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  Exec("UPDATE wms_saldo_lokalizacji SET ilosc = 99 WHERE id_wms_lokalizacja = " +
       std::to_string(l1_));
  Exec("DELETE FROM wms_saldo_lokalizacji WHERE id_wms_lokalizacja = " + std::to_string(l2_));
  Exec("DELETE FROM wms_saldo_magazynu");
  // l1: the stored row and the sum differ (2); l2: a sum without a row (1);
  // the warehouse's book stock: a sum without a row (1).
  EXPECT_EQ(CheckWmsBalances(Db(), false), 4);
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, t1), Qty("99"));
  EXPECT_EQ(CheckWmsBalances(Db(), true), 4);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  CompareReads("after the rebuild");
}

}  // namespace
}  // namespace trelvik
