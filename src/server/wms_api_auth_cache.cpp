/*
 * Two in-memory stores keyed by token hash. TWmsLiveSessions locks its map in each method and
 * returns copies, while TWmsAuthCache has no lock and hands out pointers into its own map. An
 * authentication calls Begin before Find, so that it never meets a read that has gone stale.
 */
#include "server/wms_api_auth_cache.h"

#include <algorithm>

namespace trelvik {

void TWmsLiveSessions::Live(const std::string& tokenHash, const std::string& device) {
  const TMoment now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Only a new hash needs room: refreshing a known one among 8192 evicts nothing.
  if (live_.size() >= kMaxKept && live_.find(tokenHash) == live_.end()) {
    auto quietest = std::min_element(live_.begin(), live_.end(), [](const auto& a, const auto& b) {
      return a.second.Seen < b.second.Seen;
    });
    live_.erase(quietest);
  }
  TLive& live = live_[tokenHash];
  live.Device = device;
  live.Seen = now;
}

void TWmsLiveSessions::Ended(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  live_.erase(tokenHash);
}

void TWmsLiveSessions::Retain(const std::unordered_set<std::string>& open) {
  std::lock_guard lock(mutex_);
  std::erase_if(live_, [&open](const auto& entry) { return open.count(entry.first) == 0; });
}

// Entries older than kLiveFor count too, as none is removed by age; DeviceOf applies that limit.
bool TWmsLiveSessions::Any() const {
  std::lock_guard lock(mutex_);
  return !live_.empty();
}

std::optional<std::string> TWmsLiveSessions::DeviceOf(const std::string& tokenHash) const {
  const TMoment now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto found = live_.find(tokenHash);
  // At exactly 15 minutes the session no longer counts as live.
  if (found == live_.end() || now - found->second.Seen >= kLiveFor) return std::nullopt;
  return found->second.Device;
}

bool TWmsAuthCache::Begin(TUniConnection& connection) {
  if (watch_.Unchanged(connection)) return false;
  kept_.clear();
  return true;
}

TWmsAuthRead* TWmsAuthCache::Find(const std::string& tokenHash) {
  auto found = kept_.find(tokenHash);
  return found == kept_.end() ? nullptr : &found->second;
}

TWmsAuthRead& TWmsAuthCache::Keep(const std::string& tokenHash,
                                  const TWmsTerminalSession& session,
                                  const TWmsTerminalDevice& terminal) {
  // The shared record is overwritten by the next call that cannot keep, so its reference serves
  // one request.
  TWmsAuthRead* read = &once_;
  if (watch_.Usable()) {
    // Empties the whole map at 512 entries, which invalidates pointers from an earlier Find.
    if (kept_.size() >= kMaxKept) kept_.clear();
    read = &kept_[tokenHash];
  }
  *read = TWmsAuthRead();
  read->Session = session;
  read->Terminal = terminal;
  return *read;
}

}  // namespace trelvik
