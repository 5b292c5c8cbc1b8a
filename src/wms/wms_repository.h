// TWmsRepository: the WMS data layer on the shared connection and the
// product repository. One object reads and writes the WMS settings of
// warehouses, zones, locations and fixed product places; the located stock,
// move and code operations are added to the same class by further groups.
//
// The class is declared here whole and implemented by groups of operations,
// one file each:
//   wms_repository.cpp            construction, schema, shared helpers
//   wms_repository_settings.cpp   WMS settings and warehouses
//   wms_repository_zones.cpp      zones
//   wms_repository_locations.cpp  locations
//   wms_repository_import.cpp     location import from delimited text
//   wms_repository_places.cpp     fixed product places
//   wms_repository_stock.cpp      located stock, reconciliation, document gaps
//   wms_repository_moves.cpp      validated moves and the move list
//   wms_repository_scan.cpp       scanned codes without code schemes
// The query, parameter, new-id and transaction helpers come from
// TStockRepositoryFrame (stock/product_repository_frame.h): a named
// parameter used several times in a statement takes one value, a parameter
// the statement lacks is skipped, empty texts, dates 0 and optional ids 0 are
// written as NULL; company and warehouse ids are always written as numbers,
// so the main warehouse is stored as 0.
//
// Every save follows one order: texts trimmed, the validator's message
// raised as EWmsError, then inside InTransaction the warehouse and
// references checked and the write, then the stored row read back into the
// caller's record. A refusal therefore writes nothing, and nothing another
// connection commits can slip between a check and its write. An update
// matches the version read ("wersja = wersja + 1 ... AND wersja = :wersja")
// and a stale one raises EWmsConflictError with a message that names no
// user; so does an id whose stored row is another company's. Deleting an id
// that no longer exists does nothing.
//
// The repository borrows the connection and the product repository (both
// must outlive it) and shares the installed code resolver. It caches
// nothing and runs on the thread that owns the connection; it takes no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "stock/product_repository_frame.h"
#include "stock/warehouse_model.h"
#include "wms/wms_model.h"
#include "wms/wms_scan.h"

namespace trelvik {

class TWmsRepository : private TStockRepositoryFrame {
 public:
  // Raises EArgumentNilException "Repozytorium WMS wymaga połączenia z bazą
  // danych." or "Repozytorium WMS wymaga repozytorium kartoteki towarów." for
  // a null argument, and EWmsError "Magazyn WMS jest obsługiwany w bazach SQL
  // Server i SQLite (wybrano: %s)." for another provider.
  TWmsRepository(TUniConnection* connection, TProductRepository* products);
  TWmsRepository(const TWmsRepository&) = delete;
  TWmsRepository& operator=(const TWmsRepository&) = delete;

  TUniConnection& Connection() const { return TStockRepositoryFrame::Connection(); }
  TProductRepository& Products() const { return *FProducts; }
  // The helpers of this repository, for the repositories built on it (codes,
  // tasks, counts), which share its connection, dialect and clock.
  const TStockRepositoryFrame& Frame() const { return *this; }
  // The source of every time stamp written; an empty function restores the
  // local clock.
  const TClock& Clock() const { return TStockRepositoryFrame::Clock(); }
  void SetClock(TClock clock) { TStockRepositoryFrame::SetClock(std::move(clock)); }

  // --- Code resolver hook -----------------------------------------------------
  // The resolver the server installs at start; null until then and after
  // removal. Installing replaces an earlier one.
  const std::shared_ptr<IWmsCodeResolver>& CodeResolver() const { return FCodeResolver; }
  void InstallCodeResolver(std::shared_ptr<IWmsCodeResolver> resolver);
  void RemoveCodeResolver() { FCodeResolver.reset(); }

  // --- Schema -----------------------------------------------------------------
  // Whether table wms_ruch exists.
  bool SchemaExists();
  // Migrates the stock modules (an EProductError is raised again as EWmsError
  // with its message) and then "Wms"; a failed step raises EWmsError with the
  // migrator's message. RegisterWmsSchema must have run.
  void CreateSchema();

  // --- Settings and warehouses (wms_repository_settings.cpp) -----------------

  // The main warehouse, then the company's active warehouses by code.
  std::vector<TWarehouse> GetWarehouses(int companyId);
  // The stored settings, or DefaultWmsSettings with the warehouse's name when
  // the warehouse has no row.
  TWmsSettings GetSettings(int companyId, int warehouseId);
  // The company's rows by warehouse id.
  std::vector<TWmsSettings> GetAllSettings(int companyId);
  bool IsEnabled(int companyId, int warehouseId);
  // The warehouses whose row has WMS switched on, by id.
  std::vector<int> EnabledWarehouses(int companyId);
  // Inserts (Id 0) or updates the warehouse's row; the first switching on
  // fixes EnabledAt and DocumentBoundary for good. On return `settings` is
  // the stored row. Raises EWmsError for a missing warehouse or a receiving
  // or shipping location of another warehouse, EWmsConflictError for a new
  // row where one exists or a stale version.
  void SaveSettings(TWmsSettings& settings, const std::string& user);

  // --- Zones (wms_repository_zones.cpp) --------------------------------------

  // By code, then id; inactive zones only on request.
  std::vector<TWmsZone> GetZones(int companyId, int warehouseId, bool includeInactive);
  // Any company and warehouse; false with the record cleared when absent.
  bool FindZone(int id, TWmsZone& zone);
  // Inserts (Id 0) or updates the zone and hands it back as stored. Raises
  // EWmsError for a broken rule, a missing warehouse, a code the warehouse
  // has, a missing zone or a change of warehouse; EWmsConflictError for a
  // stale version.
  void SaveZone(TWmsZone& zone, const std::string& user);
  // Deletes a zone no location names (EWmsError otherwise). A missing zone
  // is left alone; a zone of another company or warehouse than the
  // caller's raises EWmsConflictError, as a stale version does, and nothing
  // is deleted.
  void DeleteZone(int companyId, int warehouseId, int id);

  // --- Locations (wms_repository_locations.cpp) ------------------------------

  // By pick order, address, id, with the located quantity and the number of
  // products lying in each; inactive locations only on request.
  std::vector<TWmsLocation> GetLocations(int companyId, int warehouseId, bool includeInactive);
  // The same locations in the same order without the quantities (0): one
  // read of the location rows, whatever the warehouse holds.
  std::vector<TWmsLocation> GetLocationRows(int companyId, int warehouseId, bool includeInactive);
  // Any company and warehouse; false for the id 0 and for a missing row.
  bool FindLocation(int id, TWmsLocation& location);
  // By scan code: a barcode before an address, the lower id first; then,
  // ignoring case in the user's locale, the address or scan code. Inactive
  // and blocked locations are found too. On SQLite the answer for a code
  // (found or not) is kept until a location or zone may have changed:
  // another connection committed anything, this one wrote either table, or
  // rolled back (platform/db/change_watch.h); on SQL Server it is read every
  // time.
  bool FindLocationByCode(int companyId, int warehouseId, const std::string& code,
                          TWmsLocation& location);
  // Inserts (Id 0) or updates the location and hands it back as stored.
  // Raises EWmsError for a broken rule, a missing warehouse, a zone of
  // another warehouse, a missing location, a change of warehouse, an address
  // or scan code another location of the warehouse has; EWmsConflictError
  // for a stale version.
  void SaveLocation(TWmsLocation& location, const std::string& user);
  // Inserts the locations whose address the warehouse does not have yet
  // (active, not blocked) and lists the others in `skipped`; returns the
  // number inserted. Any broken rule raises EWmsError and inserts nothing.
  int AddLocations(int companyId, int warehouseId, const std::vector<TWmsLocation>& locations,
                   const std::string& user, std::vector<std::string>& skipped);
  // Deletes a location no move, product place or settings row refers to
  // (EWmsError otherwise). A missing location is left alone; one of another
  // company or warehouse raises EWmsConflictError and nothing is deleted.
  void DeleteLocation(int companyId, int warehouseId, int id);
  // Blocks (with the reason) or unblocks the location through SaveLocation.
  // Raises EWmsError for a missing location, EWmsConflictError for one of
  // another company or warehouse than the caller's (nothing is written).
  void SetLocationBlocked(int companyId, int warehouseId, int id, bool blocked,
                          const std::string& reason, const std::string& user);
  // SetLocationBlocked of each id in order, in one transaction, with the
  // warehouse's location list read once for the uniqueness check (blocking
  // changes no address or barcode, so the check answers as it would for
  // each save) and its codes keyed once, so each check is a look-up instead
  // of a pass over the list. Raises what SetLocationBlocked raises.
  void SetLocationsBlocked(int companyId, int warehouseId, const std::vector<int>& ids,
                           bool blocked, const std::string& reason, const std::string& user);

  // --- Location import (wms_repository_import.cpp) ---------------------------

  // Adds locations from delimited text (address; zone code; barcode; pick
  // order). Bad rows go to `errors` with their row numbers and are passed
  // over; addresses the warehouse has go to `skipped`. Returns the number
  // added. A barcode another location has raises EWmsError and adds nothing.
  int ImportLocations(int companyId, int warehouseId, const std::string& text,
                      const std::string& user, std::vector<std::string>& skipped,
                      std::vector<std::string>& errors);
  // One line split at the separator, quotes honoured, fields trimmed.
  static std::vector<std::string> SplitImportLine(std::string_view line, char separator);

  // --- Fixed product places (wms_repository_places.cpp) ----------------------

  // By product name, then id, with the located quantity in the fixed
  // location; every product for productId 0.
  std::vector<TWmsProductPlace> GetProductPlaces(int companyId, int warehouseId, int productId);
  bool FindProductPlace(int productId, int warehouseId, TWmsProductPlace& place);
  // Inserts (Id 0) or updates the place and hands it back as stored. Raises
  // EWmsError for a broken rule, a missing warehouse, product or location, a
  // product that is not goods, a second place of the product in the
  // warehouse; EWmsConflictError for a stale version.
  void SaveProductPlace(TWmsProductPlace& place, const std::string& user);
  // Deletes the place; a missing one is left alone, one of another company
  // or warehouse raises EWmsConflictError and nothing is deleted.
  void DeleteProductPlace(int companyId, int warehouseId, int id);

  // --- Located stock (wms_repository_stock.cpp) -------------------------------
  // Read from the balances the database's triggers keep in step with every
  // write of the move journal and the document lines (wms_balances.h): the
  // same answers as summing the journal, without reading its history.

  // Non-zero quantities per location, product, batch and expiry (batch and
  // expiry grouped exactly as stored), in pick order, address, product name,
  // expiry, batch; locationId and productId 0 mean all. Inactive and blocked
  // locations are included.
  std::vector<TWmsStockItem> GetStock(int companyId, int warehouseId, int locationId,
                                      int productId);
  // GetStock of one location (every product): the same items in the same
  // order, read in one statement through the location's index with the
  // product fields alone; the location's fields (address, zone, pick order)
  // come from `location`, which the caller has read.
  std::vector<TWmsStockItem> GetLocationStock(int companyId, int warehouseId,
                                              const TWmsLocation& location);
  // The product's quantity in all locations of the warehouse.
  Currency LocatedQuantity(int companyId, int warehouseId, int productId);
  // Book stock of the product in the warehouse over every document.
  Currency BookQuantity(int warehouseId, int productId);
  // What a product look-up shows of the product in the warehouse besides its
  // stock per location, read in one statement: BookQuantity,
  // LocatedQuantity and of FindProductPlace whether there is a place, its
  // location id (0 for none) and that location's address (empty when the
  // location is missing).
  struct TProductTotals {
    Currency Book;
    Currency Located;
    bool HasPlace = false;
    int PlaceLocationId = 0;
    std::string PlaceLocationCode;
  };
  TProductTotals ProductTotals(int companyId, int warehouseId, int productId);
  // Book against located stock of the warehouse's goods, per batch and
  // expiry for batch products; items with both 0 are left out, and with
  // onlyDifferences those whose difference is 0 too.
  std::vector<TWmsReconcileItem> GetReconciliation(int companyId, int warehouseId,
                                                   bool onlyDifferences);
  // GetReconciliation of the differences, of the products without batches
  // only those whose book stock exceeds their located stock (`putAway`:
  // wms_saldo_roznicy above 0) or falls below it: the items the put-away or
  // take-out list can show, in the same order, the others not read. Batch
  // products are read whole, as they may differ batch by batch.
  std::vector<TWmsReconcileItem> GetReconciliationToMove(int companyId, int warehouseId,
                                                         bool putAway);
  // Per stock document and product, the quantity moves do not cover yet:
  // the company's documents above the boundary when WMS is on, and every
  // document a move of the company refers to (a deleted one as "(usunięty
  // dokument)"). No other document has anything for moves to cover: the
  // moves covering a document are bounded by its row here
  // (DocumentCoverage).
  std::vector<TWmsDocumentGap> GetDocumentGaps(int companyId, int warehouseId);
  // GetDocumentGaps of the products a move covering a document may still
  // put away (`putAway`) or take out at all: a put-away where book stock
  // less located stock (wms_saldo_roznicy) and what the documents above the
  // boundary issued and was not taken out (wms_saldo_wydan, when above 0)
  // come to more than 0; a take-out where located stock exceeds book stock
  // or that issued quantity is above 0. Any other product's bound
  // (TMoveBounds::PutAway, TakeOut) is 0, so the put-away or take-out list
  // shows none of its gaps; they are not read, however many documents and
  // lines such products have. The same gaps in the same order as
  // GetDocumentGaps, the others left out.
  std::vector<TWmsDocumentGap> GetMovableDocumentGaps(int companyId, int warehouseId,
                                                      bool putAway);
  // What moves covering stock documents may still do with one product in
  // the warehouse (wms_repository_move_bounds.cpp), whichever rows (a
  // document's or the product's) earlier moves came through. Over the
  // documents GetDocumentGaps counts (the company's above the boundary,
  // while WMS is on) and every move of the product in the company and
  // warehouse: `NotTakenOut` is what those documents issued less every
  // take-out, `NotPutAway` what the books held at the boundary and those
  // documents received less every put-away (as book + issued - located -
  // taken out), each at least 0.
  struct TMoveBounds {
    Currency Book;
    Currency Located;
    Currency NotTakenOut;
    Currency NotPutAway;
    // The most a put-away covering a receipt may place: the goods the
    // books hold that no location holds, and the issued goods still lying
    // in locations.
    Currency PutAway() const { return Book - Located + NotTakenOut; }
    // The most a take-out covering an issue may remove: what locations
    // hold beyond the books, and the received goods no location holds yet.
    Currency TakeOut() const { return Located - Book + NotPutAway; }
  };
  // Read in one statement of three balance rows that triggers keep
  // (wms_bound_balances.h), however long the product's history; raises
  // only database errors.
  TMoveBounds DocumentMoveBounds(int companyId, int warehouseId, int productId);
  // The smaller of `cap` and the bound of a put-away (`putAway`) or
  // take-out covering a document (TMoveBounds::PutAway, TakeOut), with the
  // product's book and located stock. The bound is never below what book
  // and located stock alone allow, so the bound's statement is read only
  // when they leave `cap` in doubt: a move within them costs two balance
  // reads. Raises only database errors.
  Currency CappedDocumentMoveBound(int companyId, int warehouseId, int productId, bool putAway,
                                   Currency cap, Currency& book, Currency& located);
  // The bound of a move into (`putAway`) or out of the locations that
  // covers no document: book less located stock, or located less book
  // stock, with both read (BookQuantity, LocatedQuantity).
  Currency ProductMoveBound(int companyId, int warehouseId, int productId, bool putAway,
                            Currency& book, Currency& located);
  static Currency ProductMoveBound(bool putAway, Currency book, Currency located) {
    return putAway ? book - located : located - book;
  }
  // What the put-away (`putAway`) or take-out list offers, each row with
  // the most the move through it accepts, read from what that move reads:
  //   - a product's row (of one batch and expiry for batch products): its
  //     difference, at most the product's ProductMoveBound (batch products
  //     only: for the others that is the difference), and a take-out at
  //     most what the locations hold of it;
  //   - a document's row: its uncovered part from the two sides
  //     DocumentCoverage reads, at most the product's bound
  //     (CappedDocumentMoveBound), and a take-out at most what the
  //     product's locations hold.
  // So a list never offers more than the move through its row accepts,
  // even where a kept sum disagrees with the rows it is kept from. Rows at
  // 0 or below are left out; the order is GetReconciliationToMove's and
  // GetMovableDocumentGaps'. A put-away of a batch product covering a
  // document is bounded by its batch too, which the document's row does
  // not name; a take-out by its source location.
  struct TMoveOffers {
    std::vector<std::pair<TWmsReconcileItem, Currency>> Goods;
    std::vector<std::pair<TWmsDocumentGap, Currency>> Documents;
  };
  TMoveOffers GetMoveOffers(int companyId, int warehouseId, bool putAway);

  // --- Moves (wms_repository_moves.cpp) ---------------------------------------
  // Moves are only ever inserted. Each is checked against the WMS rules, the
  // locations, book stock and its document before its insert; the moves of
  // one call are checked and inserted one after another inside one
  // transaction (joining the caller's), so a later move sees the earlier
  // ones. The first broken rule raises EWmsError; in a transaction of its
  // own the call then records none of its moves. Database errors pass.

  // Records one move; it comes back with Id, Date, UserName and its batch
  // and expiry normalised. `user` is the display name stored with it.
  void AddMove(TWmsMove& move, const std::string& user);
  // AddMove of a move whose product the caller has just read whole
  // (FindProduct) in the same transaction: the checks take `product` instead
  // of reading it again when it is the move's product, with the same rules
  // in the same order.
  void AddMove(TWmsMove& move, const std::string& user, const TProduct& product);
  // The rows a caller has just read for a move in the same transaction: the
  // product's row (FindProductRow), the source and destination locations
  // (FindLocation, FindLocationByCode). Each may be null.
  struct TMoveRows {
    const TProduct* Product = nullptr;
    const TWmsLocation* From = nullptr;
    const TWmsLocation* To = nullptr;
  };
  // AddMove taking the rows the caller read instead of reading them again
  // where they are the move's product and locations, with the same rules in
  // the same order; a row of another id is not used.
  void AddMove(TWmsMove& move, const std::string& user, const TMoveRows& rows);
  // Records the moves in list order; every element comes back as AddMove's.
  void AddMoves(std::vector<TWmsMove>& moves, const std::string& user);
  // Count corrections (put-away, count gain, count loss) with the lighter
  // checks: no book stock, no batch book stock, any destination location of
  // the warehouse; each row carries the move's CountLinkId when set.
  void AddCorrectionMoves(std::vector<TWmsMove>& moves, const std::string& user);
  // The company's moves matching the filter, newest first, without limit.
  std::vector<TWmsMove> GetMoves(int companyId, const TWmsMoveFilter& filter);

  // --- Scanned codes (wms_repository_scan.cpp) --------------------------------

  // The installed resolver's answer, else DefaultResolveCode; the supplier
  // matters only to a resolver.
  TWmsScanResult ResolveCode(int companyId, int warehouseId, const std::string& code);
  TWmsScanResult ResolveCode(int companyId, int warehouseId, const std::string& code,
                             const TStockParty& supplier);
  // A location's address or barcode in the warehouse, else an active
  // product's GTIN, unit GTIN or code in the company; wskUnknown with the
  // reason otherwise. Raises only database errors.
  TWmsScanResult DefaultResolveCode(int companyId, int warehouseId, const std::string& code);

 private:
  friend struct TWmsRepositoryProbe;  // tests of the private operations

  // Passes for warehouse 0; otherwise the warehouse must exist in the
  // company, else EWmsError "Nie znaleziono magazynu - mógł zostać usunięty.".
  void CheckWarehouse(int companyId, int warehouseId);
  // The first column of the first row as a quantity; 0 for no row or NULL.
  Currency ScalarCurrency(const std::string& sql, std::initializer_list<TIntParam> params);
  // "%s %d/%d" of the stored kind code, year and sequence.
  static std::string DocumentNumberText(int kindCode, int year, int sequence);

  // Settings.
  static TWmsSettings ReadWmsSettings(TUniQuery& query);
  std::vector<TWmsSettings> SettingsQuery(int companyId, int warehouseId, bool oneWarehouse);
  void RequireSettingsLocation(const TWmsSettings& settings, int locationId);

  // Zones.
  static TWmsZone ReadWmsZone(TUniQuery& query);
  std::vector<TWmsZone> ZoneQuery(const std::string& condition,
                                  std::initializer_list<TIntParam> params);

  // Locations.
  static TWmsLocation ReadWmsLocation(TUniQuery& query);
  std::vector<TWmsLocation> LocationQuery(const std::string& condition,
                                          std::initializer_list<TIntParam> params,
                                          const std::string& code = {});
  // Every location of the warehouse, inactive included, without quantities,
  // by id.
  std::vector<TWmsLocation> LocationList(int companyId, int warehouseId);
  // SQLite: the locations of the warehouse whose address or barcode may equal
  // `wanted` ignoring case, by id: read through index ranges, one per case
  // variant of its first characters and one for texts starting with a blank
  // (compared trimmed). Every location the full list would match is among
  // them, and so is every location whose stored barcode or address is
  // `wanted` exactly: `exact` is the index of the first of these (a barcode
  // before an address, the lower id first), -1 for none. False when
  // `wanted` gives no ranges (it is not valid UTF-8).
  bool LocationCandidates(int companyId, int warehouseId, const std::string& wanted,
                          std::vector<TWmsLocation>& candidates, int& exact);
  // FindLocationByCode of a trimmed, non-empty code, read from the tables.
  bool ReadLocationByCode(int companyId, int warehouseId, const std::string& wanted,
                          TWmsLocation& location);
  // EWmsError when another location of the list has the address or the scan
  // code of `location`.
  static void CheckLocationUnique(const TWmsLocation& location,
                                  const std::vector<TWmsLocation>& list);
  // A warehouse's location list with the equality keys of its trimmed
  // addresses and scan codes (wms_repository_locations.cpp).
  struct TLocationCodes;
  // CheckLocationUnique against the list of `codes`: the same answer, the
  // same message, found through the keys.
  static void CheckLocationUnique(const TWmsLocation& location, const TLocationCodes& codes);
  void InsertLocation(const TWmsLocation& location, const std::string& user, TDateTime now);
  // SaveLocation checking uniqueness against `codes` (the warehouse's
  // locations) when given, else against the list read anew.
  void SaveLocationAgainst(TWmsLocation& location, const std::string& user,
                           const TLocationCodes* codes);
  // The location when it exists in that company and warehouse, else
  // EWmsError "Nie znaleziono lokalizacji w tym magazynie - mogła zostać
  // usunięta.".
  TWmsLocation RequireWarehouseLocation(int id, int companyId, int warehouseId);

  // Product places.
  static TWmsProductPlace ReadWmsProductPlace(TUniQuery& query);
  std::vector<TWmsProductPlace> PlaceQuery(const std::string& condition,
                                           std::initializer_list<TIntParam> params);

  // Located stock: the product's quantity in the location, over every batch
  // or (byBatch) over those SameBatch with the given one.
  Currency LocationQuantity(int locationId, int productId, bool byBatch, const std::string& batch,
                            TDateTime expiry);
  // Other products with a non-zero quantity in the location.
  int OtherProductsInLocation(int locationId, int productId);
  // Book and located quantity of the batch SameBatch with the given one.
  Currency BookBatchQuantity(int productId, int warehouseId, const std::string& batch,
                             TDateTime expiry);
  Currency LocatedBatchQuantity(int companyId, int warehouseId, int productId,
                                const std::string& batch, TDateTime expiry);
  // The document's quantity of the product in the warehouse for moves to
  // cover (its lines' kept sum where the document is the company's above
  // the boundary or the company's moves already refer to it, else 0) and
  // the part the company's moves cover (into the locations positive, out of
  // them negative): the two sides of the document's row in GetDocumentGaps,
  // read by the same statement's parts, so a move covering a document is
  // bounded by what the lists offer on its row, and one covering a document
  // no list shows is refused.
  struct TCoverage {
    Currency Document;
    Currency Covered;
  };
  TCoverage DocumentCoverage(int companyId, int documentId, int warehouseId, int productId);
  // Whether the document has lines of the product in the warehouse.
  bool HasDocumentLines(int documentId, int productId, int warehouseId);
  // GetReconciliation, of the products without batches only those whose
  // difference balance is `sign` (" > 0", " < 0"; "" for any).
  std::vector<TWmsReconcileItem> ReadReconciliation(int companyId, int warehouseId,
                                                    bool onlyDifferences, const char* sign);
  // GetDocumentGaps, of the products of `products` (a subquery of product
  // ids, empty for all) alone.
  std::vector<TWmsDocumentGap> ReadDocumentGaps(int companyId, int warehouseId,
                                                const std::string& products);
  static TWmsStockItem ReadWmsStockItem(TUniQuery& query, int warehouseId);

  // Moves.
  using TMoveCheck = void (TWmsRepository::*)(TWmsMove& move);
  void RecordMoves(std::vector<TWmsMove>& moves, const std::string& user, TMoveCheck check);
  void ValidateMoveStock(TWmsMove& move);
  void ValidateCorrectionMove(TWmsMove& move);
  // Rules shared by both checks up to the batch: the record's rules, WMS on,
  // the product of the company and goods; normalises batch and expiry.
  TProduct CheckMoveProduct(TWmsMove& move);
  // RequireWarehouseLocation of a move's location, taking `known` (a row of
  // the running AddMove) when it is that location.
  TWmsLocation RequireMoveLocation(int id, const TWmsMove& move, const TWmsLocation* known);
  void CheckDocumentOpen(const TWmsMove& move, const TProduct& product, Currency delta,
                         const std::string& quantityText);
  void InsertWmsMove(TWmsMove& move, const std::string& user);
  static TWmsMove ReadWmsMove(TUniQuery& query);

  // What FindLocationByCode answered, kept while the locations and zones
  // stay as they were (wms_repository_locations.cpp).
  struct TFoundLocations;

  TProductRepository* FProducts;                  // borrowed
  std::shared_ptr<IWmsCodeResolver> FCodeResolver;
  std::shared_ptr<TFoundLocations> FFoundLocations;
  // The rows a running AddMove was given; all null outside one.
  TMoveRows FMoveRows;
};

}  // namespace trelvik
