/*
 * Maps the scheme kinds and label barcodes to the integers stored for them and back, fills in new
 * supplier codes and label schemes, and decides whether a code scheme applies to a warehouse and
 * supplier. The functions keep no state, and unknown stored numbers fall back to a default instead
 * of failing.
 */
#include "wms/wms_code_model.h"

#include "platform/text.h"
#include "stock/order_repository.h"

namespace trelvik {

// Stored numbers are the enumerator's position plus 1, so reordering the enumerators would change
// what existing rows mean.
int WmsCodeSchemeKindToDb(TWmsCodeSchemeKind kind) { return static_cast<int>(kind) + 1; }

TWmsCodeSchemeKind WmsCodeSchemeKindFromDb(int value) {
  // The upper bound must grow with the enum, or a new kind would read back as wcsGtin.
  if (value < 1 || value > 7) return TWmsCodeSchemeKind::wcsGtin;
  return static_cast<TWmsCodeSchemeKind>(value - 1);
}

int WmsLabelBarcodeToDb(TWmsLabelBarcode barcode) { return static_cast<int>(barcode) + 1; }

TWmsLabelBarcode WmsLabelBarcodeFromDb(int value) {
  if (value < 1 || value > 5) return TWmsLabelBarcode::wlbCode128;
  return static_cast<TWmsLabelBarcode>(value - 1);
}

std::string WmsLabelBarcodeName(TWmsLabelBarcode barcode) {
  switch (barcode) {
    case TWmsLabelBarcode::wlbCode128: return "Code128 (kod towaru)";
    case TWmsLabelBarcode::wlbEan13: return "EAN-13 (GTIN towaru)";
    case TWmsLabelBarcode::wlbGs1_128: return "GS1-128 (GTIN lub kod, partia, data ważności, ilość)";
    case TWmsLabelBarcode::wlbGs1DataMatrix: return "GS1 DataMatrix (drukowany jako GS1 QR)";
    case TWmsLabelBarcode::wlbQr: return "GS1 QR";
  }
  return "Code128 (kod towaru)";
}

bool IsGs1LabelBarcode(TWmsLabelBarcode barcode) {
  return barcode == TWmsLabelBarcode::wlbGs1_128 || barcode == TWmsLabelBarcode::wlbGs1DataMatrix ||
         barcode == TWmsLabelBarcode::wlbQr;
}

TWmsSupplierCode NewSupplierCode(int companyId) {
  TWmsSupplierCode code;
  code.CompanyId = companyId;
  return code;
}

TWmsLabelScheme NewLabelScheme(int companyId) {
  TWmsLabelScheme scheme;
  scheme.CompanyId = companyId;
  scheme.Barcode = TWmsLabelBarcode::wlbGs1_128;
  scheme.IncludeCode = true;
  scheme.IncludeBatch = true;
  scheme.IncludeExpiry = true;
  return scheme;
}

bool IsPartySet(const TStockParty& party) {
  // One filled field is enough; a name or tax number of blanks counts as empty.
  return party.Id != 0 || !Trim(party.Name).empty() || !Trim(party.TaxId).empty();
}

bool SchemeAppliesTo(const TWmsCodeScheme& scheme, int warehouseId, const TStockParty& supplier) {
  // A negative warehouse means every warehouse, while 0 matches only warehouse 0.
  if (scheme.WarehouseId >= 0 && scheme.WarehouseId != warehouseId) return false;
  // A scheme without a supplier applies to all of them.
  if (IsPartySet(scheme.Supplier) && !TStockOrderRepository::SameParty(scheme.Supplier, supplier)) return false;
  return true;
}

int IndexOfScheme(const std::vector<TWmsCodeScheme>& schemes, int id) {
  for (size_t i = 0; i < schemes.size(); ++i) {
    if (schemes[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace trelvik
