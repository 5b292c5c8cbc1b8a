// The executable "trelvik": the help, installing and removing the service,
// the console run and, without an action option, the service run.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/server_runtime_interface.h"
#include "server/service_host.h"

namespace {

using namespace trelvik;

// Stands in for the server runtime until the dispatcher and the HTTP server
// are wired in: every start fails with a clear message.
class TUnavailableRuntime : public IWmsServerRuntime {
 public:
  void Start() override {
    throw EWmsServerError("Serwer nie jest jeszcze dostępny w tej wersji programu.");
  }
  void Stop() override {}
};

std::unique_ptr<IWmsServerRuntime> CreateRuntime(const TWmsServerConfig&) {
  return std::make_unique<TUnavailableRuntime>();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TServerHost host = DefaultServerHost(CreateRuntime);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int code = CommandLineRun(arguments, host);
    if (code != kServiceMode) return code;
    return ServiceRun(host);
  } catch (const std::exception& e) {
    std::cout << ExceptionLine(e) << "\n";
    return 1;
  }
}
