// trelvik_seed_terminal: fills a server database for the terminal wrk
// benchmarks (bench/terminal_wrk.sh) and approves terminals in it.
//
//   trelvik_seed_terminal <database> [--products N] [--moves N] [--locations N]
//   trelvik_seed_terminal <database> --approve <device id>
//
// The first form creates the file when it is missing, migrates every schema
// module of the server (the program's own migrations) and writes one
// company "Bench" with warehouse "MB" (WMS on, no location scan required),
// the operator "bench" with PIN 1234, and then, raw in one transaction:
//
//   products   N (default 100,000), id n, code "TOW-%06d", GTIN-13
//              "5909" + n in 8 digits + check digit, unit "szt";
//   locations  N (default 10,000), id l, code "L%05d", order l; product n's
//              home location is (n - 1) mod L + 1, its second location
//              (n - 1 + L / 2) mod L + 1;
//   moves      N (default 1,000,000), move i of product i mod P + 1 in round
//              i div P; every ten rounds: six put-aways of 10 into the home
//              location, two transfers of 5 home -> second, two take-outs
//              of 3 from the home location (44 at home, 10 in the second
//              location per ten rounds);
//   book stock one PW document with one line per product, of the product's
//              located quantity, with its FIFO layer: book and located stock
//              agree, so the put-away and take-out lists start empty.
//
// Located stock is never stored: it is the sum of the journal, which the
// seeder only inserts into. Nothing else of the database is touched, so
// another benchmark can add its own rows (tasks, counts) on top.
//
// The second form approves a terminal that registered itself over HTTP
// (POST /api/v1/terminal), as the office does; exit code 1 when no terminal
// has that device identifier.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/database.h"
#include "foundation/migrator.h"
#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/program/program_units.h"
#include "server/server_runtime.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "wms/wms_gs1.h"
#include "wms/wms_repository.h"

namespace {

using namespace trelvik;

constexpr char kUser[] = "bench";
constexpr char kPin[] = "1234";
constexpr char kMoveDate[] = "2026-01-05 08:00:00.000";

struct TOptions {
  std::string Database;
  int Products = 100000;
  int Moves = 1000000;
  int Locations = 10000;
  std::string Approve;
};

std::string Gtin(int product) {
  const std::string body = Format("5909%08d", product);
  return body + static_cast<char>('0' + Gs1CheckDigit(body));
}

// The company, warehouse, WMS settings and operator, through the office
// operations of their repositories.
struct TCompanySetup {
  int CompanyId = 0;
  int WarehouseId = 0;
};

TCompanySetup AddCompany(TUniConnection& connection) {
  TCompanySetup setup;
  TCompanyRepository companies(&connection);
  TCompany company;
  company.Kind = TCompanyKind::ckBusiness;
  company.ShortName = "Bench";
  company.Name = "Bench sp. z o.o.";
  company.Nip = "5260250274";
  companies.Save(company);
  setup.CompanyId = company.Id;

  TProductRepository products(&connection);
  TWarehouse warehouse = NewWarehouse(company.Id);
  warehouse.Code = "MB";
  warehouse.Name = "Magazyn testu obciążenia";
  products.SaveWarehouse(warehouse, kUser);
  setup.WarehouseId = warehouse.Id;

  TWmsRepository wms(&connection, &products);
  TWmsSettings settings;
  settings.CompanyId = company.Id;
  settings.WarehouseId = warehouse.Id;
  settings.Enabled = true;
  settings.RequireLocationScan = false;
  wms.SaveSettings(settings, kUser);

  TUserRepository users(&connection);
  TUser user;
  user.Login = kUser;
  user.FullName = "Operator testu";
  user.PasswordHash = HashPassword(kUser);
  const TUserPermissions all = {TUserPermission::upView, TUserPermission::upAdd,
                                TUserPermission::upEdit};
  for (const char* function : {"WMS_TERMINAL", "WMS_TASKS", "STOCK", "PRODUCTS"})
    SetFunctionPermissions(user.Permissions, function, all);
  users.Save(user);
  TWmsTerminalRepository(&connection).SetPin(user.Id, kPin, kUser);
  return setup;
}

// Products, locations, the journal and the book stock, raw in one
// transaction.
void FillBulk(TUniConnection& db, const TOptions& o, const TCompanySetup& s) {
  const std::string company = std::to_string(s.CompanyId);
  const std::string warehouse = std::to_string(s.WarehouseId);
  // In one long transaction every page a move's balance triggers touch is
  // dirty already, so each insert's statement journal outgrows its memory
  // and goes to a temporary file: kept in memory, the fill does not write
  // gigabytes to it.
  TUniQuery(db, "PRAGMA temp_store = MEMORY").Execute();
  db.StartTransaction();
  TUniQuery product(db,
                    "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                    "cena_netto, cena_brutto, cena_zakupu, gtin, aktywny, utworzyl, "
                    "data_utworzenia) VALUES (:id, " + company + ", 1, :kod, :nazwa, 'szt', "
                    "'23', 10, 12.3, 7.5, :gtin, 1, 'bench', '" + kMoveDate + "')");
  TDbParam& productId = product.ParamByName("id");
  TDbParam& productCode = product.ParamByName("kod");
  TDbParam& productName = product.ParamByName("nazwa");
  TDbParam& productGtin = product.ParamByName("gtin");
  for (int n = 1; n <= o.Products; ++n) {
    productId = n;
    productCode = Format("TOW-%06d", n);
    productName = "Towar testowy " + std::to_string(n);
    productGtin = Gtin(n);
    product.Execute();
  }

  TUniQuery location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) "
                         "VALUES (:id, " + company + ", " + warehouse + ", :kod, :id)");
  TDbParam& locationId = location.ParamByName("id");
  TDbParam& locationCode = location.ParamByName("kod");
  for (int l = 1; l <= o.Locations; ++l) {
    locationId = l;
    locationCode = Format("L%05d", l);
    location.Execute();
  }

  // Kinds are stored as their position + 1.
  TUniQuery move(db,
                 "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
                 "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc) VALUES (" +
                     company + ", " + warehouse + ", '" + kMoveDate +
                     "', 'bench', :rodzaj, :z, :do, :id_towar, :ilosc)");
  TDbParam& kind = move.ParamByName("rodzaj");
  TDbParam& from = move.ParamByName("z");
  TDbParam& to = move.ParamByName("do");
  TDbParam& moved = move.ParamByName("id_towar");
  TDbParam& quantity = move.ParamByName("ilosc");
  std::vector<int> located(o.Products + 1, 0);
  for (int i = 0; i < o.Moves; ++i) {
    const int n = i % o.Products + 1;
    const int round = (i / o.Products) % 10;
    const int home = (n - 1) % o.Locations + 1;
    const int second = (n - 1 + o.Locations / 2) % o.Locations + 1;
    moved = n;
    if (round < 6) {
      kind = static_cast<int>(TWmsMoveKind::wmkPutAway) + 1;
      from = TDbValue();
      to = home;
      quantity = 10;
      located[n] += 10;
    } else if (round < 8) {
      kind = static_cast<int>(TWmsMoveKind::wmkTransfer) + 1;
      from = home;
      to = second;
      quantity = 5;
    } else {
      kind = static_cast<int>(TWmsMoveKind::wmkTakeOut) + 1;
      from = home;
      to = TDbValue();
      quantity = 3;
      located[n] -= 3;
    }
    move.Execute();
  }

  auto scalar = [&db](const std::string& sql) {
    TUniQuery query(db, sql);
    query.Open();
    return query.Field(0).AsInteger();
  };
  TUniQuery(db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
                "id_magazyn, utworzyl, data_utworzenia, wersja) VALUES (" + company +
                    ", 1, 2026, 1, '2026-01-02 00:00:00.000', " + warehouse + ", 'bench', '" +
                    kMoveDate + "', 1)")
      .Execute();
  const std::string document = std::to_string(scalar("SELECT MAX(id) FROM magazyn_dokument"));
  const int firstLine = scalar("SELECT COALESCE(MAX(id), 0) FROM magazyn_pozycja") + 1;
  TUniQuery line(db, "INSERT INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
                     "ilosc, cena, id_magazyn) VALUES (:id, " + document +
                         ", :kolejnosc, :id_towar, :ilosc, 7.5, " + warehouse + ")");
  TUniQuery layer(db, "INSERT INTO magazyn_partia (id_towar, id_magazyn, id_pozycja_przychodu, "
                      "id_dokument, data, ilosc, cena) VALUES (:id_towar, " + warehouse +
                          ", :id_pozycji, " + document +
                          ", '2026-01-02 00:00:00.000', :ilosc, 7.5)");
  for (int n = 1; n <= o.Products; ++n) {
    if (located[n] <= 0) continue;
    line.ParamByName("id") = firstLine + n - 1;
    line.ParamByName("kolejnosc") = (n - 1) % 30000 + 1;  // a small integer column
    line.ParamByName("id_towar") = n;
    line.ParamByName("ilosc") = located[n];
    line.Execute();
    layer.ParamByName("id_towar") = n;
    layer.ParamByName("id_pozycji") = firstLine + n - 1;
    layer.ParamByName("ilosc") = located[n];
    layer.Execute();
  }
  db.Commit();
}

int Seed(TdmDatabase& database, const TOptions& o) {
  for (const std::string& module : ServerSchemaModules()) {
    std::string error;
    if (TDbMigrator::Global().HasModule(module) &&
        !TDbMigrator::Global().MigrateModule(database.UniConnection(), module, error)) {
      std::cerr << "migration " << module << ": " << error << "\n";
      return 1;
    }
  }
  TUniConnection& db = database.UniConnection();
  const auto start = std::chrono::steady_clock::now();
  const TCompanySetup setup = AddCompany(db);
  FillBulk(db, o, setup);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "company " << setup.CompanyId << ", warehouse " << setup.WarehouseId << ": "
            << o.Products << " products, " << o.Locations << " locations, " << o.Moves
            << " moves in " << Format("%.1f", seconds) << " s; operator " << kUser << ", PIN "
            << kPin << "\n";
  return 0;
}

int Approve(TdmDatabase& database, const std::string& device) {
  TWmsTerminalRepository terminals(&database.UniConnection());
  TWmsTerminalDevice terminal;
  if (!terminals.FindTerminalByDevice(device, terminal)) {
    std::cerr << "no terminal " << device << "\n";
    return 1;
  }
  terminals.ApproveTerminal(terminal.Id, kUser);
  std::cout << "approved terminal " << terminal.Id << " (" << device << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--products" && value) o.Products = std::stoi(argv[++i]);
    else if (a == "--moves" && value) o.Moves = std::stoi(argv[++i]);
    else if (a == "--locations" && value) o.Locations = std::stoi(argv[++i]);
    else if (a == "--approve" && value) o.Approve = argv[++i];
    else if (o.Database.empty() && a[0] != '-') o.Database = a;
    else {
      std::cerr << "usage: trelvik_seed_terminal <database> [--products N] [--moves N] "
                   "[--locations N] | <database> --approve <device id>\n";
      return 2;
    }
  }
  if (o.Database.empty() || o.Products < 1 || o.Locations < 2 || o.Moves < 0) {
    std::cerr << "usage: trelvik_seed_terminal <database> [--products N] [--moves N] "
                 "[--locations N] | <database> --approve <device id>\n";
    return 2;
  }
  try {
    RegisterProgramUnits();
    if (o.Approve.empty() && !std::filesystem::exists(o.Database)) {
      std::filesystem::create_directories(
          std::filesystem::absolute(o.Database).parent_path());
      std::ofstream(o.Database, std::ios::binary);  // an empty file is an empty database
    }
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = o.Database;
    if (!database.Connect(params)) {
      std::cerr << database.LastError() << "\n";
      return 1;
    }
    return o.Approve.empty() ? Seed(database, o) : Approve(database, o.Approve);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
