/*
 * Turns refusals into counted Polish log lines and limits how many clients of a kind get a line of
 * their own. Refused decides under FMutex whether the client is named in the kind's current
 * window, then passes a text key, the count and a filling callback to FThrottle, which gets its
 * wording from LineText. The windows here and the throttle both run on a clock, so SetClock
 * replaces it in both.
 */
#include "server/wms_refusal_log.h"

#include "foundation/log.h"
#include "platform/http/client_address.h"
#include "platform/text.h"

namespace trelvik {
namespace {

constexpr size_t kShownChars = 64;
constexpr char kOtherClients[] = "inne adresy";

// Both members point to string literals, so the struct can be returned by value. Counted is worded
// to stand before the number, as in "odrzuconych logowań: 10".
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
  // Reached only by a value outside the enumeration, so LineText still has two texts to print.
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

TWmsRefusalLog::TWmsRefusalLog()
    : FThrottle(std::chrono::seconds(kLineSeconds), kMaxClients,
                [](const TRefused& refused, int count) {
                  return LineText(refused.Kind, refused.Address, refused.Device, count);
                },
                {}) {
  // The empty functions install the defaults; until SetClock runs FClock is empty, and calling it
  // would throw.
  SetWriter({});
  SetClock({});
}

void TWmsRefusalLog::SetClock(TMomentClock clock) {
  std::lock_guard lock(FMutex);
  // Copied here, because the next line moves the same clock into the throttle.
  FClock = clock ? clock : TMomentClock([] { return std::chrono::steady_clock::now(); });
  FThrottle.SetClock(std::move(clock));
}

void TWmsRefusalLog::SetWriter(TWriter writer) {
  FThrottle.SetWriter(writer ? std::move(writer)
                             : TWriter([](const std::string& line) { LogWarning(line); }));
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
  // The kind leads the key, so one client refused for two reasons is counted apart: "0|..." for
  // logins, "1|..." for the registration rate.
  const std::string prefix = std::to_string(static_cast<int>(kind)) + "|";
  const std::string client = ClientShareKey(address);
  // Stays true if the block below throws: the refusal is then still noted, under the client's own
  // key.
  bool named = true;
  try {
    std::lock_guard lock(FMutex);
    const TMoment now = FClock();
    TNamed& kindNamed = FNamed[static_cast<int>(kind)];
    // The window starts with a refusal, not on the clock's minute; one exactly 60 s later opens a
    // new one. Begun marks a Since that was never set.
    if (!kindNamed.Begun || now - kindNamed.Since >= std::chrono::seconds(kLineSeconds)) {
      kindNamed.Begun = true;
      kindNamed.Since = now;
      kindNamed.Clients.clear();
    }
    if (kindNamed.Clients.count(client) == 0) {
      // With 8 clients in the set, a ninth is not inserted and goes under "*", so the set stops
      // growing.
      named = kindNamed.Clients.size() < kNamedPerMinute;
      if (named) kindNamed.Clients.insert(client);
    }
  } catch (...) {
  }
  FThrottle.Note(named ? prefix + client : prefix + "*", prefix + "*", count,
                 [&](TRefused& refused, bool overflow) {
                   overflow = overflow || !named;
                   refused.Kind = kind;
                   refused.Address = overflow ? kOtherClients : address;
                   // A refusal without a device keeps the one noted earlier.
                   if (!device.empty()) refused.Device = device;
                 });
}

}  // namespace trelvik
