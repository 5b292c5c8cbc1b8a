// The request side of the server runtime: what turns a request into an
// answer while the server runs, built once the repositories exist and freed
// before them.
//
// Until the terminal API's route table and dispatcher are part of the
// program, the answer comes from the web client alone: GET and HEAD of a web
// file give the file, any other path outside "/api/" 404 "brak" "Nie ma
// pliku " + path, other methods there 405 "metoda" "Niedozwolona metoda.",
// and every API path 404 "brak" "Nieznana ścieżka API: " + path (no route is
// registered). The endpoint units' schema modules are named here too, so the
// runtime's start order stays as it will be.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "server/http_types.h"

namespace trelvik {

class TUserRepository;
class TProductRepository;
class TWmsRepository;
class TWmsTerminalRepository;

// The long-lived objects of a running server; borrowed, never owned here.
struct TWmsServerRepositories {
  TUniConnection* Connection = nullptr;
  TUserRepository* Users = nullptr;
  TProductRepository* Products = nullptr;
  TWmsRepository* Wms = nullptr;
  TWmsTerminalRepository* Terminals = nullptr;
  std::string Version;
};

// The database modules the endpoint units register, in their order: the
// counts' "WmsSpis" and the tasks' "WmsZadania" (a module without
// registered steps is skipped by the runtime).
std::vector<std::string> EndpointSchemaModules();

class TWmsServerRequests {
 public:
  explicit TWmsServerRequests(const TWmsServerRepositories& repositories);
  // The answer to one request; never raises for a request it cannot serve
  // (an exception escaping a file read is answered 500 "serwer").
  TWmsHttpResponse Handle(const TWmsHttpRequest& request);

 private:
  TWmsServerRepositories FRepositories;
};

}  // namespace trelvik
