// Database errors injected into a stock write: SQLite triggers that abort
// the statement they fire on, so a test can make any step of an operation
// fail, late ones included, and check that nothing of it stayed behind.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace trelvik::testing {

inline constexpr char kInjectedFailure[] = "wstrzyknięty błąd";

struct InjectedTrigger {
  std::string Event;  // "BEFORE INSERT ON magazyn_partia"
  std::string When;   // "NEW.id_towar = 2"
};

// Any write to the product's rows of a valuation table (magazyn_partia,
// magazyn_rozchod_partii), however the rebuild writes them.
inline std::vector<InjectedTrigger> ValuationWrites(const std::string& table, int productId) {
  const std::string id = std::to_string(productId);
  return {{"BEFORE INSERT ON " + table, "NEW.id_towar = " + id},
          {"BEFORE UPDATE ON " + table, "OLD.id_towar = " + id},
          {"BEFORE DELETE ON " + table, "OLD.id_towar = " + id}};
}

// Installs the triggers while it lives.
class InjectedFailure {
 public:
  InjectedFailure(TUniConnection& db, const std::vector<InjectedTrigger>& triggers) : db_(db) {
    for (const InjectedTrigger& t : triggers) {
      const std::string name = "wstrzykniecie_" + std::to_string(count_++);
      TUniQuery(db_, "CREATE TRIGGER " + name + " " + t.Event + " WHEN " + t.When +
                         " BEGIN SELECT RAISE(ABORT, '" + kInjectedFailure + "'); END")
          .Execute();
    }
  }
  ~InjectedFailure() {
    for (int i = 0; i < count_; ++i)
      TUniQuery(db_, "DROP TRIGGER wstrzykniecie_" + std::to_string(i)).Execute();
  }
  InjectedFailure(const InjectedFailure&) = delete;
  InjectedFailure& operator=(const InjectedFailure&) = delete;

 private:
  TUniConnection& db_;
  int count_ = 0;
};

}  // namespace trelvik::testing
