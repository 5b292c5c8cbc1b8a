/*
 * Answers from two in-memory tables how long refused logins must wait: FFailures holds device and
 * address entries side by side, FUncounted the logins and cards that no operator row counts.
 * Failed writes one refusal to both the device and the address entry, WaitSeconds reads them back
 * and Succeeded erases them, while RefuseUncounted and LockLeft work on FUncounted alone. Nothing
 * runs on a timer: stored end moments are compared with the clock when asked, and Prune drops old
 * entries only once a table is full.
 */
#include "server/wms_login_guard.h"

#include <algorithm>

#include "foundation/user_repository.h"
#include "platform/byte_text.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"

namespace trelvik {
namespace {

using std::chrono::seconds;

std::string DeviceKey(const std::string& device) { return "d:" + device; }
std::string AddressKey(const std::string& address) { return "a:" + address; }

// The kind's letter and the SHA-256 of the text: one length for any text.
std::string HashedKey(const char* kind, std::string_view text) {
  return kind + HexLower(Sha256(TByteView(reinterpret_cast<const uint8_t*>(text.data()),
                                          text.size())));
}

}  // namespace

TWmsLoginGuard::TWmsLoginGuard() { SetClock({}); }

void TWmsLoginGuard::SetClock(TMomentClock clock) {
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

int TWmsLoginGuard::WaitOf(const std::string& key, TMoment now) const {
  auto found = FFailures.find(key);
  if (found == FFailures.end() || found->second.Until <= now) return 0;
  const auto left = found->second.Until - now;
  // Rounded down, the last 200 ms of a back-off would read as 0, which means no wait; rounded up
  // they read as 1.
  return static_cast<int>(std::chrono::ceil<seconds>(left).count());
}

int TWmsLoginGuard::WaitSeconds(const std::string& device, const std::string& address) {
  const TMoment now = FClock();
  return std::max(WaitOf(DeviceKey(device), now), WaitOf(AddressKey(address), now));
}

int TWmsLoginGuard::FailedKey(const std::string& key, TMoment now) {
  TFailures& failures = FFailures[key];
  failures.Recent.push_back(now);
  while (failures.Recent.size() > static_cast<size_t>(kLoginThrottleFailures))
    failures.Recent.pop_front();
  const seconds window(kLoginThrottleWindowSeconds);
  // A back-off goes on doubling while refusals follow within the window
  // after its end; otherwise only ten within the window start one again.
  const bool goingOn = failures.Backoffs > 0 && now < failures.Until + window;
  // Recent holds only the latest ten, so its front is the tenth refusal back and its age alone
  // tells a burst. Refusals 60 s apart put it 540 s back, a burst; 70 s apart it is 630 s back,
  // none.
  const bool burst = failures.Recent.size() == static_cast<size_t>(kLoginThrottleFailures) &&
                     now - failures.Recent.front() < window;
  if (!goingOn) failures.Backoffs = 0;
  if (!goingOn && !burst) return 0;
  // 30 s, doubled for each further refusal, never above the ceiling.
  const int doublings = std::min(failures.Backoffs, 16);
  // Backoffs from 0 up gives 30, 60, 120, 240, 480 and then 900, since 960 passes the ceiling. The
  // limit of 16 doublings keeps the shift within an int however long the run lasts.
  const int backoff = std::min(kLoginBackoffSeconds << doublings, kLoginBackoffMaxSeconds);
  failures.Backoffs++;
  failures.Until = now + seconds(backoff);
  return goingOn ? 1 : kLoginThrottleFailures;
}

int TWmsLoginGuard::Failed(const std::string& device, const std::string& address) {
  const TMoment now = FClock();
  // Pruning comes before the refusal is counted, since its second sweep drops entries without a
  // back-off in force and would take the new ones too.
  Prune(now);
  const int byDevice = FailedKey(DeviceKey(device), now);
  const int byAddress = FailedKey(AddressKey(address), now);
  return std::max(byDevice, byAddress);
}

void TWmsLoginGuard::Succeeded(const std::string& device, const std::string& address) {
  FFailures.erase(DeviceKey(device));
  FFailures.erase(AddressKey(address));
}

TWmsPinResult TWmsLoginGuard::RefuseUncounted(const std::string& key) {
  const TMoment now = FClock();
  Prune(now);
  TUncounted& login = FUncounted[key];
  login.Last = now;
  // A refusal during the lock neither raises the count nor moves the lock's end.
  if (now < login.LockedUntil) return TWmsPinResult::wprLocked;
  if (++login.Count < kPinLockAttempts) return TWmsPinResult::wprWrongPin;
  login.Count = 0;
  login.LockedUntil = now + seconds(kPinLockSeconds);
  return TWmsPinResult::wprLocked;
}

std::chrono::milliseconds TWmsLoginGuard::LockLeft(const std::string& key) const {
  auto found = FUncounted.find(key);
  const TMoment now = FClock();
  if (found == FUncounted.end() || found->second.LockedUntil <= now) return {};
  return std::chrono::ceil<std::chrono::milliseconds>(found->second.LockedUntil - now);
}

void TWmsLoginGuard::Prune(TMoment now) {
  // Full tables first forget what no longer decides anything: refusals
  // outside the window with no back-off in force, and uncounted logins
  // neither locked nor refused within the lock time. Whatever is still in
  // force stays.
  if (FFailures.size() >= kMaxKept) {
    std::erase_if(FFailures, [now](const auto& entry) {
      const TFailures& f = entry.second;
      return f.Until <= now &&
             (f.Recent.empty() || now - f.Recent.back() >= seconds(kLoginThrottleWindowSeconds));
    });
    // Still full: refusals that have not led to a back-off in force are given up as well, so those
    // devices and addresses count from nothing.
    if (FFailures.size() >= kMaxKept)
      std::erase_if(FFailures, [now](const auto& entry) { return entry.second.Until <= now; });
  }
  if (FUncounted.size() >= kMaxKept) {
    std::erase_if(FUncounted, [now](const auto& entry) {
      return entry.second.LockedUntil <= now && now - entry.second.Last >= seconds(kPinLockSeconds);
    });
    if (FUncounted.size() >= kMaxKept)
      std::erase_if(FUncounted, [now](const auto& entry) { return entry.second.LockedUntil <= now; });
  }
}

std::string TWmsLoginGuard::LoginKey(std::string_view login) {
  // Folded before hashing, because variants of one login would otherwise get unrelated hashes and
  // count apart.
  return HashedKey("l:", TUserRepository::LoginKey(login));
}

std::string TWmsLoginGuard::CardKey(std::string_view foldedCard) {
  return HashedKey("k:", foldedCard);
}

std::string TWmsLoginGuard::WaitMessage(int seconds) {
  return "Za dużo nieudanych logowań z tego terminala lub adresu - spróbuj ponownie za " +
         DurationText(seconds) + ".";
}

}  // namespace trelvik
