// TTerminalBenchWorld: the terminal server in process, for the benchmarks
// that go through its HTTP road: a SQLite file in a fresh folder under the
// temporary folder with the schema modules of users, companies, WMS and
// terminals migrated, the basic terminal routes registered, the server's
// repositories on the file and, once Serve is called, the services bundle,
// the dispatcher and the HTTP server on a free port of 127.0.0.1 (or on
// the prefixes given, HTTPS among them). The benchmark fills the tables in
// between. Made once per process and never freed (the HTTP server runs
// until the process ends).
#pragma once

#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/api/wms_terminal_api.h"
#include "server/http_server_adapter.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "sqlite_file.h"
#include "stock/product_repository.h"
#include "stock/stock_document_model.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik::bench {

struct TTerminalBenchWorld {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TUserRepository> Users;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTerminalRepository> Terminals;
  std::unique_ptr<TWmsApiServices> Services;
  std::unique_ptr<TWmsApiDispatcher> Dispatcher;
  std::unique_ptr<TWmsHttpServer> Server;

  // The file `name` in the fresh folder `folder`, its schema and the
  // repositories.
  void Open(const std::string& folder, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / folder;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    SetLogFolder((dir / "log").string());
    RegisterWms();
    RegisterUserSchema();
    RegisterCompanySchema();
    RegisterWmsTerminalModule();
    TWmsTerminalApi::RegisterRoutes();
    File = (dir / name).string();
    Db = OpenSqliteFile(File);
    Users = std::make_unique<TUserRepository>(Db.get());
    Products = std::make_unique<TProductRepository>(Db.get());
    Wms = std::make_unique<TWmsRepository>(Db.get(), Products.get());
    Terminals = std::make_unique<TWmsTerminalRepository>(Db.get());
    Wms->CreateSchema();
    Terminals->CreateSchema();
  }
  void Exec(const std::string& sql) { TUniQuery(*Db, sql).Execute(); }
  // The approved terminal "terminal-01" and a session of the user on it,
  // with the company and its main warehouse chosen unless the company is 0;
  // its token.
  std::string Session(int userId, int companyId) {
    const TWmsTerminalDevice device = Terminals->RegisterTerminal("terminal-01", "", "127.0.0.1");
    Terminals->ApproveTerminal(device.Id, "Admin");
    TWmsTerminalSession session;
    const std::string token = Terminals->CreateSession(userId, device.Id, session);
    if (companyId != 0) Terminals->SetSessionCompany(session.Id, companyId, 0);
    return token;
  }
  // A user of the terminals, inserted with the terminal right.
  struct TUser {
    int Id;
    const char* Login;
    const char* Name;
  };
  // A warehouse to move stock in: its product "T1" and the PW that brought
  // it.
  struct TStocked {
    int Product = 0;
    int Receipt = 0;
  };
  // Company 1 with WMS on in its main warehouse and a location A-01; the
  // `users` with the terminal right (to look; with `writes` to add and edit
  // too); the product "T1" with the GTIN `gtin` and 10,000,000 of it in
  // stock, brought by a PW.
  TStocked StockedWarehouse(const std::string& gtin, const std::vector<TUser>& users,
                            bool writes) {
    Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
         "'Alfa sp. z o.o.', '5260250274')");
    std::string people, rights;
    for (const TUser& user : users) {
      const std::string id = std::to_string(user.Id);
      people += std::string(people.empty() ? "" : ", ") + "(" + id + ", '" + user.Login +
                "', '" + user.Name + "', 'x', 1)";
      rights += std::string(rights.empty() ? "" : ", ") + "(" + id + ", 'WMS_TERMINAL', 1" +
                (writes ? ", 1, 1)" : ")");
    }
    Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES " +
         people);
    Exec(std::string("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad") +
         (writes ? ", dodawanie, edycja" : "") + ") VALUES " + rights);
    Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, gtin) VALUES "
         "(1, 1, 'T1', 'Towar T1', 'szt', '23', '" + gtin + "')");
    TStocked stocked;
    {
      TUniQuery query(*Db, "SELECT MAX(id) FROM towar");
      query.Open();
      stocked.Product = static_cast<int>(query.Field(0).AsInt64());
    }
    TWmsSettings settings = Wms->GetSettings(1, 0);
    settings.Enabled = true;
    Wms->SaveSettings(settings, "Admin");
    TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, Now());
    Products->SaveDocument(pw, "Admin");
    TStockLine line;
    line.ProductId = stocked.Product;
    line.Quantity = Currency(10000000);
    Products->SaveLine(1, pw.Id, line, "Admin");
    stocked.Receipt = pw.Id;
    TWmsLocation shelf = DefaultWmsLocation(1, 0);
    shelf.Code = "A-01";
    Wms->SaveLocation(shelf, "Admin");
    return stocked;
  }
  // Company 1 with WMS on in its main warehouse, the product "T1" with the
  // GTIN `gtin`, user 1 "jan" with the terminal right, and his session with
  // the company chosen: its token, for GET /api/v1/towar?kod=<gtin>.
  std::string LookUpSession(const std::string& gtin) {
    Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
         "'Alfa sp. z o.o.', '5260250274')");
    Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
         "'jan', 'Jan Kowalski', 'x', 1)");
    Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) VALUES (1, "
         "'WMS_TERMINAL', 1)");
    Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, gtin) VALUES "
         "(1, 1, 'T1', 'Towar T1', 'szt', '23', '" + gtin + "')");
    TWmsSettings settings = Wms->GetSettings(1, 0);
    settings.Enabled = true;
    Wms->SaveSettings(settings, "Admin");
    return Session(1, 1);
  }
  // Serves on `prefixes` (HTTPS ones with the certificate `tls` names).
  void Serve(std::vector<std::string> prefixes = {"http://127.0.0.1:0/"}, TWmsHttpTls tls = {}) {
    Services = std::make_unique<TWmsApiServices>(Db.get(), Users.get(), Products.get(), Wms.get(),
                                                 Terminals.get(), "1.0.0.0");
    Dispatcher = std::make_unique<TWmsApiDispatcher>(Services.get());
    Server = std::make_unique<TWmsHttpServer>(
        std::move(prefixes),
        [this](const TWmsHttpRequest& request) { return Dispatcher->Serve(request); },
        std::move(tls), kHttpConnectionsPerAddress, THttpRefusalHandler{}, Dispatcher->HeadRoad());
    Dispatcher->SetWake([server = Server.get()] { server->Wake(); });
    Server->Start();
  }
};

// The world of a terminal's look-ups: LookUpSession's token kept.
struct TLookUpWorld : TTerminalBenchWorld {
  std::string Token;  // jan on terminal-01, company 1, the main warehouse
};

// The one look-up world of the benchmark program: the file `name` in the
// fresh folder `folder`, the product with the GTIN `gtin`, served; made at
// the first call.
inline TLookUpWorld& LookUpWorld(const std::string& folder, const std::string& name,
                                 const std::string& gtin) {
  static TLookUpWorld* world = [&] {
    auto* w = new TLookUpWorld;
    w->Open(folder, name);
    w->Token = w->LookUpSession(gtin);
    w->Serve();
    return w;
  }();
  return *world;
}

}  // namespace trelvik::bench
