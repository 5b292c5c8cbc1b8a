// The log of refusals: the line of each kind, at most one per kind and
// client a minute with the refusals between summed, an IPv6 client counted
// by its /64 prefix, and what a client sent kept from breaking the line.
#include "server/wms_refusal_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using K = TWmsRefusalKind;

class RefusalLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetClock([this] { return now_; });
    log_.SetWriter([this](const std::string& line) { lines_.push_back(line); });
  }
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }

  TWmsRefusalLog log_;
  TWmsRefusalLog::TMoment now_ = TWmsRefusalLog::TMoment(seconds(100000));
  std::vector<std::string> lines_;
};

TEST(RefusalLogLine, EachKindSaysWhatWasRefusedWhereAndHowMany) {
  struct Case {
    K Kind;
    const char* Device;
    int Count;
    const char* Line;
  } cases[] = {
      {K::wrkLoginThrottle, "skaner-01", 10,
       "Logowania wstrzymane po nieudanych próbach (adres 10.0.0.7, terminal skaner-01, "
       "odrzuconych logowań: 10)."},
      {K::wrkRegistrationRate, "skaner-02", 1,
       "Odrzucono rejestrację nowego terminala: za dużo nowych terminali z adresu (adres "
       "10.0.0.7, terminal skaner-02, odrzuconych rejestracji: 1)."},
      {K::wrkRegistrationWaiting, "skaner-03", 2,
       "Odrzucono rejestrację nowego terminala: z adresu czeka już najwięcej terminali (adres "
       "10.0.0.7, terminal skaner-03, odrzuconych rejestracji: 2)."},
      {K::wrkRegistrationQueue, "skaner-04", 3,
       "Odrzucono rejestrację nowego terminala: kolejka oczekujących terminali jest pełna (adres "
       "10.0.0.7, terminal skaner-04, odrzuconych rejestracji: 3)."},
      {K::wrkRegistrationDisplaced, "skaner-05", 1,
       "Usunięto oczekujący terminal z pełnej kolejki, by zrobić miejsce terminalowi z innego "
       "adresu (adres 10.0.0.7, terminal skaner-05, usuniętych terminali: 1)."},
      {K::wrkConnectionCap, "", 25,
       "Odrzucono połączenie: osiągnięto limit połączeń serwera (adres 10.0.0.7, odrzuconych "
       "połączeń: 25)."},
      {K::wrkConnectionAddress, "", 4,
       "Odrzucono połączenie: osiągnięto limit połączeń z jednego adresu (adres 10.0.0.7, "
       "odrzuconych połączeń: 4)."},
      {K::wrkConnectionClosed, "", 1,
       "Zamknięto połączenie, by zrobić miejsce klientowi z innego adresu (adres 10.0.0.7, "
       "zamkniętych połączeń: 1)."},
      {K::wrkConnectionSlow, "", 3,
       "Zamknięto połączenie: klient zbyt wolno wysyłał żądanie albo odbierał odpowiedź (adres "
       "10.0.0.7, zamkniętych połączeń: 3)."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TWmsRefusalLog::LineText(c.Kind, "10.0.0.7", c.Device, c.Count), c.Line);
  // What the client sent cannot break the line or pass for another entry.
  EXPECT_EQ(TWmsRefusalLog::LineText(K::wrkLoginThrottle, "10.0.0.7",
                                     "zły\r\n2024-01-01 [BŁĄD] " + std::string(80, 'x'), 1),
            "Logowania wstrzymane po nieudanych próbach (adres 10.0.0.7, terminal "
            "z??y??2024-01-01 [B????D] " +
                std::string(64 - 26, 'x') + ", odrzuconych logowań: 1).");
}

TEST_F(RefusalLogTest, OneLinePerKindAndClientAMinuteTheRefusalsBetweenSummed) {
  log_.Refused(K::wrkConnectionCap, "10.0.0.7");
  EXPECT_EQ(Take(), std::vector<std::string>{TWmsRefusalLog::LineText(K::wrkConnectionCap,
                                                                      "10.0.0.7", "", 1)});
  // The same kind and client within the minute: counted, not written.
  for (int i = 0; i < 500; ++i) {
    now_ += milliseconds(100);
    log_.Refused(K::wrkConnectionCap, "10.0.0.7");
  }
  // Another kind or another client is a line of its own.
  log_.Refused(K::wrkConnectionAddress, "10.0.0.7");
  log_.Refused(K::wrkConnectionCap, "10.0.0.8");
  EXPECT_EQ(Take().size(), 2u);
  // A minute after the line, the next refusal writes the sum.
  now_ = TWmsRefusalLog::TMoment(seconds(100060));
  log_.Refused(K::wrkConnectionCap, "10.0.0.7", "", 2);
  EXPECT_EQ(Take(), std::vector<std::string>{TWmsRefusalLog::LineText(K::wrkConnectionCap,
                                                                      "10.0.0.7", "", 502)});
}

TEST_F(RefusalLogTest, RefusalsLeftUncountedAreWrittenOnceTheirMinuteIsOver) {
  log_.Refused(K::wrkLoginThrottle, "10.0.0.7", "skaner-01", 10);
  now_ += seconds(5);
  log_.Refused(K::wrkLoginThrottle, "10.0.0.7", "skaner-01");
  log_.Refused(K::wrkLoginThrottle, "10.0.0.7", "skaner-02");
  EXPECT_EQ(Take().size(), 1u);
  // Nothing more of that client; another's refusal after the minute brings
  // out the two.
  now_ += seconds(56);
  log_.Refused(K::wrkConnectionCap, "10.0.0.9");
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        TWmsRefusalLog::LineText(K::wrkConnectionCap, "10.0.0.9", "", 1),
                        TWmsRefusalLog::LineText(K::wrkLoginThrottle, "10.0.0.7", "skaner-02", 2)}));
  // Written, they are not written again.
  now_ += seconds(120);
  log_.Refused(K::wrkConnectionCap, "10.0.0.10");
  EXPECT_EQ(Take().size(), 1u);
}

TEST_F(RefusalLogTest, AnIPv6ClientIsItsSlash64) {
  log_.Refused(K::wrkConnectionAddress, "2001:db8:0:1:0:0:0:5");
  for (int host = 6; host < 100; ++host)
    log_.Refused(K::wrkConnectionAddress, "2001:db8:0:1:0:0:0:" + std::to_string(host));
  log_.Refused(K::wrkConnectionAddress, "2001:db8:0:2:0:0:0:5");
  EXPECT_EQ(Take().size(), 2u);
}

// A crowd of rotating addresses: of a kind, the first kNamedPerMinute
// clients of the minute get lines of their own, every other one's
// refusals are summed under "inne adresy", one line at first and the sum
// after the minute; another kind is named apart.
TEST_F(RefusalLogTest, ARotatingCrowdWritesAFewLinesAMinuteWithTheKindsSum) {
  const size_t crowd = TWmsRefusalLog::kMaxClients + 300;
  for (size_t i = 0; i < crowd; ++i) {
    log_.Refused(K::wrkConnectionCap, "10." + std::to_string(i / 65536) + "." +
                                          std::to_string(i / 256 % 256) + "." +
                                          std::to_string(i % 256));
    now_ += milliseconds(10);
  }
  log_.Refused(K::wrkConnectionSlow, "10.100.0.1");
  std::vector<std::string> lines = Take();
  ASSERT_EQ(lines.size(), TWmsRefusalLog::kNamedPerMinute + 2);
  EXPECT_EQ(lines[0], TWmsRefusalLog::LineText(K::wrkConnectionCap, "10.0.0.0", "", 1));
  EXPECT_EQ(lines[TWmsRefusalLog::kNamedPerMinute],
            TWmsRefusalLog::LineText(K::wrkConnectionCap, "inne adresy", "", 1));
  EXPECT_EQ(lines.back(), TWmsRefusalLog::LineText(K::wrkConnectionSlow, "10.100.0.1", "", 1));
  // The next minute: a client of its own again, and the sum of the others.
  now_ += seconds(61);
  log_.Refused(K::wrkConnectionCap, "10.200.0.1");
  lines = Take();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       TWmsRefusalLog::LineText(K::wrkConnectionCap, "10.200.0.1", "", 1),
                       TWmsRefusalLog::LineText(K::wrkConnectionCap, "inne adresy", "",
                                                static_cast<int>(crowd) - 9)}));
}

}  // namespace
}  // namespace trelvik::testing
