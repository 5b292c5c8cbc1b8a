#include "server/api/wms_api_routes.h"

#include "server/api/wms_count_terminal_api.h"
#include "server/api/wms_task_terminal_api.h"
#include "server/api/wms_terminal_api.h"
#include "server/wms_api.h"
#include "server/wms_terminal.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/tasks/wms_task.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik {

// A task step stores the request's operation id cut to kWmsOperationIdMax;
// every id the dispatcher accepts must fit whole, or two operations would
// share one stored id.
static_assert(kWmsOperationIdMax >= kOperationIdMaxLength);

void RegisterWmsApiRoutes() {
  RegisterCountRoutes();  // the count endpoints, module "WmsSpis"
  RegisterTaskRoutes();   // the task endpoints, module "WmsZadania"
  // The endpoint modules in their start order; the count and task route
  // units register the same names again.
  RegisterModule(kWmsCountSchemaModule);
  RegisterModule(kWmsTaskSchemaModule);
  RegisterWmsTerminalRoutes();
}

}  // namespace trelvik
