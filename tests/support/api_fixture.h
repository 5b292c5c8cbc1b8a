// The terminal API on a real database, the one fixture of the API tests: a
// SQLite file in a temporary folder with the modules of companies, users,
// stock, WMS and terminals migrated (and "WmsKody" when a test group asks
// for the codes), the server's repositories, services bundle and dispatcher
// over it and, once a group starts it, the HTTP server on 127.0.0.1 with a
// client that sends the session's token. Company 1 "Alfa" with WMS on in
// its main warehouse and a warehouse "MA" (warehouseA_, WMS off); user jan
// (id 1, "Jan Kowalski") with the terminal right; the approved terminal
// "terminal-01" (terminalId_).
//
// A test group derives from it: its constructor sets codes_ and the prefix
// of fresh operation ids, RegisterFeature registers its modules and routes,
// OpenFeature makes its repository and tables, and its SetUp adds its rows
// after ApiFixture::SetUp and starts the HTTP server when it talks HTTP.
//
// The route table is one register of the process: in a test binary that
// links this fixture every test ends with the routes it started with, so
// the routes one test registers never reach the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/user_repository.h"
#include "platform/db/connection.h"
#include "server/http_server_adapter.h"
#include "server/json_text.h"
#include "server/wms_api_context.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

inline constexpr int kApiJan = 1;  // active, "WMS_TERMINAL" viewing right
inline constexpr const char* kApiDevice = "terminal-01";

// One answer of the API over HTTP: its status, its text and the text parsed
// (null when it is no JSON).
struct TApiReply {
  int Status = 0;
  std::string Text;
  TJson Json;
  // The "dane" of a success envelope.
  const TJson& Data() const { return Json["dane"]; }
};

class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The group's modules and routes, registered after the fixture's own and
  // before the database opens.
  virtual void RegisterFeature() {}
  // The group's repository and tables, made after the terminal tables and
  // before the services bundle.
  virtual void OpenFeature() {}

  // Starts the HTTP server on a free port of 127.0.0.1, answering through
  // the dispatcher, and the client on it.
  void StartHttp();
  // GET of the path with the session's token token_.
  TApiReply Get(const std::string& target);
  // POST of the body with token_ and the operation id (a fresh one, the
  // prefix and a number, when empty).
  TApiReply Post(const std::string& target, const std::string& body,
                 const std::string& operation = "");
  // The failure envelope's text.
  static std::string Failure(const std::string& code, const std::string& message);

  void Exec(const std::string& sql);
  // The first column of the first row; 0 without a row or for NULL.
  int64_t Scalar(const std::string& sql);
  // A new session of the user on the fixture's terminal with the company
  // and warehouse chosen (company 0: none); its token.
  std::string Login(int userId, int companyId = 1, int warehouseId = 0);
  int SessionId(const std::string& token);
  // WMS on in a warehouse of company 1.
  void EnableWms(int warehouseId);
  // A goods product of company 1 ("Towar <code>", unit "szt") with its GTIN
  // (none when empty) and an alternative unit "karton" of 12 pieces with its
  // own GTIN (no unit when empty).
  int AddProduct(const std::string& code, const std::string& gtin = "",
                 const std::string& cartonGtin = "", bool batches = false);
  // A location of company 1, saved by "Admin".
  TWmsLocation NewLocation(const std::string& code, int warehouseId,
                           const std::string& barcode = "", int zoneId = 0);

  bool codes_ = false;  // "WmsKody" migrated and the code resolver installed
  // Commits sync their WAL as the server's do; off by default, for speed.
  bool fullSync_ = false;
  std::string operationPrefix_ = "op-";

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TUserRepository> users_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsTerminalRepository> terminals_;
  std::unique_ptr<TWmsApiServices> services_;
  std::unique_ptr<TWmsApiDispatcher> dispatcher_;
  std::unique_ptr<TWmsHttpServer> server_;
  std::unique_ptr<THttpTestClient> client_;
  std::string token_;
  int terminalId_ = 0;
  int warehouseA_ = 0;  // "MA" of company 1
  int operations_ = 0;  // fresh operation ids handed out
};

}  // namespace trelvik::testing
