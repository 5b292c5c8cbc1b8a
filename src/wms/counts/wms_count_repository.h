// TWmsCountRepository: the data layer of location count sheets ("SPL"
// sheets). It sits on the one WMS repository of the server, shares its
// connection, dialect, clock and product repository, and lives for one
// request or one office operation.
//
// The class is declared here whole and implemented by groups of operations,
// one file each:
//   wms_count_repository.cpp            construction, schema, shared helpers
//   wms_count_repository_sheets.cpp     lists, reading, creating, saving and
//                                       deleting sheets, released blocks
//   wms_count_repository_recording.cpp  counts, cleared counts, counted
//                                       locations, terminal scans
//   wms_count_repository_plan.cpp       the plan of closing: counts netted
//                                       against the moves since them
//   wms_count_repository_close.cpp      the close
//   wms_count_inventories.cpp           schema step "WmsSpis" v2: inventories
//                                       of sheets closed earlier completed
//
//   sheet    stored as       SetCount/ClearCount/SetLocationCounted/
//                            RegisterScan/SaveSheet/DeleteSheet/CloseSheet
//   open     zamkniety = 0   allowed (CloseSheet moves it to closed, once)
//   closed   zamkniety = 1   refused: "Spis %s jest zamknięty - bez zmian."
//                            (a scan whose operation id is recorded is
//                            still answered from its record)
//
// Every refusal is an EWmsError raised before anything is written. Every
// write runs through InTransaction, which joins a transaction already open on
// the connection (the dispatcher's around a modifying request) and otherwise
// opens, commits, or rolls back and raises again, so a refused or failed
// write leaves nothing. Statements bind every value as a parameter: an empty
// text and the date 0 as NULL, the warehouse (0 = main) as a number.
//
// The repository borrows the WMS repository (which must outlive it) and
// owns nothing; freeing it never closes the connection. It caches nothing
// and takes no lock.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "stock/product_model.h"
#include "stock/product_repository_frame.h"
#include "wms/counts/wms_count_model.h"
#include "wms/wms_repository.h"

namespace trelvik {

// A move of a location's journal with the close's link its row carries
// (wms_ruch.id_wms_spis_korekta, a row of wms_spis_korekta).
struct TWmsCountJournalMove {
  TWmsMove Move;
  bool Linked = false;   // carries a link
  bool Certain = false;  // a close's correction for certain (else it cannot be told)
  std::string Sheet;     // the linked sheet's number; empty when the link names none
};

// What a close settled of one counted location (a row of
// wms_spis_rozliczenie): the position its knowledge of the item stands at.
struct TWmsCountSettlement {
  int SheetId = 0;
  std::string Sheet;             // on reading: the sheet's number
  int LocationId = 0;
  int ProductId = 0;             // 0: every item without a row of its own
  std::string Batch;
  TDateTime Expiry;
  std::optional<int> Position;   // when written: none for the close's own position
  std::optional<int> Knowledge;  // the settled count's number in the knowledge sequence
};

class TWmsCountRepository {
 public:
  // Raises EArgumentNilException "Spis lokalizacji wymaga repozytorium WMS."
  // for a null repository.
  explicit TWmsCountRepository(TWmsRepository* wms);
  TWmsCountRepository(const TWmsCountRepository&) = delete;
  TWmsCountRepository& operator=(const TWmsCountRepository&) = delete;

  TWmsRepository& Wms() const { return *FWms; }
  // The connection's provider is "SQL Server" (its compact mode included).
  bool IsSqlServer() const { return FIsSqlServer; }

  // --- Schema -----------------------------------------------------------------
  // Whether table wms_spis exists.
  bool SchemaExists();
  // The WMS tables (TWmsRepository::CreateSchema), then module "WmsSpis"; a
  // failed step raises EWmsError with the migrator's message.
  // RegisterWmsCountSchema must have run.
  void CreateSchema();

  // --- Sheets (wms_count_repository_sheets.cpp) -------------------------------

  // The company's sheets without locations and lines, newest count day
  // first, then year and sequence descending; every warehouse when
  // warehouseId is below 0.
  std::vector<TWmsCountSheet> GetSheets(int companyId, int warehouseId);
  // The open sheets of one warehouse, without locations and lines.
  std::vector<TWmsCountSheet> OpenSheets(int companyId, int warehouseId);
  // The sheet with its locations (by position) and lines (by location
  // position, product name, expiry, batch, id); false with the record
  // cleared when there is no such sheet.
  bool FindSheet(int id, TWmsCountSheet& sheet);
  // The sheet's header row alone, as the lists read it (no locations or
  // lines; LocationCount, CountedLocationCount and LineCount from the
  // tables); false with the record cleared when there is no such sheet.
  bool FindSheetHeader(int id, TWmsCountSheet& sheet);
  // What FindSheet answers about one location of the sheet, reading no
  // other location's rows: the header, Locations holding the location's row
  // (none when it is not on the sheet), Lines its lines in the sheet's
  // order. LocationCount and CountedLocationCount count all the sheet's
  // locations and those marked counted, as Locations and
  // CountCountedLocations of the whole sheet would. False with the record
  // cleared when there is no such sheet.
  bool FindSheetLocation(int sheetId, int locationId, TWmsCountSheet& sheet);
  // Whether the location is one of the sheet's.
  bool SheetHasLocation(int sheetId, int locationId);
  // The sheet's line with that id as FindSheet reads it; false with the
  // record cleared when the sheet has no such line.
  bool FindSheetLine(int sheetId, int lineId, TWmsCountLine& line);
  // The warehouse's locations (inactive ones when the scope asks) that the
  // scope matches, in the location list's order, without quantities.
  std::vector<TWmsLocation> ScopeLocations(int companyId, int warehouseId,
                                           const TWmsCountScope& scope);
  // Stores a new open sheet numbered within company and year, with the
  // scope's locations fixed, one uncounted line per located product, batch
  // and expiry, and, with BlockLocations, the locations not blocked yet
  // blocked by the sheet. On return `sheet` is the stored sheet with details.
  // Raises EWmsError for a broken rule, a warehouse without WMS or a scope
  // without locations.
  void CreateSheet(TWmsCountSheet& sheet, const TWmsCountScope& scope, const std::string& user);
  // Stores the date and description of an open sheet whose Version is
  // current; on return `sheet` is read again. Raises EWmsError for a missing
  // or closed sheet or a broken rule, EWmsConflictError for a stale version.
  void SaveSheet(TWmsCountSheet& sheet, const std::string& user);
  // Deletes an open sheet with its locations, lines and operations, first
  // releasing the locations it blocked. A missing id does nothing; a closed
  // sheet raises EWmsError, a sheet of another company or warehouse than the
  // caller's EWmsConflictError (as a stale version), and nothing is deleted.
  void DeleteSheet(int companyId, int warehouseId, int sheetId, const std::string& user);

  // --- Recording (wms_count_repository_recording.cpp) -------------------------

  // Every operation below addressing a sheet (or its line) by id takes the
  // caller's company and warehouse and checks them against the stored sheet
  // in its transaction: a sheet of another is EWmsConflictError (as a stale
  // version) and nothing is written.
  //
  // Sets (replace) or adds to the count of one product, batch and expiry
  // (dropped for a product without batches) in one location of the sheet;
  // the first count of a new key creates its line with the located quantity
  // of that moment. The line remembers the id of the journal's last move
  // (set again by every change of the count): the close settles the count
  // against what the location held then. The answer is the line read again,
  // Added being the change. Raises EWmsError for a missing or closed sheet,
  // a location not on it, a product that is missing or not goods, a batch
  // over 50 characters, a count below 0 or above 99 999 999.9999.
  TWmsCountScanResult SetCount(int companyId, int warehouseId, int sheetId, int locationId,
                               int productId, const std::string& batch, TDateTime expiry,
                               Currency quantity, bool replace, const std::string& user);
  // Takes a count back: a line with located stock becomes uncounted (and
  // forgets its journal position), one without is deleted. A missing line
  // does nothing; a closed sheet raises EWmsError.
  void ClearCount(int companyId, int warehouseId, int lineId, const std::string& user);
  // Marks a location of an open sheet counted in full, or not. Marked, it
  // remembers the id of the journal's last move at its first marking (its
  // goods left uncounted were found missing then); unmarked, it forgets it.
  void SetLocationCounted(int companyId, int warehouseId, int sheetId, int locationId, bool counted,
                          const std::string& user);
  // Records one terminal scan: the location and product found from their
  // codes when their ids are 0, one unit of the code (times its factor) when
  // no quantity is sent, then SetCount, and the operation id stored with the
  // change. An operation id already stored is answered from its record
  // (Repeated) and writes nothing. Raises EWmsError for an operation id over
  // 40 characters, codes that find nothing, and every refusal of SetCount.
  TWmsCountScanResult RegisterScan(int companyId, int warehouseId, const TWmsCountScan& scan,
                                   const std::string& user);
  // The sheet's lines of one location, in the sheet's order.
  std::vector<TWmsCountLine> LocationLines(int sheetId, int locationId);

  // --- Plan and close (wms_count_repository_plan.cpp, _close.cpp) -------------

  // What closing would change, writing nothing: per location marked counted
  // and per located or counted product, batch and expiry, the counted against
  // the located quantity at the count (located stock without a count counts
  // as 0), and per product the part of the difference that reaches the book
  // stock (all of it in book mode; in placement mode nothing, or with
  // bookExcess the surplus beyond the unlocated stock of now). A count is
  // knowledge of its location at its journal position (a counted line's,
  // else the location's mark): when another close settled the item (its
  // row of wms_spis_rozliczenie, else its row of the location) at the same
  // or a later position, or a count gain or loss that no close linked (the
  // office's fix) was recorded after it, the count changes nothing and a
  // warning names the newer knowledge. Otherwise the located quantity at the
  // count is the located quantity now less the item's goods moves into and
  // out of the location recorded after the count; each location and product
  // moved since gets a warning with the net quantity, and a count below the
  // most that had left at any moment since it (the largest running total of
  // moves out less moves in, in journal order) is raised to that, with a
  // warning. A close's corrections (linked in wms_spis_korekta) of an older
  // count only fixed the record and are not netted: each other sheet's
  // corrections since the count get a warning naming that sheet. A move's
  // kind and note tell nothing else. A move from a location to itself is
  // none. Counted lines of one item at different positions are brought to
  // the latest: an earlier one by the item's goods moves between, never
  // above its count nor below 0, with a warning. Counts without a position
  // (taken before positions were kept) and closed sheets (whose own
  // corrections came after their counts) are planned against the located
  // quantity of now. A sheet without counted locations gives only a
  // warning. Raises EWmsError for a missing sheet, EWmsConflictError for a
  // sheet of another company or warehouse.
  TWmsCountPlan Plan(int companyId, int warehouseId, int sheetId, TWmsCountMode mode,
                     bool bookExcess);
  // Settles an open sheet in one transaction (joining the caller's): a
  // stock inventory of its warehouse and day closed into a PW "Nadwyżki z
  // inwentaryzacji" and an RW "Niedobory z inwentaryzacji" of the book
  // differences, the PW line given the one surplus batch found, count
  // correction moves that bring each location to its count plus the moves
  // recorded since (the part a document carries linked to it, the rest
  // without a document), each linked to the sheet and its count's position
  // (wms_spis_korekta), what the close settled of each counted location
  // (wms_spis_rozliczenie: the location at its mark, each counted item at
  // its count; counts without a position at the journal's last move before
  // the close), the lines brought in line with the plan, the
  // sheet's blocks released and the sheet closed with the mode, the option
  // and the inventory. Raises EWmsError for a missing or closed sheet, a
  // warehouse without WMS, no location marked counted, a refused correction
  // move; EProductError from the inventory and its settlement. Any failure
  // leaves nothing of the close: no inventory, document or move, the sheet
  // open and its locations blocked.
  TWmsCountResult CloseSheet(int companyId, int warehouseId, int sheetId, TWmsCountMode mode,
                             bool bookExcess, const std::string& user);

  // Schema step "WmsSpis" v2 (wms_count_inventories.cpp), on the step's
  // connection and without a repository: the inventories of sheets closed
  // earlier (closed inventories, or none) get, in book mode, a line for
  // every product counted in a counted location (book stock of the count
  // day as stock and count, so nothing changes; a closed inventory is made
  // when the sheet has none) and the count start and end when they have
  // none. Database errors propagate to the migrator.
  static void CompleteClosedInventories(TUniConnection& connection);

  // "spis " and the sheet's number: the reason a sheet blocks with.
  static std::string SheetBlockReason(const TWmsCountSheet& sheet);

 private:
  friend struct TWmsCountRepositoryProbe;  // tests of the private operations

  const TStockRepositoryFrame& Frame() const { return FWms->Frame(); }
  void InTransaction(const std::function<void()>& work) const { Frame().InTransaction(work); }

  // Sheets.
  std::vector<TWmsCountSheet> ReadSheets(const std::string& condition,
                                         std::initializer_list<TIntParam> params, bool details);
  static TWmsCountSheet ReadSheetRow(TUniQuery& query);
  // FindSheet, else EWmsError "Nie znaleziono spisu lokalizacji - mógł
  // zostać usunięty.".
  TWmsCountSheet RequireSheet(int id);
  // Narrow reads of recording, each answering what the whole sheet would:
  // the header row alone (Id, company, warehouse, number, Closed; no
  // locations, lines or counts), else the same EWmsError as RequireSheet;
  // the sheet's locations and lines matching the condition (on aliases sl
  // and p), in the sheet's order.
  TWmsCountSheet RequireSheetHeader(int id);
  std::vector<TWmsCountLocation> ReadLocations(const std::string& condition,
                                               std::initializer_list<TIntParam> params);
  std::vector<TWmsCountLine> ReadLines(const std::string& condition,
                                       std::initializer_list<TIntParam> params);
  // ScanResultOfLine over the one line of the sheet with that id.
  TWmsCountScanResult ReadScanResult(const TWmsCountSheet& sheet, int lineId);
  // EWmsError "Spis %s jest zamknięty - bez zmian." for a closed sheet.
  static void CheckSheetNotClosed(const TWmsCountSheet& sheet);
  // EWmsConflictError "Spis %s zmienił w międzyczasie inny użytkownik -
  // otwórz go ponownie." for a sheet of another company or warehouse than
  // the caller's.
  static void CheckSheetOwner(const TWmsCountSheet& stored, int companyId, int warehouseId);
  // Unblocks the sheet's locations that still carry its block reason and
  // clears their marks. Runs inside the caller's transaction.
  void ReleaseBlockedLocations(const TWmsCountSheet& sheet, const std::string& user);

  // Plan (wms_count_repository_plan.cpp) and close.
  // With `settled`, what the close of the plan settles is added to it.
  TWmsCountPlan PlanOfSheet(const TWmsCountSheet& sheet, TWmsCountMode mode, bool bookExcess,
                            std::vector<TWmsCountSettlement>* settled = nullptr);
  // What the other closed sheets settled of the sheet's counted locations,
  // by location.
  std::unordered_map<int, std::vector<TWmsCountSettlement>> SettlementsOf(
      const TWmsCountSheet& sheet);
  // The moves into or out of the location recorded after the journal's
  // move afterId, in id order, each once, none from the location to itself
  // (through the journal's indexes by either location, whose keys end in the
  // move's id): Id, Kind, the two locations, product, batch, expiry,
  // quantity, TaskId and Note, with the close's link the row carries.
  std::vector<TWmsCountJournalMove> MovesSince(int locationId, int afterId);
  // The first and the last time of the sheet's terminal scans; 0 when none.
  void OperationTimes(int sheetId, TDateTime& first, TDateTime& last);
  // The close body, inside the caller's transaction.
  // `settled` is what PlanOfSheet gave; the body fills in the positions it
  // left for the close.
  void CloseBody(const TWmsCountSheet& sheet, TWmsCountResult& result,
                 std::vector<TWmsCountSettlement>& settled, TDateTime start, TDateTime end,
                 TDateTime stamp, const std::string& user);

  // Lines; lastMoveId is stored as the line's journal position and
  // knowledge as its number in the knowledge sequence (NULL when none).
  int InsertCountLine(const TWmsCountSheet& sheet, int locationId, int productId,
                      const std::string& batch, TDateTime expiry, Currency located,
                      Currency counted, bool isCounted, std::optional<int> lastMoveId,
                      std::optional<int> knowledge);
  void UpdateCountLine(int lineId, Currency located, Currency counted, bool isCounted,
                       std::optional<int> lastMoveId, std::optional<int> knowledge);
  // The next number of the knowledge sequence (wms_spis_wiedza), taken in
  // the caller's write transaction: a count or mark taken later, on any
  // sheet, gets a higher one.
  int NextKnowledge() const;
  // The id of the move journal's last move, 0 for an empty journal: one
  // look-up of the journal's key, however long its history. On SQL Server
  // it waits for the moves inserted but not yet committed (with
  // waitForMoves; without, such a move raises EDatabaseBusy at once), and
  // keeps new ones out until the caller's transaction ends, so every move
  // committed later has a higher id. Called inside the write transaction
  // of a count (not waiting) or of a close (waiting).
  int LastMoveId(bool waitForMoves = false) const;

  // Recording.
  // The company's product, else EWmsError; goods only.
  TProduct RequireCountProduct(int companyId, int productId);
  // The located quantity of that batch of the product in the location.
  Currency LocatedBatchQuantity(const TWmsCountSheet& sheet, int locationId, int productId,
                                const std::string& batch, TDateTime expiry);
  // The fields of the sheet's line with that id; cleared when absent.
  static TWmsCountScanResult ScanResultOfLine(const TWmsCountSheet& sheet, int lineId);
  // The scanned location's id (EWmsError when no location of the sheet's
  // warehouse has the code).
  int ScanLocationId(const TWmsCountSheet& sheet, const TWmsCountScan& scan);

  TWmsRepository* FWms;  // borrowed
  bool FIsSqlServer;
};

}  // namespace trelvik
