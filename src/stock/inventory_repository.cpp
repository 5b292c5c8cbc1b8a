// Construction, reads and the making of new sheets of the inventory
// repository.
//
// An inventory is read by two statements whatever the number of
// inventories (headers, then all their lines in one query joined to the
// headers by the same condition), plus one documents look-up per closed
// inventory for the numbers of its PW and RW; all of them in one read
// transaction.

#include "stock/inventory_repository.h"

#include <unordered_set>

#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "stock/warehouse_model.h"

namespace trelvik {

namespace {

// The text stops at an open WHERE, and ReadInventories appends a condition on alias i. The LEFT
// JOIN keeps a sheet that has no matching row in magazyn, which an inner join would drop from the
// list.
const char kHeaderSelect[] =
    "SELECT i.id, i.id_firma, i.rok, i.numer_kolejny, i.data, i.id_magazyn, i.grupa, i.opis, "
    "i.slepa, i.zamknieta, i.spis_od, i.spis_do, i.utworzyl, i.data_utworzenia, i.zmienil, "
    "i.data_modyfikacji, i.wersja, m.nazwa AS magazyn_nazwa FROM inwentaryzacja i "
    "LEFT JOIN magazyn m ON m.id = i.id_magazyn WHERE ";
// The header is joined under the same alias i, so the condition used with kHeaderSelect picks the
// lines of those same headers. Code, name, unit and group come from the catalogue at reading time,
// while stock, count and price are the values stored on the line.
const char kLineSelect[] =
    "SELECT p.id, p.id_inwentaryzacja, p.kolejnosc, p.id_towar, p.stan, p.spisano, p.cena, "
    "t.kod, t.nazwa, t.jednostka, t.grupa FROM inwentaryzacja_pozycja p "
    "INNER JOIN inwentaryzacja i ON i.id = p.id_inwentaryzacja "
    "INNER JOIN towar t ON t.id = p.id_towar WHERE ";

const char kInsertHead[] =
    "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, id_magazyn, grupa, opis, "
    "slepa, zamknieta, spis_od, spis_do, utworzyl, data_utworzenia, zmienil, data_modyfikacji, "
    "wersja)";
// Values pair with the columns of kInsertHead by position, so both texts must change together. The
// literal 0 for zamknieta and wersja makes a new sheet open at version 0, whatever Closed and
// Version hold in the record.
const char kInsertValues[] =
    " VALUES (:id_firma, :rok, :numer_kolejny, :data, "
    ":id_magazyn, :grupa, :opis, :slepa, 0, :spis_od, :spis_do, :utworzyl, :data_utworzenia, "
    ":zmienil, "
    ":data_modyfikacji, 0)";

// The constructor dereferences the pointer for its base class, before its body could test it, so
// the test sits in a function called from the initialiser list.
TProductRepository& CheckedProducts(TProductRepository* products) {
  if (!products) {
    throw EArgumentNilException(
        "Repozytorium inwentaryzacji wymaga repozytorium kartoteki towarów.");
  }
  return *products;
}

TStockInventory InventoryRow(TUniQuery& query) {
  TStockRowReader row(query);
  TStockInventory v;
  v.Id = row.Int("id");
  v.CompanyId = row.Int("id_firma");
  v.Year = row.Int("rok");
  v.Sequence = row.Int("numer_kolejny");
  v.Date = DateOf(row.Date("data"));
  v.WarehouseId = row.Int("id_magazyn");
  v.Group = row.Text("grupa");
  v.Description = row.Text("opis");
  v.Blind = row.IsOne("slepa");
  v.Closed = row.IsOne("zamknieta");
  v.CountStart = row.Date("spis_od");
  v.CountEnd = row.Date("spis_do");
  v.CreatedBy = row.Text("utworzyl");
  v.CreatedAt = row.Date("data_utworzenia");
  v.ModifiedBy = row.Text("zmienil");
  v.ModifiedAt = row.Date("data_modyfikacji");
  v.Version = row.Int("wersja");
  const std::string name = row.Text("magazyn_nazwa");
  // The joined name counts only for a warehouse id other than 0; id 0 takes the constant instead.
  v.WarehouseName = v.WarehouseId != 0 ? name : std::string(kMainWarehouseName);
  return v;
}

TStockInventoryLine LineRow(TUniQuery& query) {
  TStockRowReader row(query);
  TStockInventoryLine l;
  l.Id = row.Int("id");
  l.InventoryId = row.Int("id_inwentaryzacja");
  l.Position = row.Int("kolejnosc");
  l.ProductId = row.Int("id_towar");
  l.Stock = row.Money("stan");
  // NULL in spisano means not counted and 0 means counted with nothing found. Counted alone cannot
  // tell these apart, so the field's own null flag has to be read.
  const TDbField& counted = row.Field("spisano");
  l.IsCounted = !counted.IsNull();
  l.Counted = TStockRepositoryFrame::CurrencyOf(counted);
  l.Price = row.Money("cena");
  l.Code = row.Text("kod");
  l.Name = row.Text("nazwa");
  l.UnitName = row.Text("jednostka");
  l.Group = row.Text("grupa");
  return l;
}

// Id and Position stay 0 and IsCounted stays false, which is how the saving code recognises a new,
// uncounted line. The price is copied from the product at this moment.
TStockInventoryLine LineOf(const TProduct& product, Currency stock) {
  TStockInventoryLine line;
  line.ProductId = product.Id;
  line.Stock = stock;
  line.Price = product.PurchasePrice;
  line.Code = product.Code;
  line.Name = product.Name;
  line.UnitName = product.UnitName;
  line.Group = product.Group;
  return line;
}

// The book leaves out goods without stock, so a missing id means zero and is no error.
Currency StockIn(const std::unordered_map<int, Currency>& book, int productId) {
  const auto found = book.find(productId);
  return found != book.end() ? found->second : Currency();
}

}  // namespace

// The base class gets the product repository's own connection, so whatever goes through FProducts
// falls into the same transaction as the statements issued here. The base is initialised first, so
// the null check has passed before FProducts is bound.
TStockInventoryRepository::TStockInventoryRepository(TProductRepository* products)
    : TStockRepositoryFrame(CheckedProducts(products).Connection()), FProducts(*products) {}

// --- Reads ------------------------------------------------------------------------

std::vector<TStockInventory> TStockInventoryRepository::ReadInventories(
    const std::string& where, std::initializer_list<TIntParam> params) {
  std::vector<TStockInventory> inventories;
  InReadTransaction([&] {
    {
      // The fragment is pasted into the SQL text, so it should stay a constant with its values
      // passed through params, as both callers do.
      auto q = NewQuery(kHeaderSelect + where +
                        " ORDER BY i.data DESC, i.rok DESC, i.numer_kolejny DESC");
      SetIntParams(*q, params);
      for (q->Open(); !q->Eof(); q->Next()) inventories.push_back(InventoryRow(*q));
    }
    // This leaves only the lambda; the empty list is still returned below.
    if (inventories.empty()) return;
    {
      auto q = NewQuery(kLineSelect + where + " ORDER BY p.id_inwentaryzacja, p.kolejnosc, p.id");
      SetIntParams(*q, params);
      // Headers are ordered by day but lines by inventory id, so each line has to find its owner.
      // Headers with ids 9 and 4 give 9 -> 0 and 4 -> 1; the lines of 4 arrive first and land in
      // element 1. Indexes stay valid because the vector no longer grows.
      std::unordered_map<int, size_t> byId;
      for (size_t i = 0; i < inventories.size(); ++i) byId.emplace(inventories[i].Id, i);
      for (q->Open(); !q->Eof(); q->Next()) {
        TStockInventoryLine line = LineRow(*q);
        const auto found = byId.find(line.InventoryId);
        if (found != byId.end()) inventories[found->second].Lines.push_back(std::move(line));
      }
    }
    for (TStockInventory& v : inventories) {
      if (!v.Closed) continue;
      for (const TStockDocument& d :
           FProducts.GetSourceDocuments(v.CompanyId, TStockSource::ssInventory, v.Id)) {
        // A settlement without a surplus or without a shortage has no document of that kind, and
        // the matching number stays empty.
        if (d.Kind == TStockDocumentKind::sdkReceipt) v.ReceiptNumber = StockDocumentNumber(d);
        if (d.Kind == TStockDocumentKind::sdkIssue) v.IssueNumber = StockDocumentNumber(d);
      }
    }
  });
  return inventories;
}

std::vector<TStockInventory> TStockInventoryRepository::GetInventories(int companyId) {
  return ReadInventories("i.id_firma = :id_firma", {{"id_firma", companyId}});
}

bool TStockInventoryRepository::FindInventory(int id, TStockInventory& inventory) {
  std::vector<TStockInventory> found = ReadInventories("i.id = :id", {{"id", id}});
  if (found.empty()) {
    // Clearing the record keeps a caller from going on with whatever it held before the failed
    // look-up.
    inventory = TStockInventory();
    return false;
  }
  inventory = std::move(found.front());
  return true;
}

// Saving, closing, reopening and deleting call this inside their transaction, so the record they
// check is the one they go on to change.
TStockInventory TStockInventoryRepository::RequireInventory(int id) {
  TStockInventory inventory;
  if (!FindInventory(id, inventory))
    throw EProductError("Nie znaleziono inwentaryzacji - mogła zostać usunięta.");
  return inventory;
}

// It judges the record it is handed, so pass the one just read from the database; Closed in a
// caller's copy may be out of date.
void TStockInventoryRepository::RequireOpenInventory(const TStockInventory& inventory) {
  if (inventory.Closed) {
    throw EProductError(
        Format("Inwentaryzacja %s jest zamknięta - aby ją zmienić, otwórz ją ponownie.",
               inventory.Number()));
  }
}

// The result depends on CompanyId, Date and WarehouseId of the record passed, so these must hold
// their final values before the call.
std::unordered_map<int, Currency> TStockInventoryRepository::InventoryBookStock(
    const TStockInventory& inventory) {
  std::unordered_map<int, Currency> book;
  for (const TProduct& p :
       FProducts.GetStockAt(inventory.CompanyId, inventory.Date, inventory.WarehouseId))
    book[p.Id] = p.Stock;
  return book;
}

void TStockInventoryRepository::CheckInventoryWarehouse(const TStockInventory& inventory) {
  if (inventory.WarehouseId == 0) return;
  TWarehouse warehouse;
  // The company is compared only after the look-up has succeeded and filled the record.
  if (!FProducts.FindWarehouse(inventory.WarehouseId, warehouse) ||
      warehouse.CompanyId != inventory.CompanyId)
    throw EProductError("Nie znaleziono magazynu inwentaryzacji.");
}

TStockInventoryLine TStockInventoryRepository::NewLine(const TStockInventory& inventory,
                                                        const TProduct& product) {
  std::unordered_map<int, Currency> book;
  InReadTransaction([&] { book = InventoryBookStock(inventory); });
  // The stock here is a preview: SaveInventory sets it again for a new line, and also gives the
  // line its Position.
  TStockInventoryLine line = LineOf(product, StockIn(book, product.Id));
  line.InventoryId = inventory.Id;
  return line;
}

// --- Creating sheets ----------------------------------------------------------------

void TStockInventoryRepository::CreateWith(
    TStockInventory& inventory, const std::string& user,
    const std::function<std::vector<TStockInventoryLine>(TStockInventory&)>& makeLines) {
  // Work on a copy leaves the caller's record untouched when a check or the database refuses.
  // Lines are cleared because makeLines builds them anew, and old ones must not influence the
  // validation.
  TStockInventory copy = inventory;
  copy.Date = ::trelvik::DateOf(copy.Date);
  copy.Description = Trim(copy.Description);
  copy.Lines.clear();
  const std::string message = ValidateStockInventory(copy);
  if (!message.empty()) throw EProductError(message);
  TStockInventory stored;
  InTransaction([&] {
    // The warehouse is checked before makeLines reads its book stock, and the lines are numbered
    // before the insert because each row is written with its Position. The final read returns the
    // sheet with its catalogue and warehouse texts.
    CheckInventoryWarehouse(copy);
    copy.Lines = makeLines(copy);
    NumberInventoryLines(copy.Lines);
    InsertInventory(copy, user, FProducts.Clock()());
    stored = RequireInventory(copy.Id);
  });
  inventory = std::move(stored);
}

void TStockInventoryRepository::CreateInventory(TStockInventory& inventory, bool includeZero,
                                                const std::string& user) {
  TStockInventory header = inventory;
  // The group is collapsed on a copy, so a refused creation leaves the caller's text as it was.
  header.Group = CollapseSpaces(header.Group);
  CreateWith(header, user, [&](TStockInventory& copy) {
    const std::unordered_map<int, Currency> book = InventoryBookStock(copy);
    std::vector<TStockInventoryLine> lines;
    for (const TProduct& p : FProducts.GetProducts(
             copy.CompanyId, MakeProductFilter({TProductKind::pkGoods}, true))) {
      if (!copy.Group.empty() && !SameTextUser(Trim(p.Group), copy.Group)) continue;
      const Currency stock = StockIn(book, p.Id);
      // Stock of 5 or -2 lists the product even when it is inactive; stock of 0 needs both
      // includeZero and an active product.
      if (!stock.IsZero() || (includeZero && p.Active)) lines.push_back(LineOf(p, stock));
    }
    return lines;
  });
  inventory = std::move(header);
}

void TStockInventoryRepository::CreateInventoryOf(TStockInventory& inventory,
                                                  const std::vector<int>& productIds,
                                                  const std::string& user) {
  TStockInventory header = inventory;
  header.Group.clear();
  CreateWith(header, user, [&](TStockInventory& copy) {
    const std::unordered_map<int, Currency> book = InventoryBookStock(copy);
    std::vector<TStockInventoryLine> lines;
    std::unordered_set<int> listed;
    for (int id : productIds) {
      // Ids 4, 9, 4 give two lines, 4 at position 1 and 9 at position 2.
      if (!listed.insert(id).second) continue;
      TProduct product;
      // One unsuitable id refuses the whole sheet, because the exception leaves the transaction
      // before anything is inserted.
      if (!FProducts.FindProduct(id, product) || product.CompanyId != copy.CompanyId ||
          product.Kind != TProductKind::pkGoods)
        throw EProductError("Do arkusza dopisuje się towary z kartoteki firmy.");
      lines.push_back(LineOf(product, StockIn(book, id)));
    }
    return lines;
  });
  inventory = std::move(header);
}

void TStockInventoryRepository::InsertInventory(TStockInventory& inventory,
                                                const std::string& user, TDateTime stamp) {
  // The year follows the sheet's day and not the time stamp: a sheet for 31 December entered in
  // January is numbered in the old year.
  inventory.Year = YearOfDate(inventory.Date);
  // With 7 as the highest number the new sheet gets 8. If sheet 7 is deleted while it is the
  // highest, 7 is given out again.
  inventory.Sequence =
      ScalarInt("SELECT MAX(numer_kolejny) FROM inwentaryzacja WHERE id_firma = :id_firma AND "
                "rok = :rok",
                {{"id_firma", inventory.CompanyId}, {"rok", inventory.Year}}) +
      1;
  auto q = NewQuery(InsertSql(kInsertHead, kInsertValues));
  SetParam(*q, "id_firma", int32_t{inventory.CompanyId});
  SetParam(*q, "rok", int32_t{inventory.Year});
  SetParam(*q, "numer_kolejny", int32_t{inventory.Sequence});
  SetDateParam(*q, "data", inventory.Date);
  SetIdParam(*q, "id_magazyn", inventory.WarehouseId);
  SetTextParam(*q, "grupa", inventory.Group);
  SetTextParam(*q, "opis", inventory.Description);
  SetParam(*q, "slepa", int32_t{BoolToInt(inventory.Blind)});
  SetDateParam(*q, "spis_od", inventory.CountStart);
  SetDateParam(*q, "spis_do", inventory.CountEnd);
  SetTextParam(*q, "utworzyl", user);
  SetDateParam(*q, "data_utworzenia", stamp);
  SetTextParam(*q, "zmienil", user);
  SetDateParam(*q, "data_modyfikacji", stamp);
  // The header goes in first because its new id is what the line rows refer to.
  inventory.Id = NewId(*q);
  for (const TStockInventoryLine& line : inventory.Lines) InsertInventoryLine(inventory.Id, line);
}

void TStockInventoryRepository::InsertInventoryLine(int inventoryId,
                                                    const TStockInventoryLine& line) {
  auto q = NewQuery(
      "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar, stan, "
      "spisano, cena) VALUES (:id_inwentaryzacja, :kolejnosc, :id_towar, :stan, :spisano, "
      ":cena)");
  SetParam(*q, "id_inwentaryzacja", int32_t{inventoryId});
  SetParam(*q, "kolejnosc", int32_t{line.Position});
  SetParam(*q, "id_towar", int32_t{line.ProductId});
  SetCurrencyParam(*q, "stan", line.Stock);
  // An uncounted line is written as NULL, so that LineRow reads it back as uncounted and not as a
  // count of 0.
  SetCurrencyParam(*q, "spisano", line.Counted, !line.IsCounted);
  SetCurrencyParam(*q, "cena", line.Price);
  q->Execute();
}

void TStockInventoryRepository::SetCurrencyParam(TUniQuery& query, std::string_view name,
                                                 Currency value, bool null) {
  query.SetParamIfPresent(name, null ? TDbValue() : TDbValue(value));
}

}  // namespace trelvik
