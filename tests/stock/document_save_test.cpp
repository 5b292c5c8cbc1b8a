// Saving stock document headers: numbering per company, kind and year,
// the stored form of a new header, updates under the version read, the
// rules that keep documents of other processes untouched, warehouses, and
// the delivery-receipt check of a PZ from a delivery.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using testing::DocumentSpec;
using testing::kWZ;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using K = TStockDocumentKind;

TDateTime Day(int year, int month, int day) { return EncodeDate(year, month, day); }

class DocumentSaveTest : public testing::DocumentDb {
 protected:
  // Replaces the check for every repository in the process; the fixture's TearDown clears it
  // again.
  static void AllowDeliveries(bool allowed) {
    TProductRepository::RegisterDeliveryCheck(
        [allowed](TUniConnection&, int, int) { return allowed; });
  }
  // A PZ with a delivery as its source. A PZ without a source is refused as entered by hand, so
  // tests that need a new PZ build it here and register a check that allows it.
  TStockDocument Delivery(int company, TDateTime date, int warehouse = 0) {
    TStockDocument d = NewStockDocument(company, K::sdkPurchase, date);
    d.Source = TStockSource::ssDelivery;
    d.Party = TStockParty::Make(7, "Hurtownia Wschód", "5260001122");
    d.WarehouseId = warehouse;
    return d;
  }
  // Reads the stored column directly, past the repository's own reading, so a test can tell NULL
  // from 0 or an empty text. The column name becomes part of the SQL, so only fixed names belong
  // here.
  std::string Column(int documentId, const std::string& column) {
    TUniQuery q(Db(), "SELECT " + column + " FROM magazyn_dokument WHERE id = :id");
    q.ParamByName("id") = documentId;
    q.Open();
    return q.Field(0).IsNull() ? "NULL" : q.Field(0).AsString();
  }
};

TEST_F(DocumentSaveTest, NumbersRunPerCompanyKindAndYearOfTheDate) {
  // One of the steps saves a PZ from a delivery, which is refused unless a check allows it.
  AllowDeliveries(true);
  struct Step {
    int company;
    K kind;
    TDateTime date;
    const char* number;
  };
  // The steps run in this order against one database. The 2024 receipt in step three does not
  // disturb 2025, so step four gets PW 2/2025. The last step is dated 5 January 2024, before PW
  // 1/2024 of 31 December, and still gets number 2: numbers follow the order of saving, not the
  // order of dates.
  const Step steps[] = {
      {1, K::sdkReceipt, Day(2025, 3, 1), "PW 1/2025"},
      {1, K::sdkPurchase, Day(2025, 3, 2), "PZ 1/2025"},   // per kind
      {1, K::sdkReceipt, Day(2024, 12, 31), "PW 1/2024"},  // per year of the date
      {1, K::sdkReceipt, Day(2025, 1, 1), "PW 2/2025"},
      {2, K::sdkReceipt, Day(2025, 5, 5), "PW 1/2025"},  // per company
      {1, K::sdkReceipt, Day(2024, 1, 5), "PW 2/2024"},
  };
  for (const Step& s : steps) {
    TStockDocument d = s.kind == K::sdkPurchase ? Delivery(s.company, s.date)
                                                : NewStockDocument(s.company, s.kind, s.date);
    Repo().SaveDocument(d, "Jan");
    EXPECT_EQ(StockDocumentNumber(d), s.number);
    // The year is stored in a column of its own and must agree with the date that chose the
    // number.
    EXPECT_EQ(Column(d.Id, "rok"), std::to_string(DecodeDateTime(s.date).Year));
  }
}

TEST_F(DocumentSaveTest, NewHeaderIsStoredNormalisedWithAuditAndVersionZero) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  // The afternoon time is there to be dropped: the header keeps 10 March only.
  TStockDocument d = NewStockDocument(1, K::sdkSale, EncodeDateTime(2026, 3, 10, 15, 45, 0));
  d.Description = "  Wydanie \n\t dla   klienta ";
  d.Party = TStockParty::Make(12, "  Jan   Nowak ", " 123 ");
  d.WarehouseId = shop;
  // The header save must ignore this line; the document comes back with its line list empty.
  d.Lines.push_back(MakeStockLine(1, Money("5"), Money("1"), TStockLineRole::slrItem));
  Repo().SaveDocument(d, "Anna");

  EXPECT_GT(d.Id, 0);
  EXPECT_EQ(StockDocumentNumber(d), "WZ 1/2026");
  EXPECT_EQ(d.Date, March(10));  // the time of day is dropped
  EXPECT_EQ(d.Description, "Wydanie dla klienta");
  EXPECT_EQ(d.Party.Caption(), "Jan Nowak (NIP 123)");
  EXPECT_EQ(d.Party.Id, 12);
  EXPECT_EQ(d.WarehouseName, "Sklep");
  EXPECT_TRUE(d.Lines.empty());  // lines are saved one by one
  EXPECT_EQ(d.CreatedBy, "Anna");
  EXPECT_EQ(d.ModifiedBy, "Anna");
  EXPECT_EQ(d.CreatedAt, testing::FixtureNow());
  EXPECT_EQ(d.ModifiedAt, testing::FixtureNow());
  EXPECT_EQ(d.Version, 0);
  // Ids 0 and empty texts are stored as NULL, the source code as 0.
  EXPECT_EQ(Column(d.Id, "zrodlo"), "0");
  for (const char* column : {"id_zrodlo", "numer_zrodla", "id_magazyn_docelowy", "id_zamowienie",
                             "id_faktura_wz", "id_faktura_zakupu"})
    EXPECT_EQ(Column(d.Id, column), "NULL") << column;

  // A PW names no party: it is dropped before the save.
  TStockDocument pw = NewStockDocument(1, K::sdkReceipt, March(10));
  // The party is filled in on purpose, to see both its name and its id stored as NULL.
  pw.Party = TStockParty::Make(3, "Dostawca", "1");
  Repo().SaveDocument(pw, "Anna");
  EXPECT_EQ(Column(pw.Id, "kontrahent_nazwa"), "NULL");
  EXPECT_EQ(Column(pw.Id, "id_kontrahent"), "NULL");
}

TEST_F(DocumentSaveTest, UpdateWritesTheEditableColumnsAndIncrementsTheVersion) {
  TStockDocument d = SaveNew(K::sdkSale);
  d.Description = "Poprawione";
  d.Party = TStockParty::Make(0, "Nowy odbiorca", "");
  d.Date = March(12);
  // Year and sequence are changed only in memory. After the save the document again shows the
  // stored WZ 1/2026, so the object reflects the row and not what the caller put in.
  d.Year = 1999;  // the number is not editable
  d.Sequence = 77;
  // Moving the clock separates the two audit stamps: creation keeps the fixture time and Jan,
  // modification takes the new time and Ewa.
  Repo().SetClock([] { return EncodeDateTime(2026, 3, 15, 8, 0, 0); });
  Repo().SaveDocument(d, "Ewa");

  EXPECT_EQ(StockDocumentNumber(d), "WZ 1/2026");
  EXPECT_EQ(d.CompanyId, 1);
  EXPECT_EQ(d.Date, March(12));
  EXPECT_EQ(d.Description, "Poprawione");
  EXPECT_EQ(d.Party.Name, "Nowy odbiorca");
  EXPECT_EQ(d.Version, 1);
  EXPECT_EQ(d.CreatedBy, "Jan");
  EXPECT_EQ(d.CreatedAt, testing::FixtureNow());
  EXPECT_EQ(d.ModifiedBy, "Ewa");
  EXPECT_EQ(d.ModifiedAt, EncodeDateTime(2026, 3, 15, 8, 0, 0));

  // The record of another company carrying this id and version is refused.
  TStockDocument foreign = d;
  // Id and version both match the stored row, so the company alone has to cause the conflict.
  foreign.CompanyId = 2;
  foreign.Description = "Przejęty";
  EXPECT_THROW(Repo().SaveDocument(foreign, "Ola"), EProductConflictError);
  TStockDocument stored;
  // Reading the row again shows that the refused save changed neither the text nor the version.
  ASSERT_TRUE(Repo().FindDocument(d.Id, stored));
  EXPECT_EQ(stored.Description, "Poprawione");
  EXPECT_EQ(stored.Version, 1);
}

TEST_F(DocumentSaveTest, MovingTheDateKeepsTheNumberAndRevaluesItsProducts) {
  const int p = Goods("TOW-1");
  // Two receipts of 5 pieces surround an issue of 5: 2.00 on 10 March and 4.00 on 12 March, with
  // the issue on 11 March. The issue can use up exactly one receipt, so its price tells which one
  // it took.
  Stock(p, "5", "2.00", 0, March(10));
  TStockDocument later = SaveNew(K::sdkReceipt, March(12));
  SaveItem(later.Id, p, "5", "4.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  const int issue = SaveItem(rw.Id, p, "5").Id;
  ASSERT_EQ(LinePrice(issue), Money("2.00"));  // the older receipt first
  ASSERT_EQ(PurchasePrice(p), Money("4.00"));  // the newest receipt

  // Read again after the line was saved, so the header save starts from what is now stored.
  later = Repo().RequireDocument(later.Id);
  // The 4.00 receipt moves from the newest place to the oldest. The issue of 11 March now takes
  // its 5 pieces at 4.00, and the receipt of 10 March becomes the newest, which sets the purchase
  // price to 2.00.
  later.Date = Day(2025, 12, 1);
  Repo().SaveDocument(later, "Ewa");

  // The number stays in 2026 although the date is now in 2025: a number is given once, at the
  // first save.
  EXPECT_EQ(StockDocumentNumber(later), "PW 2/2026");
  EXPECT_EQ(later.Date, Day(2025, 12, 1));
  // The receipt now precedes the issue, and the other receipt is the newest.
  EXPECT_EQ(LinePrice(issue), Money("4.00"));
  EXPECT_EQ(PurchasePrice(p), Money("2.00"));
}

TEST_F(DocumentSaveTest, StaleVersionIsAConflictNamingTheLastModifier) {
  TStockDocument mine = SaveNew(K::sdkReceipt);
  // Both copies carry version 0. Saving this one raises the stored version to 1, so the other copy
  // no longer matches.
  TStockDocument theirs = mine;
  theirs.Description = "Ich zmiana";
  Repo().SaveDocument(theirs, "Ewa");

  mine.Description = "Moja zmiana";
  try {
    Repo().SaveDocument(mine, "Adam");
    FAIL() << "no conflict";
  } catch (const EProductConflictError& e) {
    EXPECT_STREQ(e.what(),
                 "Dokument PW 1/2026 zmienił w międzyczasie inny użytkownik (Ewa) - zamknij okno "
                 "i otwórz go ponownie.");
  }
  EXPECT_EQ(Column(mine.Id, "opis"), "Ich zmiana");
  // A refused save must end its transaction, or the next save on this connection would start
  // inside it.
  EXPECT_FALSE(Db().InTransaction());

  // Reading again picks up version 1, and the repeated edit then saves as version 2.
  mine = Repo().RequireDocument(mine.Id);
  mine.Description = "Moja zmiana";
  Repo().SaveDocument(mine, "Adam");
  EXPECT_EQ(mine.Version, 2);
  EXPECT_EQ(mine.Description, "Moja zmiana");
}

// RAISE(IGNORE) makes SQLite skip the row without an error, so the UPDATE succeeds with no row
// changed. The stored version still equals the one in the document, so no later modifier can be
// named and the message leaves out the parenthesis.
TEST_F(DocumentSaveTest, UpdateThatFindsNoRowIsAConflictWithoutAName) {
  TStockDocument d = SaveNew(K::sdkReceipt);
  // Another writer's row lock, as the conditional update sees it: no row.
  Exec("CREATE TRIGGER zablokuj BEFORE UPDATE ON magazyn_dokument BEGIN SELECT RAISE(IGNORE); END");
  d.Description = "Zmiana";
  try {
    Repo().SaveDocument(d, "Adam");
    FAIL() << "no conflict";
  } catch (const EProductConflictError& e) {
    EXPECT_STREQ(e.what(),
                 "Dokument PW 1/2026 zmienił w międzyczasie inny użytkownik - zamknij okno i "
                 "otwórz go ponownie.");
  }
}

TEST_F(DocumentSaveTest, NewDocumentsAreRefusedByTheirRules) {
  // The fourth argument makes the warehouse inactive. The next one is active but belongs to
  // company 2.
  const int closed = AddWarehouseRow(1, "STARY", "Stary", false);
  const int foreign = AddWarehouseRow(2, "OBCY", "Obcy");
  struct Case {
    const char* name;
    TStockDocument document;
    const char* message;
  };
  auto doc = [](K kind) { return NewStockDocument(1, kind, March(10)); };
  // Takes the document by value and returns the changed copy, so each table entry can be written
  // as a single expression.
  auto with = [](TStockDocument d, auto change) {
    change(d);
    return d;
  };
  // The messages are compared in full, so a case passes only when the intended rule refuses it. A
  // document refused before it was numbered appears as "PW (nowy)".
  const Case cases[] = {
      {"assembly", doc(K::sdkAssembly),
       "Dokument „Kompletacja” tworzy się z receptury towaru (kompletacja)."},
      {"disassembly", doc(K::sdkDisassembly),
       "Dokument „Dekompletacja” tworzy się z receptury towaru (kompletacja)."},
      {"PZ entered by hand", doc(K::sdkPurchase),
       "Przyjęcie z zakupu (PZ) powstaje tylko z faktury zakupu programu (lista dokumentów: "
       "„Przyjęcie z zakupu (PZ)...”) - towar przyjmowany bez faktury wprowadź przyjęciem "
       "wewnętrznym (PW)."},
      {"stock count",
       with(doc(K::sdkReceipt),
            [](TStockDocument& d) {
              // Only the settlement of a stock count may make such a document, so the ordinary
              // save refuses it even when new.
              d.Source = TStockSource::ssStockCount;
              d.SourceNumber = "SP 1/2026";
            }),
       "Dokument PW (nowy) powstał z rozliczenia spisu z natury (SP 1/2026) - zmienia się i jest "
       "usuwany razem z rozliczeniem spisu."},
      {"retail issue without its receipt",
       with(doc(K::sdkSale),
            [](TStockDocument& d) {
              // The source kind is set but no SourceId, so the issue points to no saved receipt.
              d.Source = TStockSource::ssFiscalReceipt;
              d.Party.Name = "Klient";
            }),
       "Wydanie do sprzedaży detalicznej wymaga zapisanego paragonu albo raportu dobowego."},
      {"inactive warehouse",
       with(doc(K::sdkReceipt), [&](TStockDocument& d) { d.WarehouseId = closed; }),
       "Magazyn STARY - Stary jest nieaktywny - wybierz inny magazyn."},
      {"warehouse of another company",
       with(doc(K::sdkReceipt), [&](TStockDocument& d) { d.WarehouseId = foreign; }),
       "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"missing target warehouse",
       with(doc(K::sdkTransfer), [&](TStockDocument& d) { d.TargetWarehouseId = 999; }),
       "Nie znaleziono magazynu - mógł zostać usunięty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and SaveDocument may write to the document, so each case saves a copy.
    TStockDocument d = c.document;
    EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(d, "Jan"); }), c.message);
  }
  // Checked once after all the cases: none of the refusals left a header row or an open
  // transaction.
  EXPECT_EQ(Count("magazyn_dokument"), 0);
  EXPECT_FALSE(Db().InTransaction());
}

TEST_F(DocumentSaveTest, SecondRetailIssueOfOneFiscalDocumentIsRefused) {
  TStockDocument first = NewStockDocument(1, K::sdkSale, March(10));
  first.Source = TStockSource::ssFiscalReceipt;
  first.SourceId = 501;
  first.SourceNumber = "PAR 501";
  first.Party.Name = "Klient detaliczny";
  // Copied before the first save, so it is still a new document without an id; a later copy would
  // be saved as an update.
  TStockDocument second = first;
  Repo().SaveDocument(first, "Jan");
  EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(second, "Jan"); }),
            "Do dokumentu PAR 501 jest już wydanie WZ 1/2026 - otwórz je i popraw pozycje.");

  // A fiscal report of the same id is another source document.
  second.Source = TStockSource::ssFiscalReport;
  Repo().SaveDocument(second, "Jan");
  EXPECT_EQ(StockDocumentNumber(second), "WZ 2/2026");
}

TEST_F(DocumentSaveTest, DeliveryReceiptNeedsTheCheckOnInsertOnly) {
  const char* refusal =
      "Przyjęcie z dostawy bez faktury (PZ z dostawy) jest tylko w magazynie z włączonym WMS - "
      "poza WMS towar bez faktury przyjmuje się przyjęciem wewnętrznym (PW).";
  const int wms = AddWarehouseRow(1, "WMS", "Magazyn WMS");

  TStockDocument d = Delivery(1, March(10), wms);
  // With no check registered the answer is the same as a refusal, so a program without the
  // warehouse module cannot save such a receipt.
  EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(d, "Jan"); }), refusal);  // none registered
  AllowDeliveries(false);
  EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(d, "Jan"); }), refusal);
  EXPECT_EQ(Count("magazyn_dokument"), 0);

  // Collects "company/warehouse" for each question, to show which arguments the check gets and how
  // often it is asked.
  std::vector<std::string> asked;
  TProductRepository::RegisterDeliveryCheck([&](TUniConnection& c, int company, int warehouse) {
    // The check gets the repository's own connection, so its queries run on the connection that is
    // doing the save.
    EXPECT_EQ(&c, &Db());
    asked.push_back(std::to_string(company) + "/" + std::to_string(warehouse));
    return warehouse == wms;
  });
  Repo().SaveDocument(d, "Jan");
  EXPECT_EQ(StockDocumentNumber(d), "PZ 1/2026");
  EXPECT_EQ(StockDocumentTypeCaption(d), "Przyjęcie z dostawy");
  EXPECT_EQ(d.Party.Caption(), "Hurtownia Wschód (NIP 5260001122)");

  // An update does not ask again, even when the check would now refuse.
  AllowDeliveries(false);
  d.Description = "Dostawa poranna";
  Repo().SaveDocument(d, "Jan");
  EXPECT_EQ(asked, std::vector<std::string>{"1/" + std::to_string(wms)});
  EXPECT_EQ(d.Version, 1);
}

TEST_F(DocumentSaveTest, UpdatesOfDocumentsOwnedElsewhereOrChangingKindAreRefused) {
  const int p = Goods("TOW-1");
  // These three are made with the fixture's Document, since SaveDocument would refuse a new
  // document from a purchase invoice or a stock count. They are numbered 1, 2 and 3 in the order
  // made, whatever their kind.
  const int invoiced = Document(
      {.Kind = kWZ, .PartyName = "Odbiorca", .InvoiceId = 40, .InvoiceNumber = "FV 40/2026"});
  const int fromInvoice = Document({.Kind = testing::kPZ,
                                    .Source = 2,
                                    .SourceId = 9,
                                    .SourceNumber = "FZ 9/2026",
                                    .PartyName = "Dostawca"});
  const int counted = Document({.Kind = testing::kPW, .Source = 3, .SourceNumber = "SP 2/2026"});
  // Saved through the repository, it follows the highest PW number, 3, and becomes PW 4/2026
  // although only one PW exists before it.
  const TStockDocument plain = SaveNew(K::sdkReceipt);
  (void)p;

  struct Case {
    const char* name;
    int id;
    // Applied to a freshly read document just before the save.
    std::function<void(TStockDocument&)> change;
    // Null means that the save must succeed.
    const char* message;
  };
  // An invoiced or counted document refuses even a new description. A receipt from a purchase
  // invoice refuses a new date, but accepts an invoice number that differs only by a trailing
  // space, because numbers are compared after spaces are collapsed.
  const Case cases[] = {
      {"invoiced issue", invoiced, [](TStockDocument& d) { d.Description = "x"; },
       "Do wydania WZ 1/2026 wystawiono fakturę FV 40/2026 - wydanie rozlicza faktura, zmiany "
       "przez jej korektę (zwrot towaru) albo po anulowaniu faktury."},
      {"counted", counted, [](TStockDocument& d) { d.Description = "x"; },
       "Dokument PW 3/2026 powstał z rozliczenia spisu z natury (SP 2/2026) - zmienia się i jest "
       "usuwany razem z rozliczeniem spisu."},
      {"purchase invoice: date", fromInvoice, [](TStockDocument& d) { d.Date = March(11); },
       "Dokument PZ 2/2026 powstał z faktury zakupu FZ 9/2026 - pozycje, datę i numer faktury "
       "zmienia ponowne przyjęcie faktury (lista dokumentów: „Przyjęcie z zakupu (PZ)...”, "
       "zaznaczenie pozycji faktury)."},
      {"purchase invoice: number", fromInvoice,
       [](TStockDocument& d) { d.SourceNumber = "FZ 9/2026 "; },  // collapsed: the same
       nullptr},
      {"kind", plain.Id, [](TStockDocument& d) { d.Kind = K::sdkIssue; },
       "Rodzaju dokumentu PW 4/2026 nie zmienia się po zapisaniu."},
      {"source", plain.Id, [](TStockDocument& d) { d.Source = TStockSource::ssDelivery; },
       "Rodzaju dokumentu PW 4/2026 nie zmienia się po zapisaniu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so that a stale version cannot cause the refusal, even after the
    // one case that saves.
    TStockDocument d = Repo().RequireDocument(c.id);
    c.change(d);
    EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(d, "Jan"); }),
              c.message ? c.message : "(bez błędu)");
  }
}

TEST_F(DocumentSaveTest, WarehousesChangeOnlyWhileTheDocumentHasNoLines) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int store = AddWarehouseRow(1, "HALA", "Hala");
  const int closed = AddWarehouseRow(1, "STARY", "Stary", false);
  const int p = Goods("TOW-1");

  TStockDocument mm = SaveNew(K::sdkTransfer, March(10), 0, shop);
  // An inactive warehouse is refused on an update too, not only for a new document.
  mm.TargetWarehouseId = closed;
  EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(mm, "Jan"); }),
            "Magazyn STARY - Stary jest nieaktywny - wybierz inny magazyn.");
  // The refused save left the document usable: the same object, with another target, is accepted
  // while it has no lines.
  mm.TargetWarehouseId = store;
  Repo().SaveDocument(mm, "Jan");
  EXPECT_EQ(mm.TargetWarehouseName, "Hala");

  // The transfer takes 2 pieces from the main warehouse, so stock has to be there first.
  Stock(p, "5", "1.00");
  SaveItem(mm.Id, p, "2");
  mm = Repo().RequireDocument(mm.Id);
  // This warehouse is active and was accepted earlier, so the line on the document is the only
  // reason left to refuse it.
  mm.TargetWarehouseId = shop;
  EXPECT_EQ(RefusalOf([&] { Repo().SaveDocument(mm, "Jan"); }),
            "Dokument MM 1/2026 ma pozycje - aby zmienić magazyn, usuń pozycje albo wystaw nowy "
            "dokument.");
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST(DocumentSqlServerTest, HeadersAndLinesAreInsertedWithOutput) {
  // A recording connection keeps the statements instead of running them, so the SQL Server wording
  // can be checked without a server.
  auto server = TUniConnection::CreateRecording();
  TProductRepository repo(server.get());
  TStockDocument d = NewStockDocument(1, TStockDocumentKind::sdkReceipt, testing::March(10));
  // Nothing is stored by a recording connection, so the read-back fails.
  EXPECT_THROW(repo.SaveDocument(d, "Ewa"), EProductError);
  TStockLine line =
      MakeStockLine(7, testing::Money("2"), testing::Money("1"), TStockLineRole::slrItem);
  // Called through the probe because the ordinary line save works on a stored document, and there
  // is none here. Document id 5 and position 1 are arbitrary.
  TStockDocumentProbe::WriteLine(repo, 5, 1, line);

  std::vector<std::string> statements;
  for (const auto& s : server->Recorded()) statements.push_back(s.SQL);
  // OUTPUT INSERTED.id returns the new id from the INSERT itself, and SQL Server wants it between
  // the column list and VALUES. The starting version is a literal 0 in the text, not a parameter.
  // The match is exact, so a change in the column order has to be repeated here.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, opis, "
                  "zrodlo, id_zrodlo, numer_zrodla, utworzyl, data_utworzenia, zmienil, "
                  "data_modyfikacji, wersja, id_magazyn, id_magazyn_docelowy, id_kontrahent, "
                  "kontrahent_nazwa, kontrahent_identyfikator, id_zamowienie) OUTPUT INSERTED.id "
                  "VALUES (:id_firma, :rodzaj, :rok, :numer_kolejny, :data, :opis, :zrodlo, "
                  ":id_zrodlo, :numer_zrodla, :utworzyl, :data_utworzenia, :zmienil, "
                  ":data_modyfikacji, 0, :id_magazyn, :id_magazyn_docelowy, :id_kontrahent, "
                  ":kontrahent_nazwa, :kontrahent_identyfikator, :id_zamowienie)"));
  // The line insert must return its id in the same way, since callers use the line's id after
  // saving.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                  "cena, rola, id_magazyn, jednostka, przelicznik) OUTPUT INSERTED.id VALUES "
                  "(:id_magazyn_dokument, :kolejnosc, :id_towar, :ilosc, :cena, :rola, "
                  ":id_magazyn, :jednostka, :przelicznik)"));
}

}  // namespace
}  // namespace trelvik
