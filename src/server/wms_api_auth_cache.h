// TWmsAuthCache: what the dispatcher's authentication read for a session
// token, kept between requests, so a request of a session that nothing has
// changed for reads no session, terminal, user, role, company or WMS row.
//
// Kept reads are dropped, all of them, whenever the rows behind them may have
// changed (TDbChangeWatch): another connection committed anything (the office
// program blocking a terminal, changing a user's rights or company access,
// switching WMS, deactivating a user or an operator, ending sessions), or
// this connection rolled back, reconnected or changed a row of a table
// authentication reads (a login, a logout, a company choice, an office
// operation run on the server's connection). So every such change takes
// effect on the very next request. On SQL Server nothing is kept: every
// request reads everything again.
//
// What is not kept is the liveness of a session: the clock, the idle limit
// and the 12 hours are decided at every request (ContinueSession of the
// terminal repository), from the session as read. Only reads that succeeded
// are kept, of a session on the rows it was opened on (ReadSession); a token
// that names no session is looked up again every time.
//
// The cache belongs to the dispatcher and runs on its worker thread.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/company.h"
#include "foundation/user_model.h"
#include "platform/db/change_watch.h"
#include "platform/db/connection.h"
#include "server/wms_terminal.h"
#include "wms/wms_model.h"

namespace trelvik {

// The reads of one token, in the order authentication needs them.
struct TWmsAuthRead {
  TWmsTerminalSession Session;  // as stored when read (ReadSession)
  TWmsTerminalDevice Terminal;
  bool UserRead = false;
  bool UserFound = false;  // the user exists and is active
  TUser User;
  // The session's company, read at its first company route.
  bool CompanyRead = false;
  bool CompanyFound = false;  // the company exists and the user may work in it
  TCompany Company;
  TUser CompanyUser;  // User with the role permissions of the company
  TWmsAccess Access;
  bool WmsEnabled = false;  // in the session's warehouse
};

// TWmsLiveSessions: the sessions lately found live, by token hash, with the
// device each belongs to, so that the HTTP server's I/O thread tells a
// terminal at work from a stranger by its head alone, without the database:
// a token counts as live from the request that found it so (authentication
// succeeded) until a request with it is refused for its session, its session
// is found ended when the rows behind it changed (Retain), or kLiveFor after
// the last one that succeeded. At most kMaxKept are kept
// (beyond them the quietest is forgotten: its next request makes it live
// again). Thread-safe: the worker writes, the I/O thread reads.
class TWmsLiveSessions {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  static constexpr size_t kMaxKept = 8192;
  static constexpr std::chrono::minutes kLiveFor{15};

  void Live(const std::string& tokenHash, const std::string& device);
  void Ended(const std::string& tokenHash);
  // Forgets every token whose hash is not among `open` (the sessions still
  // open in the database): a session another program ended, or a terminal
  // blocked, is a stranger's from then on, not only once a request with its
  // token is refused.
  void Retain(const std::unordered_set<std::string>& open);
  // Whether any token is kept.
  bool Any() const;
  // The device of the live session of this token hash; none when the token
  // names no live session.
  std::optional<std::string> DeviceOf(const std::string& tokenHash) const;

 private:
  struct TLive {
    std::string Device;
    TMoment Seen;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, TLive> live_;
};

class TWmsAuthCache {
 public:
  // At the start of each authentication: drops every kept read when the
  // rows behind them may have changed since the previous request (and
  // returns true).
  bool Begin(TUniConnection& connection);
  // The kept reads of the token hash, or null.
  TWmsAuthRead* Find(const std::string& tokenHash);
  // A new record of the token's reads with the session as read: kept when
  // keeping works, otherwise one for this request only. The rest is read
  // into it as authentication goes on (a read that fails leaves its part
  // unread).
  TWmsAuthRead& Keep(const std::string& tokenHash, const TWmsTerminalSession& session,
                     const TWmsTerminalDevice& terminal);
  // Authentication has written only what its kept reads already account
  // for (the session's activity): that write drops nothing.
  void Settle(TUniConnection& connection) { watch_.Settle(connection); }
  // Whether another program may have committed since Begin (always, where
  // the database cannot tell): what authentication read may be stale.
  bool OthersCommitted(TUniConnection& connection) { return watch_.OthersCommitted(connection); }
  void Drop(const std::string& tokenHash) { kept_.erase(tokenHash); }

 private:
  static constexpr size_t kMaxKept = 512;

  TDbChangeWatch watch_{{"wms_sesja", "wms_terminal", "wms_operator", "uzytkownik",
                         "uzytkownik_uprawnienie", "uzytkownik_rola", "uzytkownik_firma",
                         "uzytkownik_rola_firma", "rola", "rola_uprawnienie", "firma",
                         "wms_magazyn"}};
  std::unordered_map<std::string, TWmsAuthRead> kept_;  // by token hash
  TWmsAuthRead once_;
};

}  // namespace trelvik
