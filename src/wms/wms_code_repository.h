// TWmsCodeRepository: the store of the company's code schemes, supplier
// codes and label schemes (tables of module "WmsKody") and the database side
// of code recognition. It sits on the WMS repository, whose connection,
// dialect, clock and product repository it uses.
//
// The class is declared here whole and implemented by groups, one file each:
//   wms_code_repository.cpp            construction, schema, code schemes
//   wms_code_repository_suppliers.cpp  supplier codes
//   wms_code_repository_labels.cpp     label schemes
//   wms_code_resolver.cpp              the look-up over the database and
//                                      recognition through the schemes
//
// Storage rules: a scheme of every warehouse (WarehouseId -1) is stored with
// id_magazyn NULL and read back as -1, the main warehouse 0 as 0; a party's
// id 0 and its empty name and tax id are NULL; texts are trimmed before they
// are validated; empty texts and the date 0 are NULL; flags are 1 or 0.
//
// Every write runs in one transaction (joining one the caller holds), after
// validation, with the checks that guard it, so a refusal writes nothing;
// refusals are EWmsError with a Polish message, a stale scheme or label
// scheme (or one of another company) EWmsConflictError, a supplier code of
// another company "Nie znaleziono kodu dostawcy - mógł zostać usunięty.";
// database errors pass unchanged. Deleting an id that is not there does nothing.
//
// The repository borrows the WMS repository (which must outlive it), caches
// nothing and runs on the thread that owns the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "wms/wms_code_model.h"
#include "wms/wms_code_recognizer.h"
#include "wms/wms_repository.h"

namespace trelvik {

class TWmsCodeRepository {
 public:
  // Raises EArgumentNilException "Repozytorium kodów WMS wymaga repozytorium
  // WMS." for a null repository. The provider is the WMS repository's.
  explicit TWmsCodeRepository(TWmsRepository* wms);
  TWmsCodeRepository(const TWmsCodeRepository&) = delete;
  TWmsCodeRepository& operator=(const TWmsCodeRepository&) = delete;

  TWmsRepository& Wms() const { return *FWms; }

  // --- Schema -----------------------------------------------------------------
  // Whether table wms_schemat_kodu exists (the cached table test).
  bool SchemaExists();
  // The WMS repository's CreateSchema, then module "WmsKody"; a failed step
  // raises EWmsError with the migrator's message. RegisterWmsCodeSchema must
  // have run.
  void CreateSchema();

  // --- Code schemes (wms_code_repository.cpp) --------------------------------

  // The company's schemes by position, then id; inactive ones on request.
  std::vector<TWmsCodeScheme> GetSchemes(int companyId, bool includeInactive);
  // The active schemes, in their order, that apply to the warehouse and the
  // supplier (SchemeAppliesTo).
  std::vector<TWmsCodeScheme> SchemesFor(int companyId, int warehouseId,
                                         const TStockParty& supplier);
  // Any company; false with the record cleared when absent.
  bool FindScheme(int id, TWmsCodeScheme& scheme);
  // Inserts (Id 0, placed last) or updates the scheme and hands it back as
  // stored; an update changes neither the company nor the position. Raises
  // EWmsError for a broken rule or a warehouse not of the company,
  // EWmsConflictError for a stale version.
  void SaveScheme(TWmsCodeScheme& scheme, const std::string& user);
  // Deletes the scheme and closes the gap in the company's positions. A
  // missing scheme is left alone; one of another company raises
  // EWmsConflictError, as a stale version does, and nothing is deleted.
  void DeleteScheme(int companyId, int id);
  // Moves the scheme `delta` places (-1 up, +1 down) in its company's order
  // and rewrites every position (1, 2, 3...) with `user` as the modifier,
  // leaving versions alone. A move past either end or by 0 does nothing;
  // an unknown id raises EWmsError, a scheme of another company
  // EWmsConflictError.
  void MoveScheme(int companyId, int id, int delta, const std::string& user);

  // --- Supplier codes (wms_code_repository_suppliers.cpp) ---------------------

  // The company's supplier codes of one product (0 = all) with the product's
  // code, name and unit, by supplier name, code, id.
  std::vector<TWmsSupplierCode> GetSupplierCodes(int companyId, int productId);
  // The code of the supplier (when one is given and a row of the same party
  // has it), else the company's own code; false when neither exists. Codes
  // are compared ignoring case, as their uniqueness is; one in the letters
  // scanned is found through the index at once.
  bool FindSupplierCode(int companyId, const std::string& code, const TStockParty& supplier,
                        TWmsSupplierCode& supplierCode);
  // Inserts (Id 0) or updates the code and hands it back as stored; a unit
  // equal to the product's base unit is stored empty. Raises EWmsError for a
  // broken rule, a missing product or one that is not goods, a unit the
  // product lacks, or the same code in the same scope on another row.
  void SaveSupplierCode(TWmsSupplierCode& code, const std::string& user);
  // Deletes the code; a missing one is left alone, one of another company
  // raises EWmsError "Nie znaleziono kodu dostawcy - mógł zostać usunięty."
  // (what an update of it answers) and nothing is deleted.
  void DeleteSupplierCode(int companyId, int id);
  // Records a scanned code for a product and unit: an existing code of the
  // same scope is moved to them, else a new one is saved (SaveSupplierCode's
  // refusals apply).
  void AssignCode(int companyId, const std::string& code, int productId,
                  const std::string& unitName, const TStockParty& supplier,
                  const std::string& user);

  // --- Label schemes (wms_code_repository_labels.cpp) -------------------------

  // The company's label schemes, the default first, then by name and id.
  std::vector<TWmsLabelScheme> GetLabelSchemes(int companyId);
  bool FindLabelScheme(int id, TWmsLabelScheme& scheme);
  // The first of GetLabelSchemes; for a company without label schemes the
  // unsaved "GS1-128 (domyślny)" (GS1-128 with code, batch and expiry).
  TWmsLabelScheme DefaultLabelScheme(int companyId);
  // Inserts (Id 0) or updates the scheme and hands it back as stored; a
  // default scheme takes the flag from every other scheme of the company.
  // Raises EWmsError for a broken rule, EWmsConflictError for a stale
  // version.
  void SaveLabelScheme(TWmsLabelScheme& scheme, const std::string& user);
  // Deletes the scheme; a missing one is left alone, one of another company
  // raises EWmsConflictError and nothing is deleted.
  void DeleteLabelScheme(int companyId, int id);

  // --- Recognition (wms_code_resolver.cpp) -----------------------------------

  // A database look-up bound to the company, warehouse and supplier; the
  // caller owns it and it must not outlive this repository.
  std::unique_ptr<IWmsCodeLookup> CreateLookup(int companyId, int warehouseId,
                                               const TStockParty& supplier);
  // The code read through the schemes that apply (SchemesFor) and a look-up
  // of CreateLookup. Only database errors are raised.
  TWmsCodeRecognition Recognize(int companyId, int warehouseId, const std::string& code,
                                const TStockParty& supplier);
  // The same for a supplier known by its id alone.
  TWmsCodeRecognition Recognize(int companyId, int warehouseId, const std::string& code,
                                int supplierId);

 private:
  const TStockRepositoryFrame& Frame() const { return FWms->Frame(); }
  std::unique_ptr<TUniQuery> NewQuery(const std::string& sql) const {
    return Frame().NewQuery(sql);
  }
  // id_kontrahent as an id, kontrahent_nazwa and kontrahent_nip as trimmed
  // texts.
  static void SetPartyParams(TUniQuery& query, const TStockParty& party);
  static TStockParty ReadParty(TUniQuery& query);

  static TWmsCodeScheme ReadScheme(TUniQuery& query);
  std::vector<TWmsCodeScheme> SchemeQuery(const std::string& sql, int id);
  void CheckSchemeWarehouse(const TWmsCodeScheme& scheme);
  void WriteScheme(TWmsCodeScheme& scheme, const std::string& user);
  // Positions 1, 2, 3... in GetSchemes order, only where they differ.
  void RenumberSchemes(int companyId);

  static TWmsSupplierCode ReadSupplierCode(TUniQuery& query);
  std::vector<TWmsSupplierCode> SupplierCodeQuery(const std::string& condition, int companyId,
                                                  const std::string& code, int productId);
  // The company's codes equal to `code` ignoring case (SameTextUser), by id.
  std::vector<TWmsSupplierCode> SupplierCodesIgnoringCase(int companyId, const std::string& code);
  // The product of a supplier code: of the company and goods, else EWmsError.
  TProduct RequireCodeProduct(const TWmsSupplierCode& code);
  void CheckSupplierCodeUnique(const TWmsSupplierCode& code);
  void WriteSupplierCode(TWmsSupplierCode& code, const std::string& user);

  static TWmsLabelScheme ReadLabelScheme(TUniQuery& query);
  void WriteLabelScheme(TWmsLabelScheme& scheme, const std::string& user);

  TWmsRepository* FWms;  // borrowed
  TUniConnection* FConnection;
  bool FIsSqlServer;
};

// Whether two supplier codes are of one scope: both company codes, or both
// of the same supplier (TStockOrderRepository::SameParty).
bool SameSupplierScope(const TStockParty& left, const TStockParty& right);

}  // namespace trelvik
