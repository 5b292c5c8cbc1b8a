// Catalogue editing of the product repository: saving products with their
// normalisation, validation, uniqueness and version rules; where a product is
// still used and its deletion; alternative units; components of sets and
// assembly recipes with the guard against recipes that contain themselves.
//
// Every operation loads and checks what it needs first and raises
// EProductError at the first broken rule; only then it writes, inside
// InTransaction, so a refusal changes nothing.

#include <set>

#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// The caption is lowered by Polish rules because the messages place it inside a sentence, within
// brackets.
std::string KindInText(TProductKind kind) { return PolishLowerCase(ProductKindCaption(kind)); }

// Raised when a unit id matches no row, is not among the given product's units, or is gone when
// SaveUnit reads the units back.
const char kUnitNotFound[] = "Nie znaleziono jednostki - mogła zostać usunięta.";
const char kComponentNotFound[] = "Nie znaleziono składnika - mógł zostać usunięty.";

}  // namespace

// --- Products -----------------------------------------------------------------

void TProductRepository::SaveProduct(TProduct& product, const std::string& user) {
  // All work is done on this normalised copy, so a failed check leaves the caller's product as it
  // was.
  TProduct p = NormalizeProduct(product);
  const TProductValidationResult validation = ValidateProduct(p);
  if (!validation.IsValid()) throw EProductError(validation.Message);

  // The checks run in the save's transaction: a product another connection
  // saves meanwhile is seen by them.
  InTransaction([&] {
    // Set while the stored row is at hand but acted on only after the UPDATE, because the rebuild
    // reads its settings from the towar row.
    bool rebuildFifo = false;
    if (p.Id != 0) {
      // The UPDATE finds its row by id and version alone, so this look-up is what ties the id to
      // the company.
      const TProduct stored = FindCompanyProductOrRaise(p.CompanyId, p.Id);
      // Both fields feed the valuation: ReadFifoSettings takes the batch flag as the FEFO switch,
      // and the purchase price also stands in as the opening price when the product has no row in
      // magazyn_fifo_otwarcie.
      rebuildFifo =
          stored.TrackBatches != p.TrackBatches || stored.PurchasePrice != p.PurchasePrice;
      // The UPDATE does not write rodzaj, so without this refusal a changed kind would be lost
      // silently.
      if (stored.Kind != p.Kind) {
        throw EProductError(
            Format("Rodzaju pozycji nie można zmienić po zapisaniu (%s) - dodaj nową pozycję.",
                   KindInText(stored.Kind)));
      }
      // Comparing here, while the stored row is loaded, lets the message name the user who saved
      // last. A window opened at version 4 is refused once another save has raised the row to 5.
      if (stored.Version != p.Version) {
        throw EProductConflictError(
            Format("Pozycję %s zmienił w międzyczasie inny użytkownik (%s) - zamknij okno i "
                   "otwórz ją ponownie.",
                   ProductText(stored), stored.ModifiedBy));
      }
      // SaveUnit checks a unit against its product; this is the opposite direction, where the
      // product's own unit or GTIN changes to one that an alternative unit holds. The stored units
      // count, not p.Units, since this method writes no units.
      for (const TProductUnit& unit : stored.Units) {
        if (SameTextAscii(Trim(unit.Name), Trim(p.UnitName))) {
          throw EProductError(
              Format("Jednostka „%s” jest już jednostką alternatywną pozycji - zmień jednostkę "
                     "podstawową albo usuń jednostkę alternatywną.",
                     unit.Name));
        }
        // Blank GTINs are let through, or a product without a code would clash with its own units
        // without one.
        if (!p.Gtin.empty() && p.Gtin == Trim(unit.Gtin)) {
          throw EProductError(
              Format("GTIN %s ma jednostka alternatywna „%s” tej pozycji.", p.Gtin, unit.Name));
        }
      }
    }

    // Any other product of the company with the same code refuses the save,
    // also when the company already holds codes that differ only in case.
    auto codes = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.rodzaj FROM towar t WHERE t.id_firma = :id_firma "
        "ORDER BY t.id");
    SetParam(*codes, "id_firma", p.CompanyId);
    for (codes->Open(); !codes->Eof(); codes->Next()) {
      TStockRowReader row(*codes);
      const int id = row.Int("id");
      // The comparison is made here by SameTextUser and not in SQL, so the codes of the whole
      // company are read. The product's own row is skipped; a new product has id 0 and so is
      // compared with every row.
      if (id == p.Id || !SameTextUser(row.Text("kod"), p.Code)) continue;
      throw EProductError(
          Format("Kod %s ma już pozycja „%s” (%s) - kod musi być unikalny w kartotece firmy.",
                 p.Code, row.Text("nazwa"), KindInText(ProductKindFromDb(row.Int("rodzaj")))));
    }
    codes->Close();

    // One reading of the clock serves both dates, so a new row has equal creation and modification
    // times.
    const TDateTime stamp = ClockNow();
    std::unique_ptr<TUniQuery> query;
    // A new row starts at version 0 and each successful update adds 1. Both statements share the
    // parameter block below, though each has names the other lacks: :id and :wersja occur only in
    // the UPDATE, :id_firma, :rodzaj, :utworzyl and :data_utworzenia only in the INSERT. A new
    // column needs a place in both texts and in the block.
    if (p.Id == 0) {
      query = NewQuery(InsertSql(
          "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, cena_netto, "
          "cena_brutto, od_brutto, cena_zakupu, pkwiu, cn, gtin, gtu, grupa, opis, "
          "stan_minimalny, aktywny, utworzyl, data_utworzenia, zmienil, data_modyfikacji, "
          "wersja, partie)",
          " VALUES (:id_firma, :rodzaj, :kod, :nazwa, :jednostka, :stawka_vat, :cena_netto, "
          ":cena_brutto, :od_brutto, :cena_zakupu, :pkwiu, :cn, :gtin, :gtu, :grupa, :opis, "
          ":stan_minimalny, :aktywny, :utworzyl, :data_utworzenia, :zmienil, "
          ":data_modyfikacji, 0, :partie)"));
    } else {
      query = NewQuery(
          "UPDATE towar SET kod = :kod, nazwa = :nazwa, jednostka = :jednostka, "
          "stawka_vat = :stawka_vat, cena_netto = :cena_netto, cena_brutto = :cena_brutto, "
          "od_brutto = :od_brutto, cena_zakupu = :cena_zakupu, pkwiu = :pkwiu, cn = :cn, "
          "gtin = :gtin, gtu = :gtu, grupa = :grupa, opis = :opis, "
          "stan_minimalny = :stan_minimalny, aktywny = :aktywny, zmienil = :zmienil, "
          "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1, partie = :partie "
          "WHERE id = :id AND wersja = :wersja");
    }
    TUniQuery& q = *query;
    SetIdParam(q, "id_firma", p.CompanyId);
    SetParam(q, "rodzaj", ProductKindToDb(p.Kind));
    SetTextParam(q, "kod", p.Code);
    SetTextParam(q, "nazwa", p.Name);
    SetTextParam(q, "jednostka", p.UnitName);
    SetTextParam(q, "stawka_vat", p.VatRate);
    SetCurrencyParam(q, "cena_netto", p.NetPrice);
    SetCurrencyParam(q, "cena_brutto", p.GrossPrice);
    SetParam(q, "od_brutto", BoolToInt(p.FromGross));
    SetCurrencyParam(q, "cena_zakupu", p.PurchasePrice);
    SetTextParam(q, "pkwiu", p.Pkwiu);
    SetTextParam(q, "cn", p.Cn);
    SetTextParam(q, "gtin", p.Gtin);
    SetTextParam(q, "gtu", p.Gtu);
    SetTextParam(q, "grupa", p.Group);
    SetTextParam(q, "opis", p.Description);
    SetCurrencyParam(q, "stan_minimalny", p.MinStock);
    SetParam(q, "aktywny", BoolToInt(p.Active));
    SetParam(q, "partie", BoolToInt(p.TrackBatches));
    SetTextParam(q, "utworzyl", user);
    SetDateParam(q, "data_utworzenia", stamp);
    SetTextParam(q, "zmienil", user);
    SetDateParam(q, "data_modyfikacji", stamp);
    SetParam(q, "id", p.Id);
    SetParam(q, "wersja", p.Version);
    if (p.Id == 0) {
      // The return leaves only the lambda, so the reload at the end still runs. A new product
      // needs no rebuild, as no stock line can refer to it yet.
      p.Id = NewId(q);
      return;
    }
    q.Execute();
    // The version in the WHERE clause guards the write itself: no row matches if the version has
    // moved on or the product is gone.
    if (q.RowsAffected() == 0) {
      throw EProductConflictError(
          Format("Pozycję %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz ją "
                 "ponownie.",
                 ProductText(p)));
    }
    if (rebuildFifo) RebuildFifo({p.Id});
  });
  // The reload hands back the version the database now holds, for example 5 after saving version
  // 4; with the old number the caller's next save would be refused as a conflict.
  product = FindProductOrRaise(p.Id);
}

// Collects every reason that speaks against deletion instead of stopping at the first, so the user
// sees them together. An empty result means no use was found, and DeleteProduct relies on that.
std::string TProductRepository::ProductUsage(int id) {
  std::vector<std::string> reasons;
  // Each reason text must hold exactly one %d, which receives the count.
  const auto count = [&](const char* sql, const char* reason) {
    const int n = ScalarInt(sql, {{"id", id}});
    if (n > 0) reasons.push_back(Format(reason, n));
  };
  // A line that names the product in both columns is counted once.
  count("SELECT COUNT(*) FROM magazyn_pozycja WHERE id_towar = :id OR id_towar_zestaw = :id",
        "ma pozycje dokumentów magazynowych (%d)");
  count("SELECT COUNT(*) FROM zamowienie_pozycja WHERE id_towar = :id",
        "jest w zamówieniach (pozycji: %d)");
  count("SELECT COUNT(*) FROM cennik_pozycja WHERE id_towar = :id",
        "jest w cennikach (pozycji: %d)");
  count("SELECT COUNT(*) FROM inwentaryzacja_pozycja WHERE id_towar = :id",
        "jest w inwentaryzacjach (pozycji: %d)");

  // Only products that contain this one count as use. Its own components do not, and DeleteProduct
  // removes them with it.
  const std::vector<TProduct> parents = GetParents(id);
  if (!parents.empty()) {
    std::vector<std::string> texts;
    for (const TProduct& parent : parents) texts.push_back(ProductText(parent));
    reasons.push_back("jest składnikiem: " + JoinStrings(texts, ", "));
  }

  // These checks answer with a finished text, empty for no use. They get this connection, so
  // during a deletion they read inside its transaction.
  for (const TUsageEntry& entry : UsageChecks()) {
    if (!entry.Check) continue;
    std::string reason = entry.Check(Connection(), id);
    if (!reason.empty()) reasons.push_back(std::move(reason));
  }
  return JoinStrings(reasons, "; ");
}

void TProductRepository::DeleteProduct(int companyId, int id) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const TProduct product = FindCompanyProductOrRaise(companyId, id);
    const std::string usage = ProductUsage(id);
    if (!usage.empty()) {
      throw EProductError(
          Format("Nie można usunąć pozycji %s: %s. Zamiast usuwać, oznacz ją jako nieaktywną.",
                 ProductText(product), usage));
    }
    // The recipe, units and opening price belong to the product itself, so they go with it, before
    // the row they refer to. Rows of other products' recipes cannot be left behind, because
    // ProductUsage has already refused such a product.
    ExecSql("DELETE FROM towar_skladnik WHERE id_towar = :id", {{"id", id}});
    ExecSql("DELETE FROM towar_jednostka WHERE id_towar = :id", {{"id", id}});
    ExecSql("DELETE FROM magazyn_fifo_otwarcie WHERE id_towar = :id", {{"id", id}});
    ExecSql("DELETE FROM towar WHERE id = :id", {{"id", id}});
  });
}

// --- Alternative units ----------------------------------------------------------

void TProductRepository::SaveUnit(int companyId, TProductUnit& unit) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const TProduct product = FindCompanyProductOrRaise(companyId, unit.ProductId);
    // The copy keeps the caller's unit unchanged until the saved row has been read back.
    TProductUnit u = unit;
    u.Name = CollapseSpaces(u.Name);
    u.Gtin = BlankFreeCode(u.Gtin);
    // The UPDATE goes by the unit's id alone, so an id from another product must be stopped here
    // or that product's unit would be overwritten.
    if (u.Id != 0 && IndexOfProductUnit(product.Units, u.Id) < 0)
      throw EProductError(kUnitNotFound);
    const std::string message = ValidateProductUnit(product, u);
    if (!message.empty()) throw EProductError(message);

    if (!u.Gtin.empty()) {
      TProduct other;
      // Two look-ups give two messages: the code is either another product's own or that of one of
      // its units. A hit on the same product passes both conditions.
      if (FindByGtin(product.CompanyId, u.Gtin, other) && other.Id != product.Id) {
        throw EProductError(Format("GTIN %s ma już pozycja %s.", u.Gtin, ProductText(other)));
      }
      std::string otherUnit;
      if (FindByBarcode(product.CompanyId, u.Gtin, other, otherUnit) && other.Id != product.Id) {
        throw EProductError(Format("GTIN %s ma już jednostka „%s” pozycji %s.", u.Gtin, otherUnit,
                                   ProductText(other)));
      }
    }

    InTransaction([&] {
      if (u.Id == 0) {
        auto query = NewQuery(InsertSql(
            "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin)",
            " VALUES (:id_towar, :kolejnosc, :jednostka, :przelicznik, :gtin)"));
        SetIdParam(*query, "id_towar", product.Id);
        // The new unit goes to the end: with three units it gets 4. This fits because DeleteUnit
        // closes the gaps it makes.
        SetParam(*query, "kolejnosc", static_cast<int>(product.Units.size()) + 1);
        SetTextParam(*query, "jednostka", u.Name);
        SetCurrencyParam(*query, "przelicznik", u.Factor);
        SetTextParam(*query, "gtin", u.Gtin);
        u.Id = NewId(*query);
        return;
      }
      // The position is not written, so an edited unit keeps its place.
      auto query = NewQuery(
          "UPDATE towar_jednostka SET jednostka = :jednostka, przelicznik = :przelicznik, "
          "gtin = :gtin WHERE id = :id");
      SetTextParam(*query, "jednostka", u.Name);
      SetCurrencyParam(*query, "przelicznik", u.Factor);
      SetTextParam(*query, "gtin", u.Gtin);
      SetParam(*query, "id", u.Id);
      query->Execute();
    });

    // The UPDATE does not look at the affected rows; a unit that has vanished shows up here as a
    // missing index.
    const std::vector<TProductUnit> units = GetUnits(product.Id);
    const int index = IndexOfProductUnit(units, u.Id);
    if (index < 0) throw EProductError(kUnitNotFound);
    unit = units[index];
  });
}

void TProductRepository::DeleteUnit(int companyId, int id) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const int productId =
        ScalarInt("SELECT id_towar FROM towar_jednostka WHERE id = :id", {{"id", id}});
    if (productId == 0) throw EProductError(kUnitNotFound);
    // Called only for its refusal when the unit's product is not the company's; the returned
    // product is not needed.
    FindCompanyProductOrRaise(companyId, productId);
    ExecSql("DELETE FROM towar_jednostka WHERE id = :id", {{"id", id}});
    // Positions are closed up to run from 1. After deleting the second of four, 1, 3, 4 become 1,
    // 2, 3 with two updates, as the first row already fits.
    const std::vector<TProductUnit> units = GetUnits(productId);
    for (size_t i = 0; i < units.size(); ++i) {
      const int position = static_cast<int>(i) + 1;
      if (units[i].Position == position) continue;
      ExecSql("UPDATE towar_jednostka SET kolejnosc = :kolejnosc WHERE id = :id",
              {{"kolejnosc", position}, {"id", units[i].Id}});
    }
  });
}

// --- Components -----------------------------------------------------------------

void TProductRepository::SaveComponent(int companyId, TProductComponent& component) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const TProduct parent = FindCompanyProductOrRaise(companyId, component.ProductId);
    TProduct part;
    if (!FindProduct(component.ComponentId, part))
      throw EProductError("Wybierz składnik z kartoteki.");
    const std::string message = ValidateComponent(parent, part, component.Quantity);
    if (!message.empty()) throw EProductError(message);
    // The row being edited is exempt, so its quantity can change while its component stays. A new
    // row with the same component is refused.
    for (const TProductComponent& c : parent.Components) {
      if (c.Id != component.Id && c.ComponentId == part.Id) {
        throw EProductError(
            Format("Składnik %s jest już w składzie - zmień jego ilość.", ProductText(part)));
      }
    }
    if (component.Id != 0 && IndexOfProductComponent(parent.Components, component.Id) < 0)
      throw EProductError(kComponentNotFound);
    // If A contains B, putting A into B starts the walk at A and reaches B, so it is refused. The
    // walk stops on reaching the parent, so the parent's own rows, including the one being
    // replaced, do not affect the answer.
    if (part.Kind == TProductKind::pkGoods && ContainsComponent(part.Id, parent.Id)) {
      throw EProductError(
          Format("Towar %s zawiera już (także pośrednio) %s - receptura nie może tworzyć cyklu.",
                 ProductText(part), ProductText(parent)));
    }

    // A local id takes the new key, so the caller's component is untouched if a later step raises.
    int id = component.Id;
    InTransaction([&] {
      if (id == 0) {
        auto query = NewQuery(
            InsertSql("INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc)",
                      " VALUES (:id_towar, :id_towar_skladnik, :kolejnosc, :ilosc)"));
        SetIdParam(*query, "id_towar", parent.Id);
        SetIdParam(*query, "id_towar_skladnik", part.Id);
        // The new component goes last, after the positions that RenumberComponents keeps without
        // gaps.
        SetParam(*query, "kolejnosc", static_cast<int>(parent.Components.size()) + 1);
        SetCurrencyParam(*query, "ilosc", component.Quantity);
        id = NewId(*query);
        return;
      }
      auto query = NewQuery(
          "UPDATE towar_skladnik SET id_towar_skladnik = :id_towar_skladnik, ilosc = :ilosc "
          "WHERE id = :id");
      SetIdParam(*query, "id_towar_skladnik", part.Id);
      SetCurrencyParam(*query, "ilosc", component.Quantity);
      SetParam(*query, "id", id);
      query->Execute();
    });

    const std::vector<TProductComponent> components = GetComponents(parent.Id);
    const int index = IndexOfProductComponent(components, id);
    if (index < 0) throw EProductError(kComponentNotFound);
    component = components[index];
  });
}

// Walks the stored recipes depth first from fromId, with a stack of its own instead of recursion.
// It answers true for fromId equal to targetId, so a product counts as containing itself.
bool TProductRepository::ContainsComponent(int fromId, int targetId) {
  std::vector<int> stack{fromId};
  std::set<int> visited;
  auto query = NewQuery("SELECT id_towar_skladnik FROM towar_skladnik WHERE id_towar = :id_towar");
  while (!stack.empty()) {
    const int id = stack.back();
    stack.pop_back();
    if (id == targetId) return true;
    // A part reached by two routes is expanded once, and the walk ends even if the stored recipes
    // already form a cycle.
    if (!visited.insert(id).second) continue;
    SetParam(*query, "id_towar", id);
    // All children are read and the query closed before the next product is taken, because the
    // same statement is opened again with another id.
    for (query->Open(); !query->Eof(); query->Next()) stack.push_back(query->Field(0).AsInteger());
    query->Close();
  }
  return false;
}

// Writes only the rows whose position differs from their index plus 1, so removing the last
// component causes no updates.
void TProductRepository::RenumberComponents(int productId) {
  const std::vector<TProductComponent> components = GetComponents(productId);
  for (size_t i = 0; i < components.size(); ++i) {
    const int position = static_cast<int>(i) + 1;
    if (components[i].Position == position) continue;
    ExecSql("UPDATE towar_skladnik SET kolejnosc = :kolejnosc WHERE id = :id",
            {{"kolejnosc", position}, {"id", components[i].Id}});
  }
}

int TProductRepository::ComponentParentOrRaise(int componentId) {
  const int parentId =
      ScalarInt("SELECT id_towar FROM towar_skladnik WHERE id = :id", {{"id", componentId}});
  // Ids of stored products are not 0, so 0 here means that the component row does not exist.
  if (parentId == 0) throw EProductError(kComponentNotFound);
  return parentId;
}

void TProductRepository::DeleteComponent(int companyId, int id) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const int parentId = ComponentParentOrRaise(id);
    FindCompanyProductOrRaise(companyId, parentId);
    ExecSql("DELETE FROM towar_skladnik WHERE id = :id", {{"id", id}});
    // Must follow the DELETE, or the removed row would still be counted and leave a gap.
    RenumberComponents(parentId);
  });
}

// Swaps the component with the one delta places away; those in between stay. Moving the first of
// A, B, C, D by 2 gives C, B, A, D.
void TProductRepository::MoveComponent(int companyId, int id, int delta) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    const int parentId = ComponentParentOrRaise(id);
    FindCompanyProductOrRaise(companyId, parentId);
    const std::vector<TProductComponent> components = GetComponents(parentId);
    const int i = IndexOfProductComponent(components, id);
    if (i < 0) return;
    // Adding in 64 bits keeps an extreme delta from overflowing before the range check.
    const int64_t t = int64_t{i} + delta;
    // A move past either end does nothing and raises nothing: the first component with delta -1
    // gives t = -1.
    if (t < 0 || t >= static_cast<int64_t>(components.size())) return;
    // Positions are index plus 1. For index 1 and delta 1 this row gets 3 and its neighbour gets
    // 2. Between the two updates both rows hold the same position, so they belong in one
    // transaction.
    ExecSql("UPDATE towar_skladnik SET kolejnosc = :kolejnosc WHERE id = :id",
            {{"kolejnosc", static_cast<int>(t) + 1}, {"id", id}});
    ExecSql("UPDATE towar_skladnik SET kolejnosc = :kolejnosc WHERE id = :id",
            {{"kolejnosc", i + 1}, {"id", components[static_cast<size_t>(t)].Id}});
  });
}

}  // namespace trelvik
