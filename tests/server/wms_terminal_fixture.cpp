/*
 * Builds a fresh database for each test and tears it down again, with helpers that write and read
 * it by plain SQL beside the repository under test. Raw SQL and the repository share one
 * connection, so a test can plant rows the repository would not write and then check what it
 * stored. Times come from now_, which starts at 8:00 and moves only when a test assigns it.
 */
#include "server/wms_terminal_fixture.h"

#include <cmath>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/password_hash.h"
#include "foundation/schema_test_util.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/wms_terminal_schema.h"

namespace trelvik::testing {

TDateTime At(int hour, int minute, int second) {
  return EncodeDateTime(2024, 3, 5, hour, minute, second);
}

TDateTime Plus(TDateTime moment, int seconds) {
  // Rounding to whole milliseconds first keeps the sum in integers, so fractions of a day add no
  // drift: 8:09 plus 59 gives 8:09:59.000.
  const int64_t ms = std::llround(moment.Value() * 86400000.0) + int64_t{seconds} * 1000;
  return TDateTime(static_cast<double>(ms) / 86400000.0);
}

std::string Text(TDateTime moment) { return FormatDbDateTime(moment); }

void WmsTerminalDb::SetUp() {
  SetLogFolder(dir_.File("log"));
  conn_ = OpenSQLite(dir_.File("terminale.db"));
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  repo_ = std::make_unique<TWmsTerminalRepository>(conn_.get());
  repo_->CreateSchema();
  // The lambda reads now_ at each call, so assigning now_ is enough to move the repository's
  // clock.
  repo_->SetClock([this] { return now_; });
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (1, 'jan', ' Jan Kowalski ', 'x', 1)");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (2, 'ewa', '  ', 'x', 1)");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (3, 'piotr', 'Piotr Nowak', 'x', 0)");
}

void WmsTerminalDb::TearDown() {
  // The repository was given conn_'s raw pointer, so it goes before the connection.
  repo_.reset();
  conn_.reset();
  SetLogFolder("");
}

void WmsTerminalDb::Exec(const std::string& sql) {
  TUniQuery query(*conn_, sql);
  query.Execute();
}

int64_t WmsTerminalDb::Scalar(const std::string& sql) { return CountRows(*conn_, sql); }

int WmsTerminalDb::ApprovedTerminal(const std::string& deviceId) {
  // Registration stores version 1 and approval raises it to 2, which tests comparing versions
  // count on.
  const TWmsTerminalDevice terminal = repo_->RegisterTerminal(deviceId, "", "127.0.0.1");
  repo_->ApproveTerminal(terminal.Id, "Admin");
  return terminal.Id;
}

void WmsTerminalDb::StoreCheapPin(int userId, const std::string& pin) {
  repo_->Unlock(userId, "Admin");  // creates the operator row
  static const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // An UPDATE changes nothing when the row is missing, hence the Unlock before it.
  TUniQuery query(*conn_, "UPDATE wms_operator SET skrot_pin = :h WHERE id_uzytkownik = :u");
  query.ParamByName("h") = HashPasswordWith(pin, salt, 1000);
  query.ParamByName("u") = userId;
  query.Execute();
}

}  // namespace trelvik::testing
