// The servers that bench/http_wrk.sh measures with wrk, one per run:
//
//   http_bench_server <mode> <port> [<data folder> <thumbprint>]
//
//   beast    a bare Boost.Beast server (one I/O thread, keep-alive) answering
//            every request with the same bytes as the dispatcher's trivial
//            route: the cost of HTTP itself
//   adapter  the terminal server's HTTP server (I/O thread + one worker)
//            with a handler that answers those bytes without the dispatcher
//   trivial  the same server with the API dispatcher and a public route that
//            returns a constant: GET /api/bench/stala
//   public   the dispatcher's road of a public route that reads the
//            database: GET /api/bench/terminal?id=terminal-01 looks the
//            terminal up in a SQLite file
//
// With a data folder and a thumbprint the server speaks HTTPS with the
// certificate in "<data folder>/certs". It prints "ready" when it listens
// and runs until killed.
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "server/http_server_adapter.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace trelvik;

namespace {

const std::string kBody = R"({"ok":true,"dane":{"wersja":"1.0.0.0"}})";

template <class Stream>
asio::awaitable<void> Serve(Stream stream) {
  try {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      http::response<http::string_body> response{http::status::ok, request.version()};
      response.set(http::field::content_type, "application/json; charset=utf-8");
      response.set(http::field::cache_control, "no-store");
      response.set("X-Content-Type-Options", "nosniff");
      response.body() = kBody;
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      co_await http::async_write(stream, response, asio::use_awaitable);
      if (!request.keep_alive()) break;
    }
  } catch (const std::exception&) {
  }
}

int RunBeast(uint16_t port, const std::string& folder) {
  asio::io_context io;
  std::unique_ptr<asio::ssl::context> tls;
  if (!folder.empty()) {
    tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    const std::string pem = folder + "/certs/serwer.pem";
    tls->use_certificate_chain_file(pem);
    tls->use_private_key_file(pem, asio::ssl::context::pem);
  }
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), port});
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
          socket.set_option(tcp::no_delay(true));
          if (tls) {
            beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls);
            asio::co_spawn(
                acceptor.get_executor(),
                [s = std::move(stream)]() mutable -> asio::awaitable<void> {
                  try {
                    co_await s.async_handshake(asio::ssl::stream_base::server,
                                               asio::use_awaitable);
                  } catch (const std::exception&) {
                    co_return;
                  }
                  co_await Serve(std::move(s));
                },
                asio::detached);
          } else {
            asio::co_spawn(acceptor.get_executor(), Serve(std::move(socket)), asio::detached);
          }
        }
      },
      asio::detached);
  std::cout << "ready" << std::endl;
  io.run();
  return 0;
}

// The database, repositories and dispatcher of the "trivial" and "public"
// modes.
struct TBenchWorld {
  std::unique_ptr<TUniConnection> db;
  std::unique_ptr<TUserRepository> users;
  std::unique_ptr<TProductRepository> products;
  std::unique_ptr<TWmsRepository> wms;
  std::unique_ptr<TWmsTerminalRepository> terminals;
  std::unique_ptr<TWmsApiServices> services;
  std::unique_ptr<TWmsApiDispatcher> dispatcher;

  explicit TBenchWorld(const std::string& file) {
    RegisterWms();
    RegisterUserSchema();
    RegisterCompanySchema();
    RegisterWmsTerminalModule();
    std::filesystem::remove(file);
    db = std::make_unique<TUniConnection>();
    db->ProviderName = "SQLite";
    db->Database = file;
    db->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
    db->Connect();
    users = std::make_unique<TUserRepository>(db.get());
    products = std::make_unique<TProductRepository>(db.get());
    wms = std::make_unique<TWmsRepository>(db.get(), products.get());
    terminals = std::make_unique<TWmsTerminalRepository>(db.get());
    wms->CreateSchema();
    terminals->CreateSchema();
    terminals->RegisterTerminal("terminal-01", "Terminal magazynu", "127.0.0.1");
    services = std::make_unique<TWmsApiServices>(db.get(), users.get(), products.get(),
                                                 wms.get(), terminals.get(), "1.0.0.0");
    dispatcher = std::make_unique<TWmsApiDispatcher>(services.get());
    RegisterRoute("GET", "/api/bench/stala", TWmsApiAuth::waaPublic, false,
                  [](TWmsApiContext& c) -> std::optional<TJson> {
                    return TJson{{"wersja", c.Services().Version()}};
                  });
    RegisterRoute("GET", "/api/bench/terminal", TWmsApiAuth::waaPublic, false,
                  [](TWmsApiContext& c) -> std::optional<TJson> {
                    TWmsTerminalDevice device;
                    if (!c.Services().Terminals().FindTerminalByDevice(c.RequireParam("id", "id"),
                                                                      device))
                      throw EWmsApiError(404, "terminal", "Nie ma terminala.");
                    return TJson{{"nazwa", device.Name}, {"stan", TerminalStateText(device)}};
                  });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "http_bench_server beast|adapter|trivial|public <port> [<folder> <thumbprint>]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const auto port = static_cast<uint16_t>(std::stoi(argv[2]));
  const std::string folder = argc == 5 ? argv[3] : "";
  const std::string thumbprint = argc == 5 ? argv[4] : "";
  if (mode == "beast") return RunBeast(port, folder);

  std::unique_ptr<TBenchWorld> world;
  TWmsHttpHandler handler = [](const TWmsHttpRequest&) { return JsonResponse(200, kBody); };
  if (mode != "adapter") {
    const std::string temp = std::filesystem::temp_directory_path().string();
    SetLogFolder(temp);
    world = std::make_unique<TBenchWorld>(temp + "/trelvik-http-bench-" + argv[2] + ".db");
    handler = [&world](const TWmsHttpRequest& r) { return world->dispatcher->Serve(r); };
  }
  const std::string prefix =
      std::string(folder.empty() ? "http" : "https") + "://127.0.0.1:" + argv[2] + "/";
  TWmsHttpServer server({prefix}, handler, {folder, thumbprint});
  if (world) world->dispatcher->SetWake([&server] { server.Wake(); });
  server.Start();
  std::cout << "ready" << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
