// Assemblies (KPL) and dismantlings (DKP) written from a product's recipe:
// SaveAssembly. The lines come from AssemblyLines (stock/stock_derived_lines.h)
// at provisional prices; the FIFO rebuild that ends the save values the
// product and its parts, so the recipe prices never stay on the document.

#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_derived_lines.h"
#include "stock/stock_shortage.h"

namespace trelvik {

TStockDocument TProductRepository::SaveAssembly(int companyId, int productId, Currency quantity,
                                                TDateTime date, const std::string& description,
                                                bool disassembly, const std::string& user,
                                                int warehouseId) {
  TStockDocument document = NewStockDocument(
      companyId, disassembly ? TStockDocumentKind::sdkDisassembly : TStockDocumentKind::sdkAssembly,
      date);
  document.Description = description;
  document.WarehouseId = warehouseId;
  document = NormalizeStockDocument(document);
  const TStockValidationResult valid = ValidateStockDocument(document);
  if (!valid.IsValid()) throw EProductError(valid.Message);

  InTransaction([&] {
    RequireWarehouse(companyId, warehouseId, true);
    const TProduct product = FindProductOrRaise(productId);
    if (product.CompanyId != companyId)
      throw EProductError("Towar należy do kartoteki innej firmy.");
    const std::string refusal = ValidateAssembly(product, quantity);
    if (!refusal.empty()) throw EProductError(refusal);

    std::vector<TStockLine> lines = AssemblyLines(product, quantity, disassembly);
    for (TStockLine& l : lines) l.WarehouseId = warehouseId;
    RaiseShortages(Shortages(lines, 0));

    InsertDocument(document, user);
    InsertLines(document.Id, lines);
    // The parts are valued first, so the assembled product's cost is theirs.
    std::vector<int> order;
    for (size_t i = 1; i < lines.size(); ++i) order.push_back(lines[i].ProductId);
    if (disassembly) {
      order.insert(order.begin(), product.Id);
    } else {
      RefreshPurchasePrice(product.Id);
      order.push_back(product.Id);
    }
    RebuildFifo(order);
  });
  return RequireDocument(document.Id);
}

}  // namespace trelvik
