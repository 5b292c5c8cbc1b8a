// The balance check (wms/wms_balance_check.h) as the server's daily
// housekeeping and as the executable's action "/sprawdz-salda": each run
// opens a connection of its own with the server's connection parameters, so
// the terminals' requests on the server's connection never wait for its
// comparisons (they read in read transactions; a repair takes the write
// lock only briefly, for one table or a part of the products' valuations at
// a time, and leaves it free twice as long before the next).
//
// TDailyBalanceCheck owns one thread that looks at the clock every second
// (so a replaced clock, in tests, is followed as it moves). The check is
// due while the clock stands within the hour `hour` (hh:00:00 to hh:59:59)
// on a day it has not yet been done, also when the server starts within
// that hour. The day of the last complete run is kept in the checked
// database itself, as the program parameter "wms_kontrola_sald"
// ("yyyy-mm-dd"): it belongs to that database (a server pointed at another
// database checks that one too), survives restarts and a new data folder,
// and is where the program already leaves what it publishes
// ("wms_serwer_adres"). A run logs each repaired row and its summary (a
// failure as "Kontrola sald nie powiodła się: " + reason, at level "BŁĄD";
// a run that left something unchecked at level "OSTRZEŻENIE"). A run that
// failed or left something unchecked is tried again 10 minutes later while
// the hour lasts; after the hour, the next day.
//
//   state            moves on                                  to
//   waiting          the hour, not done today, retry time come running
//   running          complete                                  done today
//   running          failed, unchecked left                    waiting (retry +10 min)
//   done today       the next day's hour                       running
//   any              Stop                                      stopped
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/db_connection_params.h"
#include "platform/datetime.h"
#include "stock/product_repository_frame.h"
#include "wms/wms_balance_check.h"

namespace trelvik {

// The prefix of a failed check's line (the action prints it, the daily run
// logs it).
inline constexpr char kBalanceCheckFailedPrefix[] = "Kontrola sald nie powiodła się: ";
// The program parameter that holds the day of the last complete daily run.
inline constexpr char kBalanceCheckDayParameter[] = "wms_kontrola_sald";
// How long after a failed run the daily check tries again (within the hour).
inline constexpr double kBalanceCheckRetryDays = 10.0 / 1440;

// Whether the daily check is due at `now`: within hour `hour` (0-23) of its
// day, that day not `doneDay` (the day of the last complete run, 0 none),
// and `now` not before `retryAt` (0: no retry waits).
bool BalanceCheckDue(TDateTime now, int hour, TDateTime doneDay, TDateTime retryAt);

// Connects with `params` (a SQL Server or SQLite database, as the server
// does), runs RunBalanceCheck with `report` and closes the connection again.
// Raises EWmsServerError when it cannot connect, and the check's errors.
TBalanceCheckResult CheckBalancesOn(const TDbConnectionParams& params,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop = nullptr);

class TDailyBalanceCheck {
 public:
  // `hour` -1: never (Start starts no thread). An empty clock is the local
  // time.
  TDailyBalanceCheck(int hour, TDbConnectionParams params, TClock clock);
  // Stop.
  ~TDailyBalanceCheck();
  TDailyBalanceCheck(const TDailyBalanceCheck&) = delete;
  TDailyBalanceCheck& operator=(const TDailyBalanceCheck&) = delete;

  void Start();
  // Ends the thread: a check under way stops between two tables, products
  // or write transactions. Safe to call twice.
  void Stop();
  // The checks the thread has run (complete, failed or incomplete) so far.
  int Runs() const { return FRuns.load(); }

 private:
  void Run();
  void RunOnce();
  TDateTime ClockNow() const;

  const int FHour;
  const TDbConnectionParams FParams;
  const TClock FClock;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FRuns{0};
  TDateTime FDoneDay;  // the thread's own
  TDateTime FRetryAt;
};

}  // namespace trelvik
