// The joining transaction wrapper every repository writes through.
//
// Inside a transaction that is already open on the connection (the
// dispatcher's around a modifying request, a caller finishing a task) the work
// only runs, and the owner of that transaction commits or rolls back.
// Otherwise a transaction is started, committed after the work, or rolled back
// when the work raises; the work's exception is then re-raised unchanged, even
// when the rollback itself fails (a lost connection), so the caller sees the
// cause and not its echo.
#pragma once

#include <functional>

#include "platform/db/connection.h"

namespace trelvik {

void RunInTransaction(TUniConnection& connection, const std::function<void()>& work);

}  // namespace trelvik
