#include "server/wms_api_auth_cache.h"

namespace trelvik {

void TWmsAuthCache::Begin(TUniConnection& connection) {
  if (!watch_.Unchanged(connection)) kept_.clear();
}

TWmsAuthRead* TWmsAuthCache::Find(const std::string& tokenHash) {
  auto found = kept_.find(tokenHash);
  return found == kept_.end() ? nullptr : &found->second;
}

TWmsAuthRead& TWmsAuthCache::Keep(const std::string& tokenHash,
                                  const TWmsTerminalSession& session,
                                  const TWmsTerminalDevice& terminal) {
  TWmsAuthRead* read = &once_;
  if (watch_.Usable()) {
    if (kept_.size() >= kMaxKept) kept_.clear();
    read = &kept_[tokenHash];
  }
  *read = TWmsAuthRead();
  read->Session = session;
  read->Terminal = terminal;
  return *read;
}

}  // namespace trelvik
