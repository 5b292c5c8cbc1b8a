#include "platform/db/odbc_driver.h"

#include "platform/error.h"

namespace trelvik {

std::unique_ptr<TDbDriver> OpenOdbcDriver(const TOdbcOpenOptions&) {
  throw EDatabaseError("Połączenia ODBC nie są jeszcze dostępne.");
}

std::string BuildFreeTdsConnectionString(const std::string&, int, const std::string&,
                                         const std::string&, const std::string&) {
  return std::string();
}

}  // namespace trelvik
