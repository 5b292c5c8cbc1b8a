// The joining transaction wrapper every repository writes through.
//
// Inside a transaction that is already open on the connection (the
// dispatcher's around a modifying request, a caller finishing a task) the work
// only runs, and the owner of that transaction commits or rolls back.
// Otherwise a transaction is started, committed after the work, or rolled back
// when the work raises; the work's exception is then re-raised unchanged, even
// when the rollback itself fails (a lost connection), so the caller sees the
// cause and not its echo.
//
// TReadTransaction gives a read made of several statements one database
// state: inside an open transaction it only joins; otherwise it starts a
// read transaction (SQLite: a deferred BEGIN, so writers of other
// connections go on while the reader keeps its snapshot; ODBC: a transaction
// at the connection's isolation level) and ends it when it goes out of
// scope. Declared first in the read operation:
//
//   std::vector<TProduct> TProductRepository::GetStockAt(...) {
//     TReadTransaction read(Connection());
//     ...several SELECTs...
//   }
#pragma once

#include <functional>

#include "platform/db/connection.h"

namespace trelvik {

void RunInTransaction(TUniConnection& connection, const std::function<void()>& work);

class TReadTransaction {
 public:
  // Joins the connection's open transaction or starts a read transaction;
  // raises what StartReadTransaction raises.
  explicit TReadTransaction(TUniConnection& connection);
  // Ends a transaction it started: committed when the scope ends normally
  // (anything a caller wrote inside is kept, as the joining wrapper would),
  // rolled back when an exception leaves it. Never raises; a failed end is
  // rolled back.
  ~TReadTransaction();
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

 private:
  TUniConnection& connection_;
  bool started_ = false;
  int exceptions_ = 0;
};

}  // namespace trelvik
