#include "server/wms_refusal_log.h"

#include "foundation/log.h"
#include "platform/http/client_address.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using std::chrono::seconds;

constexpr size_t kShownChars = 64;
constexpr char kOtherClients[] = "inne adresy";

struct TKindText {
  const char* What;
  const char* Counted;  // what the count counts
};

TKindText KindText(TWmsRefusalKind kind) {
  switch (kind) {
    case TWmsRefusalKind::wrkLoginThrottle:
      return {"Logowania wstrzymane po nieudanych próbach", "odrzuconych logowań"};
    case TWmsRefusalKind::wrkRegistrationRate:
      return {"Odrzucono rejestrację nowego terminala: za dużo nowych terminali z adresu",
              "odrzuconych rejestracji"};
    case TWmsRefusalKind::wrkRegistrationWaiting:
      return {"Odrzucono rejestrację nowego terminala: z adresu czeka już najwięcej terminali",
              "odrzuconych rejestracji"};
    case TWmsRefusalKind::wrkRegistrationQueue:
      return {"Odrzucono rejestrację nowego terminala: kolejka oczekujących terminali jest pełna",
              "odrzuconych rejestracji"};
    case TWmsRefusalKind::wrkRegistrationDisplaced:
      return {"Usunięto oczekujący terminal z pełnej kolejki, by zrobić miejsce terminalowi z "
              "innego adresu",
              "usuniętych terminali"};
    case TWmsRefusalKind::wrkConnectionCap:
      return {"Odrzucono połączenie: osiągnięto limit połączeń serwera", "odrzuconych połączeń"};
    case TWmsRefusalKind::wrkConnectionAddress:
      return {"Odrzucono połączenie: osiągnięto limit połączeń z jednego adresu",
              "odrzuconych połączeń"};
    case TWmsRefusalKind::wrkConnectionClosed:
      return {"Zamknięto połączenie, by zrobić miejsce klientowi z innego adresu",
              "zamkniętych połączeń"};
    case TWmsRefusalKind::wrkConnectionSlow:
      return {"Zamknięto połączenie: klient zbyt wolno wysyłał żądanie albo odbierał odpowiedź",
              "zamkniętych połączeń"};
  }
  return {"Odrzucono żądanie", "odrzuconych"};
}

// Printable ASCII only, at most kShownChars: what a client sent cannot
// break a line of the log or pass for another entry.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (shown.size() == kShownChars) break;
    shown += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return shown;
}

}  // namespace

TWmsRefusalLog::TWmsRefusalLog() {
  SetClock({});
  SetWriter({});
}

void TWmsRefusalLog::SetClock(TMomentClock clock) {
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

void TWmsRefusalLog::SetWriter(TWriter writer) {
  FWriter = writer ? std::move(writer) : TWriter([](const std::string& line) { LogWarning(line); });
}

std::string TWmsRefusalLog::LineText(TWmsRefusalKind kind, const std::string& address,
                                     const std::string& device, int count) {
  const TKindText text = KindText(kind);
  std::string line = std::string(text.What) + " (adres " + Shown(address);
  if (!device.empty()) line += ", terminal " + Shown(device);
  return line + Format(", %s: %d).", text.Counted, count);
}

void TWmsRefusalLog::Refused(TWmsRefusalKind kind, const std::string& address,
                             const std::string& device, int count) {
  try {
    std::lock_guard lock(FMutex);
    const TMoment now = FClock();
    std::string key = std::to_string(static_cast<int>(kind)) + "|" + ClientShareKey(address);
    std::string shownAddress = address;
    if (FEntries.size() >= kMaxClients && FEntries.find(key) == FEntries.end()) {
      Sweep(now);
      if (FEntries.size() >= kMaxClients) {
        key = std::to_string(static_cast<int>(kind)) + "|*";
        shownAddress = kOtherClients;
      }
    }
    TEntry& entry = FEntries.try_emplace(key, TEntry{kind, {}, {}}).first->second;
    entry.Address = shownAddress;
    if (!device.empty()) entry.Device = device;
    entry.Pending += count;
    if (!entry.Written || now - entry.LastLine >= seconds(kLineSeconds)) Write(entry, now);
    if (now - FSweptAt >= seconds(1)) Sweep(now);
  } catch (...) {
    // A refusal is never refused for its log line.
  }
}

void TWmsRefusalLog::Write(TEntry& entry, TMoment now) {
  FWriter(LineText(entry.Kind, entry.Address, entry.Device, entry.Pending));
  entry.Pending = 0;
  entry.Written = true;
  entry.LastLine = now;
}

void TWmsRefusalLog::Sweep(TMoment now) {
  FSweptAt = now;
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    TEntry& entry = it->second;
    if (now - entry.LastLine < seconds(kLineSeconds)) {
      ++it;
    } else if (entry.Pending > 0) {
      Write(entry, now);
      ++it;
    } else {
      it = FEntries.erase(it);
    }
  }
}

}  // namespace trelvik
