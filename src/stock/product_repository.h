// TProductRepository: the stock data layer on the shared database connection.
// One object reads and writes a company's catalogue (products, alternative
// units, components and recipes) and warehouses; the document, valuation and
// settlement operations are added to the same class by further groups.
//
// The class is declared here whole and implemented by groups of operations,
// one file each:
//   product_repository.cpp             construction, registries, schema
//   product_repository_warehouses.cpp  warehouses
//   product_repository_catalogue.cpp   catalogue queries
//   product_repository_editing.cpp     catalogue editing
//   product_repository_fifo.cpp        FIFO valuation rebuild
// The query, parameter, new-id and transaction helpers every group uses come
// from TStockRepositoryFrame (stock/product_repository_frame.h).
//
// Rules every operation follows: reads and checks first, then the first
// broken rule raises EProductError with its Polish message, the clock is read
// once where audit columns are written, and only then the writes run inside
// InTransaction; so a refusal writes nothing. A save of a versioned record
// inserts with version 0, updates with "wersja = wersja + 1" under "WHERE id =
// :id AND wersja = :wersja", raises EProductConflictError when the version is
// stale, and hands back the record as stored.
//
// Other units take part through two process-wide registries, written only
// while the program registers and unregisters its units (no lock):
// usage checks, asked before a product is deleted, and the one
// delivery-receipt check, asked before a PZ from a delivery is saved.
//
// The repository borrows the connection (which must outlive it) and owns its
// company repository. It runs on the thread that owns the connection and
// caches nothing but the FIFO boundary.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/company_repository.h"
#include "platform/db/connection.h"
#include "stock/product_model.h"
#include "stock/product_repository_frame.h"
#include "stock/stock_document_model.h"
#include "stock/warehouse_model.h"

namespace trelvik {

struct TFifoMove;
struct TFifoKept;
class TFifoCache;
struct TStockBatch;
struct TStockBatchUse;

// Where a product is still used, in Polish and starting in lower case, or
// the empty text. It reads only; it raises only the database's errors.
using TProductUsageCheck = std::function<std::string(TUniConnection& connection, int productId)>;
// Whether a PZ received from a delivery without an invoice may be saved in a
// warehouse (0 = the main warehouse) of a company.
using TDeliveryReceiptCheck =
    std::function<bool(TUniConnection& connection, int companyId, int warehouseId)>;

// The catalogue's look-up index lives in a module of its own, migrated right
// after "Towary": "CREATE INDEX ix_towar_gtin ON towar (id_firma, gtin)", so a
// scanned product GTIN is found through an index however large the catalogue
// is. It is not a further version of "Towary" because the accounting program
// migrates that module too: a version number of ours there could one day
// stand for a step of theirs, and theirs would then never run.
inline constexpr const char* kProductLookupSchemaModule = "TowaryIndeksy";
inline constexpr int kProductLookupSchemaVersion = 1;

// Registers the stock schema (RegisterStockSchema) and then module
// "TowaryIndeksy" on TDbMigrator::Global(). Idempotent; called where the
// program registers its schema modules.
void RegisterProductLookupSchema();

class TStockOrderRepository;
class TStockInventoryRepository;

class TProductRepository : private TStockRepositoryFrame {
 public:
  struct TUsageEntry {
    std::string Name;
    TProductUsageCheck Check;
  };

  // Raises EArgumentNilException "Repozytorium towarów wymaga połączenia z
  // bazą danych." for a null connection and EProductError "Towary i magazyn
  // są obsługiwane w bazach SQL Server i SQLite (wybrano: %s)." for another
  // provider.
  explicit TProductRepository(TUniConnection* connection);
  ~TProductRepository();
  TProductRepository(const TProductRepository&) = delete;
  TProductRepository& operator=(const TProductRepository&) = delete;

  // "SQL Server" (its compact mode too) and "SQLite", A to Z case ignored.
  static bool IsSupportedProvider(std::string_view provider);

  // Appends a check, replacing (and moving to the end) one registered under
  // the same name, compared ignoring the case of A to Z.
  static void RegisterUsageCheck(const std::string& name, TProductUsageCheck check);
  // Removes every check of that name; an unknown name changes nothing.
  static void UnregisterUsageCheck(const std::string& name);
  // Installs the single delivery-receipt check; an empty function removes it.
  static void RegisterDeliveryCheck(TDeliveryReceiptCheck check);

  // Whether table magazyn_pozycja exists.
  bool SchemaExists();
  // Migrates module "Firmy" and then "Towary" (both must be registered);
  // raises the company repository's error or EProductError with the
  // migrator's message.
  void CreateSchema();

  TUniConnection& Connection() const { return TStockRepositoryFrame::Connection(); }
  TCompanyRepository& Companies() const { return *FCompanies; }
  // The source of every time stamp the repository writes.
  const TClock& Clock() const { return TStockRepositoryFrame::Clock(); }
  void SetClock(TClock clock) { TStockRepositoryFrame::SetClock(std::move(clock)); }

  // --- Warehouses -----------------------------------------------------------
  // The main warehouse (id 0) has no row and is in none of these results.

  // Whether the company has a row in magazyn, active or not.
  bool UsesWarehouses(int companyId);
  // The company's warehouses by code, then id.
  std::vector<TWarehouse> GetWarehouses(int companyId, bool includeInactive);
  // False, with the record cleared, for the id 0 and for a missing row.
  bool FindWarehouse(int id, TWarehouse& warehouse);
  // Inserts (Id 0) or updates the warehouse and hands it back as stored.
  // Raises EProductError for an invalid record or a code used in the company,
  // EProductConflictError for a stale version; nothing is written then.
  void SaveWarehouse(TWarehouse& warehouse, const std::string& user);
  // Deletes a warehouse no document, line or inventory refers to (refused
  // with EProductError otherwise); a missing warehouse is no error.
  void DeleteWarehouse(int id);

  // --- Catalogue queries ----------------------------------------------------
  // Products carry their book stock over all warehouses, their FIFO value and
  // the number of their components; sets the number of whole sets their goods
  // components allow. Out records are cleared first and stay empty on false.

  // The company's products matching the filter, with units and availability,
  // sorted by name, then code (case ignored, user's locale).
  std::vector<TProduct> GetProducts(int companyId, const TProductFilter& filter);
  // The product with components, units and availability.
  bool FindProduct(int id, TProduct& product);
  // By code: blanks collapsed, case ignored; inactive products are found.
  bool FindByCode(int companyId, const std::string& code, TProduct& product);
  // By the product's own GTIN, blanks removed; inactive products are found.
  bool FindByGtin(int companyId, const std::string& gtin, TProduct& product);
  // A scanned or typed code: an active product's GTIN, then an alternative
  // unit's GTIN of an active product, then an active product's code; the
  // unit answered is the base unit or the alternative unit as stored.
  bool FindByBarcode(int companyId, const std::string& code, TProduct& product,
                     std::string& unitName);
  std::vector<TProductUnit> GetUnits(int productId);
  std::vector<TProductComponent> GetComponents(int productId);
  // The products that have this one as a component (no units, components or
  // set availability).
  std::vector<TProduct> GetParents(int productId);
  // The items with quantities and prices converted to base units and no
  // unit name; an item in a unit its product lacks keeps its numbers.
  std::vector<TStockSourceItem> BaseItems(const std::vector<TStockSourceItem>& items);
  // The next free code of the kind: "TOW-0001", "USL-0013", "ZES-10000".
  std::string NextCode(int companyId, TProductKind kind);
  // The distinct product groups, case ignored, sorted.
  std::vector<std::string> GetGroups(int companyId);

  // --- Catalogue editing ----------------------------------------------------

  // Inserts (Id 0) or updates the product and hands it back as stored.
  // Raises EProductError for an invalid product, another company or kind, a
  // base unit or GTIN taken by one of its alternative units, a code used in
  // the company; EProductConflictError for a stale version.
  void SaveProduct(TProduct& product, const std::string& user);
  // Where the product is used ("; " between the reasons), empty when nowhere.
  std::string ProductUsage(int id);
  // Deletes a product used nowhere with its units, recipe and opening FIFO
  // rows; a used one is refused with the reasons.
  void DeleteProduct(int id);
  // Inserts (Id 0) or updates an alternative unit and hands it back.
  void SaveUnit(TProductUnit& unit);
  // Deletes a unit and renumbers the remaining ones 1, 2, ...
  void DeleteUnit(int id);
  // Inserts (Id 0) or updates a component and hands it back; refuses a
  // recipe that would contain itself.
  void SaveComponent(TProductComponent& component);
  // Deletes a component and renumbers the remaining ones 1, 2, ...
  void DeleteComponent(int id);
  // Swaps the component with the one `delta` places away; nothing happens
  // when there is no such place.
  void MoveComponent(int id, int delta);

  // --- Stock levels, movements and document reads --------------------------
  // (product_repository_stock.cpp) Book stock is never stored: it is the sum
  // of the signed line quantities, counted in the line's own warehouse (NULL
  // and 0 are the main warehouse), never the document's. A read "at the end
  // of day D" takes documents dated before D + 1. These only read; database
  // errors pass unchanged, and a missing row is an answer (false, empty, 0).

  // Book stock of the product over every document of every date except
  // `exceptDocumentId` (0 leaves none out), in warehouse `warehouseId` (0 =
  // main) or, for a negative id, in all warehouses.
  Currency StockOf(int productId, int exceptDocumentId, int warehouseId);
  // The company's goods, inactive ones included, whose stock at the end of
  // `date` is not 0, in one warehouse or (negative id) all, in the order of
  // GetProducts; Stock and Available hold that stock, FifoValue its FIFO
  // value, and PurchasePrice the value per unit when the stock is positive.
  std::vector<TProduct> GetStockAt(int companyId, TDateTime date, int warehouseId);
  // GetStockAt for the main warehouse and then for every warehouse of the
  // company (inactive included) in code order, with the warehouse's name.
  std::vector<TWarehouseStock> GetWarehouseStockAt(int companyId, TDateTime date);
  // Every line of the company's documents up to the end of `dateTo` (0: no
  // limit), in one warehouse or (negative id) all, by date, document, position.
  std::vector<TStockTurnoverMovement> GetTurnoverMovements(int companyId, TDateTime dateTo,
                                                           int warehouseId);
  // Every line of the product, oldest first, with the running balance over
  // all warehouses (both halves of a transfer appear).
  std::vector<TStockMovement> GetMovements(int productId);
  // The header with its lines and computed count and values; false with the
  // record cleared when no document has that id.
  bool FindDocument(int id, TStockDocument& document);
  // FindDocument, or EProductError "Nie znaleziono dokumentu magazynowego
  // (id %d) - mógł zostać usunięty."
  TStockDocument RequireDocument(int id);
  // The company's document made from that source document.
  bool FindSourceDocument(int companyId, TStockSource source, int sourceId,
                          TStockDocument& document);
  // Headers of the company, of one year (0: all), of the given kinds (empty:
  // all), newest first, with LineCount and values filled and no lines.
  std::vector<TStockDocument> GetDocuments(int companyId, int year, TStockDocumentKinds kinds);
  // The distinct years of the company's documents, newest first.
  std::vector<int> GetDocumentYears(int companyId);

  // --- FIFO valuation (product_repository_fifo.cpp) -------------------------

  // Rebuilds the listed products (ids 0 and repeats skipped) and then every
  // product a changed cost reaches (assembled items, disassembled parts), at
  // most 10000 products per call; the rest keep their valuation quietly.
  // Opens no transaction: callers run it inside InTransaction after their
  // own writes, so a database error rolls the whole change back.
  void RebuildFifo(const std::vector<int>& productIds);

  // --- Saving documents, lines and batches -----------------------------------
  // (product_repository_documents.cpp, product_repository_lines.cpp,
  // product_repository_batches.cpp) Every write reads the document, checks
  // and writes inside one InTransaction, which joins a transaction the caller
  // holds open, and ends with RefreshPurchasePrice where receipts changed and
  // RebuildFifo of the products touched; a refusal or a database error leaves
  // nothing of the operation behind (inside a caller's transaction the caller
  // rolls back). Book stock of a product in a warehouse never falls below
  // zero: a change that would take it there raises EProductError "Za mało
  // towaru na stanie (stan nie może spaść poniżej zera): " with the
  // shortages (stock/stock_shortage.h).

  // Inserts the header when document.Id is 0, numbering it per company, kind
  // and year of its date, else updates the editable columns under the version
  // read; on success `document` is the document as stored, with its lines.
  // document.Lines is ignored (lines are saved with SaveLine). Raises
  // EProductError for a broken header rule, a document owned by another
  // process, a changed kind, a warehouse change on a document with lines, a
  // missing or inactive warehouse, a KPL or DKP, a second retail issue of one
  // fiscal document, a PZ from a delivery that the delivery-receipt check
  // does not allow; EProductConflictError for a stale version. A duplicate
  // number taken by a writer outside this server fails on the database's
  // unique key (EDatabaseError).
  void SaveDocument(TStockDocument& document, const std::string& user);
  // The shortages the signed lines would cause against book stock without
  // document `exceptDocumentId` (0: all documents), with warehouse names.
  std::vector<TStockShortage> Shortages(const std::vector<TStockLine>& lines,
                                        int exceptDocumentId);
  // Inserts (line.Id 0) or updates one line of the document: `line` carries
  // the base quantity as a positive number, the price per base unit and the
  // unit it was entered in; the kind's sign, the warehouse, the product's
  // texts and (for issues and transfers) a price 0 as the purchase price are
  // applied here, a transfer writes both halves. On success `line` is the
  // line as stored. Raises EProductError for a refused document, a missing
  // product or line, a broken line rule, a unit the product lacks, the
  // outgoing half of a transfer, or a shortage.
  void SaveLine(int documentId, TStockLine& line, const std::string& user);
  // Deletes one line (in a transfer with its outgoing half) and renumbers the
  // rest. Raises EProductError for a missing line, a refused document, a
  // KPL or DKP line, an outgoing half, or a shortage.
  void DeleteLine(int id, const std::string& user);
  // Deletes a document with its lines and its issue and receipt
  // realizations. Raises EProductError for a missing document, one made by a
  // stock count, an inventory or a sales invoice, an invoiced issue, or a
  // shortage.
  void DeleteDocument(int id);

  // The current FIFO/FEFO layers of a company, of one product (productId not
  // 0), of one warehouse (warehouseId 0 or more; negative: all), by product
  // name, product, warehouse and layer order.
  std::vector<TStockBatch> GetBatches(int companyId, int productId, int warehouseId);
  // The stored allocations of every line of the document, in stored order.
  std::vector<TStockBatchUse> GetLineBatches(int documentId);
  // A receipt line takes the batch (white space collapsed, empty stores
  // none) and the day of the expiry (0: none); any other line, and the
  // outgoing half of a transfer whichever half is named, asks for receipt
  // line `batchLineId` (0 removes the request). Rebuilds the product. Raises
  // EProductError for a missing line, an invalid batch, or a requested line
  // that is no receipt of the same product.
  void SetLineBatch(int lineId, const std::string& batch, TDateTime expiry, int batchLineId,
                    const std::string& user);
  // Splits a receipt item line into one line per split (the first split stays
  // on the line, the others follow it), then rebuilds the product. Raises
  // EProductError when the line is no receipt item of a PW, PZ or KPL, for no
  // splits, a split quantity of 0 or below, an invalid batch, or splits that
  // do not sum to the line's quantity.
  void SplitLineBatches(int lineId, const std::vector<TStockLineBatchSplit>& splits,
                        const std::string& user);

 private:
  friend class TStockOrderRepository;
  friend class TStockInventoryRepository;
  friend struct TProductRepositoryProbe;  // tests of the private operations

  static std::vector<TUsageEntry>& UsageChecks();
  static TDeliveryReceiptCheck& DeliveryCheck();

  // Warehouses.
  static TWarehouse WarehouseRow(TUniQuery& query);
  // The name of a stored warehouse; empty for 0 and for a missing row.
  std::string StoredWarehouseName(int id);
  // Passes for the main warehouse; raises EProductError for a warehouse that
  // is missing, of another company, or inactive when activity is required.
  void RequireWarehouse(int companyId, int warehouseId, bool requireActive);

  // Catalogue queries.
  std::vector<TProduct> ProductQuery(const std::string& where,
                                     std::initializer_list<TIntParam> params);
  static TProduct ProductRow(TUniQuery& query);
  static TProductUnit UnitRow(TUniQuery& query);
  static TProductComponent ComponentRow(TUniQuery& query);
  // FindProduct, or EProductError "Nie znaleziono pozycji kartoteki (id %d) -
  // mogła zostać usunięta."
  TProduct FindProductOrRaise(int id);
  void SetAvailability(std::vector<TProduct>& products, int companyId);
  void LoadCompanyUnits(std::vector<TProduct>& products, int companyId);
  // The id of the first product of the company (ordered by id) whose code
  // matches, preferring one whose code is stored exactly as asked; 0 when none.
  int FindProductIdByCode(int companyId, const std::string& code);
  // The id of the first product of the company (ordered by id) whose GTIN is
  // exactly `gtin`, with its active flag; 0 when none.
  int FindProductIdByGtin(int companyId, const std::string& gtin, bool& active);

  // Catalogue editing.
  bool ContainsComponent(int fromId, int targetId);
  void RenumberComponents(int productId);
  int ComponentParentOrRaise(int componentId);

  // --- Stock levels and document reads (private) ---------------------------
  // The row readers every document read shares: a header of the header
  // query, a line of the line query.
  static TStockDocument ReadStockDocument(TUniQuery& query);
  static TStockLine ReadStockLine(TUniQuery& query);
  std::vector<TStockLine> ReadDocumentLines(int documentId);

  // --- FIFO valuation (private) ---------------------------------------------
  // Sets towar.cena_zakupu from the newest priced item line of a PW, PZ or
  // KPL not made by a stock count; leaves it when there is none.
  void RefreshPurchasePrice(int productId);
  // Product id -> FIFO value of its stock at the end of `date` in one
  // warehouse (negative: all), for the given products that have lines.
  std::unordered_map<int, Currency> FifoValuesAt(int companyId, TDateTime date, int warehouseId,
                                                 const std::vector<TProduct>& products);
  // The smallest magazyn_fifo.granica_pozycji (0 without rows), read once.
  int FifoBoundary();
  // Product id -> opening price of magazyn_fifo_otwarcie.
  std::unordered_map<int, Currency> LoadOpeningPrices();
  // Every line of the product, in the database's order, into `moves`.
  void LoadFifoMoves(int productId, std::vector<TFifoMove>& moves);
  // A row of the valuation's line query (its columns in their order); lines
  // up to `boundary` belong to the opening balance.
  static TFifoMove ReadFifoMove(TUniQuery& query, int boundary);
  // Rewrites one product's valuation; returns the products to rebuild next.
  std::vector<int> RebuildProductFifo(int productId);
  // Brings a kept valuation (stock/fifo_cache.h) up to the lines changed
  // since it was stored, values from the last day on and writes what
  // differs; appends the KPL documents whose component costs changed.
  void RefreshKeptFifo(int productId, TFifoKept& kept, std::vector<int>& assemblies);
  // The product's lines among `lines` and in `documents`, as moves.
  std::vector<TFifoMove> LoadChangedFifoMoves(int productId, int boundary,
                                              const std::vector<int>& lines,
                                              const std::vector<int>& documents);
  // Re-prices a KPL's item line from its components; the assembled product
  // when its price changed, else 0.
  int UpdateAssemblyCost(int documentId);
  // Spreads a DKP's cost over its parts; the parts whose price changed.
  std::vector<int> UpdateDisassemblyCost(int documentId);

  // --- Saving documents, lines and batches (private) -------------------------
  friend struct TStockDocumentProbe;  // tests of the shared line writers
  // The highest sequence of the company, kind and year plus one (1 for none).
  int NextDocumentSequence(int companyId, TStockDocumentKind kind, int year);
  // Sets Year from Date and Sequence from NextDocumentSequence, inserts the
  // header with version 0 and both audit pairs (the user, now) and sets Id.
  // Runs inside the caller's InTransaction.
  void InsertDocument(TStockDocument& document, const std::string& user);
  // Records who changed a document's lines and when; the version stays.
  void TouchDocument(int documentId, const std::string& user);
  // Inserts the lines in array order at positions 1, 2, ... (their own
  // Position is not used); no ids are read back.
  void InsertLines(int documentId, const std::vector<TStockLine>& lines);
  // jednostka and przelicznik of a line statement: the unit and factor when
  // the line has a unit whose factor is not 1, else NULL.
  static void SetLineUnitParams(TUniQuery& query, const TStockLine& line);
  // Inserts a line at `position` (line.Id 0; the new id goes into the line)
  // or updates product, quantity, price, warehouse, unit and factor of a
  // stored one; position and role of a stored line stay.
  void WriteLine(int documentId, int position, TStockLine& line);
  // Closes the gaps in the positions of a document; in a transfer the
  // outgoing halves keep their pairs' positions.
  void RenumberLines(int documentId);
  // Rewrites the issue realizations (zrodlo 1) of the document's order from
  // its lines; only deletes them when the document names no order.
  void SyncIssueRealizations(int documentId);
  // After a document's lines were written anew: carries batch, expiry and
  // requested receipt line of the old lines to the first unmatched new line
  // of the same product and direction, and moves every request for an old
  // receipt line to its successor.
  void RemapBatchReferences(const std::vector<TStockLine>& oldLines, int documentId);
  // The document's line with that id, or EProductError "Nie znaleziono
  // pozycji dokumentu - mogła zostać usunięta."
  static const TStockLine& RequireLine(const TStockDocument& document, int lineId);
  // The document of a stored line, or the same EProductError.
  int LineDocumentId(int lineId);

  std::unique_ptr<TCompanyRepository> FCompanies;
  int FFifoBoundary = -1;
  std::unique_ptr<TFifoCache> FFifoCache;  // valuations kept between rebuilds
};

}  // namespace trelvik
