#include "server/wms_refusal_log.h"

#include "foundation/log.h"
#include "platform/http/client_address.h"
#include "platform/text.h"

namespace trelvik {
namespace {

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

TWmsRefusalLog::TWmsRefusalLog()
    : FThrottle(std::chrono::seconds(kLineSeconds), kMaxClients,
                [](const TRefused& refused, int count) {
                  return LineText(refused.Kind, refused.Address, refused.Device, count);
                },
                {}) {
  SetWriter({});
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
  const std::string prefix = std::to_string(static_cast<int>(kind)) + "|";
  FThrottle.Note(prefix + ClientShareKey(address), prefix + "*", count,
                 [&](TRefused& refused, bool overflow) {
                   refused.Kind = kind;
                   refused.Address = overflow ? kOtherClients : address;
                   if (!device.empty()) refused.Device = device;
                 });
}

}  // namespace trelvik
