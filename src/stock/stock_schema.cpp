/*
 * Lists the migration steps of the stock module and hands them to a migrator. StockSchemaSteps
 * pairs each version with its description and step procedure, and RegisterStockSchema passes that
 * list on in order, either to a given migrator or to the process-wide one. Nothing here touches a
 * database: only pointers to the procedures are registered.
 */
#include "stock/stock_schema.h"

namespace trelvik {

const std::vector<TStockSchemaStep>& StockSchemaSteps() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. A new step goes last, and kStockSchemaVersion has to rise with it.
  static const std::vector<TStockSchemaStep> steps = {
      {1,
       "Towary: kartoteka towarów, usług i zestawów, skład zestawów i receptury, "
       "dokumenty magazynowe",
       &CreateProductTablesV1},
      {2,
       "Towary: rodzaje i źródła dokumentów magazynowych - rozliczenie spisu z natury "
       "(PW / RW)",
       &WidenDocumentKindsV2},
      {3,
       "Towary: kilka magazynów - kartoteka magazynów, magazyn dokumentu i pozycji, "
       "przesunięcia MM",
       &CreateWarehousesV3},
      {4,
       "Towary: obrót magazynowy - odbiorca wydania zewnętrznego bez faktury, faktura do WZ",
       &AddIssuePartyV4},
      {5,
       "Towary: obrót magazynowy - zamówienia od klientów (ZK) i do dostawców (ZD), "
       "realizacje, WZ z zamówienia",
       &CreateOrdersV5},
      {6,
       "Towary: obrót magazynowy - jednostki alternatywne towarów, jednostka pozycji "
       "dokumentów i zamówień, cenniki",
       &CreateUnitsAndPriceListsV6},
      {7,
       "Towary: obrót magazynowy - inwentaryzacja magazynowa (arkusze spisu, PW / RW różnic)",
       &CreateInventoryV7},
      {8,
       "Towary: obrót magazynowy - spis ślepy (inwentaryzacja bez stanu programu do "
       "zamknięcia)",
       &AddBlindCountV8},
      {9,
       "Towary: wycena FIFO z partiami (numer partii, data ważności, rozchód FEFO), stan "
       "otwarcia po cenie zakupu",
       &CreateFifoBatchesV9},
      {10,
       "Towary: PZ z dostawy bez faktury (magazyn z WMS) - faktura zakupu dołączana później",
       &AddDeliveryReceiptV10},
      {11,
       "Towary: inwentaryzacja - początek i koniec spisu (termin w sekcji INW struktury "
       "JPK_MAG (2))",
       &AddCountTimesV11},
  };
  return steps;
}

void RegisterStockSchema(TDbMigrator& migrator) {
  // The test is for the module as a whole, so a repeated call does not offer version 1 again.
  if (migrator.HasModule(kStockSchemaModule)) return;
  for (const TStockSchemaStep& step : StockSchemaSteps()) {
    migrator.AddProc(kStockSchemaModule, step.Version, step.Description, step.Proc);
  }
}

void RegisterStockSchema() { RegisterStockSchema(TDbMigrator::Global()); }

}  // namespace trelvik
