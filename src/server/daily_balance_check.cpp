#include "server/daily_balance_check.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "foundation/database.h"
#include "foundation/log.h"
#include "server/server_runtime.h"

namespace trelvik {

TDateTime NextBalanceCheckTime(TDateTime now, int hour) {
  const TDateTime today(DateOf(now).Value() + hour / 24.0);
  return now.Value() < today.Value() ? today : TDateTime(today.Value() + 1.0);
}

TBalanceCheckResult CheckBalancesOn(const TDbConnectionParams& params,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop) {
  std::unique_ptr<TdmDatabase> database = ConnectServerDatabase(params);
  return RunBalanceCheck(database->UniConnection(), report, stop);
}

TDailyBalanceCheck::TDailyBalanceCheck(int hour, TDbConnectionParams params, TClock clock)
    : FHour(hour), FParams(std::move(params)), FClock(std::move(clock)) {}

TDailyBalanceCheck::~TDailyBalanceCheck() { Stop(); }

TDateTime TDailyBalanceCheck::ClockNow() const { return FClock ? FClock() : Now(); }

void TDailyBalanceCheck::Start() {
  if (FHour < 0 || FThread.joinable()) return;
  FStopping = false;
  FThread = std::thread([this] { Run(); });
}

void TDailyBalanceCheck::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TDailyBalanceCheck::Run() {
  TDateTime due = NextBalanceCheckTime(ClockNow(), FHour);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait_for(lock, std::chrono::seconds(1), [this] { return FStopping.load(); });
      if (FStopping) return;
    }
    const TDateTime now = ClockNow();
    if (now.Value() < due.Value()) continue;
    try {
      const TBalanceCheckResult result =
          CheckBalancesOn(FParams, [](const std::string& line) { LogInfo(line); }, &FStopping);
      LogInfo(BalanceCheckSummary(result));
    } catch (const std::exception& e) {
      LogError(std::string(kBalanceCheckFailedPrefix) + e.what());
    }
    ++FRuns;
    due = NextBalanceCheckTime(ClockNow(), FHour);
  }
}

}  // namespace trelvik
