/*
 * Both wrappers test InTransaction first, so a nested use joins the open transaction and leaves
 * its end to whoever started it.
 */
#include "platform/db/transaction.h"

#include <exception>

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

TReadTransaction::TReadTransaction(TUniConnection& connection)
    : connection_(connection), exceptions_(std::uncaught_exceptions()) {
  if (connection_.InTransaction()) return;
  connection_.StartReadTransaction();
  started_ = true;
}

TReadTransaction::~TReadTransaction() {
  if (!started_ || !connection_.InTransaction()) return;
  try {
    // Compared with the count taken at construction, not with zero: a read begun while another
    // exception unwinds (1 then, 1 now) still commits.
    if (std::uncaught_exceptions() == exceptions_) {
      connection_.Commit();
      return;
    }
  } catch (...) {
  }
  try {
    if (connection_.InTransaction()) connection_.Rollback();
  } catch (...) {
  }
}

}  // namespace trelvik
