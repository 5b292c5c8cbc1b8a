// Supplier codes: a code a supplier prints (or a company-wide code) tied to
// one of the company's goods and one of its units. One code text exists
// once per scope: once as the company's code and once for each supplier.

#include <algorithm>

#include "platform/case_prefixes.h"
#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/order_repository.h"
#include "stock/product_model.h"
#include "stock/stock_helpers.h"
#include "wms/wms_code_repository.h"

namespace trelvik {

namespace {

constexpr const char* kSupplierCodeGone = "Nie znaleziono kodu dostawcy - mógł zostać usunięty.";

constexpr const char* kSupplierCodeSelect =
    "SELECT k.id, k.id_firma, k.id_towar, k.id_kontrahent, k.kontrahent_nazwa, "
    "k.kontrahent_nip, k.kod, k.jednostka, k.utworzyl, k.data_utworzenia, t.kod AS towar_kod, "
    "t.nazwa AS towar_nazwa, t.jednostka AS towar_jednostka FROM wms_kod_dostawcy k INNER JOIN "
    "towar t ON t.id = k.id_towar WHERE k.id_firma = :id_firma";

constexpr const char* kSupplierCodeUpdate =
    "UPDATE wms_kod_dostawcy SET id_towar = :id_towar, id_kontrahent = :id_kontrahent, "
    "kontrahent_nazwa = :kontrahent_nazwa, kontrahent_nip = :kontrahent_nip, kod = :kod, "
    "jednostka = :jednostka WHERE id = :id AND id_firma = :id_firma";

constexpr const char* kSupplierCodeInsertHead =
    "INSERT INTO wms_kod_dostawcy (id_firma, id_towar, id_kontrahent, kontrahent_nazwa, "
    "kontrahent_nip, kod, jednostka, utworzyl, data_utworzenia)";
constexpr const char* kSupplierCodeInsertValues =
    " VALUES (:id_firma, :id_towar, :id_kontrahent, :kontrahent_nazwa, :kontrahent_nip, :kod, "
    ":jednostka, :utworzyl, :data_utworzenia)";

// The most case-variant prefixes read for one look-up.
constexpr size_t kCodePrefixLimit = 16;

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// The row a look-up answers among rows of one code text in id order: the
// first of the supplier, when one is given, else the first company code;
// null when there is neither.
const TWmsSupplierCode* PickSupplierCode(const std::vector<TWmsSupplierCode>& rows,
                                         const TStockParty& supplier) {
  if (IsPartySet(supplier)) {
    for (const TWmsSupplierCode& row : rows) {
      if (IsPartySet(row.Supplier) && TStockOrderRepository::SameParty(row.Supplier, supplier))
        return &row;
    }
  }
  for (const TWmsSupplierCode& row : rows) {
    if (!IsPartySet(row.Supplier)) return &row;
  }
  return nullptr;
}

}  // namespace

TWmsSupplierCode TWmsCodeRepository::ReadSupplierCode(TUniQuery& query) {
  TWmsSupplierCode c;
  c.Supplier = ReadParty(query);
  TStockRowReader row(query);
  c.Id = row.Int("id");
  c.CompanyId = row.Int("id_firma");
  c.ProductId = row.Int("id_towar");
  c.Code = row.Text("kod");
  c.UnitName = row.Text("jednostka");
  c.CreatedBy = row.Text("utworzyl");
  c.CreatedAt = row.Date("data_utworzenia");
  c.ProductCode = row.Text("towar_kod");
  c.ProductName = row.Text("towar_nazwa");
  c.BaseUnit = row.Text("towar_jednostka");
  return c;
}

std::vector<TWmsSupplierCode> TWmsCodeRepository::SupplierCodeQuery(const std::string& condition,
                                                                    int companyId,
                                                                    const std::string& code,
                                                                    int productId) {
  auto query = NewQuery(kSupplierCodeSelect + condition);
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(companyId));
  TStockRepositoryFrame::SetParam(*query, "id_towar", Int(productId));
  TStockRepositoryFrame::SetParam(*query, "kod", TDbValue(code));
  std::vector<TWmsSupplierCode> list;
  for (query->Open(); !query->Eof(); query->Next()) list.push_back(ReadSupplierCode(*query));
  return list;
}

std::vector<TWmsSupplierCode> TWmsCodeRepository::GetSupplierCodes(int companyId,
                                                                   int productId) {
  std::string condition = productId != 0 ? " AND k.id_towar = :id_towar" : "";
  condition += " ORDER BY k.kontrahent_nazwa, k.kod, k.id";
  return SupplierCodeQuery(condition, companyId, {}, productId);
}

std::vector<TWmsSupplierCode> TWmsCodeRepository::SupplierCodesIgnoringCase(
    int companyId, const std::string& code) {
  std::vector<TWmsSupplierCode> rows;
  const std::vector<std::string> prefixes =
      FIsSqlServer ? std::vector<std::string>() : CaseInsensitivePrefixes(code, kCodePrefixLimit);
  if (prefixes.empty()) {
    // SQL Server orders the index by the column's collation, in which a
    // byte range does not bound the case variants of a code (its usual
    // case-insensitive collation answers the exact probe already); a code
    // that is not valid UTF-8 has no prefixes. Both compare every code.
    rows = GetSupplierCodes(companyId, 0);
  } else {
    // The codes starting with a case variant of the code's first characters,
    // one range of the byte-ordered index (id_firma, kod) per prefix, in the
    // index's order (sorted by id below).
    auto range = NewQuery(std::string(kSupplierCodeSelect) +
                          " AND k.kod >= :od AND k.kod < :do");
    for (const std::string& prefix : prefixes) {
      TStockRepositoryFrame::SetParam(*range, "id_firma", Int(companyId));
      TStockRepositoryFrame::SetParam(*range, "od", TDbValue(prefix));
      TStockRepositoryFrame::SetParam(*range, "do", TDbValue(PrefixUpperBound(prefix)));
      for (range->Open(); !range->Eof(); range->Next()) rows.push_back(ReadSupplierCode(*range));
      range->Close();
    }
  }
  const TUserLocaleComparer compare(true);  // as SameTextUser compares
  std::erase_if(rows,
                [&](const TWmsSupplierCode& row) { return compare.Compare(row.Code, code) != 0; });
  std::sort(rows.begin(), rows.end(),
            [](const TWmsSupplierCode& a, const TWmsSupplierCode& b) { return a.Id < b.Id; });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const TWmsSupplierCode& a, const TWmsSupplierCode& b) {
                           return a.Id == b.Id;
                         }),
             rows.end());
  return rows;
}

bool TWmsCodeRepository::FindSupplierCode(int companyId, const std::string& code,
                                          const TStockParty& supplier,
                                          TWmsSupplierCode& supplierCode) {
  supplierCode = TWmsSupplierCode();
  const std::string trimmed = Trim(code);
  if (trimmed.empty()) return false;
  // A code stored as scanned is found through the index (id_firma, kod).
  // Codes are compared as their uniqueness compares them, ignoring case, so
  // only when that leaves the answer open (nothing found, or only the
  // company's code while a supplier's may exist in other letters) are the
  // codes equal ignoring case read; a supplier's code in other letters then
  // beats the company's code, which beats a company code in other letters.
  const std::vector<TWmsSupplierCode> exact =
      SupplierCodeQuery(" AND k.kod = :kod ORDER BY k.id", companyId, trimmed, 0);
  const TWmsSupplierCode* found = PickSupplierCode(exact, supplier);
  if (found && (IsPartySet(found->Supplier) || !IsPartySet(supplier))) {
    supplierCode = *found;
    return true;
  }
  const std::vector<TWmsSupplierCode> variants = SupplierCodesIgnoringCase(companyId, trimmed);
  const TWmsSupplierCode* variant = PickSupplierCode(variants, supplier);
  if (variant && (IsPartySet(variant->Supplier) || !found)) found = variant;
  if (!found) return false;
  supplierCode = *found;
  return true;
}

TProduct TWmsCodeRepository::RequireCodeProduct(const TWmsSupplierCode& code) {
  TProduct product;
  if (!FWms->Products().FindProduct(code.ProductId, product) ||
      product.CompanyId != code.CompanyId)
    throw EWmsError("Nie znaleziono towaru - mógł zostać usunięty.");
  if (product.Kind != TProductKind::pkGoods)
    throw EWmsError("Kod dostawcy ma tylko towar (nie usługa ani zestaw).");
  return product;
}

void TWmsCodeRepository::CheckSupplierCodeUnique(const TWmsSupplierCode& code) {
  for (const TWmsSupplierCode& other : GetSupplierCodes(code.CompanyId, 0)) {
    if (other.Id == code.Id || !SameTextUser(other.Code, code.Code) ||
        !SameSupplierScope(other.Supplier, code.Supplier))
      continue;
    throw EWmsError(Format("Kod %s ma już towar %s %s.", code.Code, other.ProductCode,
                           IsPartySet(code.Supplier) ? "u tego dostawcy" : "jako kod firmy"));
  }
}

void TWmsCodeRepository::SaveSupplierCode(TWmsSupplierCode& code, const std::string& user) {
  code.Code = Trim(code.Code);
  code.UnitName = Trim(code.UnitName);
  const std::string message = ValidateSupplierCode(code);
  if (!message.empty()) throw EWmsError(message);
  // The checks run in the save's transaction: a code another connection
  // commits meanwhile is seen by the uniqueness check.
  Frame().InTransaction([&] {
    const TProduct product = RequireCodeProduct(code);
    if (SameTextUser(code.UnitName, product.UnitName)) code.UnitName.clear();
    if (!code.UnitName.empty() && ProductUnitFactor(product, code.UnitName) <= Currency())
      throw EWmsError(
          Format("Towar %s nie ma jednostki „%s”.", ProductText(product), code.UnitName));
    CheckSupplierCodeUnique(code);
    WriteSupplierCode(code, user);
  });
  for (TWmsSupplierCode& row : GetSupplierCodes(code.CompanyId, code.ProductId)) {
    if (row.Id == code.Id) {
      code = std::move(row);
      return;
    }
  }
  throw EWmsError("Nie znaleziono zapisanego kodu dostawcy.");
}

void TWmsCodeRepository::WriteSupplierCode(TWmsSupplierCode& code, const std::string& user) {
  const TStockRepositoryFrame& frame = Frame();
  const bool update = code.Id != 0;
  auto query = NewQuery(update ? std::string(kSupplierCodeUpdate)
                               : frame.InsertSql(kSupplierCodeInsertHead,
                                                 kSupplierCodeInsertValues));
  TStockRepositoryFrame::SetParam(*query, "id_firma", Int(code.CompanyId));
  TStockRepositoryFrame::SetParam(*query, "id_towar", Int(code.ProductId));
  SetPartyParams(*query, code.Supplier);
  TStockRepositoryFrame::SetTextParam(*query, "kod", code.Code);
  TStockRepositoryFrame::SetTextParam(*query, "jednostka", code.UnitName);
  TStockRepositoryFrame::SetTextParam(*query, "utworzyl", user);
  TStockRepositoryFrame::SetDateParam(*query, "data_utworzenia", frame.ClockNow());
  TStockRepositoryFrame::SetParam(*query, "id", Int(code.Id));
  if (!update) {
    code.Id = frame.NewId(*query);
    return;
  }
  query->Execute();
  // The update matches the company too: a row of another company is as
  // good as gone for this one, and nothing is written.
  if (query->RowsAffected() == 0) throw EWmsError(kSupplierCodeGone);
}

void TWmsCodeRepository::DeleteSupplierCode(int companyId, int id) {
  // The owner read and the delete are one transaction's.
  Frame().InTransaction([&] {
    const int owner =
        Frame().ScalarInt("SELECT id_firma FROM wms_kod_dostawcy WHERE id = :id", {{"id", id}});
    if (owner == 0) return;
    // The delete goes by id: a code of another company is, for the caller,
    // as good as gone.
    if (owner != companyId) throw EWmsError(kSupplierCodeGone);
    Frame().ExecSql("DELETE FROM wms_kod_dostawcy WHERE id = :id", {{"id", id}});
  });
}

void TWmsCodeRepository::AssignCode(int companyId, const std::string& code, int productId,
                                    const std::string& unitName, const TStockParty& supplier,
                                    const std::string& user) {
  TWmsSupplierCode record = NewSupplierCode(companyId);
  record.Code = Trim(code);
  record.ProductId = productId;
  record.UnitName = unitName;
  record.Supplier = supplier;
  // The code looked up and the code saved are one transaction's.
  Frame().InTransaction([&] {
    for (const TWmsSupplierCode& other : GetSupplierCodes(companyId, 0)) {
      if (SameTextUser(other.Code, record.Code) && SameSupplierScope(other.Supplier, supplier)) {
        record.Id = other.Id;
        break;
      }
    }
    SaveSupplierCode(record, user);
  });
}

}  // namespace trelvik
