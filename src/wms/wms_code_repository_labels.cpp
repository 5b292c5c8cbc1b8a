// Label schemes: what a label printed for goods carries and in which
// symbology, with at most one default per company.

#include "platform/db/query.h"
#include "platform/text.h"
#include "wms/wms_code_repository.h"

namespace trelvik {

namespace {

constexpr const char* kLabelSchemeChanged =
    "Schemat etykiety zmienił w międzyczasie inny użytkownik - otwórz go ponownie.";

// Has no trailing space, unlike the scheme query, so each condition appended to it begins with
// one.
constexpr const char* kLabelSelect =
    "SELECT id, id_firma, nazwa, symbologia, zawiera_kod, zawiera_partie, "
    "zawiera_date_waznosci, zawiera_ilosc, domyslny, utworzyl, data_utworzenia, zmienil, "
    "data_modyfikacji, wersja FROM wms_schemat_etykiety";

// Works as the version check of the code schemes does: the row is written only while it still
// holds the version the caller read, and then moves on by one. The default flag is in the SET
// list, so a save can also take it away.
constexpr const char* kLabelUpdate =
    "UPDATE wms_schemat_etykiety SET nazwa = :nazwa, symbologia = :symbologia, zawiera_kod = "
    ":zawiera_kod, zawiera_partie = :zawiera_partie, zawiera_date_waznosci = "
    ":zawiera_date_waznosci, zawiera_ilosc = :zawiera_ilosc, domyslny = :domyslny, zmienil = "
    ":zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND "
    "wersja = :wersja AND id_firma = :id_firma";

constexpr const char* kLabelInsertHead =
    "INSERT INTO wms_schemat_etykiety (id_firma, nazwa, symbologia, zawiera_kod, "
    "zawiera_partie, zawiera_date_waznosci, zawiera_ilosc, domyslny, utworzyl, "
    "data_utworzenia, zmienil, data_modyfikacji, wersja)";
// The creator's name and time also fill the modifier columns, and the version starts at 1.
constexpr const char* kLabelInsertValues =
    " VALUES (:id_firma, :nazwa, :symbologia, :zawiera_kod, :zawiera_partie, "
    ":zawiera_date_waznosci, :zawiera_ilosc, :domyslny, :utworzyl, :data_utworzenia, "
    ":utworzyl, :data_utworzenia, 1)";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }
TDbValue Flag(bool value) { return Int(value ? 1 : 0); }

}  // namespace

TWmsLabelScheme TWmsCodeRepository::ReadLabelScheme(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsLabelScheme s;
  s.Id = row.Int("id");
  s.CompanyId = row.Int("id_firma");
  s.Name = row.Text("nazwa");
  // Must stay the inverse of WmsLabelBarcodeToDb in WriteLabelScheme, or a scheme would come back
  // with another symbology than it was saved with.
  s.Barcode = WmsLabelBarcodeFromDb(row.Int("symbologia"));
  s.IncludeCode = row.NonZero("zawiera_kod");
  s.IncludeBatch = row.NonZero("zawiera_partie");
  s.IncludeExpiry = row.NonZero("zawiera_date_waznosci");
  s.IncludeQuantity = row.NonZero("zawiera_ilosc");
  s.IsDefault = row.NonZero("domyslny");
  s.CreatedBy = row.Text("utworzyl");
  s.CreatedAt = row.Date("data_utworzenia");
  s.ModifiedBy = row.Text("zmienil");
  s.ModifiedAt = row.Date("data_modyfikacji");
  s.Version = row.Int("wersja");
  return s;
}

std::vector<TWmsLabelScheme> TWmsCodeRepository::GetLabelSchemes(int companyId) {
  // The flag is stored as 1 or 0, so the descending sort puts the default first.
  // DefaultLabelScheme depends on this, as it takes the front row without looking at the flag.
  auto query = NewQuery(std::string(kLabelSelect) +
                        " WHERE id_firma = :id_firma ORDER BY domyslny DESC, nazwa, id");
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(companyId));
  std::vector<TWmsLabelScheme> list;
  for (query->Open(); !query->Eof(); query->Next()) list.push_back(ReadLabelScheme(*query));
  return list;
}

bool TWmsCodeRepository::FindLabelScheme(int id, TWmsLabelScheme& scheme) {
  // The id is a copy, so SaveLabelScheme can pass the scheme's own id and still have it after this
  // clearing.
  scheme = TWmsLabelScheme();
  auto query = NewQuery(std::string(kLabelSelect) + " WHERE id = :id");
  TStockRepositoryFrame::SetParam(*query, "id", Int(id));
  query->Open();
  if (query->Eof()) return false;
  scheme = ReadLabelScheme(*query);
  return true;
}

TWmsLabelScheme TWmsCodeRepository::DefaultLabelScheme(int companyId) {
  std::vector<TWmsLabelScheme> schemes = GetLabelSchemes(companyId);
  // When no scheme is flagged, this is the first by name, so a company that has schemes gets one
  // of its own and not the built-in one.
  if (!schemes.empty()) return schemes.front();
  TWmsLabelScheme scheme = NewLabelScheme(companyId);
  scheme.Name = "GS1-128 (domyślny)";
  return scheme;
}

void TWmsCodeRepository::SaveLabelScheme(TWmsLabelScheme& scheme, const std::string& user) {
  // Trimmed in the caller's record before validation, so a name of spaces alone is validated as an
  // empty one.
  scheme.Name = Trim(scheme.Name);
  const std::string message = ValidateLabelScheme(scheme);
  if (!message.empty()) throw EWmsError(message);
  // The clearing of the other defaults and the write of this row must succeed or fail together;
  // otherwise a refused save could leave the company without its default.
  Frame().InTransaction([&] { WriteLabelScheme(scheme, user); });
  if (!FindLabelScheme(scheme.Id, scheme))
    throw EWmsError("Nie znaleziono zapisanego schematu etykiety.");
}

void TWmsCodeRepository::WriteLabelScheme(TWmsLabelScheme& scheme, const std::string& user) {
  const TStockRepositoryFrame& frame = Frame();
  const bool update = scheme.Id != 0;
  // With schemes 4 (default) and 7, saving 7 as the default first sets 4 to 0 and then writes 7
  // with 1. A new scheme still has id 0 here, so the condition covers all the company's stored
  // rows. The versions of the cleared rows stay as they were. Saving a scheme that is not the
  // default touches no other row, so a company may have none.
  if (scheme.IsDefault)
    frame.ExecSql(
        "UPDATE wms_schemat_etykiety SET domyslny = 0 WHERE id_firma = :id_firma AND id <> :id",
        {{"id_firma", scheme.CompanyId}, {"id", scheme.Id}});
  auto query = NewQuery(update ? std::string(kLabelUpdate)
                               : frame.InsertSql(kLabelInsertHead, kLabelInsertValues));
  const TDateTime now = frame.ClockNow();
  // Serves the insert as a column value and the update as part of its WHERE clause, which is why a
  // save cannot move a scheme to another company.
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(scheme.CompanyId));
  TStockRepositoryFrame::SetTextParam(*query, "nazwa", scheme.Name);
  TStockRepositoryFrame::SetParam(*query, "symbologia", Int(WmsLabelBarcodeToDb(scheme.Barcode)));
  TStockRepositoryFrame::SetParam(*query, "zawiera_kod", Flag(scheme.IncludeCode));
  TStockRepositoryFrame::SetParam(*query, "zawiera_partie", Flag(scheme.IncludeBatch));
  TStockRepositoryFrame::SetParam(*query, "zawiera_date_waznosci", Flag(scheme.IncludeExpiry));
  TStockRepositoryFrame::SetParam(*query, "zawiera_ilosc", Flag(scheme.IncludeQuantity));
  TStockRepositoryFrame::SetParam(*query, "domyslny", Flag(scheme.IsDefault));
  TStockRepositoryFrame::SetStampParams(*query, user, now, scheme.Id, scheme.Version);
  // The update matches the company too: a row of another company is the
  // conflict of a stale version, and the transaction undoes the cleared
  // defaults.
  if (!frame.StoreRow(*query, update, scheme.Id)) throw EWmsConflictError(kLabelSchemeChanged);
}

void TWmsCodeRepository::DeleteLabelScheme(int companyId, int id) {
  // The owner read and the delete are one transaction's.
  Frame().InTransaction([&] {
    // Only the owner is needed for the check, so the whole row is not read. A result of 0 is taken
    // to mean that no such row exists, which holds as long as no company has the id 0.
    const int owner =
        Frame().ScalarInt("SELECT id_firma FROM wms_schemat_etykiety WHERE id = :id", {{"id", id}});
    if (owner == 0) return;
    // The delete goes by id: a scheme of another company is not the
    // caller's to delete.
    if (owner != companyId) throw EWmsConflictError(kLabelSchemeChanged);
    // No other scheme is promoted when the default is deleted; DefaultLabelScheme then answers
    // with the first by name, or with the built-in one if none is left.
    Frame().ExecSql("DELETE FROM wms_schemat_etykiety WHERE id = :id", {{"id", id}});
  });
}

}  // namespace trelvik
