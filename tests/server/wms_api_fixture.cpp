/*
 * Gives each test a SQLite database in the fixture's folder, the user, product, WMS and terminal
 * repositories over it, and the services and dispatcher built on those. SetUp creates the schemas,
 * inserts one company, three users and one warehouse, turns the WMS on and approves one terminal.
 * The helpers then add what a test needs: Login opens a session on that terminal, AddProduct and
 * AddLocation insert goods and places. The objects share db_ and each other by raw pointer, so
 * TearDown releases them in reverse order of creation.
 */
#include "server/wms_api_fixture.h"

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/schema_test_util.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/wms_terminal_schema.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {

void WmsApiDb::SetUp() {
  SetLogFolder(dir_.File("log"));
  RegisterWms();
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  db_ = OpenSQLite(dir_.File("wms.db"));
  // SQLite then doesn't wait for the disk on each commit. A power cut could damage the file, which
  // doesn't matter for a test's own database.
  Exec("PRAGMA synchronous = OFF");
  users_ = std::make_unique<TUserRepository>(db_.get());
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  terminals_ = std::make_unique<TWmsTerminalRepository>(db_.get());
  wms_->CreateSchema();
  terminals_->CreateSchema();
  services_ = std::make_unique<TWmsApiServices>(db_.get(), users_.get(), products_.get(),
                                                wms_.get(), terminals_.get(), "1.0.0.0");
  dispatcher_ = std::make_unique<TWmsApiDispatcher>(services_.get());

  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (1, 'jan', 'Jan Kowalski', 'x', 1)");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (2, 'ewa', '', 'x', 1)");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (3, 'piotr', 'Piotr Nowak', 'x', 0)");
  // Jan alone gets the terminal right. The user ids are written out because tests name them by
  // constants, such as kApiEwa = 2.
  Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
       "VALUES (1, 'WMS_TERMINAL', 1)");
  Exec("INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (1, 'MA', 'Magazyn A', 1)");
  // The insert leaves the id to the database, so it is read back as the highest one.
  warehouseA_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn"));
  // Reading the settings first lets the save change Enabled and keep the other values.
  TWmsSettings settings = wms_->GetSettings(1, 0);
  settings.Enabled = true;
  wms_->SaveSettings(settings, "Admin");

  // Registration comes first, because the approval and every later Login need the terminal's id.
  const TWmsTerminalDevice device = terminals_->RegisterTerminal(kApiDevice, "", "127.0.0.1");
  terminals_->ApproveTerminal(device.Id, "Admin");
  terminalId_ = device.Id;
}

void WmsApiDb::TearDown() {
  dispatcher_.reset();
  services_.reset();
  terminals_.reset();
  wms_.reset();
  products_.reset();
  users_.reset();
  db_.reset();
  SetLogFolder("");
}

void WmsApiDb::Exec(const std::string& sql) {
  TUniQuery query(*db_, sql);
  query.Execute();
}

int64_t WmsApiDb::Scalar(const std::string& sql) { return CountRows(*db_, sql); }

// With companyId 0 the session gets no company, and warehouseId is ignored.
std::string WmsApiDb::Login(int userId, int companyId, int warehouseId) {
  TWmsTerminalSession session;
  const std::string token = terminals_->CreateSession(userId, terminalId_, session);
  if (companyId != 0) terminals_->SetSessionCompany(session.Id, companyId, warehouseId);
  return token;
}

// Gives 0 when the token finds no session.
int WmsApiDb::SessionId(const std::string& token) {
  TWmsTerminalSession session;
  return terminals_->FindSession(token, session) ? session.Id : 0;
}

int WmsApiDb::AddProduct(const std::string& code, const std::string& gtin,
                         const std::string& cartonGtin) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, gtin) "
              "VALUES (1, 1, :k, :n, 'szt', '23', :g)");
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  q.ParamByName("g") = gtin;
  q.Execute();
  const int id = static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
  // The second unit, a karton, counts as 12 szt and has its own GTIN, so one product answers to
  // two GTINs. It needs the product's id, hence the read between the inserts.
  TUniQuery u(*db_,
              "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
              "VALUES (:t, 1, 'karton', 12, :g)");
  u.ParamByName("t") = id;
  u.ParamByName("g") = cartonGtin;
  u.Execute();
  return id;
}

TWmsLocation WmsApiDb::AddLocation(const std::string& code, int warehouseId,
                                   const std::string& barcode) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  location.Barcode = barcode;
  wms_->SaveLocation(location, "Admin");
  return location;
}

}  // namespace trelvik::testing
