// Stock document headers: SaveDocument (insert with numbering, update under
// the version read), the numbering per company, kind and calendar year, the
// header writers InsertDocument and TouchDocument that the line, assembly,
// source-document and count operations share, and the shortage check
// against book stock.
//
// Numbering reads the highest sequence inside the write transaction and the
// unique key uq_magazyn_dokument_numer refuses a duplicate, so two saves
// never share a number: on SQLite the transaction takes the write lock when
// it starts and the second writer waits; on SQL Server a writer outside this
// server that numbers at the same moment fails on the key. A number once
// given never changes, also when an update moves the date to another year.
//
// The checks that read the database run inside the same transaction as the
// writes, so a writer sharing the database cannot slip between the check
// and the write.

#include <utility>

#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_shortage.h"

namespace trelvik {

namespace {

const char kInsertHead[] =
    "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, opis, zrodlo, "
    "id_zrodlo, numer_zrodla, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja, "
    "id_magazyn, id_magazyn_docelowy, id_kontrahent, kontrahent_nazwa, "
    "kontrahent_identyfikator, id_zamowienie)";
const char kInsertValues[] =
    " VALUES (:id_firma, :rodzaj, :rok, :numer_kolejny, :data, :opis, :zrodlo, :id_zrodlo, "
    ":numer_zrodla, :utworzyl, :data_utworzenia, :zmienil, :data_modyfikacji, 0, :id_magazyn, "
    ":id_magazyn_docelowy, :id_kontrahent, :kontrahent_nazwa, :kontrahent_identyfikator, "
    ":id_zamowienie)";

const char kUpdate[] =
    "UPDATE magazyn_dokument SET data = :data, opis = :opis, numer_zrodla = :numer_zrodla, "
    "zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1, "
    "id_magazyn = :id_magazyn, id_magazyn_docelowy = :id_magazyn_docelowy, "
    "id_kontrahent = :id_kontrahent, kontrahent_nazwa = :kontrahent_nazwa, "
    "kontrahent_identyfikator = :kontrahent_identyfikator WHERE id = :id AND wersja = :wersja";

bool SetsPurchasePrice(TStockDocumentKind kind) {
  return kind == TStockDocumentKind::sdkReceipt || kind == TStockDocumentKind::sdkPurchase ||
         kind == TStockDocumentKind::sdkAssembly;
}

}  // namespace

// --- Numbering and the header writers ------------------------------------------

int TProductRepository::NextDocumentSequence(int companyId, TStockDocumentKind kind, int year) {
  return ScalarInt(
             "SELECT MAX(numer_kolejny) FROM magazyn_dokument WHERE id_firma = :id_firma "
             "AND rodzaj = :rodzaj AND rok = :rok",
             {{"id_firma", companyId}, {"rodzaj", StockDocumentKindToDb(kind)}, {"rok", year}}) +
         1;
}

void TProductRepository::InsertDocument(TStockDocument& document, const std::string& user) {
  document.Year = DecodeDateTime(document.Date).Year;
  document.Sequence = NextDocumentSequence(document.CompanyId, document.Kind, document.Year);
  const TDateTime now = ClockNow();
  auto q = NewQuery(InsertSql(kInsertHead, kInsertValues));
  SetParam(*q, "id_firma", int32_t{document.CompanyId});
  SetParam(*q, "rodzaj", int32_t{StockDocumentKindToDb(document.Kind)});
  SetParam(*q, "rok", int32_t{document.Year});
  SetParam(*q, "numer_kolejny", int32_t{document.Sequence});
  SetDateParam(*q, "data", document.Date);
  SetTextParam(*q, "opis", document.Description);
  SetParam(*q, "zrodlo", int32_t{StockSourceToDb(document.Source)});
  SetIdParam(*q, "id_zrodlo", document.SourceId);
  SetTextParam(*q, "numer_zrodla", document.SourceNumber);
  SetTextParam(*q, "utworzyl", user);
  SetDateParam(*q, "data_utworzenia", now);
  SetTextParam(*q, "zmienil", user);
  SetDateParam(*q, "data_modyfikacji", now);
  SetIdParam(*q, "id_magazyn", document.WarehouseId);
  SetIdParam(*q, "id_magazyn_docelowy", document.TargetWarehouseId);
  SetIdParam(*q, "id_kontrahent", document.Party.Id);
  SetTextParam(*q, "kontrahent_nazwa", document.Party.Name);
  SetTextParam(*q, "kontrahent_identyfikator", document.Party.TaxId);
  SetIdParam(*q, "id_zamowienie", document.OrderId);
  document.Id = NewId(*q);
}

void TProductRepository::TouchDocument(int documentId, const std::string& user) {
  auto q = NewQuery(
      "UPDATE magazyn_dokument SET zmienil = :zmienil, data_modyfikacji = :data_modyfikacji "
      "WHERE id = :id");
  SetTextParam(*q, "zmienil", user);
  SetDateParam(*q, "data_modyfikacji", ClockNow());
  SetParam(*q, "id", int32_t{documentId});
  q->Execute();
}

// --- Shortages -------------------------------------------------------------------

std::vector<TStockShortage> TProductRepository::Shortages(const std::vector<TStockLine>& lines,
                                                          int exceptDocumentId) {
  return ComputeStockShortages(
      lines,
      [this, exceptDocumentId](int productId, int warehouseId) {
        return StockOf(productId, exceptDocumentId, warehouseId);
      },
      [this](int warehouseId) { return StoredWarehouseName(warehouseId); });
}

// --- SaveDocument ------------------------------------------------------------------

void TProductRepository::SaveDocument(TStockDocument& document, const std::string& user) {
  TStockDocument d = NormalizeStockDocument(document);
  const TStockValidationResult valid = ValidateStockDocument(d);
  if (!valid.IsValid()) throw EProductError(valid.Message);
  if (IsGeneratedStockDocument(d)) throw EProductError(GeneratedStockDocumentText(d));

  if (d.Id != 0) {
    InTransaction([&] {
      // The update goes by id: a document of another company is the conflict
      // of a stale version, and nothing is written.
      const TStockDocument stored = RequireCompanyDocument(d.CompanyId, d.Id);
      const std::string number = StockDocumentNumber(stored);
      if (IsGeneratedStockDocument(stored)) throw EProductError(GeneratedStockDocumentText(stored));
      if (IsInvoicedIssue(stored)) throw EProductError(InvoicedIssueText(stored));
      if (d.Kind != stored.Kind || d.Source != stored.Source)
        throw EProductError(Format("Rodzaju dokumentu %s nie zmienia się po zapisaniu.", number));
      if (IsInvoicePurchase(stored) &&
          (d.Date != stored.Date || d.SourceNumber != stored.SourceNumber))
        throw EProductError(InvoicePurchaseText(stored));
      if (d.Version != stored.Version) {
        throw EProductConflictError(
            Format("Dokument %s zmienił w międzyczasie inny użytkownik (%s) - zamknij okno i "
                   "otwórz go ponownie.",
                   number, stored.ModifiedBy));
      }
      if (d.WarehouseId != stored.WarehouseId || d.TargetWarehouseId != stored.TargetWarehouseId) {
        if (!stored.Lines.empty()) {
          throw EProductError(
              Format("Dokument %s ma pozycje - aby zmienić magazyn, usuń pozycje albo wystaw nowy "
                     "dokument.",
                     number));
        }
        // The company is the stored one: an update never moves a document to
        // another company, so its warehouses must be that company's.
        RequireWarehouse(stored.CompanyId, d.WarehouseId, true);
        RequireWarehouse(stored.CompanyId, d.TargetWarehouseId, true);
      }

      auto q = NewQuery(kUpdate);
      SetDateParam(*q, "data", d.Date);
      SetTextParam(*q, "opis", d.Description);
      SetTextParam(*q, "numer_zrodla", d.SourceNumber);
      SetTextParam(*q, "zmienil", user);
      SetDateParam(*q, "data_modyfikacji", ClockNow());
      SetIdParam(*q, "id_magazyn", d.WarehouseId);
      SetIdParam(*q, "id_magazyn_docelowy", d.TargetWarehouseId);
      SetIdParam(*q, "id_kontrahent", d.Party.Id);
      SetTextParam(*q, "kontrahent_nazwa", d.Party.Name);
      SetTextParam(*q, "kontrahent_identyfikator", d.Party.TaxId);
      SetParam(*q, "id", int32_t{d.Id});
      SetParam(*q, "wersja", int32_t{d.Version});
      q->Execute();
      if (q->RowsAffected() == 0) throw EProductConflictError(DocumentChangedText(number));
      const std::vector<int> products = StockLineProductIds(stored.Lines);
      if (SetsPurchasePrice(stored.Kind))
        for (int productId : products) RefreshPurchasePrice(productId);
      if (d.Date != stored.Date) RebuildFifo(products);
    });
  } else {
    if (!StockDocumentKindHasManualLines(d.Kind)) {
      throw EProductError(Format("Dokument „%s” tworzy się z receptury towaru (kompletacja).",
                                 StockDocumentKindName(d.Kind)));
    }
    InTransaction([&] {
      if (IsRetailIssue(d)) {
        if (d.SourceId == 0) {
          throw EProductError(
              "Wydanie do sprzedaży detalicznej wymaga zapisanego paragonu albo raportu "
              "dobowego.");
        }
        TStockDocument found;
        if (FindSourceDocument(d.CompanyId, d.Source, d.SourceId, found)) {
          throw EProductError(
              Format("Do dokumentu %s jest już wydanie %s - otwórz je i popraw pozycje.",
                     d.SourceNumber, StockDocumentNumber(found)));
        }
      }
      RequireWarehouse(d.CompanyId, d.WarehouseId, true);
      RequireWarehouse(d.CompanyId, d.TargetWarehouseId, true);
      if (IsDeliveryReceipt(d)) {
        const TDeliveryReceiptCheck& check = DeliveryCheck();
        if (!check || !check(Connection(), d.CompanyId, d.WarehouseId)) {
          throw EProductError(
              "Przyjęcie z dostawy bez faktury (PZ z dostawy) jest tylko w magazynie z "
              "włączonym WMS - poza WMS towar bez faktury przyjmuje się przyjęciem "
              "wewnętrznym (PW).");
        }
      }
      InsertDocument(d, user);
    });
  }
  document = RequireDocument(d.Id);
}

}  // namespace trelvik
