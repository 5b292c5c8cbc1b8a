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
//   product_repository_assemblies.cpp  assemblies and dismantlings
//   product_repository_sources.cpp     documents that follow source documents
//   product_repository_receipts.cpp    delivery receipts and purchase invoices
//   product_repository_issues.cpp      external issues and sales invoices
//   product_repository_counts.cpp      stock-count settlement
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

#include <chrono>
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
struct TFifoRepair;
class TFifoWriteBudget;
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
// Step 2 adds the book stock per product and warehouse kept by triggers
// (table magazyn_stan, stock/stock_balance.h), which the product reads take
// a product's stock from; steps 3 and 4 make its triggers again (4: each
// quantity rounded to four decimals before it is added).
inline constexpr const char* kProductLookupSchemaModule = "TowaryIndeksy";
inline constexpr int kProductLookupSchemaVersion = 9;

// Registers the stock schema (RegisterStockSchema) and then modules
// "TowaryIndeksy" and "TowaryWycena" (stock/fifo_change_counter.h) on
// TDbMigrator::Global(). Idempotent; called where the program registers its
// schema modules. Every product read below needs them migrated; CreateSchema
// migrates them in this order.
void RegisterProductLookupSchema();

// The outcome of one synchronisation of a source document: the document now
// made from the source (0 and an empty number when none) and the shortages
// it caused, reported, not refused. Warnings stay empty.
struct TStockSyncResult {
  int DocumentId = 0;
  std::string Number;
  std::vector<TStockShortage> Shortages;
  std::vector<std::string> Warnings;
};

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
  // with EProductError otherwise); a missing warehouse is no error, one of
  // another company than the caller's raises EProductConflictError (as a
  // stale version) and nothing is deleted.
  void DeleteWarehouse(int companyId, int id);

  // --- Catalogue queries ----------------------------------------------------
  // Products carry their book stock over all warehouses, their FIFO value and
  // the number of their components; sets the number of whole sets their goods
  // components allow. Out records are cleared first and stay empty on false.

  // The company's products matching the filter, with units and availability,
  // sorted by name, then code (case ignored, user's locale).
  std::vector<TProduct> GetProducts(int companyId, const TProductFilter& filter);
  // The product with components, units and availability.
  bool FindProduct(int id, TProduct& product);
  // The product's own row only, one indexed read: the catalogue fields,
  // kind, unit, batch tracking and version as FindProduct gives them; no
  // stock, FIFO value, component count, components or units (0 and empty).
  // For the checks and answers that need nothing more.
  bool FindProductRow(int id, TProduct& product);
  // By code: blanks collapsed, case ignored; inactive products are found.
  bool FindByCode(int companyId, const std::string& code, TProduct& product);
  // By the product's own GTIN, blanks removed; inactive products are found.
  bool FindByGtin(int companyId, const std::string& gtin, TProduct& product);
  // A scanned or typed code: an active product's GTIN, then an alternative
  // unit's GTIN of an active product, then an active product's code; the
  // unit answered is the base unit or the alternative unit as stored.
  bool FindByBarcode(int companyId, const std::string& code, TProduct& product,
                     std::string& unitName);
  // The same search without loading the product: its id (0 when none), the
  // unit answered and the product's base unit (both empty when none).
  int FindIdByBarcode(int companyId, const std::string& code, std::string& unitName,
                      std::string& baseUnit);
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
  // rows; a used one is refused with the reasons. The product of another
  // company than `companyId` is refused and nothing is deleted (as for the
  // unit and component operations below).
  void DeleteProduct(int companyId, int id);
  // Inserts (Id 0) or updates an alternative unit and hands it back. A unit
  // of another company's product is refused and nothing is written.
  void SaveUnit(int companyId, TProductUnit& unit);
  // Deletes a unit and renumbers the remaining ones 1, 2, ...
  void DeleteUnit(int companyId, int id);
  // Inserts (Id 0) or updates a component and hands it back; refuses a
  // recipe that would contain itself or one of another company's product.
  void SaveComponent(int companyId, TProductComponent& component);
  // Deletes a component and renumbers the remaining ones 1, 2, ...
  void DeleteComponent(int companyId, int id);
  // Swaps the component with the one `delta` places away; nothing happens
  // when there is no such place.
  void MoveComponent(int companyId, int id, int delta);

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

  // How this repository's product rebuilds went so far: valued from scratch
  // (nothing kept, or a change reaching before every resume point), resumed
  // at the start of the last day, resumed from an earlier day's point
  // (stock/fifo_ledger.h); Appended: of the resumed at the last day, those
  // whose new lines were only stepped on after every kept one.
  struct TFifoRebuildCounts {
    int Full = 0;
    int Resumed = 0;
    int ResumedEarlier = 0;
    int Appended = 0;
  };
  const TFifoRebuildCounts& FifoRebuildCounts() const { return FFifoCounts; }

  // The products that have stock lines or stored FIFO layers or
  // allocations, ascending.
  std::vector<int> FifoProductIds();

  // --- The valuation against its lines (product_repository_fifo_check.cpp) --
  // (stock/fifo_repair.h) Values the product from all its lines and compares
  // the result with what is stored, as RebuildFifo would store it (a product
  // no longer in the catalogue: nothing). Reads only, in the caller's (read)
  // transaction; the repository's kept valuations stay untouched.
  TFifoRepair CompareFifo(int productId);
  // Whether CompareFifo would find the stored valuation as it is.
  bool FifoValuationCurrent(int productId);
  // Whether the product's lines, its valuation settings and its valuation
  // rows are still as `repair` found them (a counter, a few rows and two
  // index look-ups, whatever the history). Run inside the write transaction
  // that then writes.
  bool FifoRepairCurrent(const TFifoRepair& repair);
  // Makes the writes of `repair` from repair.Done on, in the caller's
  // transaction, until all are made or `budget` is spent (checked between
  // small batches; the writes made are taken from it), and takes up its own
  // writes into repair's state, so a later FifoRepairCurrent holds. `next`
  // receives the products whose receipt costs the re-costing changed
  // (assembled items, parts).
  void WriteFifoRepair(TFifoRepair& repair, TFifoWriteBudget& budget, std::vector<int>& next);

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
  // outgoing half of a transfer, or a shortage; EProductConflictError (as
  // for a stale version) for a document of another company than the
  // caller's.
  void SaveLine(int companyId, int documentId, TStockLine& line, const std::string& user);
  // Deletes one line (in a transfer with its outgoing half) and renumbers the
  // rest. Raises EProductError for a missing line, a refused document, a
  // KPL or DKP line, an outgoing half, or a shortage; EProductConflictError
  // (as for a stale version) for a line of another company's document.
  void DeleteLine(int companyId, int id, const std::string& user);
  // Deletes a document with its lines and its issue and receipt
  // realizations. Raises EProductError for a missing document, one made by a
  // stock count, an inventory or a sales invoice, an invoiced issue, or a
  // shortage; EProductConflictError (as for a stale version) for one of
  // another company than the caller's.
  void DeleteDocument(int companyId, int id);

  // --- Assemblies (product_repository_assemblies.cpp) -------------------------

  // Writes a KPL (a DKP when `disassembly`) of `quantity` units of the
  // product from its recipe in the warehouse (0 = main) and hands it back
  // with its lines, valued by the rebuild. Raises EProductError, writing
  // nothing, for a broken header rule, a missing or inactive warehouse, a
  // missing product or one of another company, a refused request
  // (ValidateAssembly, stock/stock_derived_lines.h) or a shortage of the
  // parts (of the product for a DKP).
  TStockDocument SaveAssembly(int companyId, int productId, Currency quantity, TDateTime date,
                              const std::string& description, bool disassembly,
                              const std::string& user, int warehouseId);

  // --- Documents from source documents (product_repository_sources.cpp) ------
  // A source (an invoice, a fiscal receipt or report) owns at most one WZ or
  // PZ carrying its kind, id and number; the source always wins over edits
  // of it (no version condition). Each write runs in one InTransaction and
  // ends with the purchase prices (PZ) and RebuildFifo of the products of
  // the old and the new lines.

  // Makes, replaces (same id, number and year; version + 1; lines anew with
  // their batch data carried over; receipt realizations of a PZ deleted for
  // the caller to record again) or, when no goods line results, deletes the
  // source's document. Shortages are reported in the result, not raised.
  // Raises EProductError "Z faktury powstaje tylko wydanie ze sprzedaży (WZ)
  // albo przyjęcie z zakupu (PZ)." for another kind, no source or source id
  // 0, and "Faktura %s ma już dokument magazynowy innego rodzaju (%s)." when
  // the source's document is of the other kind; nothing is written then.
  // A new document is made in `warehouseId` (0: the main warehouse); an
  // existing one keeps its warehouse.
  TStockSyncResult SyncSourceDocument(int companyId, TStockDocumentKind kind, TStockSource source,
                                      int sourceId, const std::string& sourceNumber,
                                      TDateTime date, const std::vector<TStockSourceItem>& items,
                                      const std::string& user, int warehouseId = 0);
  // Deletes the source's document with its issue and receipt realizations,
  // without a stock check; a source without a document changes nothing.
  void RemoveSourceDocument(int companyId, TStockSource source, int sourceId);
  // Every document of the source with its lines, by kind, then id.
  std::vector<TStockDocument> GetSourceDocuments(int companyId, TStockSource source, int sourceId);

  // --- Stock-count settlement (product_repository_counts.cpp) ----------------
  // A count (company, source, source id) settles its differences to book
  // stock with one PW of the surpluses and one RW of the shortages, both
  // carrying the count's source, id and number. Settling again rewrites the
  // same documents (numbers kept, version + 1), and the differences are
  // always computed as if the count's own documents did not exist. The
  // documents are written without the document rules and without the
  // shortage check: a count is never refused for lack of stock. Every write
  // joins a transaction the caller holds open and ends with RebuildFifo of
  // the products of the old and the new lines, so a failure anywhere leaves
  // nothing of it behind.

  // The non-zero differences of the counted goods of the company in their
  // warehouses at the end of the day of `date` (items of product 0 and of
  // products that are missing, of another company or no goods are passed
  // over; items of one product and warehouse are added up), in the order of
  // the items; unless `onlyCounted`, followed by the goods with book stock
  // that were not counted (as counted 0), by warehouse and product id.
  // Surpluses are valued at the counted price when it is above 0, anything
  // else at the purchase price. Reads only, in one read transaction.
  TStockCountPlan StockCountPlan(int companyId, int sourceId, TDateTime date,
                                 const std::vector<TStockCountItem>& items, TStockSource source,
                                 bool onlyCounted);
  // Makes, rewrites or deletes the count's PW ("Nadwyżki ze spisu z natury",
  // for an inventory "Nadwyżki z inwentaryzacji") and RW ("Niedobory ze
  // spisu z natury", "Niedobory z inwentaryzacji") so that they hold the
  // plan's differences; a side without differences has no document. Returns
  // the plan and the numbers of the documents (empty when none). Raises
  // EProductError "Zapisz spis z natury przed rozliczeniem z magazynem." for
  // source id 0, before anything is read or written.
  TStockCountResult SyncStockCount(int companyId, int sourceId, const std::string& sourceNumber,
                                   TDateTime date, const std::vector<TStockCountItem>& items,
                                   const std::string& user, TStockSource source, bool onlyCounted);
  // Deletes every document of the count with its lines and rebuilds their
  // products; a count never settled changes nothing.
  void RemoveStockCount(int companyId, int sourceId, TStockSource source);

  // --- Delivery receipts and purchase invoices (product_repository_receipts.cpp)

  // The company's delivery receipts (PZ from a delivery) with their lines,
  // oldest date first: those linked to `invoiceId` when it is not 0, else
  // the unlinked ones when `withoutInvoiceOnly`, else all.
  std::vector<TStockDocument> GetDeliveryReceipts(int companyId, bool withoutInvoiceOnly,
                                                  int invoiceId);
  // Links the receipt to a purchase invoice (number collapsed, cut to 256
  // characters) and prices every line of each product at the average price
  // of the invoice's items of it in base units (items of quantity 0 or below
  // and products not on the receipt ignored), then refreshes the purchase
  // prices and rebuilds its products, all in one InTransaction. Raises
  // EProductError, writing nothing, for a missing document, "Dokument %s nie
  // jest przyjęciem z dostawy (PZ bez faktury).", "Wybierz fakturę zakupu."
  // and "Do dokumentu %s dołączono już fakturę %s.".
  void LinkPurchaseInvoice(int documentId, int invoiceId, const std::string& invoiceNumber,
                           const std::vector<TStockSourceItem>& items, const std::string& user);
  // Unlinks every receipt of the company from the invoice, keeping the line
  // prices; no rebuild. Returns how many were linked (0 for invoice id 0).
  int UnlinkPurchaseInvoice(int companyId, int invoiceId);

  // --- External issues and sales invoices (product_repository_issues.cpp) ----
  // An external issue is a WZ not made from a source document; a sales
  // invoice bills it through id_faktura_wz. Linking changes only the two
  // invoice columns and the version, never stock or values.

  // The company's external issues with their lines, by date and number;
  // only those without an invoice when `uninvoicedOnly`, only the party's
  // when `partyId` is not 0.
  std::vector<TStockDocument> GetExternalIssues(int companyId, bool uninvoicedOnly, int partyId);
  // The external issue numbered "WZ 12/2025" (blanks and case of a to z
  // ignored); false, with the record cleared, for a malformed number or none.
  bool FindExternalIssue(int companyId, const std::string& number, TStockDocument& document);
  // The issues the invoice bills (none for id 0), by date and number.
  std::vector<TStockDocument> GetInvoiceIssues(int companyId, int invoiceId);
  // Makes the invoice bill exactly the issues named (blank texts skipped, a
  // number given twice linked once), unlinking its others, in one
  // InTransaction; returns the issues now linked, in the order named. An
  // unknown number ("nie znaleziono wydania zewnętrznego %s") or an issue of
  // another invoice ("do wydania %s wystawiono już fakturę %s") goes into
  // `warnings` (cleared first) and is not linked. Raises EProductError
  // "Wydanie łączy się tylko z zapisaną fakturą." for invoice id 0.
  std::vector<TStockDocument> LinkInvoice(int companyId, const std::vector<std::string>& numbers,
                                          int invoiceId, const std::string& invoiceNumber,
                                          std::vector<std::string>& warnings);
  // Unlinks every issue of the invoice; returns how many there were.
  int UnlinkInvoice(int companyId, int invoiceId);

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
  // that is no receipt of the same product; EProductConflictError (as for a
  // stale version) for a line of another company's document.
  void SetLineBatch(int companyId, int lineId, const std::string& batch, TDateTime expiry,
                    int batchLineId, const std::string& user);
  // Splits a receipt item line into one line per split (the first split stays
  // on the line, the others follow it), then rebuilds the product. Raises
  // EProductError when the line is no receipt item of a PW, PZ or KPL, for no
  // splits, a split quantity of 0 or below, an invalid batch, or splits that
  // do not sum to the line's quantity; EProductConflictError (as for a stale
  // version) for a line of another company's document.
  void SplitLineBatches(int companyId, int lineId,
                        const std::vector<TStockLineBatchSplit>& splits,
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
  // The product, refused when it belongs to another company than `companyId`.
  TProduct FindCompanyProductOrRaise(int companyId, int id);
  void SetAvailability(std::vector<TProduct>& products, int companyId);
  void LoadCompanyUnits(std::vector<TProduct>& products, int companyId);
  // The id of the first product of the company (ordered by id) whose code
  // matches, preferring one whose code is stored exactly as asked; 0 when none.
  int FindProductIdByCode(int companyId, const std::string& code);
  // SQLite: the same answer read through ranges of the code index, one per
  // case variant of the code's first characters (at most kCodePrefixLimit);
  // -1 when the code gives no ranges (it is not valid UTF-8).
  int FindProductIdByCodeRanges(int companyId, const std::string& wanted);
  static constexpr size_t kCodePrefixLimit = 16;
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
  // One line of the document as the line query reads it; false when the
  // document has no such line.
  bool ReadDocumentLine(int documentId, int lineId, TStockLine& line);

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
  // Issue lines may ask for a receipt line that has since been deleted,
  // moved to another product or turned into an issue: drops such requests
  // from `moves` and returns the ids of the lines that had one.
  static std::vector<int> DropLostRequests(std::vector<TFifoMove>& moves);
  // A row of the valuation's line query (its columns in their order); lines
  // up to `boundary` belong to the opening balance.
  static TFifoMove ReadFifoMove(TUniQuery& query, int boundary);
  // Rewrites one product's valuation; returns the products to rebuild next.
  std::vector<int> RebuildProductFifo(int productId);
  // The valuation's settings of the product; false when it is not in the
  // catalogue.
  bool ReadFifoSettings(int productId, bool& fefo, Currency& purchasePrice,
                        Currency& openingPrice);
  // Brings a kept valuation (stock/fifo_cache.h) up to the lines changed
  // since it was stored, values from the nearest resume point before the
  // earliest change on and writes what differs; appends the KPL documents
  // whose component costs changed.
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
  // RequireDocument of the caller's company: a document of another company
  // is the EProductConflictError of a stale version (DocumentChangedText).
  TStockDocument RequireCompanyDocument(int companyId, int id);
  // "Dokument %s zmienił w międzyczasie inny użytkownik - zamknij okno i
  // otwórz go ponownie." for the document's number.
  static std::string DocumentChangedText(const std::string& number);

  // --- Documents from sources, receipts and issues (private) ----------------
  // The products of the items (ids 0 and repeats skipped) found in the
  // company; others are left out.
  std::vector<TProduct> SourceProducts(int companyId, const std::vector<TStockSourceItem>& items);
  // FindDocument of every id the query selects (column "id"), in its order;
  // ids no longer found are skipped.
  std::vector<TStockDocument> DocumentsByIds(const std::string& sql,
                                             std::initializer_list<TIntParam> params);

  // --- Stock-count settlement (private) ---------------------------------------
  // One side of a count's settlement: the PW of the surpluses or the RW of
  // the shortages.
  struct TStockCountSide {
    int CompanyId = 0;
    TStockSource Source = TStockSource::ssNone;
    int SourceId = 0;
    std::string Number;  // the count's number, white space collapsed
    TDateTime Date;      // the count's day
    bool Surplus = true;
  };
  // Rewrites the side's document among `existing` (the count's documents,
  // by kind, then id) to hold `lines`, makes one when there is none, or
  // deletes it when `lines` is empty; returns its id, 0 when none remains.
  // Runs inside the caller's InTransaction.
  int SettleStockCountSide(const TStockCountSide& side, const std::vector<TStockDocument>& existing,
                           const std::vector<TStockLine>& lines, const std::string& user);

  std::unique_ptr<TCompanyRepository> FCompanies;
  int FFifoBoundary = -1;
  std::unique_ptr<TFifoCache> FFifoCache;  // valuations kept between rebuilds
  TFifoRebuildCounts FFifoCounts;
};

}  // namespace trelvik
