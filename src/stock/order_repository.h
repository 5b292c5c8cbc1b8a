// TStockOrderRepository: customer orders ("ZK") and supplier orders ("ZD")
// in tables zamowienie and zamowienie_pozycja, with their realizations read
// from zamowienie_realizacja. It lists orders (all of a company, the open
// ones, the open ones of one supplier), finds one by id or by its number
// text, saves an order with its lines under an optimistic lock, cancels,
// restores and deletes orders, sums what open orders reserve and bring,
// compares counterparties and names the last supplier of a product; and it
// connects orders with the documents that fulfil them: the WZ that ships a
// customer order, the realizations a PZ or a sales invoice records, and the
// supplier orders proposed to restore minimum stock.
//
// The class is declared here whole and implemented by groups, one file each:
//   order_repository.cpp               construction, reads, quantities
//   order_repository_save.cpp          numbering, saving, cancelling, deleting
//   order_repository_realizations.cpp  issues, realizations, proposals
//
// It sits on a product repository: it uses that repository's connection,
// clock and catalogue reads, and writes stock documents through it. Every
// read made of several statements runs in one read transaction (joining the
// caller's), so its answer comes from one state of the database and it never
// takes the write lock; every write
// reads, checks and writes inside one such transaction, so a refusal or a
// database error leaves nothing of the operation behind (inside a
// transaction the caller holds, the caller rolls back). Refusals are
// EProductError with a Polish message, EProductConflictError for a stale
// version; database errors pass unchanged.
//
// Orders move through the states of stock/order_model.h. This repository
// adds: an order is numbered at its first save (per company, kind and year,
// never renumbered); a cancelled order cannot be edited until restored; a
// realized order cannot be cancelled; only an order without realizations
// and without documents pointing to it can be deleted.
//
// The repository borrows the product repository (which must outlive it),
// holds no state between calls and runs on the thread owning the connection.
#pragma once

#include <string>
#include <vector>

#include "stock/order_model.h"
#include "stock/product_repository.h"
#include "stock/product_repository_frame.h"

namespace trelvik {

// The open quantities of one product in base units: what open customer
// orders still reserve and what open supplier orders still bring.
struct TStockOrderQuantity {
  int ProductId = 0;
  Currency Reserved;
  Currency Ordered;
};

class TStockOrderRepository : private TStockRepositoryFrame {
 public:
  // Raises EArgumentNilException "Repozytorium zamówień wymaga repozytorium
  // kartoteki towarów." for a null product repository.
  explicit TStockOrderRepository(TProductRepository* products);

  // Whether two counterparties are the same: by the digits of both tax ids
  // when both have some, else by both ids when both are set, else by the
  // trimmed names without regard to case (an empty left name matches none).
  static bool SameParty(const TStockParty& left, const TStockParty& right);

  // --- Reads -----------------------------------------------------------------
  // Orders come with their lines (Realized summed from every realization)
  // and, only from FindOrder and FindByNumber, their realizations. A missing
  // order is an answer (false, with the record cleared), not an error.

  // The company's orders of the given kinds (empty: all), newest first.
  std::vector<TStockOrder> GetOrders(int companyId, TStockOrderKinds kinds);
  // The order with lines and realizations; the company is not checked.
  bool FindOrder(int id, TStockOrder& order);
  // By a number text such as "ZK 12/2024" (blanks around the parts and case
  // ignored; a four-digit year); false for text of another form.
  bool FindByNumber(int companyId, const std::string& number, TStockOrder& order);
  // The company's open orders of one kind (neither cancelled nor realized),
  // oldest first.
  std::vector<TStockOrder> OpenOrders(int companyId, TStockOrderKind kind);
  // The open supplier orders of the supplier (SameParty), oldest first.
  std::vector<TStockOrder> OpenSupplierOrders(int companyId, const TStockParty& supplier);
  // Per goods product on the company's orders that are not cancelled (the
  // order `exceptOrderId` left out; 0 leaves none out), the remaining base
  // quantities, in order of first appearance; products with nothing
  // remaining have no entry.
  std::vector<TStockOrderQuantity> Quantities(int companyId, int exceptOrderId);
  // The Reserved of the product in Quantities, 0 without an entry.
  Currency ReservedOf(int companyId, int productId, int exceptOrderId);
  // The party of the newest PZ of the company holding the product that names
  // a party; an empty party when there is none.
  TStockParty LastSupplier(int companyId, int productId);

  // --- Writes ----------------------------------------------------------------

  // Inserts (order.Id 0: numbered, version 0, both audit pairs set) or
  // updates the order with its lines (lines missing from `order` are
  // deleted); on success `order` is the order as stored. Lines are
  // renumbered 1, 2, ...; a line's unit is resolved against its product and
  // a saved line keeps its factor while it keeps its product and unit.
  // Raises EProductError for a missing order, another company, a changed
  // kind, a cancelled order, a realized line removed or given another
  // product, a product missing from the company's catalogue, a unit the
  // product lacks, a broken line or order rule; EProductConflictError when
  // the version read is stale.
  void SaveOrder(TStockOrder& order, const std::string& user);
  // Sets or clears the cancelled flag and moves the version on; nothing is
  // written when the flag already has that value. Raises EProductError for
  // a missing order, for cancelling a realized one and "Zamówienie należy do
  // innej firmy." for one of another company than the caller's.
  void SetCancelled(int companyId, int id, bool cancelled, const std::string& user);
  // Deletes the order with its lines. Raises EProductError for a missing
  // order, one with realizations and one that documents point to, and
  // "Zamówienie należy do innej firmy." for one of another company than the
  // caller's; nothing is deleted then.
  void DeleteOrder(int companyId, int id);

  // --- Issues, realizations and proposals ---------------------------------------
  // (order_repository_realizations.cpp)

  // Makes and saves one WZ of the customer order in the warehouse, one line
  // per item with a positive base quantity (in the item's order), each tied
  // to its requested receipt line when it names one, else valued by
  // FIFO/FEFO; returns the WZ as stored. The lines write the order's issue
  // realizations. Raises EProductError for a missing, supplier or cancelled
  // order, no items, a product not on the order, a service, more than the
  // order still needs, and the refusals of the document and line saves (a
  // shortage among them); nothing is written then.
  TStockDocument CreateIssueWithBatches(int orderId, int warehouseId,
                                        const std::vector<TStockIssueItem>& items, TDateTime date,
                                        const std::string& user);
  // The same from quantities in any unit chosen in the office, in the main
  // warehouse, without requested receipt lines; each item alone must fit
  // into what the order still needs.
  TStockDocument CreateIssue(int orderId, const std::vector<TStockSourceItem>& items,
                             TDateTime date, const std::string& user);
  // Sets the supplier on the company's PZ and replaces its receipt
  // realizations by what its lines deliver against the supplier's open
  // orders, oldest first. Returns the numbers of the orders that received
  // something, in the order reached; nothing happens (empty answer) for a
  // document that is missing, of another company or no PZ.
  std::vector<std::string> SyncReceiptRealizations(int companyId, int documentId,
                                                    const TStockParty& supplier);
  // Replaces the invoice's realizations by what its items realize on the
  // open customer orders it names (numbers that name no customer order, or
  // a cancelled one, are passed over). Returns the numbers of the orders
  // that received something. Nothing happens for invoice id 0; a date of 0
  // fails on the database's NOT NULL and writes nothing.
  std::vector<std::string> SyncInvoiceRealizations(int companyId, int invoiceId,
                                                   const std::string& invoiceNumber,
                                                   TDateTime date,
                                                   const std::vector<std::string>& orderNumbers,
                                                   const std::vector<TStockSourceItem>& items);
  // Removes the invoice's realizations on the company's orders.
  void RemoveInvoiceRealizations(int companyId, int invoiceId);
  // Unsaved supplier orders (one per last supplier; products without one
  // gathered under an empty party) for the active goods whose stock plus
  // what is ordered minus what is reserved falls below their minimum.
  std::vector<TStockOrder> ProposeSupplierOrders(int companyId, TDateTime date);

 private:
  friend struct TStockOrderRepositoryProbe;  // tests of the statement texts

  // The orders the WHERE fragment selects, newest first, each with its lines.
  std::vector<TStockOrder> ReadOrders(const std::string& where,
                                      std::initializer_list<TIntParam> params);
  void ReadOrderLines(std::vector<TStockOrder>& orders, const std::string& where,
                      std::initializer_list<TIntParam> params);
  void ReadRealizations(TStockOrder& order);
  // FindOrder, or EProductError "Nie znaleziono zamówienia - mogło zostać
  // usunięte."
  TStockOrder LoadOrder(int id);
  // The highest sequence of the company, kind and year plus one.
  int NextOrderSequence(int companyId, TStockOrderKind kind, int year);
  // The checks of SaveOrder against the stored order and the catalogue;
  // fills Realized, units, factors and product texts of `order`'s lines.
  void PrepareOrder(TStockOrder& order, const TStockOrder* stored);
  void InsertOrder(TStockOrder& order, const std::string& user, TDateTime stamp);
  void UpdateOrder(TStockOrder& order, const TStockOrder& stored, const std::string& user,
                   TDateTime stamp);
  void WriteOrderLine(int orderId, TStockOrderLine& line);
  // Allocates the items (converted to base units) over the lines of the
  // orders, in the orders' and lines' order, and inserts the shares as
  // realizations of the source; the numbers of the orders reached.
  std::vector<std::string> RealizeOrders(const std::vector<TStockOrder>& orders,
                                         const std::vector<TStockSourceItem>& items,
                                         TStockOrderSource source, int documentId,
                                         const std::string& documentNumber, TDateTime date);
  // The checks shared by both issues: a customer order, not cancelled.
  static void CheckIssueOrder(const TStockOrder& order);
  // Saves the WZ header and its lines; returns it as stored.
  TStockDocument SaveIssue(const TStockOrder& order, int warehouseId,
                           const std::vector<TStockIssueItem>& items, TDateTime date,
                           const std::string& user);

  TProductRepository& FProducts;  // borrowed
};

}  // namespace trelvik
