// Integrity of the repositories on a shared database file:
// - every read of several statements answers at once, from the committed
//   state, while another connection holds the write lock (as the office
//   program does), the session look-up with its activity due included;
// - every save, delete or change of state of a row addressed by id refuses
//   the row of another company (or warehouse) and leaves that row as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/schema_test_util.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_api_fixture.h"
#include "stock/inventory_repository.h"
#include "stock/order_repository.h"
#include "stock/stock_document_model.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_schema.h"

namespace trelvik {
namespace {

using testing::WmsApiDb;

// Company 2 "Beta" beside the fixture's company 1, the task and count
// modules, and for each company a product with book stock in the main
// warehouse, a location holding it, an order, an inventory and a count
// sheet; company 1 also has a picking task.
class RepositoryIntegrity : public WmsApiDb {
 protected:
  // The module schemas are registered before the base SetUp runs, and the repositories are built
  // after it because they take wms_ and products_ from the fixture. Within the loop the order also
  // matters: the put-away needs the location id, and the order, inventory and count sheet need the
  // product or location made before them.
  void SetUp() override {
    RegisterWmsTaskSchema();
    RegisterWmsCountSchema();
    RegisterWmsCodes();
    WmsApiDb::SetUp();
    // Each repository is handed a raw pointer from the fixture, which keeps ownership of wms_ and
    // products_. These members belong to the derived class, so they are destroyed before the
    // fixture's own.
    tasks_ = std::make_unique<TWmsTaskRepository>(wms_.get());
    counts_ = std::make_unique<TWmsCountRepository>(wms_.get());
    codes_ = std::make_unique<TWmsCodeRepository>(wms_.get());
    orders_ = std::make_unique<TStockOrderRepository>(products_.get());
    inventories_ = std::make_unique<TStockInventoryRepository>(products_.get());
    tasks_->CreateSchema();
    counts_->CreateSchema();
    codes_->CreateSchema();
    // The id is set explicitly, since the rest of the class relies on company 2 being exactly this
    // row: the loop below, the literal 2 in the cases and sites_[1].
    Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
         "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
    // Saving the settings also gives company 2 a stored wms_magazyn row. The settings case later
    // takes its id with GetSettings(2, 0).Id and needs it to be nonzero.
    TWmsSettings settings = wms_->GetSettings(2, 0);
    settings.Enabled = true;
    wms_->SaveSettings(settings, "Admin");
    for (int company : {1, 2}) {
      // Company ids start at 1 and the array at 0, so company 1 fills sites_[0] with product A1
      // and location A-01, and company 2 fills sites_[1] with B1 and B-01.
      Site& site = sites_[company - 1];
      site.Product = StockedProduct(company, company == 1 ? "A1" : "B1");
      TWmsLocation location = DefaultWmsLocation(company, 0);
      location.Code = company == 1 ? "A-01" : "B-01";
      wms_->SaveLocation(location, "Admin");
      site.Location = location.Id;
      // The move puts away all 10 pieces that StockedProduct has just received. Book stock and
      // located stock of the new product therefore agree at 10, and the location is not empty when
      // the count sheet is made from it.
      TWmsMove move;
      move.CompanyId = company;
      move.Kind = TWmsMoveKind::wmkPutAway;
      move.ToLocationId = location.Id;
      move.ProductId = site.Product;
      move.Quantity = Currency(10);
      wms_->AddMove(move, "Admin");
      TStockOrder order = NewStockOrder(company, TStockOrderKind::sokCustomer, Today());
      order.Party = TStockParty::Make(0, "Sklep", "");
      order.Lines.push_back(
          MakeStockOrderLine(site.Product, Currency(4), Currency(5), "", Currency(1)));
      // The save writes the new id back into the record, so site.Order may be read only after the
      // call. The location, inventory and count sheet in this loop follow the same pattern.
      orders_->SaveOrder(order, "Admin");
      site.Order = order.Id;
      TStockInventory inventory;
      inventory.InitNew(company, Today());
      inventories_->CreateInventoryOf(inventory, {site.Product}, "Admin");
      site.Inventory = inventory.Id;
      TWmsCountSheet sheet;
      sheet.CompanyId = company;
      sheet.Date = Today();
      TWmsCountScope scope;
      scope.LocationIds = {location.Id};
      counts_->CreateSheet(sheet, scope, "Admin");
      site.Sheet = sheet.Id;
    }
    // Made after the loop because it needs company 1's order. Company 2 gets no task here; the
    // write test creates one the first time a case asks for it.
    picking_ = tasks_->CreatePicking(1, 0, {sites_[0].Order}, "Admin").Id;
  }

  // Ids of the rows SetUp made for one company. The tests copy a Site by value, so their lambdas
  // can refer to the ids without going through the array.
  struct Site {
    int Product = 0, Location = 0, Order = 0, Inventory = 0, Sheet = 0;
  };

  // A product of the company with 10 pieces received into the main
  // warehouse.
  int StockedProduct(int company, const std::string& code) {
    // The product row is inserted with plain SQL, so it holds just the listed columns and whatever
    // defaults the table gives. The receipt afterwards goes through the repository, as the stock
    // has to be booked the usual way.
    TUniQuery q(*db_,
                "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
                "VALUES (:f, 1, :k, :n, 'szt', '23')");
    q.ParamByName("f") = company;
    q.ParamByName("k") = code;
    q.ParamByName("n") = "Towar " + code;
    q.Execute();
    // The highest id is the row inserted just above, as nothing else adds products between the two
    // statements.
    const int id = static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
    // The document has to be saved before its line: SaveLine addresses it by pw.Id, which is
    // filled in by SaveDocument.
    TStockDocument pw = NewStockDocument(company, TStockDocumentKind::sdkReceipt, Today());
    products_->SaveDocument(pw, "Admin");
    TStockLine line = MakeStockLine(id, Currency(10), Currency(2), TStockLineRole::slrItem);
    products_->SaveLine(pw.CompanyId, pw.Id, line, "Admin");
    return id;
  }

  // Every column of the row, as text.
  std::string Row(const std::string& table, int id) {
    // A table name cannot be a bound parameter, so it is joined into the text; callers pass names
    // written as literals in this file. The id is bound.
    TUniQuery q(*db_, "SELECT * FROM " + table + " WHERE id = :id");
    q.ParamByName("id") = id;
    q.Open();
    // A missing row gives a text of its own, so a row that was deleted between two calls compares
    // as different instead of raising an error.
    if (q.Eof()) return "(brak)";
    std::string row;
    // The separator after each value keeps neighbouring columns apart: values 1 and 23 give
    // "1|23|", while 12 and 3 give "12|3|". Since the query selects all columns, a change in any
    // one of them that alters its text makes two snapshots differ.
    for (int i = 0; i < q.FieldCount(); ++i) row += q.Field(i).AsString() + "|";
    return row;
  }

  std::unique_ptr<TWmsTaskRepository> tasks_;
  std::unique_ptr<TWmsCountRepository> counts_;
  std::unique_ptr<TWmsCodeRepository> codes_;
  std::unique_ptr<TStockOrderRepository> orders_;
  std::unique_ptr<TStockInventoryRepository> inventories_;
  // Indexed by company id minus one.
  Site sites_[2];
  int picking_ = 0;
};

// --- Reads beside the office's write transaction -----------------------------------

struct TReadCase {
  // Shown with a failed expectation, to tell which case of the loop it came from.
  const char* Name;
  // The answer as text: enough of it that a change would show.
  std::function<std::string()> Read;
};

// The cases are read once undisturbed to get the expected answers. Then a second connection
// changes quantities in an open transaction, and the same cases are read again. Each second answer
// must equal the first, arrive within the time bound and leave db_ outside a transaction. After
// the rollback the session look-up is tried once more, to see that the postponed write does
// happen.
TEST_F(RepositoryIntegrity, ReadsAnswerAtOnceFromTheCommittedStateWhileTheOfficeWrites) {
  const Site a = sites_[0];
  const std::string token = Login(testing::kApiJan);
  const TDateTime day = Today();
  // Every part is closed with a semicolon, empty ones too, so a value that disappears still
  // changes the text: the parts 5, empty and x give "5;;x;".
  auto join = [](std::vector<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part + ";";
    return text;
  };
  // The lambdas capture the locals by reference and keep no result between calls, so running one
  // twice asks the repository twice. That is what makes the first and the second answer
  // comparable.
  const std::vector<TReadCase> cases = {
      {"zadanie", [&] {
         TWmsTask task;
         if (!tasks_->FindTask(picking_, task)) return std::string("(brak)");
         // The text draws on the task's header, its lines and its list of orders, so an answer put
         // together from different states of the database would not match the first one.
         std::string text = WmsTaskNumber(task);
         for (const TWmsTaskLine& line : task.Lines) text += ";" + line.Planned.ToString();
         for (int order : task.OrderIds) text += ";zam " + std::to_string(order);
         return text;
       }},
      {"zadania operatora", [&] {
         return std::to_string(tasks_->OpenTasksFor(1, 0, testing::kApiJan).size());
       }},
      {"arkusz spisu", [&] {
         TWmsCountSheet sheet;
         if (!counts_->FindSheet(a.Sheet, sheet)) return std::string("(brak)");
         return join({SheetNumber(sheet), std::to_string(sheet.Locations.size()),
                      std::to_string(sheet.Lines.size()),
                      sheet.Lines.empty() ? "" : sheet.Lines[0].WmsQuantity.ToString()});
       }},
      {"arkusze spisu", [&] {
         return std::to_string(counts_->GetSheets(1, 0).size());
       }},
      {"lokalizacja arkusza", [&] {
         TWmsCountSheet sheet;
         if (!counts_->FindSheetLocation(a.Sheet, a.Location, sheet)) return std::string("-");
         return join({std::to_string(sheet.Lines.size()),
                      std::to_string(sheet.CountedLocationCount)});
       }},
      {"uzgodnienie", [&] {
         std::string text;
         // Book and located quantity are printed side by side because the office transaction below
         // alters both the document lines and the moves. A read that saw one change without the
         // other would give a pair that differs from the committed one.
         for (const TWmsReconcileItem& item : wms_->GetReconciliation(1, 0, false))
           text += item.ProductCode + " " + item.BookQuantity.ToString() + "/" +
                   item.LocatedQuantity.ToString() + ";";
         return text;
       }},
      {"luki dokumentów", [&] {
         return std::to_string(wms_->GetDocumentGaps(1, 0).size());
       }},
      {"zamówienie", [&] {
         TStockOrder order;
         if (!orders_->FindOrder(a.Order, order)) return std::string("(brak)");
         // Lines[0] relies on the order having the one line that SetUp gave it. The line's
         // quantity is included because the office raises exactly this column,
         // zamowienie_pozycja.ilosc, without committing.
         return join({StockOrderNumber(order), std::to_string(order.Lines.size()),
                      order.Lines[0].Quantity.ToString()});
       }},
      {"zamówienie po numerze", [&] {
         TStockOrder order;
         // The order is read first just to obtain its number, so the case covers two reads in a
         // row, and the second has to find the same order by that number.
         orders_->FindOrder(a.Order, order);
         TStockOrder found;
         return std::string(
             orders_->FindByNumber(1, StockOrderNumber(order), found) ? "jest" : "brak");
       }},
      {"zamówienia", [&] {
         std::string text;
         // One line count per order, so the text shows both how many orders came back and whether
         // each of them arrived with its lines.
         for (const TStockOrder& order : orders_->GetOrders(1, {}))
           text += std::to_string(order.Lines.size()) + ";";
         return text;
       }},
      {"propozycje zamówień", [&] {
         return std::to_string(orders_->ProposeSupplierOrders(1, day).size());
       }},
      {"inwentaryzacja", [&] {
         TStockInventory inventory;
         if (!inventories_->FindInventory(a.Inventory, inventory)) return std::string("-");
         return join({inventory.Number(), std::to_string(inventory.Lines.size()),
                      inventory.Lines[0].Stock.ToString()});
       }},
      {"nowa pozycja inwentaryzacji", [&] {
         TStockInventory inventory;
         // Both records are loaded again on each call. The stock that NewLine puts into the line
         // is thus worked out from what is readable at that moment, not from objects kept from the
         // first pass.
         inventories_->FindInventory(a.Inventory, inventory);
         TProduct product;
         products_->FindProduct(a.Product, product);
         return inventories_->NewLine(inventory, product).Stock.ToString();
       }},
      {"stan na dzień", [&] {
         std::string text;
         for (const TProduct& p : products_->GetStockAt(1, day, -1))
           text += p.Code + " " + p.Stock.ToString() + ";";
         return text;
       }},
      {"sesja z aktywnością do zapisu", [&] {
         // Unlike the other reads, this look-up has an activity time to write when it is due. With
         // the write lock held elsewhere it must still find the session.
         TWmsTerminalSession session;
         return std::string(terminals_->FindSession(token, session) ? "żywa" : "brak");
       }},
  };

  // The activity of the session is due: its last write was five minutes ago.
  TUniQuery due(*db_, "UPDATE wms_sesja SET ostatnia_aktywnosc = :czas");
  // TDateTime counts in days, so five minutes are 5 / 24 / 60, about 0.00347. The 5.0 matters:
  // with whole numbers the division would give 0 and the activity would not be due. The bound
  // value stays with the query, so executing it again sets the same time.
  due.ParamByName("czas") = TDateTime(Now().Value() - 5.0 / 24 / 60);
  due.Execute();
  std::vector<std::string> committed;
  // The expected answers are taken from the repositories themselves while no other connection is
  // writing, so the test does not spell out any numbers of its own.
  for (const TReadCase& c : cases) committed.push_back(c.Read());
  // The look-up above wrote the activity; it is due again.
  due.Execute();
  // The newest session is the one opened by the Login call at the top of the test.
  const int sessionId = static_cast<int>(Scalar("SELECT MAX(id) FROM wms_sesja"));
  // Taken after the activity was set back for the second time. The row must still equal this text
  // after the loop, and must differ from it once the lock is gone and the look-up has run again.
  const std::string dueSession = Row("wms_sesja", sessionId);

  // A separate connection to the same database file is needed, since SQLite's write lock works
  // between connections. Statements run through db_ itself would see their own uncommitted changes
  // and would not be held up.
  auto office = testing::OpenSQLite(dir_.File("wms.db"));
  office->StartTransaction();
  // Adding 1 to every row makes uncommitted data easy to recognise: the receipt of 10 pieces from
  // SetUp, for instance, becomes 11. SQLite gives the connection the write lock at the latest with
  // this first update, and it is held until the rollback after the loop.
  TUniQuery change(*office, "UPDATE zamowienie_pozycja SET ilosc = ilosc + 1");
  change.Execute();
  TUniQuery change2(*office, "UPDATE wms_ruch SET ilosc = ilosc + 1");
  change2.Execute();
  TUniQuery change3(*office, "UPDATE magazyn_pozycja SET ilosc = ilosc + 1");
  change3.Execute();

  for (size_t i = 0; i < cases.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    // An exception, such as one for a locked database, is turned into the answer. It then fails
    // the comparison below under the case's name, and the remaining cases still run.
    try {
      answer = cases[i].Read();
    } catch (const std::exception& e) {
      answer = std::string("wyjątek: ") + e.what();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(answer, committed[i]) << cases[i].Name;
    // At once is milliseconds; waiting for the office's lock would take the
    // busy timeout, 5 s: the bound is half of it.
    EXPECT_LT(took, 2500) << cases[i].Name;
    // A read that opens a transaction to get one consistent view has to close it on every path,
    // including a throw. A transaction left open would also carry over into the next case.
    EXPECT_FALSE(db_->InTransaction()) << cases[i].Name;
  }
  // The due activity write was left for a later look-up, not waited for.
  EXPECT_EQ(Row("wms_sesja", sessionId), dueSession);
  // The rollback drops the three raised quantities and releases the write lock, so the look-up
  // that follows is free to write the activity.
  office->Rollback();
  TWmsTerminalSession session;
  ASSERT_TRUE(terminals_->FindSession(token, session));
  // The row is compared as a whole, so the test does not depend on the exact time written. It
  // shows that the due write had merely been put off and is made by the next look-up that can get
  // the lock.
  EXPECT_NE(Row("wms_sesja", sessionId), dueSession);
}

// --- Saves by id of another company's row ----------------------------------------

struct TForeignSaveCase {
  const char* Name;
  // The table whose row is compared before and after the attempt. It need not be the one the call
  // is named after: for a step of a task, the task's own row is watched.
  const char* Table;
  // Makes company 2's row; its id.
  std::function<int()> MakeForeign;
  // Saves company 1's record carrying that id; the message it is refused
  // with, and the message expected.
  std::function<std::pair<std::string, std::string>(int)> SaveAsOwn;
};

// Runs the action and gives back the message of its refusal. Only the two repository error classes
// are caught; another exception passes through and fails the test.
template <typename Action>
std::string RefusalOf(Action&& action) {
  try {
    action();
  } catch (const EWmsError& e) {
    return e.what();
  } catch (const EProductError& e) {
    return e.what();
  }
  // Returned when the action went through. It equals none of the expected messages, so a write
  // that was accepted shows up as a failed comparison.
  return "(nic)";
}

// Driven by a table of cases that share one database and run from top to bottom. Each case makes
// or picks a row, takes its text, tries a write under the wrong company or warehouse, and compares
// the refusal message and the row. As refused writes change nothing, later cases can reuse the
// same sheet, order or task. The few makers that do change state, such as the one closing an
// inventory, depend on their place in the list.
TEST_F(RepositoryIntegrity, AWriteByIdRefusesTheRowOfAnotherCompanyAndLeavesItAsItWas) {
  const Site a = sites_[0];
  const Site b = sites_[1];
  // Rows of company 2 (each call makes a new one); their ids.
  int codeNumber = 0;
  // The counter is shared by the makers, so names stay unique however often each is called. Going
  // down the table, the first zone is PR1, the code scheme gets OP2:, the supplier code DOST-3,
  // the label scheme Paleta 4 and the warehouse MB5.
  auto foreignZone = [&] {
    TWmsZone zone;
    zone.CompanyId = 2;
    zone.Code = "PR" + std::to_string(++codeNumber);
    zone.Name = "Przyjęcia";
    zone.Active = true;
    wms_->SaveZone(zone, "Beta");
    return zone.Id;
  };
  auto foreignPlace = [&] {
    // Two cases use this maker with the same product and location. Clearing company 2's rows first
    // lets the second call save a new one instead of meeting the one left by the first.
    Exec("DELETE FROM wms_towar WHERE id_firma = 2");
    TWmsProductPlace place;
    place.CompanyId = 2;
    place.ProductId = b.Product;
    place.LocationId = b.Location;
    wms_->SaveProductPlace(place, "Beta");
    return place.Id;
  };
  auto foreignScheme = [&] {
    TWmsCodeScheme scheme;
    scheme.CompanyId = 2;
    scheme.WarehouseId = -1;
    scheme.Name = "Karty";
    scheme.Kind = TWmsCodeSchemeKind::wcsOperator;
    scheme.Prefix = "OP" + std::to_string(++codeNumber) + ":";
    scheme.Active = true;
    codes_->SaveScheme(scheme, "Beta");
    return scheme.Id;
  };
  auto foreignSupplierCode = [&] {
    TWmsSupplierCode code = NewSupplierCode(2);
    code.Code = "DOST-" + std::to_string(++codeNumber);
    code.ProductId = b.Product;
    codes_->SaveSupplierCode(code, "Beta");
    return code.Id;
  };
  auto foreignLabelScheme = [&] {
    TWmsLabelScheme scheme = NewLabelScheme(2);
    scheme.Name = "Paleta " + std::to_string(++codeNumber);
    // Two cases call this maker, so two schemes are saved as default. The check at the end of the
    // test expects one default for company 2, which relies on the later save taking the flag from
    // the earlier scheme.
    scheme.IsDefault = true;
    codes_->SaveLabelScheme(scheme, "Beta");
    return scheme.Id;
  };
  // With company 2 this makes a foreign warehouse. With company 1 it makes a second warehouse of
  // the own company, for the cases where the company is right and the warehouse is not.
  auto foreignWarehouse = [&](int company) {
    TWarehouse warehouse;
    warehouse.CompanyId = company;
    warehouse.Code = "MB" + std::to_string(++codeNumber);
    warehouse.Name = "Magazyn Beta";
    warehouse.Active = true;
    products_->SaveWarehouse(warehouse, "Beta");
    return warehouse.Id;
  };
  // Company 2's picking task, made once.
  int betaTask = 0;
  auto foreignTask = [&] {
    // The task is created on first use and its id kept in betaTask. The task cases all work on
    // this one task, which stays as it was because each of their calls is refused.
    if (betaTask == 0) betaTask = tasks_->CreatePicking(2, 0, {b.Order}, "Beta").Id;
    return betaTask;
  };
  const std::string taskGone = "Nie znaleziono zadania - mogło zostać usunięte.";
  auto firstLine = [&](int task) {
    return static_cast<int>(Scalar(
        "SELECT MIN(id) FROM wms_zadanie_pozycja WHERE id_wms_zadanie = " + std::to_string(task)));
  };
  // A refusal and the message expected.
  const std::string productElsewhere = "Pozycja należy do kartoteki innej firmy.";
  // An alternative unit of company 2's product; its id.
  auto foreignUnit = [&] {
    // Old units of the product are removed first, so that repeated calls do not pile up rows with
    // the same position. The highest id read below is then the unit just inserted.
    Exec("DELETE FROM towar_jednostka WHERE id_towar = " + std::to_string(b.Product));
    Exec("INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
         "VALUES (" + std::to_string(b.Product) + ", 1, 'karton', 12, '')");
    return static_cast<int>(Scalar("SELECT MAX(id) FROM towar_jednostka"));
  };
  // The first of two components in company 2's product's recipe; its id.
  auto foreignComponent = [&] {
    // The recipe is rebuilt on each call: a newly made part at position 1 and company 1's product
    // at position 2. Having two gives the case that moves a component a neighbour to change places
    // with. The part's code takes the shared counter, so each call makes a distinct product.
    Exec("DELETE FROM towar_skladnik WHERE id_towar = " + std::to_string(b.Product));
    Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
         "VALUES (2, 1, 'B-CZ-" + std::to_string(++codeNumber) + "', 'Część', 'szt', '23')");
    const int part = static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
    int position = 0;
    for (int component : {part, a.Product})
      Exec("INSERT INTO towar_skladnik (id_towar, id_towar_skladnik, kolejnosc, ilosc) VALUES (" +
           std::to_string(b.Product) + ", " + std::to_string(component) + ", " +
           std::to_string(++position) + ", 1)");
    // The rows are inserted in order of position, so the lowest id is the component at position 1.
    return static_cast<int>(
        Scalar("SELECT MIN(id) FROM towar_skladnik WHERE id_towar = " + std::to_string(b.Product)));
  };
  // The expected message is an argument and is therefore complete before the action runs. This
  // matters for helpers such as sheetChanged and documentChanged, which read the row's number from
  // the database: they see the row as it was before the attempt.
  auto refused = [](const std::function<void()>& action, const std::string& expected) {
    return std::pair{RefusalOf(action), expected};
  };
  const std::string zoneChanged =
      "Strefę zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.";
  const std::string locationChanged =
      "Lokalizację zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.";
  const std::string schemeChanged =
      "Schemat kodów zmienił w międzyczasie inny użytkownik - otwórz go ponownie.";
  // Count sheets: the refusal names the sheet; its first line; the sheet
  // with its location marked counted by its own company, so that only the
  // owner check stands between it and a close.
  auto sheetChanged = [&](int sheetId) {
    TWmsCountSheet sheet;
    counts_->FindSheetHeader(sheetId, sheet);
    return Format("Spis %s zmienił w międzyczasie inny użytkownik - otwórz go ponownie.",
                  SheetNumber(sheet));
  };
  auto sheetLine = [&](int sheetId) {
    return static_cast<int>(Scalar("SELECT MIN(id) FROM wms_spis_pozycja WHERE id_wms_spis = " +
                                   std::to_string(sheetId)));
  };
  auto countedSheet = [&](int company, const Site& site) {
    // The sheet's own company marks the location, so this call is a permitted one. It is used with
    // company 2 and its site, and with company 1 and its site for the case of the wrong warehouse.
    counts_->SetLocationCounted(company, 0, site.Sheet, site.Location, true, "Admin");
    return site.Sheet;
  };
  // Company 2's inventory with its lines counted, so that only the owner
  // check stands between it and a close; the refusal naming it.
  auto countedInventory = [&] {
    TStockInventory inventory;
    inventories_->FindInventory(b.Inventory, inventory);
    // A closed inventory is returned as it is, without another save of its counts.
    if (inventory.Closed) return inventory.Id;
    for (TStockInventoryLine& line : inventory.Lines) {
      // Every line is marked as counted with 8 pieces, against the 10 received in SetUp. The value
      // matters less than the flag, since a line without a count could be a reason of its own to
      // refuse the close.
      line.Counted = Currency(8);
      line.IsCounted = true;
    }
    inventories_->SaveInventory(inventory, "Beta");
    return inventory.Id;
  };
  auto inventoryChanged = [&](int id) {
    TStockInventory inventory;
    inventories_->FindInventory(id, inventory);
    return Format(
        "Inwentaryzację %s zmienił w międzyczasie inny użytkownik - zamknij okno i "
        "otwórz ją ponownie.",
        inventory.Number());
  };
  // A new receipt of company 2 with one line of its product; the line's id,
  // and the refusal naming the line's document.
  std::vector<int> foreignReceipts;
  auto foreignReceiptLine = [&] {
    TStockDocument pw = NewStockDocument(2, TStockDocumentKind::sdkReceipt, Today());
    products_->SaveDocument(pw, "Beta");
    // The receipts are remembered so that the end of the test can check each one for lost or added
    // lines. Five cases call this maker; adding or removing one changes the number expected there.
    foreignReceipts.push_back(pw.Id);
    // The quantity of 2 fits the case that splits a line into two batches of 1 piece each: the
    // parts add up to the whole, so the sum gives no ground for refusal.
    TStockLine line = MakeStockLine(b.Product, Currency(2), Currency(3), TStockLineRole::slrItem);
    products_->SaveLine(pw.CompanyId, pw.Id, line, "Beta");
    return line.Id;
  };
  auto documentChanged = [&](int documentId) {
    TStockDocument document;
    products_->FindDocument(documentId, document);
    return Format("Dokument %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz "
                  "go ponownie.",
                  StockDocumentNumber(document));
  };
  auto lineDocument = [&](int lineId) {
    // Leads from a line to its document, because the refusals for lines name the document. The
    // case deleting a whole receipt also uses it to get the document's id from the line maker.
    return static_cast<int>(Scalar("SELECT id_magazyn_dokument FROM magazyn_pozycja WHERE id = " +
                                   std::to_string(lineId)));
  };
  const std::vector<TForeignSaveCase> cases = {
      {"strefa", "wms_strefa", foreignZone,
       [&](int id) {
         // The record is loaded from the foreign row and then relabelled as company 1's.
         // Everything else in it is as stored, apart from the new name, so the refusal can be put
         // down to the owner and not to stale data. The cases below that load a record before
         // saving follow the same plan.
         TWmsZone zone;
         wms_->FindZone(id, zone);
         zone.CompanyId = 1;
         zone.Name = "Przejęta";
         return std::pair{RefusalOf([&] { wms_->SaveZone(zone, "Alfa"); }),
                          std::string("Strefę zmienił w międzyczasie inny użytkownik - otwórz "
                                      "ją ponownie.")};
       }},
      {"lokalizacja", "wms_lokalizacja", [&] { return b.Location; },
       [&](int id) {
         TWmsLocation location;
         wms_->FindLocation(id, location);
         location.CompanyId = 1;
         location.Description = "Przejęta";
         return std::pair{RefusalOf([&] { wms_->SaveLocation(location, "Alfa"); }),
                          std::string("Lokalizację zmienił w międzyczasie inny użytkownik - "
                                      "otwórz ją ponownie.")};
       }},
      {"ustawienia WMS", "wms_magazyn", [&] { return wms_->GetSettings(2, 0).Id; },
       [&](int) {
         // The id argument is not needed here, since settings are found by company and warehouse.
         // The loaded record carries the id of company 2's row, and changing CompanyId turns it
         // into a save by the wrong owner.
         TWmsSettings settings = wms_->GetSettings(2, 0);
         settings.CompanyId = 1;
         settings.PackingCheck = true;
         return std::pair{RefusalOf([&] { wms_->SaveSettings(settings, "Alfa"); }),
                          std::string("Ustawienia WMS magazynu zmienił w międzyczasie inny "
                                      "użytkownik - otwórz je ponownie.")};
       }},
      {"lokalizacja stała", "wms_towar", foreignPlace,
       [&](int id) {
         // Built by hand instead of loaded. Product and location are company 1's own, so the one
         // thing foreign in the record is the id.
         TWmsProductPlace place;
         place.Id = id;
         place.Version = 1;
         place.CompanyId = 1;
         place.ProductId = a.Product;
         place.LocationId = a.Location;
         return std::pair{RefusalOf([&] { wms_->SaveProductPlace(place, "Alfa"); }),
                          std::string("Lokalizację stałą towaru zmienił w międzyczasie inny "
                                      "użytkownik - otwórz ją ponownie.")};
       }},
      {"schemat kodów", "wms_schemat_kodu", foreignScheme,
       [&](int id) {
         TWmsCodeScheme scheme;
         codes_->FindScheme(id, scheme);
         scheme.CompanyId = 1;
         scheme.Name = "Przejęty";
         return std::pair{RefusalOf([&] { codes_->SaveScheme(scheme, "Alfa"); }),
                          std::string("Schemat kodów zmienił w międzyczasie inny użytkownik - "
                                      "otwórz go ponownie.")};
       }},
      {"kod dostawcy", "wms_kod_dostawcy", foreignSupplierCode,
       [&](int id) {
         // Here too the product is company 1's own and just the id is foreign. The expected
         // message says the code was not found, so to company 1 a foreign code looks the same as a
         // deleted one.
         TWmsSupplierCode code = NewSupplierCode(1);
         code.Id = id;
         code.Code = "DOST-9";
         code.ProductId = a.Product;
         return std::pair{RefusalOf([&] { codes_->SaveSupplierCode(code, "Alfa"); }),
                          std::string("Nie znaleziono kodu dostawcy - mógł zostać usunięty.")};
       }},
      {"schemat etykiety", "wms_schemat_etykiety", foreignLabelScheme,
       [&](int id) {
         TWmsLabelScheme scheme;
         codes_->FindLabelScheme(id, scheme);
         scheme.CompanyId = 1;
         // Besides changing the owner, this would take the default flag off company 2's scheme.
         // The count of defaults at the end of the test covers that as well as the row comparison.
         scheme.IsDefault = false;
         return std::pair{RefusalOf([&] { codes_->SaveLabelScheme(scheme, "Alfa"); }),
                          std::string("Schemat etykiety zmienił w międzyczasie inny użytkownik "
                                      "- otwórz go ponownie.")};
       }},
      {"arkusz spisu", "wms_spis", [&] { return b.Sheet; },
       [&](int id) {
         TWmsCountSheet sheet;
         counts_->FindSheetHeader(id, sheet);
         // The message is built from the sheet as loaded, before the record is altered for the
         // attempt.
         const std::string expected = Format(
             "Spis %s zmienił w międzyczasie inny użytkownik - otwórz go ponownie.",
             SheetNumber(sheet));
         sheet.CompanyId = 1;
         sheet.Description = "Przejęty";
         return std::pair{RefusalOf([&] { counts_->SaveSheet(sheet, "Alfa"); }), expected};
       }},
      {"inwentaryzacja", "inwentaryzacja", [&] { return b.Inventory; },
       [&](int id) {
         TStockInventory inventory;
         inventories_->FindInventory(id, inventory);
         const std::string expected =
             Format("Inwentaryzację %s zmienił w międzyczasie inny użytkownik - zamknij okno i "
                    "otwórz ją ponownie.",
                    inventory.Number());
         inventory.CompanyId = 1;
         inventory.Description = "Przejęta";
         return std::pair{RefusalOf([&] { inventories_->SaveInventory(inventory, "Alfa"); }),
                          expected};
       }},
      {"czas spisu inwentaryzacji", "inwentaryzacja", [&] { return b.Inventory; },
       [&](int id) {
         TStockInventory inventory;
         inventories_->FindInventory(id, inventory);
         inventory.CompanyId = 1;
         // Start lies before end, so the times themselves form a valid range and the refusal has
         // to come from the company.
         inventory.CountStart = EncodeDate(2026, 3, 1);
         inventory.CountEnd = EncodeDate(2026, 3, 2);
         return refused([&] { inventories_->SaveCountTimes(inventory, "Alfa"); },
                        inventoryChanged(id));
       }},
      {"zamówienie", "zamowienie", [&] { return b.Order; },
       [&](int id) {
         TStockOrder order;
         orders_->FindOrder(id, order);
         order.CompanyId = 1;
         order.Notes = "Przejęte";
         return std::pair{RefusalOf([&] { orders_->SaveOrder(order, "Alfa"); }),
                          std::string("Zamówienie należy do innej firmy.")};
       }},
      {"dokument magazynowy", "magazyn_dokument",
       [&] {
         TStockDocument pw = NewStockDocument(2, TStockDocumentKind::sdkReceipt, Today());
         products_->SaveDocument(pw, "Beta");
         return pw.Id;
       },
       [&](int id) {
         TStockDocument document;
         products_->FindDocument(id, document);
         const std::string expected =
             Format("Dokument %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz "
                    "go ponownie.",
                    StockDocumentNumber(document));
         document.CompanyId = 1;
         document.Description = "Przejęty";
         return std::pair{RefusalOf([&] { products_->SaveDocument(document, "Alfa"); }),
                          expected};
       }},
      {"magazyn", "magazyn", [&] { return foreignWarehouse(2); },
       [&](int id) {
         TWarehouse warehouse;
         products_->FindWarehouse(id, warehouse);
         warehouse.CompanyId = 1;
         // The code is changed to MX and the expected message names MX. The refusal of a save thus
         // quotes the record handed in, not the code stored in the row, such as MB5.
         warehouse.Code = "MX";
         return std::pair{RefusalOf([&] { products_->SaveWarehouse(warehouse, "Alfa"); }),
                          std::string("Magazyn MX zmienił w międzyczasie inny użytkownik - "
                                      "zamknij okno i otwórz je ponownie.")};
       }},
      {"towar", "towar", [&] { return b.Product; },
       [&](int id) {
         TProduct product;
         products_->FindProduct(id, product);
         product.CompanyId = 1;
         product.Name = "Przejęty";
         return std::pair{RefusalOf([&] { products_->SaveProduct(product, "Alfa"); }),
                          std::string("Pozycja należy do kartoteki innej firmy.")};
       }},
      // Deletes and changes of state by id.
      {"usunięcie strefy", "wms_strefa", foreignZone,
       [&](int id) { return refused([&] { wms_->DeleteZone(1, 0, id); }, zoneChanged); }},
      {"usunięcie strefy innego magazynu", "wms_strefa",
       [&] {
         // This zone belongs to company 1, but to a newly made warehouse, while the delete names
         // warehouse 0. It checks the warehouse part of the owner check on its own, with the
         // company correct.
         TWmsZone zone;
         zone.CompanyId = 1;
         zone.WarehouseId = foreignWarehouse(1);
         zone.Code = "IN";
         zone.Name = "Inny magazyn";
         zone.Active = true;
         wms_->SaveZone(zone, "Alfa");
         return zone.Id;
       },
       [&](int id) { return refused([&] { wms_->DeleteZone(1, 0, id); }, zoneChanged); }},
      {"usunięcie lokalizacji", "wms_lokalizacja", [&] { return b.Location; },
       [&](int id) { return refused([&] { wms_->DeleteLocation(1, 0, id); }, locationChanged); }},
      {"blokada lokalizacji", "wms_lokalizacja", [&] { return b.Location; },
       [&](int id) {
         return refused([&] { wms_->SetLocationBlocked(1, 0, id, true, "Przejęta", "Alfa"); },
                        locationChanged);
       }},
      {"usunięcie lokalizacji stałej", "wms_towar", foreignPlace,
       [&](int id) {
         return refused([&] { wms_->DeleteProductPlace(1, 0, id); },
                        "Lokalizację stałą towaru zmienił w międzyczasie inny użytkownik - "
                        "otwórz ją ponownie.");
       }},
      {"usunięcie schematu kodów", "wms_schemat_kodu", foreignScheme,
       [&](int id) { return refused([&] { codes_->DeleteScheme(1, id); }, schemeChanged); }},
      {"przesunięcie schematu kodów", "wms_schemat_kodu", foreignScheme,
       [&](int id) {
         // Refused moves and deletes leave their schemes in place, so by now company 2 has earlier
         // schemes beside the new one, and the move would have something to change places with.
         return refused([&] { codes_->MoveScheme(1, id, -1, "Alfa"); }, schemeChanged);
       }},
      {"usunięcie kodu dostawcy", "wms_kod_dostawcy", foreignSupplierCode,
       [&](int id) {
         return refused([&] { codes_->DeleteSupplierCode(1, id); },
                        "Nie znaleziono kodu dostawcy - mógł zostać usunięty.");
       }},
      {"usunięcie schematu etykiety", "wms_schemat_etykiety", foreignLabelScheme,
       [&](int id) {
         return refused([&] { codes_->DeleteLabelScheme(1, id); },
                        "Schemat etykiety zmienił w międzyczasie inny użytkownik - otwórz go "
                        "ponownie.");
       }},
      {"liczenie w arkuszu spisu", "wms_spis_pozycja", [&] { return sheetLine(b.Sheet); },
       [&](int) {
         return refused(
             [&] {
               // Sheet, location and product belong together, all from company 2, so the count
               // would be valid for that company. The company number is what does not fit.
               counts_->SetCount(1, 0, b.Sheet, b.Location, b.Product, "", TDateTime(), Currency(3),
                                 true, "Alfa");
             },
             sheetChanged(b.Sheet));
       }},
      {"skan w arkuszu spisu", "wms_spis_pozycja", [&] { return sheetLine(b.Sheet); },
       [&](int) {
         TWmsCountScan scan;
         scan.SheetId = b.Sheet;
         scan.LocationId = b.Location;
         scan.ProductId = b.Product;
         // The scan carries an operation id as a terminal would send it. After the loop
         // wms_spis_operacja must be empty, which shows that the refused scan left no trace under
         // this id either.
         scan.OperationId = "op-obcy-spis";
         return refused([&] { counts_->RegisterScan(1, 0, scan, "Jan"); }, sheetChanged(b.Sheet));
       }},
      {"cofnięcie liczenia w arkuszu spisu", "wms_spis_pozycja",
       [&] {
         // Company 2 enters a count of 7 first, so the line really has something to clear and a
         // wrongly accepted call would change the row. The returned LineId is the id that
         // ClearCount is given.
         return counts_
             ->SetCount(2, 0, b.Sheet, b.Location, b.Product, "", TDateTime(), Currency(7), true,
                        "Beta")
             .LineId;
       },
       [&](int id) {
         return refused([&] { counts_->ClearCount(1, 0, id, "Alfa"); }, sheetChanged(b.Sheet));
       }},
      {"lokalizacja spisana w arkuszu spisu", "wms_spis_lokalizacja",
       [&] {
         // The sheet was made from a scope with a single location, so the query finds one row.
         return static_cast<int>(Scalar("SELECT id FROM wms_spis_lokalizacja WHERE id_wms_spis = " +
                                        std::to_string(b.Sheet)));
       },
       [&](int) {
         return refused(
             [&] { counts_->SetLocationCounted(1, 0, b.Sheet, b.Location, true, "Alfa"); },
             sheetChanged(b.Sheet));
       }},
      {"plan zamknięcia arkusza spisu", "wms_spis", [&] { return b.Sheet; },
       [&](int id) {
         // Planning is refused with the same message as closing, so the figures of a foreign sheet
         // are not shown either.
         return refused([&] { counts_->Plan(1, 0, id, TWmsCountMode::wcmBook, false); },
                        sheetChanged(id));
       }},
      {"zamknięcie arkusza spisu", "wms_spis", [&] { return countedSheet(2, b); },
       [&](int id) {
         return refused(
             [&] { counts_->CloseSheet(1, 0, id, TWmsCountMode::wcmBook, false, "Alfa"); },
             sheetChanged(id));
       }},
      {"zamknięcie arkusza spisu w innym magazynie", "wms_spis", [&] { return countedSheet(1, a); },
       [&](int id) {
         // Sheet and company match here and the sheet is ready to close; the new warehouse of the
         // same company is the only thing out of place.
         const int warehouse = foreignWarehouse(1);
         return refused(
             [&] { counts_->CloseSheet(1, warehouse, id, TWmsCountMode::wcmBook, false, "Alfa"); },
             sheetChanged(id));
       }},
      {"usunięcie arkusza spisu", "wms_spis", [&] { return b.Sheet; },
       [&](int id) {
         TWmsCountSheet sheet;
         counts_->FindSheetHeader(id, sheet);
         return refused([&] { counts_->DeleteSheet(1, 0, id, "Alfa"); },
                        Format("Spis %s zmienił w międzyczasie inny użytkownik - otwórz go "
                               "ponownie.",
                               SheetNumber(sheet)));
       }},
      {"usunięcie magazynu", "magazyn", [&] { return foreignWarehouse(2); },
       [&](int id) {
         // The delete passes just an id, so the message has to name the code stored in the row. It
         // is read beforehand, unlike in the save case above, where the caller's own code is
         // quoted.
         TWarehouse warehouse;
         products_->FindWarehouse(id, warehouse);
         return refused([&] { products_->DeleteWarehouse(1, id); },
                        Format("Magazyn %s zmienił w międzyczasie inny użytkownik - zamknij okno "
                               "i otwórz je ponownie.",
                               warehouse.Code));
       }},
      {"usunięcie inwentaryzacji", "inwentaryzacja", [&] { return b.Inventory; },
       [&](int id) {
         TStockInventory inventory;
         inventories_->FindInventory(id, inventory);
         return refused([&] { inventories_->DeleteInventory(1, id); },
                        Format("Inwentaryzację %s zmienił w międzyczasie inny użytkownik - "
                               "zamknij okno i otwórz ją ponownie.",
                               inventory.Number()));
       }},
      {"usunięcie pozycji dokumentu", "magazyn_pozycja", foreignReceiptLine,
       [&](int id) {
         // Both helpers run before the delete is tried, so the document can still be found through
         // the line.
         return refused([&] { products_->DeleteLine(1, id, "Alfa"); },
                        documentChanged(lineDocument(id)));
       }},
      {"usunięcie dokumentu magazynowego", "magazyn_dokument",
       [&] { return lineDocument(foreignReceiptLine()); },
       [&](int id) {
         return refused([&] { products_->DeleteDocument(1, id); }, documentChanged(id));
       }},
      {"partia pozycji dokumentu", "magazyn_pozycja", foreignReceiptLine,
       [&](int id) {
         return refused(
             [&] { products_->SetLineBatch(1, id, "P-OBCA", EncodeDate(2030, 6, 30), 0, "Alfa"); },
             documentChanged(lineDocument(id)));
       }},
      {"podział pozycji dokumentu na partie", "magazyn_pozycja", foreignReceiptLine,
       [&](int id) {
         // Two batches of 1 piece cover the line's 2 pieces exactly. If the split were accepted,
         // the receipt would end with two lines, which the check after the loop would find.
         const std::vector<TStockLineBatchSplit> splits = {
             TStockLineBatchSplit::Make(Currency(1), "P-1", TDateTime()),
             TStockLineBatchSplit::Make(Currency(1), "P-2", TDateTime())};
         return refused([&] { products_->SplitLineBatches(1, id, splits, "Alfa"); },
                        documentChanged(lineDocument(id)));
       }},
      {"usunięcie towaru", "towar",
       [&] {
         // A product of company 2 used nowhere, so only the company stops
         // its deletion.
         Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
              "VALUES (2, 1, 'B-WOLNY-" + std::to_string(++codeNumber) +
              "', 'Wolny', 'szt', '23')");
         return static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
       },
       [&](int id) {
         return refused([&] { products_->DeleteProduct(1, id); }, productElsewhere);
       }},
      {"usunięcie jednostki", "towar_jednostka", foreignUnit,
       [&](int id) { return refused([&] { products_->DeleteUnit(1, id); }, productElsewhere); }},
      {"usunięcie składnika", "towar_skladnik", foreignComponent,
       [&](int id) {
         return refused([&] { products_->DeleteComponent(1, id); }, productElsewhere);
       }},
      {"przesunięcie składnika", "towar_skladnik", foreignComponent,
       [&](int id) {
         return refused([&] { products_->MoveComponent(1, id, 1); }, productElsewhere);
       }},
      {"zapis jednostki", "towar_jednostka", foreignUnit,
       [&](int id) {
         TProductUnit unit;
         unit.Id = id;
         // The unit names its true product, so id and product agree with each other. What is wrong
         // is the company passed beside the record.
         unit.ProductId = b.Product;
         unit.Name = "paleta";
         unit.Factor = Currency(100);
         return refused([&] { products_->SaveUnit(1, unit); }, productElsewhere);
       }},
      {"zapis składnika", "towar_skladnik", foreignComponent,
       [&](int id) {
         TProductComponent component;
         component.Id = id;
         component.ProductId = b.Product;
         component.ComponentId = a.Product;
         component.Quantity = Currency(5);
         return refused([&] { products_->SaveComponent(1, component); }, productElsewhere);
       }},
      {"zapis pozycji dokumentu", "magazyn_pozycja", foreignReceiptLine,
       [&](int id) {
         TStockLine line =
             MakeStockLine(b.Product, Currency(9), Currency(3), TStockLineRole::slrItem);
         line.Id = id;
         // The line and its document match, both being company 2's. Only the company given to
         // SaveLine differs, so the refusal is not about a line placed in the wrong document.
         return refused([&] { products_->SaveLine(1, lineDocument(id), line, "Alfa"); },
                        documentChanged(lineDocument(id)));
       }},
      {"usunięcie zamówienia", "zamowienie", [&] { return b.Order; },
       [&](int id) {
         return refused([&] { orders_->DeleteOrder(1, id); }, "Zamówienie należy do innej firmy.");
       }},
      {"zamknięcie inwentaryzacji", "inwentaryzacja", [&] { return countedInventory(); },
       [&](int id) {
         return refused([&] { inventories_->CloseInventory(1, id, "Alfa"); }, inventoryChanged(id));
       }},
      {"otwarcie inwentaryzacji", "inwentaryzacja",
       [&] {
         // Company 2 closes its own inventory first, as reopening needs a closed one. The
         // inventory stays closed from here on, so a case that needs it open has to stand above
         // this one.
         inventories_->CloseInventory(2, countedInventory(), "Beta");
         return b.Inventory;
       },
       [&](int id) {
         return refused([&] { inventories_->ReopenInventory(1, id, "Alfa"); },
                        inventoryChanged(id));
       }},
      {"anulowanie zamówienia", "zamowienie", [&] { return b.Order; },
       [&](int id) {
         return refused([&] { orders_->SetCancelled(1, id, true, "Alfa"); },
                        "Zamówienie należy do innej firmy.");
       }},
      {"przydzielenie zadania", "wms_zadanie", foreignTask,
       [&](int id) {
         return refused([&] { tasks_->Assign(1, 0, id, 1, "Jan", "Alfa"); }, taskGone);
       }},
      {"priorytet zadania", "wms_zadanie", foreignTask,
       [&](int id) {
         return refused([&] { tasks_->SetPriority(1, 0, id, 1, "Alfa"); }, taskGone);
       }},
      {"start zadania", "wms_zadanie", foreignTask,
       [&](int id) { return refused([&] { tasks_->Start(1, 0, id, 1, "Jan"); }, taskGone); }},
      {"start zadania w innym magazynie", "wms_zadanie", [&] { return picking_; },
       [&](int id) {
         // The task is company 1's own picking task and the warehouse a new one of the same
         // company. The warehouse is made inside the action, after the task's row was recorded,
         // which does not matter because that row is not touched by it.
         return refused([&] { tasks_->Start(1, foreignWarehouse(1), id, 1, "Jan"); }, taskGone);
       }},
      {"wstrzymanie zadania", "wms_zadanie", foreignTask,
       [&](int id) { return refused([&] { tasks_->Pause(1, 0, id, "Alfa"); }, taskGone); }},
      {"wznowienie zadania", "wms_zadanie", foreignTask,
       [&](int id) { return refused([&] { tasks_->Resume(1, 0, id, "Alfa"); }, taskGone); }},
      {"anulowanie zadania", "wms_zadanie", foreignTask,
       [&](int id) { return refused([&] { tasks_->Cancel(1, 0, id, "Alfa"); }, taskGone); }},
      {"krok zadania", "wms_zadanie", foreignTask,
       [&](int id) {
         TWmsStepInput input;
         input.CompanyId = 1;
         input.TaskId = id;
         // The step names a real line of the task and its product's code with a quantity of 1, so
         // it is plausible for company 2. The id in OperationId would leave a row in
         // wms_zadanie_wykonanie if the step were recorded, and that table must be empty at the
         // end.
         input.LineId = firstLine(id);
         input.ProductCode = "B1";
         input.Quantity = Currency(1);
         input.OperationId = "op-obcy-krok";
         input.UserName = "Jan";
         return refused([&] { tasks_->Confirm(input); }, taskGone);
       }},
      {"brak w zadaniu", "wms_zadanie", foreignTask,
       [&](int id) {
         return refused(
             [&] { tasks_->ReportShortage(1, 0, id, firstLine(id), "op-obcy-brak", "Jan"); },
             taskGone);
       }},
      {"pakowanie zadania", "wms_zadanie", foreignTask,
       [&](int id) {
         return refused(
             [&] {
               tasks_->ConfirmPacking(1, 0, id, "B1", 0, Currency(1), "", "op-obcy-pak", "Jan");
             },
             taskGone);
       }},
      {"zakończenie zadania", "wms_zadanie", foreignTask,
       [&](int id) { return refused([&] { tasks_->Finish(1, 0, id, "Alfa"); }, taskGone); }},
  };
  for (const TForeignSaveCase& c : cases) {
    const int id = c.MakeForeign();
    // An id of 0 has to stop the test: Row would find nothing both before and after, and two equal
    // "(brak)" texts would pass as an unchanged row.
    ASSERT_NE(id, 0) << c.Name;
    // Taken after the maker has finished and before the attempt, so changes made while preparing
    // the row are not counted against the refused call.
    const std::string before = Row(c.Table, id);
    const auto [refusal, expected] = c.SaveAsOwn(id);
    EXPECT_EQ(refusal, expected) << c.Name;
    EXPECT_EQ(Row(c.Table, id), before) << c.Name;
    // A refusal thrown from inside a transaction has to roll it back. Otherwise the following
    // cases would run within it, and their row comparisons would read uncommitted data.
    EXPECT_FALSE(db_->InTransaction()) << c.Name;
  }
  // No terminal scan was recorded on a sheet of another company.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja"), 0);
  // No step, shortage or packing of company 2's task was recorded.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_wykonanie"), 0);
  // Company 2's receipts each still have their one line: none was split off
  // or deleted.
  ASSERT_EQ(foreignReceipts.size(), 5u);
  for (int receipt : foreignReceipts)
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE id_magazyn_dokument = " +
                     std::to_string(receipt)),
              1)
        << receipt;
  // Company 2's default label scheme is still its default.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_etykiety WHERE id_firma = 2 AND "
                   "domyslny = 1"),
            1);
}

}  // namespace
}  // namespace trelvik
