/*
 * Prepares a database for tests of codes and fills it with the rows they need. Set-up puts a code
 * repository on top of the WMS repository made by the base fixture. Products and units are then
 * written with SQL through db_, schemes and supplier codes through codes_, so the builders need
 * SetUp to have run.
 */
#include "wms_code_fixture.h"

#include "platform/db/query.h"
#include "wms/wms_code_schema.h"

namespace trelvik::testing {

void WmsCodeDb::SetUp() {
  RegisterWmsCodes();
  WmsDb::SetUp();
  // Needs wms_, which is why the base set-up comes first.
  codes_ = std::make_unique<TWmsCodeRepository>(wms_.get());
  codes_->CreateSchema();
}

int WmsCodeDb::AddGtinProduct(const std::string& code, const std::string& gtin) {
  const int id = AddProduct(code);
  TUniQuery q(*db_, "UPDATE towar SET gtin = :g WHERE id = :id");
  q.ParamByName("g") = gtin;
  q.ParamByName("id") = id;
  q.Execute();
  return id;
}

// The factor must be text that Currency::Parse accepts, since the result is dereferenced directly.
// An empty GTIN is bound as a default TDbValue instead of an empty string.
void WmsCodeDb::AddUnit(int productId, const std::string& unit, const std::string& factor,
                        const std::string& gtin) {
  TUniQuery q(*db_,
              "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
              "VALUES (:t, 1, :j, :p, :g)");
  q.ParamByName("t") = productId;
  q.ParamByName("j") = unit;
  q.ParamByName("p") = *Currency::Parse(factor);
  q.ParamByName("g") = gtin.empty() ? TDbValue() : TDbValue(gtin);
  q.Execute();
}

TWmsCodeScheme WmsCodeDb::SaveScheme(const std::string& name, TWmsCodeSchemeKind kind,
                                     const std::string& prefix) {
  TWmsCodeScheme scheme;
  scheme.CompanyId = 1;
  // Minus one stands for every warehouse; 0 would be a value of its own.
  scheme.WarehouseId = -1;
  scheme.Name = name;
  scheme.Kind = kind;
  scheme.Active = true;
  scheme.Prefix = prefix;
  codes_->SaveScheme(scheme, "Jan Kowalski");
  return scheme;
}

TWmsSupplierCode WmsCodeDb::SaveSupplierCode(const std::string& code, int productId,
                                             const TStockParty& supplier,
                                             const std::string& unit) {
  TWmsSupplierCode row = NewSupplierCode(1);
  row.Code = code;
  row.ProductId = productId;
  row.Supplier = supplier;
  row.UnitName = unit;
  codes_->SaveSupplierCode(row, "Jan Kowalski");
  return row;
}

}  // namespace trelvik::testing
