// The executable "trelvik": the help, installing and removing the service,
// the console run and, without an action option, the service run.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/program/program_units.h"
#include "server/server_runtime.h"
#include "server/server_runtime_interface.h"
#include "server/service_host.h"

namespace {

using namespace trelvik;

std::unique_ptr<IWmsServerRuntime> CreateRuntime(const TWmsServerConfig& settings) {
  return std::make_unique<TWmsServerRuntime>(settings);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    RegisterProgramUnits();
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
