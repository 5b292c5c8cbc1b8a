// The executable "trelvik": the help, installing and removing the service,
// the console run and, without an action option, the service run.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/program_parameters.h"
#include "foundation/user_schema.h"
#include "server/server_runtime.h"
#include "server/server_runtime_interface.h"
#include "server/service_host.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace {

using namespace trelvik;

// Every unit that owns tables registers its schema steps (and the usage
// checks it keeps) before anything runs; the runtime migrates the modules
// in its own fixed order at start.
void RegisterUnits() {
  RegisterCompanySchema();
  RegisterUserSchema();
  RegisterProgramParameterSchema();
  RegisterProductLookupSchema();  // "Towary", then "TowaryIndeksy"
  RegisterWms();
  RegisterWmsCodes();
  RegisterWmsTerminalModule();
  RegisterWmsTasks();  // "WmsZadania" and the delivery-receipt check
}

std::unique_ptr<IWmsServerRuntime> CreateRuntime(const TWmsServerConfig& settings) {
  return std::make_unique<TWmsServerRuntime>(settings);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    RegisterUnits();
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
