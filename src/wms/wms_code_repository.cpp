// Construction, schema and the code schemes of the code repository: reading,
// choosing those that apply, saving under the version check, deleting and
// moving a scheme within its company's order.

#include "wms/wms_code_repository.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/order_repository.h"
#include "wms/wms_code_schema.h"

namespace trelvik {

namespace {

// Raised for a stale version and for a scheme of another company alike, so the user gets one
// message for both refusals.
constexpr const char* kSchemeChanged =
    "Schemat kodów zmienił w międzyczasie inny użytkownik - otwórz go ponownie.";

// Ends in a space so that a WHERE clause can be appended directly. ReadScheme fetches these
// columns by name, so a column it reads must be listed here too.
constexpr const char* kSchemeColumns =
    "SELECT id, id_firma, id_magazyn, id_kontrahent, kontrahent_nazwa, kontrahent_nip, nazwa, "
    "rodzaj, kolejnosc, aktywny, prefiks, wzor, ai_daty, miejsca_dziesietne, opis, utworzyl, "
    "data_utworzenia, zmienil, data_modyfikacji, wersja FROM wms_schemat_kodu ";

// The version in the WHERE clause is the one the caller read. Two users open a scheme at version
// 4: the first save matches and leaves 5, the second still asks for 4, matches no row and becomes
// a conflict. The position is not in the SET list, so an edit cannot disturb the order.
constexpr const char* kSchemeUpdate =
    "UPDATE wms_schemat_kodu SET id_magazyn = :id_magazyn, id_kontrahent = :id_kontrahent, "
    "kontrahent_nazwa = :kontrahent_nazwa, kontrahent_nip = :kontrahent_nip, nazwa = :nazwa, "
    "rodzaj = :rodzaj, aktywny = :aktywny, prefiks = :prefiks, wzor = :wzor, ai_daty = :ai_daty, "
    "miejsca_dziesietne = :miejsca_dziesietne, opis = :opis, zmienil = :zmienil, "
    "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = "
    ":wersja AND id_firma = :id_firma";

constexpr const char* kSchemeInsertHead =
    "INSERT INTO wms_schemat_kodu (id_firma, id_magazyn, id_kontrahent, kontrahent_nazwa, "
    "kontrahent_nip, nazwa, rodzaj, kolejnosc, aktywny, prefiks, wzor, ai_daty, "
    "miejsca_dziesietne, opis, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)";
// The creator and creation time are bound twice, so a new row starts with its modifier equal to
// its creator, and at version 1. The values must keep the column order of the head above.
constexpr const char* kSchemeInsertValues =
    " VALUES (:id_firma, :id_magazyn, :id_kontrahent, :kontrahent_nazwa, :kontrahent_nip, "
    ":nazwa, :rodzaj, :kolejnosc, :aktywny, :prefiks, :wzor, :ai_daty, :miejsca_dziesietne, "
    ":opis, :utworzyl, :data_utworzenia, :utworzyl, :data_utworzenia, 1)";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Called from the constructor's initializer list. Members are initialised in the order the class
// declares them, and FWms comes first, so a null pointer is refused here before the later
// initialisers dereference it.
TWmsRepository& CheckedWms(TWmsRepository* wms) {
  if (!wms) throw EArgumentNilException("Repozytorium kodów WMS wymaga repozytorium WMS.");
  return *wms;
}

}  // namespace

bool SameSupplierScope(const TStockParty& left, const TStockParty& right) {
  const bool leftSet = IsPartySet(left);
  // One party set and the other not means a supplier's code against the company's own, which never
  // match. Two unset parties match without SameParty being asked.
  if (leftSet != IsPartySet(right)) return false;
  return !leftSet || TStockOrderRepository::SameParty(left, right);
}

TWmsCodeRepository::TWmsCodeRepository(TWmsRepository* wms)
    : FWms(&CheckedWms(wms)),
      FConnection(&wms->Connection()),
      FIsSqlServer(wms->Frame().IsSqlServer()) {}

void TWmsCodeRepository::SetPartyParams(TUniQuery& query, const TStockParty& party) {
  TStockRepositoryFrame::SetIdParam(query, "id_kontrahent", party.Id);
  TStockRepositoryFrame::SetTextParam(query, "kontrahent_nazwa", Trim(party.Name));
  TStockRepositoryFrame::SetTextParam(query, "kontrahent_nip", Trim(party.TaxId));
}

TStockParty TWmsCodeRepository::ReadParty(TUniQuery& query) {
  TStockRowReader row(query);
  const int id = row.Int("id_kontrahent");
  const std::string name = row.Text("kontrahent_nazwa");
  return TStockParty::Make(id, name, row.Text("kontrahent_nip"));
}

bool TWmsCodeRepository::SchemaExists() { return TableExists(*FConnection, "wms_schemat_kodu"); }

void TWmsCodeRepository::CreateSchema() {
  FWms->CreateSchema();
  std::string error;
  if (!TDbMigrator::Global().MigrateModule(*FConnection, kWmsCodeSchemaModule, error))
    throw EWmsError(error);
}

TWmsCodeScheme TWmsCodeRepository::ReadScheme(TUniQuery& query) {
  TWmsCodeScheme s;
  s.Supplier = ReadParty(query);
  TStockRowReader row(query);
  s.Id = row.Int("id");
  s.CompanyId = row.Int("id_firma");
  // The NULL test keeps a scheme of every warehouse (-1) apart from one of the main warehouse,
  // which is stored as a real 0.
  s.WarehouseId = row.Field("id_magazyn").IsNull() ? -1 : row.Int("id_magazyn");
  s.Name = row.Text("nazwa");
  s.Kind = WmsCodeSchemeKindFromDb(row.Int("rodzaj"));
  s.Position = row.Int("kolejnosc");
  s.Active = row.NonZero("aktywny");
  s.Prefix = row.Text("prefiks");
  s.Pattern = row.Text("wzor");
  s.ExpiryAi = row.Text("ai_daty");
  s.Decimals = row.Int("miejsca_dziesietne");
  s.Description = row.Text("opis");
  s.CreatedBy = row.Text("utworzyl");
  s.CreatedAt = row.Date("data_utworzenia");
  s.ModifiedBy = row.Text("zmienil");
  s.ModifiedAt = row.Date("data_modyfikacji");
  s.Version = row.Int("wersja");
  return s;
}

// The one argument is bound under both names because callers filter either by company (GetSchemes)
// or by scheme id (FindScheme). Each statement names just one of the two, so this relies on
// SetParam accepting a name the statement lacks.
std::vector<TWmsCodeScheme> TWmsCodeRepository::SchemeQuery(const std::string& sql, int id) {
  auto query = NewQuery(sql);
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(id));
  TStockRepositoryFrame::SetParam(*query, "id", Int(id));
  std::vector<TWmsCodeScheme> list;
  for (query->Open(); !query->Eof(); query->Next()) list.push_back(ReadScheme(*query));
  return list;
}

std::vector<TWmsCodeScheme> TWmsCodeRepository::GetSchemes(int companyId, bool includeInactive) {
  std::string sql = std::string(kSchemeColumns) + "WHERE id_firma = :id_firma";
  if (!includeInactive) sql += " AND aktywny = 1";
  // The id settles the order of rows that share a position, so repeated reads agree and
  // RenumberSchemes has a definite sequence to number.
  sql += " ORDER BY kolejnosc, id";
  return SchemeQuery(sql, companyId);
}

std::vector<TWmsCodeScheme> TWmsCodeRepository::SchemesFor(int companyId, int warehouseId,
                                                           const TStockParty& supplier) {
  std::vector<TWmsCodeScheme> list;
  for (TWmsCodeScheme& scheme : GetSchemes(companyId, false)) {
    // Moving out of the element is fine because the list being walked is a temporary that nobody
    // reads afterwards.
    if (SchemeAppliesTo(scheme, warehouseId, supplier)) list.push_back(std::move(scheme));
  }
  return list;
}

bool TWmsCodeRepository::FindScheme(int id, TWmsCodeScheme& scheme) {
  // Cleared first so that a miss leaves no old data behind. The id is taken by value, which lets
  // SaveScheme pass scheme.Id together with the scheme itself: the clearing does not lose the id
  // being looked up.
  scheme = TWmsCodeScheme();
  std::vector<TWmsCodeScheme> rows = SchemeQuery(std::string(kSchemeColumns) + "WHERE id = :id", id);
  if (rows.empty()) return false;
  scheme = std::move(rows.front());
  return true;
}

void TWmsCodeRepository::CheckSchemeWarehouse(const TWmsCodeScheme& scheme) {
  // Only ids above 0 are looked up; -1 (every warehouse) and 0 (the main one) pass without a
  // query. Warehouse 7 of company 5 on a scheme of company 3 is refused with the same message as a
  // missing one.
  if (scheme.WarehouseId <= 0) return;
  TWarehouse warehouse;
  if (!FWms->Products().FindWarehouse(scheme.WarehouseId, warehouse) ||
      warehouse.CompanyId != scheme.CompanyId)
    throw EWmsError("Nie znaleziono magazynu schematu - mógł zostać usunięty.");
}

// The caller's record is normalised in place before validation, so it stays trimmed even when the
// save is refused. The final reading replaces it with the stored row.
void TWmsCodeRepository::SaveScheme(TWmsCodeScheme& scheme, const std::string& user) {
  scheme.Name = Trim(scheme.Name);
  scheme.Prefix = Trim(scheme.Prefix);
  scheme.Pattern = Trim(scheme.Pattern);
  scheme.Description = Trim(scheme.Description);
  // Done before validation, so an identifier left over from when the scheme was of the GS1 kind is
  // neither checked nor stored.
  if (scheme.Kind != TWmsCodeSchemeKind::wcsGs1) scheme.ExpiryAi.clear();
  const std::string message = ValidateCodeScheme(scheme);
  if (!message.empty()) throw EWmsError(message);
  Frame().InTransaction([&] {
    CheckSchemeWarehouse(scheme);
    WriteScheme(scheme, user);
  });
  // The reading brings back what the database side decided: the position, the raised version and
  // the stamps. Without the new version the caller's next save of the same record would be taken
  // for a stale one.
  if (!FindScheme(scheme.Id, scheme)) throw EWmsError("Nie znaleziono zapisanego schematu kodów.");
}

void TWmsCodeRepository::WriteScheme(TWmsCodeScheme& scheme, const std::string& user) {
  const TStockRepositoryFrame& frame = Frame();
  const bool update = scheme.Id != 0;
  int position = 0;
  // A new scheme goes after the last one, inactive ones counted: positions 1, 2, 3 give 4. For a
  // company without schemes COALESCE turns the NULL maximum into 0, so the first gets 1.
  if (!update)
    position = frame.ScalarInt(
                   "SELECT COALESCE(MAX(kolejnosc), 0) FROM wms_schemat_kodu WHERE id_firma = "
                   ":id_firma",
                   {{"id_firma", scheme.CompanyId}}) +
               1;
  auto query = NewQuery(update ? std::string(kSchemeUpdate)
                               : frame.InsertSql(kSchemeInsertHead, kSchemeInsertValues));
  const TDateTime now = frame.ClockNow();
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(scheme.CompanyId));
  // Any negative id is written as NULL, the form ReadScheme turns back into -1.
  TStockRepositoryFrame::SetParam(*query, "id_magazyn",
                                  scheme.WarehouseId < 0 ? TDbValue() : Int(scheme.WarehouseId));
  SetPartyParams(*query, scheme.Supplier);
  TStockRepositoryFrame::SetTextParam(*query, "nazwa", scheme.Name);
  TStockRepositoryFrame::SetParam(*query, "rodzaj", Int(WmsCodeSchemeKindToDb(scheme.Kind)));
  // On an update this is the unused 0 from above; kSchemeUpdate has no such parameter, so the
  // stored position stays.
  TStockRepositoryFrame::SetParam(*query, "kolejnosc", Int(position));
  TStockRepositoryFrame::SetParam(*query, "aktywny", Int(scheme.Active ? 1 : 0));
  TStockRepositoryFrame::SetTextParam(*query, "prefiks", scheme.Prefix);
  TStockRepositoryFrame::SetTextParam(*query, "wzor", scheme.Pattern);
  TStockRepositoryFrame::SetTextParam(*query, "ai_daty", scheme.ExpiryAi);
  TStockRepositoryFrame::SetParam(*query, "miejsca_dziesietne", Int(scheme.Decimals));
  TStockRepositoryFrame::SetTextParam(*query, "opis", scheme.Description);
  TStockRepositoryFrame::SetStampParams(*query, user, now, scheme.Id, scheme.Version);
  // The update matches the company too: a row of another company is the
  // conflict of a stale version, and nothing is written.
  if (!frame.StoreRow(*query, update, scheme.Id)) throw EWmsConflictError(kSchemeChanged);
}

void TWmsCodeRepository::DeleteScheme(int companyId, int id) {
  Frame().InTransaction([&] {
    TWmsCodeScheme scheme;
    // Leaves only the lambda, so the transaction ends normally with nothing written.
    if (!FindScheme(id, scheme)) return;
    // The delete goes by id: a scheme of another company is not the
    // caller's to delete.
    if (scheme.CompanyId != companyId) throw EWmsConflictError(kSchemeChanged);
    Frame().ExecSql("DELETE FROM wms_schemat_kodu WHERE id = :id", {{"id", id}});
    // Runs in the same transaction as the delete, so the gap is never committed. Deleting position
    // 2 of 1, 2, 3, 4 leaves 1, 3, 4, and the last two become 2 and 3.
    RenumberSchemes(scheme.CompanyId);
  });
}

void TWmsCodeRepository::RenumberSchemes(int companyId) {
  // Inactive schemes are included because they hold positions too; numbering the active ones alone
  // would produce duplicates.
  const std::vector<TWmsCodeScheme> schemes = GetSchemes(companyId, true);
  for (size_t i = 0; i < schemes.size(); ++i) {
    const int position = static_cast<int>(i) + 1;
    if (schemes[i].Position == position) continue;
    // Neither the version nor the modifier is touched, so closing a gap does not turn another
    // user's open edit into a conflict.
    Frame().ExecSql("UPDATE wms_schemat_kodu SET kolejnosc = :kolejnosc WHERE id = :id",
                    {{"kolejnosc", position}, {"id", schemes[i].Id}});
  }
}

void TWmsCodeRepository::MoveScheme(int companyId, int id, int delta, const std::string& user) {
  // The order read and the order written are one transaction's: a scheme
  // added or removed meanwhile cannot be numbered over.
  Frame().InTransaction([&] {
    TWmsCodeScheme scheme;
    if (!FindScheme(id, scheme))
      throw EWmsError("Nie znaleziono schematu kodów - mógł zostać usunięty.");
    if (scheme.CompanyId != companyId) throw EWmsConflictError(kSchemeChanged);
    std::vector<TWmsCodeScheme> schemes = GetSchemes(scheme.CompanyId, true);
    const int index = IndexOfScheme(schemes, id);
    // Widened to 64 bits so that a very large delta cannot overflow before the range test below.
    const int64_t target = static_cast<int64_t>(index) + delta;
    if (index < 0 || delta == 0 || target < 0 || target >= static_cast<int64_t>(schemes.size()))
      return;
    // Copied before the removal, which takes the element out of the list. The target is the final
    // index, so it needs no correction after the removal: in A, B, C, D moving B by +2 gives
    // target 3, the list shrinks to A, C, D, and inserting at 3 gives A, C, D, B.
    TWmsCodeScheme moved = schemes[index];
    WmsDeleteAt(schemes, index);
    schemes.insert(schemes.begin() + target, moved);
    // Read once so that all rows of the move carry the same time.
    const TDateTime now = Frame().ClockNow();
    // Every row is written, even one whose position stays, which also repairs gaps or duplicates
    // in the old numbering. As the version is not raised, a scheme open for editing elsewhere can
    // still be saved.
    for (size_t i = 0; i < schemes.size(); ++i) {
      auto query = NewQuery(
          "UPDATE wms_schemat_kodu SET kolejnosc = :kolejnosc, zmienil = :zmienil, "
          "data_modyfikacji = :data_modyfikacji WHERE id = :id");
      TStockRepositoryFrame::SetParam(*query, "kolejnosc", Int(static_cast<int>(i) + 1));
      TStockRepositoryFrame::SetTextParam(*query, "zmienil", user);
      TStockRepositoryFrame::SetDateParam(*query, "data_modyfikacji", now);
      TStockRepositoryFrame::SetParam(*query, "id", Int(schemes[i].Id));
      query->Execute();
    }
  });
}

}  // namespace trelvik
