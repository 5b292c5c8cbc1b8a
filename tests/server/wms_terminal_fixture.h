// A SQLite file with the tables of users, companies and terminals migrated,
// three users, one company and a terminal repository whose clock the test
// sets. PINs that tests check often are stored as cheap 1000-round hashes, so
// a run of wrong PINs costs little; SetPin itself is tested with the real
// hash.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/db/connection.h"
#include "server/wms_terminal_repository.h"
#include "support/temp_dir.h"

namespace trelvik::testing {

// Users of the fixture.
inline constexpr int kJan = 1;    // "jan", "Jan  Kowalski", active
inline constexpr int kEwa = 2;    // "ewa", no full name, active
inline constexpr int kPiotr = 3;  // "piotr", inactive account
inline constexpr int kCompany = 1;  // "Alfa"
inline constexpr const char* kDevice = "tablet-01_Ab";

// 2024-03-05 at the given time.
TDateTime At(int hour, int minute, int second = 0);
// Seconds added on the millisecond grid the store compares on.
TDateTime Plus(TDateTime moment, int seconds);
// "yyyy-mm-dd hh:nn:ss.zzz", for comparing moments.
std::string Text(TDateTime moment);

// The message of the EWmsTerminalError the call raises; "(no error)" when it
// raises none.
template <typename Fn>
std::string ErrorOf(Fn fn) {
  try {
    fn();
  } catch (const EWmsTerminalError& e) {
    return e.what();
  }
  return "(no error)";
}

class WmsTerminalDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  // A registered and approved terminal; its id.
  int ApprovedTerminal(const std::string& deviceId = kDevice);
  // Gives the user an operator row with a cheap hash of the PIN.
  void StoreCheapPin(int userId, const std::string& pin);

  TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
  std::unique_ptr<TWmsTerminalRepository> repo_;
  TDateTime now_ = At(8, 0);
};

}  // namespace trelvik::testing
