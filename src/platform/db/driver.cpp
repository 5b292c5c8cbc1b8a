/*
 * Supplies the defaults for back ends that lack collations, SQL functions and row observation, and
 * keeps the cache of prepared statements, where a use_count of 1 marks a statement free to hand
 * out or drop.
 */
#include "platform/db/driver.h"

#include "platform/error.h"

namespace trelvik {

void TDbDriver::RegisterCollation(const std::string&, TDbCollation) {
  throw EDatabaseError("Porównania tekstu można rejestrować tylko w bazie SQLite.");
}

bool TDbDriver::ObserveRowChanges(std::function<void(const char*, int64_t)>) { return false; }

void TDbDriver::RegisterFunction(const std::string&, int, TDbScalarFunction) {
  throw EDatabaseError("Funkcje SQL można rejestrować tylko w bazie SQLite.");
}

std::shared_ptr<TDbStatement> TDbStatementCache::TakeFree(const std::string& sql) {
  auto it = entries_.find(sql);
  if (it == entries_.end()) return nullptr;
  for (const auto& s : it->second) {
    if (s.use_count() == 1) return s;
  }
  return nullptr;
}

void TDbStatementCache::Add(const std::string& sql, std::shared_ptr<TDbStatement> statement) {
  // While every cached statement is in use nothing can be dropped, and the cache grows past
  // kLimit.
  if (count_ >= kLimit) DropFree();
  entries_[sql].push_back(std::move(statement));
  ++count_;
}

void TDbStatementCache::DropFree() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto& list = it->second;
    std::erase_if(list, [](const auto& s) { return s.use_count() == 1; });
    it = list.empty() ? entries_.erase(it) : std::next(it);
  }
  // Counted afresh, since erase_if may take several statements of one text.
  count_ = 0;
  for (const auto& [sql, list] : entries_) count_ += list.size();
}

}  // namespace trelvik
