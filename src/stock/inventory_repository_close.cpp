// Saving, closing, reopening and deleting inventories.
//
// Closing settles the counted lines through the product repository's
// stock-count settlement under source ssInventory and the inventory's id,
// so the PW and RW it makes are found again (and removed by reopening)
// through that source. Each operation reads, checks and writes in one
// transaction that joins the caller's.

#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"
#include "stock/inventory_repository.h"

namespace trelvik {

namespace {

// SaveInventory relies on this one test to decide which lines need the product check, which keep
// their stock and which are updated instead of inserted. The three places must agree, or a line
// could be inserted without its check.
bool HasLineId(const std::unordered_set<int>& ids, const TStockInventoryLine& line) {
  return line.Id != 0 && ids.count(line.Id) != 0;
}

}  // namespace

// Used when the version read from the database differs from the caller's, so the last user to
// change the sheet can be named.
void TStockInventoryRepository::RaiseChanged(const TStockInventory& stored) {
  throw EProductConflictError(
      Format("Inwentaryzację %s zmienił w międzyczasie inny użytkownik (%s) - zamknij okno i "
             "otwórz ją ponownie.",
             stored.Number(), stored.ModifiedBy));
}

// Names no user. It serves both an update that matched no row and a sheet belonging to another
// company.
void TStockInventoryRepository::RaiseNotUpdated(const TStockInventory& stored) {
  throw EProductConflictError(
      Format("Inwentaryzację %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz "
             "ją ponownie.",
             stored.Number()));
}

// --- Saving ---------------------------------------------------------------------------

void TStockInventoryRepository::SaveInventory(TStockInventory& inventory,
                                              const std::string& user) {
  // All changes are made on a copy, and the caller's record is replaced only after the transaction
  // has succeeded.
  TStockInventory copy = inventory;
  copy.Date = ::trelvik::DateOf(copy.Date);
  copy.Description = Trim(copy.Description);
  TStockInventory saved;
  InTransaction([&] {
    const TStockInventory stored = RequireInventory(copy.Id);
    // The update goes by id: an inventory of another company is the
    // conflict of a stale version, and nothing is written.
    if (stored.CompanyId != copy.CompanyId) RaiseNotUpdated(stored);
    // This comes before the version test because closing also raises the version: a user holding
    // an old copy of a closed sheet is told that it is closed, not that somebody changed it.
    RequireOpenInventory(stored);
    if (stored.Version != copy.Version) RaiseChanged(stored);
    const std::string message = ValidateStockInventory(copy);
    if (!message.empty()) throw EProductError(message);
    // The warehouse is the one the inventory was made for.
    copy.WarehouseId = stored.WarehouseId;

    // The pointers refer to elements of stored.Lines, which is const and lives until the end of
    // the lambda, so they stay valid.
    std::unordered_map<int, const TStockInventoryLine*> storedLines;
    for (const TStockInventoryLine& l : stored.Lines) storedLines.emplace(l.Id, &l);
    std::unordered_set<int> storedIds;
    for (const TStockInventoryLine& l : stored.Lines) storedIds.insert(l.Id);
    std::unordered_set<int> seenIds;
    bool anyNew = false;
    for (size_t i = 0; i < copy.Lines.size(); ++i) {
      const TStockInventoryLine& line = copy.Lines[i];
      // The look-up answers the first match, so a repeated product fails at its second place: for
      // products 5, 8, 5 the line at index 2 finds index 0 and is refused.
      if (IndexOfInventoryProduct(copy.Lines, line.ProductId) != static_cast<int>(i))
        throw EProductError(Format("Towar %s jest w arkuszu dwa razy.", line.ProductText()));
      // A line of an id this inventory does not hold is a new line too.
      if (HasLineId(storedIds, line)) {
        // A stored line is the stored line's product, once: its count and
        // book stock belong to that product.
        if (!seenIds.insert(line.Id).second)
          throw EProductError(
              "Ta sama zapisana pozycja jest w arkuszu dwa razy - zamknij okno i otwórz "
              "inwentaryzację ponownie.");
        const TStockInventoryLine& old = *storedLines.at(line.Id);
        if (old.ProductId != line.ProductId)
          throw EProductError(
              Format("Pozycja %s jest już zapisana w arkuszu - jej towaru nie zmienia się (usuń "
                     "ją i dopisz inny towar jako nową pozycję).",
                     old.ProductText()));
        continue;
      }
      // Only new lines reach this point, so a product already on the sheet is not checked against
      // the catalogue again.
      anyNew = true;
      TProduct product;
      if (!FProducts.FindProduct(line.ProductId, product) ||
          product.CompanyId != stored.CompanyId || product.Kind != TProductKind::pkGoods)
        throw EProductError("Do arkusza dopisuje się towary z kartoteki firmy.");
    }
    std::vector<int> removed;
    for (const TStockInventoryLine& l : stored.Lines) {
      if (IndexOfInventoryLine(copy.Lines, l.Id) >= 0) continue;
      if (l.IsCounted) {
        throw EProductError(
            Format("Pozycja %s jest spisana - nie można jej usunąć z arkusza (wyczyść spis).",
                   l.ProductText()));
      }
      removed.push_back(l.Id);
    }
    // Positions follow the order of the record, so gaps left by removed lines close and reordering
    // is saved too.
    NumberInventoryLines(copy.Lines);
    const bool dayChanged = copy.Date != stored.Date;
    // The book is read only when some line needs it. On an unchanged day stored lines keep the
    // stock they were saved with; a new day makes those figures meaningless, so each line takes
    // the stock of that day.
    if (anyNew || dayChanged) {
      const std::unordered_map<int, Currency> book = InventoryBookStock(copy);
      for (TStockInventoryLine& l : copy.Lines) {
        if (!dayChanged && HasLineId(storedIds, l)) continue;
        const auto found = book.find(l.ProductId);
        l.Stock = found != book.end() ? found->second : Currency();
      }
    }

    // The first call fetches the clock and the second asks it for the time.
    const TDateTime stamp = FProducts.Clock()();
    // Group, warehouse and blind flag are absent from the SET list, so changes to them in the
    // record are not stored. The version in the WHERE clause lets the update succeed only on the
    // state the caller read.
    auto header = NewQuery(
        "UPDATE inwentaryzacja SET data = :data, opis = :opis, spis_od = :spis_od, "
        "spis_do = :spis_do, zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, "
        "wersja = wersja + 1 WHERE id = :id AND wersja = :wersja");
    SetDateParam(*header, "data", copy.Date);
    SetTextParam(*header, "opis", copy.Description);
    SetDateParam(*header, "spis_od", copy.CountStart);
    SetDateParam(*header, "spis_do", copy.CountEnd);
    SetTextParam(*header, "zmienil", user);
    SetDateParam(*header, "data_modyfikacji", stamp);
    SetParam(*header, "id", int32_t{copy.Id});
    SetParam(*header, "wersja", int32_t{copy.Version});
    header->Execute();
    if (header->RowsAffected() == 0) RaiseNotUpdated(stored);

    // Line changes start only after the header update has matched its version.
    for (int id : removed) ExecSql("DELETE FROM inwentaryzacja_pozycja WHERE id = :id", {{"id", id}});
    // One statement is reused for all stored lines. Product and price are not in the SET list, so
    // a stored line keeps those it was inserted with.
    auto update = NewQuery(
        "UPDATE inwentaryzacja_pozycja SET kolejnosc = :kolejnosc, stan = :stan, "
        "spisano = :spisano WHERE id = :id AND id_inwentaryzacja = :id_inwentaryzacja");
    for (const TStockInventoryLine& l : copy.Lines) {
      if (!HasLineId(storedIds, l)) {
        InsertInventoryLine(copy.Id, l);
        continue;
      }
      SetParam(*update, "kolejnosc", int32_t{l.Position});
      SetCurrencyParam(*update, "stan", l.Stock);
      SetCurrencyParam(*update, "spisano", l.Counted, !l.IsCounted);
      SetParam(*update, "id", int32_t{l.Id});
      SetParam(*update, "id_inwentaryzacja", int32_t{copy.Id});
      update->Execute();
    }
    // The fresh read brings back the raised version and the ids of inserted lines, so the caller
    // can save the same record again without a conflict.
    saved = RequireInventory(copy.Id);
  });
  inventory = std::move(saved);
}

void TStockInventoryRepository::SaveCountTimes(TStockInventory& inventory,
                                               const std::string& user) {
  TStockInventory saved;
  InTransaction([&] {
    // There is no test for a closed sheet here, since count times may be changed after closing.
    // The version still has to match and is raised, so other copies of the sheet become stale.
    const TStockInventory stored = RequireInventory(inventory.Id);
    if (stored.CompanyId != inventory.CompanyId) RaiseNotUpdated(stored);
    if (stored.Version != inventory.Version) RaiseChanged(stored);
    const std::string message = ValidateInventoryCountTimes(inventory);
    if (!message.empty()) throw EProductError(message);
    auto q = NewQuery(
        "UPDATE inwentaryzacja SET spis_od = :spis_od, spis_do = :spis_do, zmienil = :zmienil, "
        "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND "
        "wersja = :wersja");
    SetDateParam(*q, "spis_od", inventory.CountStart);
    SetDateParam(*q, "spis_do", inventory.CountEnd);
    SetTextParam(*q, "zmienil", user);
    SetDateParam(*q, "data_modyfikacji", FProducts.Clock()());
    SetParam(*q, "id", int32_t{inventory.Id});
    SetParam(*q, "wersja", int32_t{inventory.Version});
    q->Execute();
    if (q->RowsAffected() == 0) RaiseNotUpdated(stored);
    saved = RequireInventory(inventory.Id);
  });
  // The whole record is replaced, so other edits the caller had not yet saved in it are lost.
  inventory = std::move(saved);
}

// --- Closing and reopening ------------------------------------------------------------

TStockCountResult TStockInventoryRepository::CloseInventory(int companyId, int id,
                                                            const std::string& user) {
  TStockCountResult result;
  InTransaction([&] {
    const TStockInventory inventory = RequireInventory(id);
    if (inventory.CompanyId != companyId) RaiseNotUpdated(inventory);
    RequireOpenInventory(inventory);
    if (inventory.Lines.empty()) {
      throw EProductError(
          Format("Arkusz inwentaryzacji %s jest pusty - dopisz towary.", inventory.Number()));
    }
    // Five lines with three counted give 2. A line counted as 0 is counted and does not hold up
    // closing.
    const int uncounted = InventoryLineCount(inventory.Lines) - CountedLineCount(inventory.Lines);
    if (uncounted > 0) {
      throw EProductError(Format(
          "Niespisane pozycje: %d - wpisz ilości (towar nieznaleziony - 0) i zamknij "
          "inwentaryzację ponownie.",
          uncounted));
    }
    std::vector<TStockCountItem> items;
    // Counted may be read without a test because uncounted lines have been refused above.
    for (const TStockInventoryLine& l : inventory.Lines)
      items.push_back(MakeStockCountItem(l.ProductId, l.Counted, Currency(), inventory.WarehouseId));

    const TDateTime stamp = FProducts.Clock()();
    // The source and the inventory's id passed here are the key by which ReadInventories and
    // ReopenInventory find the documents again.
    result = FProducts.SyncStockCount(inventory.CompanyId, inventory.Id, inventory.Number(),
                                      inventory.Date, items, user, TStockSource::ssInventory,
                                      true);
    std::unordered_map<int, Currency> compared;
    for (const TStockCountDifference& d : result.Plan.Differences) compared[d.ProductId] = d.Stock;
    auto line = NewQuery("UPDATE inwentaryzacja_pozycja SET stan = :stan WHERE id = :id");
    for (const TStockInventoryLine& l : inventory.Lines) {
      const auto found = compared.find(l.ProductId);
      // A counted 7 compared with a stock of 10 stores 10, so Difference gives -3. A product
      // absent from the differences stores its own count, so Difference gives 0.
      SetCurrencyParam(*line, "stan", found != compared.end() ? found->second : l.Counted);
      SetParam(*line, "id", int32_t{l.Id});
      line->Execute();
    }
    // The sheet was read and checked in this same transaction, so the update goes by id alone.
    // Raising the version makes copies read before closing stale.
    auto header = NewQuery(
        "UPDATE inwentaryzacja SET zamknieta = 1, zmienil = :zmienil, "
        "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id");
    SetTextParam(*header, "zmienil", user);
    SetDateParam(*header, "data_modyfikacji", stamp);
    SetParam(*header, "id", int32_t{id});
    header->Execute();
  });
  return result;
}

void TStockInventoryRepository::ReopenInventory(int companyId, int id, const std::string& user) {
  InTransaction([&] {
    const TStockInventory inventory = RequireInventory(id);
    if (inventory.CompanyId != companyId) RaiseNotUpdated(inventory);
    // The company is checked first, so a foreign sheet is refused even when it is open. For an
    // open sheet nothing is written and its version stays the same.
    if (!inventory.Closed) return;
    for (const TStockDocument& d :
         FProducts.GetSourceDocuments(inventory.CompanyId, TStockSource::ssInventory, id)) {
      // Only receipts are examined: removing an issue puts goods back and cannot push stock below
      // zero.
      if (d.Kind != TStockDocumentKind::sdkReceipt) continue;
      for (const TStockLine& l : d.Lines) {
        // If the surplus was 3 and taking it away would leave -2, reopening is refused; exactly 0
        // is accepted. The test has to run before RemoveStockCount, while the documents still
        // exist.
        if (FProducts.StockOf(l.ProductId, d.Id, l.WarehouseId) >= Currency()) continue;
        throw EProductError(
            Format("Nie można otworzyć inwentaryzacji %s: towar %s z nadwyżki (%s) został już "
                   "wydany - stan spadłby poniżej zera.",
                   inventory.Number(), Trim(l.Code + " " + l.Name), StockDocumentNumber(d)));
      }
    }
    const TDateTime stamp = FProducts.Clock()();
    FProducts.RemoveStockCount(inventory.CompanyId, id, TStockSource::ssInventory);
    // Only the header changes. The lines keep the stock written at closing until a save on another
    // day or the next closing replaces it.
    auto header = NewQuery(
        "UPDATE inwentaryzacja SET zamknieta = 0, zmienil = :zmienil, "
        "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id");
    SetTextParam(*header, "zmienil", user);
    SetDateParam(*header, "data_modyfikacji", stamp);
    SetParam(*header, "id", int32_t{id});
    header->Execute();
  });
}

// --- Deleting ---------------------------------------------------------------------------

void TStockInventoryRepository::DeleteInventory(int companyId, int id) {
  InTransaction([&] {
    const TStockInventory stored = RequireInventory(id);
    // The delete goes by id: an inventory of another company is not the
    // caller's to delete.
    if (stored.CompanyId != companyId) RaiseNotUpdated(stored);
    RequireOpenInventory(stored);
    // Lines go before the header they refer to, and one transaction covers both, so neither can
    // remain without the other.
    ExecSql("DELETE FROM inwentaryzacja_pozycja WHERE id_inwentaryzacja = :id", {{"id", id}});
    ExecSql("DELETE FROM inwentaryzacja WHERE id = :id", {{"id", id}});
  });
}

}  // namespace trelvik
