// TStockInventoryRepository: stock inventories (INW sheets, see
// stock/inventory_model.h) in tables inwentaryzacja and
// inwentaryzacja_pozycja. It lists and finds inventories with their lines
// and the numbers of the PW and RW their closing made, builds a sheet from
// the book stock of a day (all goods with stock, or chosen goods), saves
// counts under an optimistic lock, closes an inventory by settling its
// differences through the product repository's stock-count settlement
// (source ssInventory, the inventory's id), reopens it by removing that
// settlement, and deletes open inventories.
//
//   state   operation        moves to  refused when
//   -       CreateInventory  open      invalid record, unknown warehouse,
//           CreateInventoryOf          a chosen product that is no goods
//                                      of the company
//   open    SaveInventory    open      stale version, invalid record, a
//                                      product twice, a counted line removed
//   any     SaveCountTimes   same      stale version, invalid count times
//   open    CloseInventory   closed    an empty sheet, uncounted lines
//   closed  ReopenInventory  open      a surplus of the PW already issued
//   open    DeleteInventory  -         -
// Saving, closing again and deleting a closed inventory raise
// "Inwentaryzacja %s jest zamknięta - aby ją zmienić, otwórz ją ponownie.".
// The warehouse, the group and the blind flag are fixed at creation.
//
// The class is implemented by two files:
//   inventory_repository.cpp        construction, reads, creating sheets
//   inventory_repository_close.cpp  saving, closing, reopening, deleting
//
// It sits on a product repository, borrowed (it must outlive this one): its
// connection, clock (every time stamp written comes from it), catalogue and stock reads, and its settlement. Every
// read of several statements runs in one read transaction (joining the
// caller's), so it answers from one state of the database and never takes
// the write lock. Every write
// reads, checks and writes inside one such transaction, which joins a
// transaction the caller holds open (closing a location count writes an
// inventory with its PW and RW in the caller's transaction): a refusal or
// a database error anywhere leaves nothing of the operation behind, the
// caller rolling back its own transaction. Refusals are EProductError with a
// Polish message, EProductConflictError for a stale version; database
// errors pass unchanged. Operations taking the inventory by reference
// replace it with the inventory as stored only after success.
//
// No state between calls; it runs on the thread owning the connection.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stock/inventory_model.h"
#include "stock/product_repository.h"
#include "stock/product_repository_frame.h"

namespace trelvik {

class TStockInventoryRepository : private TStockRepositoryFrame {
 public:
  // Raises EArgumentNilException "Repozytorium inwentaryzacji wymaga
  // repozytorium kartoteki towarów." for a null product repository.
  explicit TStockInventoryRepository(TProductRepository* products);

  // --- Reads (inventory_repository.cpp) -----------------------------------------
  // Inventories come with their lines (product texts from the catalogue), the
  // warehouse name ("Magazyn główny" for 0) and, when closed, the numbers of
  // the PW and RW of their settlement.

  // The company's inventories, newest day first, then newest number.
  std::vector<TStockInventory> GetInventories(int companyId);
  // False, with the record cleared, when no inventory has that id.
  bool FindInventory(int id, TStockInventory& inventory);
  // An uncounted line of the product for the inventory: the catalogue's
  // texts and purchase price, and the product's book stock at the end of the
  // inventory's day in its warehouse (0 when it has none). Reads only.
  TStockInventoryLine NewLine(const TStockInventory& inventory, const TProduct& product);

  // --- Creating sheets (inventory_repository.cpp) -----------------------------------
  // Both store a new open inventory (numbered per company and year of its
  // day, version 0) of the record's company, day, warehouse, description,
  // blind flag and count times, and replace `inventory` with it as stored.
  // They raise EProductError with the validation's message, "Nie znaleziono
  // magazynu inwentaryzacji." for a warehouse missing or of another company.

  // A sheet of the company's goods matching the record's group (white space
  // collapsed; case ignored; empty: all goods) with book stock other than 0
  // on the day, inactive and negative ones included, and with
  // `includeZero` also the active ones without stock; services and sets
  // never. The record's lines are ignored.
  void CreateInventory(TStockInventory& inventory, bool includeZero, const std::string& user);
  // A sheet of the chosen goods in the order given (an id given again is
  // skipped), without a group. Raises EProductError "Do arkusza dopisuje
  // się towary z kartoteki firmy." for an id that is no goods of the
  // company; an empty list makes an empty sheet.
  void CreateInventoryOf(TStockInventory& inventory, const std::vector<int>& productIds,
                         const std::string& user);

  // --- Saving, closing, reopening, deleting (inventory_repository_close.cpp) ----

  // Stores the day, description, count times and lines of an open
  // inventory under the version the caller read: lines missing from the
  // record are deleted (only uncounted ones may go), new ones inserted,
  // the others renumbered with their stock and count. New lines, and every
  // line when the day changed, take the book stock of the day. Raises
  // EProductError for a missing or closed inventory, an invalid record,
  // "Towar %s jest w arkuszu dwa razy.", a new line of a product that is no
  // goods of the company, "Pozycja %s jest spisana - nie można jej usunąć z
  // arkusza (wyczyść spis)."; EProductConflictError for a stale version.
  void SaveInventory(TStockInventory& inventory, const std::string& user);
  // Stores only the count start and end, open or closed, under the version
  // read. Raises EProductError for a missing inventory or invalid times,
  // EProductConflictError for a stale version.
  void SaveCountTimes(TStockInventory& inventory, const std::string& user);
  // Settles the counted lines into a PW of the surpluses and an RW of the
  // shortages (only what was counted), writes into every line the book
  // stock the settlement compared with, and marks the inventory closed.
  // Returns the settlement with the document numbers. Raises EProductError
  // for a missing or closed inventory, "Arkusz inwentaryzacji %s jest pusty
  // - dopisz towary." and "Niespisane pozycje: %d - wpisz ilości (towar
  // nieznaleziony - 0) i zamknij inwentaryzację ponownie."; EProductConflictError
  // (as for a stale version) for one of another company than the caller's.
  TStockCountResult CloseInventory(int companyId, int id, const std::string& user);
  // Removes the settlement's documents and marks a closed inventory open;
  // lines keep their counts and stock. An open inventory is left as it is.
  // Raises EProductError for a missing inventory and when a surplus of the
  // PW has been issued since, so that removing it would take stock below
  // zero; EProductConflictError (as for a stale version) for one of another
  // company than the caller's, closed or open.
  void ReopenInventory(int companyId, int id, const std::string& user);
  // Deletes an open inventory with its lines. Raises EProductError for a
  // missing or closed inventory, EProductConflictError (as for a stale
  // version) for one of another company than the caller's; nothing is
  // deleted then.
  void DeleteInventory(int companyId, int id);

 private:
  friend struct TStockInventoryRepositoryProbe;  // tests of the statement texts

  // The inventories the WHERE fragment (on alias i) selects, with lines and
  // settlement numbers, newest first.
  std::vector<TStockInventory> ReadInventories(const std::string& where,
                                               std::initializer_list<TIntParam> params);
  // FindInventory, or EProductError "Nie znaleziono inwentaryzacji - mogła
  // zostać usunięta."
  TStockInventory RequireInventory(int id);
  // EProductError "Inwentaryzacja %s jest zamknięta - aby ją zmienić,
  // otwórz ją ponownie." for a closed inventory.
  static void RequireOpenInventory(const TStockInventory& inventory);
  // Product id -> book stock at the end of the inventory's day in its
  // warehouse, for the company's goods whose stock there is not 0.
  std::unordered_map<int, Currency> InventoryBookStock(const TStockInventory& inventory);
  // EProductError "Nie znaleziono magazynu inwentaryzacji." for a warehouse
  // other than 0 that is missing or of another company.
  void CheckInventoryWarehouse(const TStockInventory& inventory);
  // Validates the normalised copy of a new inventory, checks its warehouse,
  // inserts it with the lines `makeLines` builds and replaces `inventory`
  // with it as stored, all in one transaction.
  void CreateWith(TStockInventory& inventory, const std::string& user,
                  const std::function<std::vector<TStockInventoryLine>(TStockInventory&)>& makeLines);
  // Numbers and inserts a header with its lines; sets Id, Year, Sequence.
  void InsertInventory(TStockInventory& inventory, const std::string& user, TDateTime stamp);
  void InsertInventoryLine(int inventoryId, const TStockInventoryLine& line);
  // Binds a quantity, or NULL when `null`.
  static void SetCurrencyParam(TUniQuery& query, std::string_view name, Currency value, bool null);
  using TStockRepositoryFrame::SetCurrencyParam;
  // The conflict refusals of the two saves.
  static void RaiseChanged(const TStockInventory& stored);
  static void RaiseNotUpdated(const TStockInventory& stored);

  TProductRepository& FProducts;  // borrowed
};

}  // namespace trelvik
