#include "platform/db/transaction.h"

namespace trelvik {

void RunInTransaction(TUniConnection& connection, const std::function<void()>& work) {
  if (connection.InTransaction()) {
    work();
    return;
  }
  connection.StartTransaction();
  try {
    work();
    connection.Commit();
  } catch (...) {
    try {
      if (connection.InTransaction()) connection.Rollback();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace trelvik
