// The balance check (wms/wms_balance_check.h) as the server's daily
// housekeeping and as the executable's action "/sprawdz-salda": each run
// opens a connection of its own with the server's connection parameters, so
// the terminals' requests on the server's connection never wait for its
// comparisons (they read in read transactions; only a repair takes the
// write lock, for one table or one product at a time).
//
// TDailyBalanceCheck owns one thread: it waits until the clock reaches the
// next full hour `hour` (today when that still lies ahead at the start,
// else tomorrow), runs the check, writes each repaired row and the summary
// to the log (a failure as "Kontrola sald nie powiodła się: " + reason, at
// level "BŁĄD") and waits for the next day. The clock is read again every
// second, so a replaced clock (tests) is followed as it moves.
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

// The first moment at `hour`:00:00 after `now` (today or the next day); `hour`
// 0-23.
TDateTime NextBalanceCheckTime(TDateTime now, int hour);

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
  // Ends the thread: a check under way stops between two tables or
  // products. Safe to call twice.
  void Stop();
  // The checks the thread has finished or failed so far.
  int Runs() const { return FRuns.load(); }

 private:
  void Run();
  TDateTime ClockNow() const;

  const int FHour;
  const TDbConnectionParams FParams;
  const TClock FClock;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FRuns{0};
};

}  // namespace trelvik
