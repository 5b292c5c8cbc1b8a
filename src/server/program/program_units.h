// The units of the program that own tables or checks, registered before
// anything runs: the server executable and the demonstration tool call this
// one function, so both know the same schema.
#pragma once

#include "foundation/company_repository.h"
#include "foundation/program_parameters.h"
#include "foundation/user_schema.h"
#include "server/api/wms_api_routes.h"
#include "server/wms_api.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace trelvik {

// Every unit registers its schema steps (and the usage checks it keeps)
// and its API routes; the runtime migrates its fixed modules and then the
// registered ones (wms_api.h Modules()) at start. Idempotent.
inline void RegisterProgramUnits() {
  RegisterCompanySchema();
  RegisterUserSchema();
  RegisterProgramParameterSchema();
  RegisterProductLookupSchema();  // "Towary", then "TowaryIndeksy"
  RegisterWms();
  RegisterWmsCodes();
  RegisterWmsTerminalModule();
  RegisterWmsCountSchema();  // "WmsSpis"
  RegisterWmsTasks();        // "WmsZadania" and the delivery-receipt check
  RegisterWmsApiRoutes();    // the endpoints of every feature and their modules
}

}  // namespace trelvik
