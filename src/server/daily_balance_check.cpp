#include "server/daily_balance_check.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

#include "foundation/database.h"
#include "foundation/log.h"
#include "foundation/program_parameters.h"
#include "server/server_runtime.h"

namespace trelvik {

namespace {

// The day of the last complete daily run as the database keeps it; 0 when
// none (or not a date).
TDateTime RememberedDay(TUniConnection& connection) {
  const std::string text =
      TProgramParameters(&connection).GetString(kBalanceCheckDayParameter, "");
  const std::optional<TDateTime> day = ParseDbDateTime(text);
  return day ? DateOf(*day) : TDateTime();
}

// Keeps `day` as the day of the last complete run. A failure (a database
// locked by another program) is logged only: the run is done, and at worst
// a restart within the hour checks once more.
void RememberDay(TUniConnection& connection, TDateTime day) {
  try {
    TProgramParameters(&connection)
        .SetString(kBalanceCheckDayParameter, FormatDbDateTime(day).substr(0, 10));
  } catch (const std::exception& e) {
    LogWarning(std::string("Nie zapisano dnia kontroli sald: ") + e.what());
  }
}

}  // namespace

bool BalanceCheckDue(TDateTime now, int hour, TDateTime doneDay, TDateTime retryAt) {
  if (hour < 0) return false;
  const TDateTime day = DateOf(now);
  if (doneDay.Value() != 0 && DateOf(doneDay).Value() == day.Value()) return false;
  if (DecodeDateTime(now).Hour != hour) return false;
  return now.Value() >= retryAt.Value();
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
  for (bool first = true;; first = false) {
    if (!first) {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait_for(lock, std::chrono::seconds(1), [this] { return FStopping.load(); });
    }
    if (FStopping) return;
    if (BalanceCheckDue(ClockNow(), FHour, FDoneDay, FRetryAt)) RunOnce();
  }
}

void TDailyBalanceCheck::RunOnce() {
  const TDateTime today = DateOf(ClockNow());
  bool complete = false;
  try {
    std::unique_ptr<TdmDatabase> database = ConnectServerDatabase(FParams);
    TUniConnection& connection = database->UniConnection();
    if (RememberedDay(connection).Value() == today.Value()) {  // run before a restart
      FDoneDay = today;
      return;
    }
    const TBalanceCheckResult result =
        RunBalanceCheck(connection, [](const std::string& line) { LogInfo(line); }, &FStopping);
    if (result.Stopped) return;
    complete = result.Complete();
    if (complete) {
      // Remembered before the summary goes out, so whoever reads the
      // summary finds the day stored.
      RememberDay(connection, today);
      LogInfo(BalanceCheckSummary(result));
    } else {
      LogWarning(BalanceCheckSummary(result));
    }
  } catch (const std::exception& e) {
    LogError(std::string(kBalanceCheckFailedPrefix) + e.what());
  }
  ++FRuns;
  if (complete)
    FDoneDay = today;
  else
    FRetryAt = TDateTime(ClockNow().Value() + kBalanceCheckRetryDays);
}

}  // namespace trelvik
