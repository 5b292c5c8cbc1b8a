// Finishing a receipt task (waits for the put-away proposal).

#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

TWmsFinishResult TWmsTaskRepository::FinishReceipt(TWmsTask&, const std::string&) {
  throw EWmsError("Zakończenie przyjęcia nie jest jeszcze dostępne.");
}

}  // namespace trelvik
