// Operators: the terminal side of every user, with PIN, card, active flag
// and the lock-out of wrong PINs.
//
// Lock-out of one operator (FailedAttempts, LockedUntil):
//   state     wrong PIN                          correct PIN
//   clear     counter 1                          ok (an expired lock time
//                                                still stored is cleared)
//   counting  counter + 1; the fifth locks for   ok, counter and lock cleared
//             900 s with the counter back to 0
//   locked    wprLocked, nothing changes, and the PIN is not even checked
// When the lock time passes the operator is clear again (the counter is 0
// already). Unlock, SetPin and ClearPin return any state to clear.
//
// A new PIN hash or card, or an inactive operator, ends the user's open
// sessions: the database's triggers do it (wms_terminal_schema.h), for these
// operations and for any other program writing the rows alike. A legacy PIN
// hash is replaced by the current one at the operator's next correct PIN.

#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"

namespace trelvik {

namespace {

constexpr int kCardCodeMax = 50;

constexpr const char* kOperatorSelect =
    "SELECT u.id AS id_uzytkownik, u.login, u.imie_nazwisko, u.aktywny AS uzytkownik_aktywny, "
    "o.id, o.skrot_pin, o.kod_karty, o.aktywny, o.nieudane_proby, o.zablokowany_do, o.zmienil, "
    "o.data_modyfikacji, o.wersja FROM uzytkownik u LEFT JOIN wms_operator o ON "
    "o.id_uzytkownik = u.id";

constexpr const char* kMissingUser = "Nie znaleziono użytkownika - mógł zostać usunięty.";

TWmsOperator ReadWmsOperator(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsOperator op;
  op.UserId = row.Int("id_uzytkownik");
  op.UserLogin = row.Text("login");
  op.UserName = row.Text("imie_nazwisko");
  op.UserActive = IsActiveFlag(row.Field("uzytkownik_aktywny").Value());
  op.Id = row.Int("id");
  if (op.Id == 0) {
    op.Active = true;
    return op;
  }
  op.PinHash = row.Text("skrot_pin");
  op.CardCode = row.Text("kod_karty");
  op.Active = IsActiveFlag(row.Field("aktywny").Value());
  op.FailedAttempts = row.Int("nieudane_proby");
  op.LockedUntil = row.Date("zablokowany_do");
  op.ModifiedBy = row.Text("zmienil");
  op.ModifiedAt = row.Date("data_modyfikacji");
  op.Version = row.Int("wersja");
  return op;
}

TDateTime AddSeconds(TDateTime moment, int seconds) {
  return TDateTime(moment.Value() + seconds / 86400.0);
}

}  // namespace

std::vector<TWmsOperator> TWmsTerminalRepository::ReadOperators(const std::string& tail,
                                                                int userId) {
  auto query = NewQuery(std::string(kOperatorSelect) + tail);
  SetParam(*query, "id_uzytkownik", TDbValue(int32_t{userId}));
  std::vector<TWmsOperator> operators;
  for (query->Open(); !query->Eof(); query->Next()) operators.push_back(ReadWmsOperator(*query));
  return operators;
}

std::vector<TWmsOperator> TWmsTerminalRepository::GetOperators() {
  return ReadOperators(" ORDER BY u.login, u.id", 0);
}

bool TWmsTerminalRepository::FindOperator(int userId, TWmsOperator& op) {
  op = TWmsOperator();
  auto found = ReadOperators(" WHERE u.id = :id_uzytkownik", userId);
  if (found.empty()) return false;
  op = found.front();
  return true;
}

int TWmsTerminalRepository::FindUserByCard(const std::string& cardCode) {
  const std::string code = Trim(cardCode);
  if (code.empty()) return 0;
  // The active flag read as everywhere else (IsActiveFlag).
  auto query =
      NewQuery("SELECT id_uzytkownik, aktywny FROM wms_operator WHERE kod_karty = :kod_karty");
  SetTextParam(*query, "kod_karty", code);
  for (query->Open(); !query->Eof(); query->Next()) {
    if (!query->Field(0).IsNull() && IsActiveFlag(query->Field(1).Value()))
      return query->Field(0).AsInteger();
  }
  return 0;
}

void TWmsTerminalRepository::RequireUser(int userId) {
  if (ScalarInt("SELECT COUNT(*) FROM uzytkownik WHERE id = :id", {{"id", userId}}) == 0)
    throw EWmsTerminalError(kMissingUser);
}

int TWmsTerminalRepository::EnsureOperator(int userId, const std::string& user) {
  RequireUser(userId);
  const int id = ScalarInt("SELECT id FROM wms_operator WHERE id_uzytkownik = :id_uzytkownik",
                           {{"id_uzytkownik", userId}});
  if (id != 0) return id;
  auto insert = NewQuery(InsertSql(
      "INSERT INTO wms_operator (id_uzytkownik, aktywny, nieudane_proby, utworzyl, "
      "data_utworzenia, zmienil, data_modyfikacji, wersja)",
      " VALUES (:id_uzytkownik, 1, 0, :utworzyl, :data_utworzenia, :utworzyl, "
      ":data_utworzenia, 1)"));
  SetParam(*insert, "id_uzytkownik", TDbValue(int32_t{userId}));
  SetTextParam(*insert, "utworzyl", user);
  SetDateParam(*insert, "data_utworzenia", Now());
  return NewId(*insert);
}

void TWmsTerminalRepository::UpdateOperator(int userId, const std::string& user,
                                            const std::string& sql,
                                            const std::function<void(TUniQuery&)>& bind,
                                            const std::function<void()>& after) {
  InTransaction([&] {
    const int id = EnsureOperator(userId, user);
    auto update = NewQuery(sql);
    if (bind) bind(*update);
    SetTextParam(*update, "zmienil", user);
    SetDateParam(*update, "data_modyfikacji", Now());
    SetParam(*update, "id", TDbValue(int32_t{id}));
    update->Execute();
    if (after) after();
  });
}

void TWmsTerminalRepository::SetPin(int userId, const std::string& pin, const std::string& user) {
  const std::string message = ValidatePin(pin);
  if (!message.empty()) throw EWmsTerminalError(message);
  const std::string hash = HashPassword(pin);
  UpdateOperator(userId, user,
                 "UPDATE wms_operator SET skrot_pin = :skrot_pin, nieudane_proby = 0, "
                 "zablokowany_do = NULL, zmienil = :zmienil, data_modyfikacji = "
                 ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id",
                 [&hash](TUniQuery& q) { SetTextParam(q, "skrot_pin", hash); });
}

void TWmsTerminalRepository::ClearPin(int userId, const std::string& user) {
  UpdateOperator(userId, user,
                 "UPDATE wms_operator SET skrot_pin = NULL, nieudane_proby = 0, zablokowany_do = "
                 "NULL, zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja "
                 "+ 1 WHERE id = :id",
                 {}, [&] { EndUserSessions(userId, 0, TWmsSessionEnd::wseOperatorChanged); });
}

void TWmsTerminalRepository::SetCard(int userId, const std::string& cardCode,
                                     const std::string& user) {
  const std::string code = Trim(cardCode);
  if (Utf16Length(code) > static_cast<size_t>(kCardCodeMax))
    throw EWmsTerminalError(Format("Kod karty może mieć najwyżej %d znaków.", kCardCodeMax));
  if (!code.empty()) {
    auto query = NewQuery(
        "SELECT COUNT(*) FROM wms_operator WHERE kod_karty = :kod_karty AND id_uzytkownik <> "
        ":id_uzytkownik");
    SetTextParam(*query, "kod_karty", code);
    SetParam(*query, "id_uzytkownik", TDbValue(int32_t{userId}));
    query->Open();
    if (!query->Eof() && query->Field(0).AsInt64() > 0)
      throw EWmsTerminalError(Format("Kartę %s ma już inny operator.", code));
  }
  UpdateOperator(userId, user,
                 "UPDATE wms_operator SET kod_karty = :kod_karty, zmienil = :zmienil, "
                 "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id",
                 [&code](TUniQuery& q) { SetTextParam(q, "kod_karty", code); });
}

void TWmsTerminalRepository::SetOperatorActive(int userId, bool active, const std::string& user) {
  UpdateOperator(
      userId, user,
      "UPDATE wms_operator SET aktywny = :aktywny, zmienil = :zmienil, data_modyfikacji = "
      ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id",
      [active](TUniQuery& q) { SetParam(q, "aktywny", TDbValue(int32_t{BoolToInt(active)})); },
      [&] {
        if (!active) EndUserSessions(userId, 0, TWmsSessionEnd::wseOperatorInactive);
      });
}

void TWmsTerminalRepository::Unlock(int userId, const std::string& user) {
  UpdateOperator(userId, user,
                 "UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL, zmienil = "
                 ":zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = "
                 ":id",
                 {});
}

void TWmsTerminalRepository::SpendPinWork(const std::string& pin) const {
  (void)FPinVerifier(pin, DummyPasswordHash());
}

TWmsPinResult TWmsTerminalRepository::VerifyPin(int userId, const std::string& pin) {
  const TWmsPinCheck check = PreparePinCheck(userId);
  return FinishPinCheck(check, PinWork(check, pin));
}

TWmsPinCheck TWmsTerminalRepository::PreparePinCheck(int userId) {
  TWmsPinCheck check;
  TWmsOperator op;
  if (!FindOperator(userId, op) || op.Id == 0 || !op.HasPin()) return check;  // wprNoPin
  check.OperatorId = op.Id;
  if (!op.Active || !op.UserActive) {
    check.Verdict = TWmsPinResult::wprInactive;
  } else if (op.IsLocked(Now())) {
    // Decided before the PIN is looked at: a locked operator's PIN is not
    // tried.
    check.Verdict = TWmsPinResult::wprLocked;
  } else {
    check.Verdict = TWmsPinResult::wprOk;
    check.Hash = op.PinHash;
    check.FailedAttempts = op.FailedAttempts;
    check.LockedUntil = op.LockedUntil;
  }
  return check;
}

TWmsPinWork TWmsTerminalRepository::PinWork(const TWmsPinCheck& check,
                                            const std::string& pin) const {
  TWmsPinWork work;
  work.Hash = check.Hash;
  // Every refusal costs one hash, as a wrong PIN does, so that timing does
  // not tell which logins are active operators.
  if (!check.NeedsPin()) {
    SpendPinWork(pin);
    return work;
  }
  // A stored text whose check costs no derivation (the legacy MD5, a
  // damaged text) gets the full hash work besides, so a wrong PIN against it
  // takes as long as any other refusal.
  const bool legacy = IsLegacyPasswordHash(check.Hash);
  TPasswordHashParts parts;
  if (legacy || !ParsePasswordHash(check.Hash, parts)) SpendPinWork(pin);
  work.Matched = FPinVerifier(pin, check.Hash);
  // Replaced by the current hash now that the PIN is known.
  if (work.Matched && legacy) work.Rehash = HashPassword(pin);
  return work;
}

TWmsPinResult TWmsTerminalRepository::FinishPinCheck(const TWmsPinCheck& check,
                                                     const TWmsPinWork& work) {
  if (!check.NeedsPin()) return check.Verdict;
  if (work.Matched) {
    if (!work.Rehash.empty()) {
      auto rehash = NewQuery(
          "UPDATE wms_operator SET skrot_pin = :skrot_pin, nieudane_proby = 0, zablokowany_do = "
          "NULL WHERE id = :id");
      SetTextParam(*rehash, "skrot_pin", work.Rehash);
      SetParam(*rehash, "id", TDbValue(int32_t{check.OperatorId}));
      rehash->Execute();
    } else if (check.FailedAttempts != 0 || check.LockedUntil.Value() != 0) {
      ExecSql("UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL WHERE id = :id",
              {{"id", check.OperatorId}});
    }
    return TWmsPinResult::wprOk;
  }

  const int attempts = check.FailedAttempts + 1;
  if (attempts < kPinLockAttempts) {
    ExecSql("UPDATE wms_operator SET nieudane_proby = :nieudane_proby WHERE id = :id",
            {{"nieudane_proby", attempts}, {"id", check.OperatorId}});
    return TWmsPinResult::wprWrongPin;
  }
  auto lock = NewQuery(
      "UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = :zablokowany_do WHERE id = :id");
  SetDateParam(*lock, "zablokowany_do", AddSeconds(Now(), kPinLockSeconds));
  SetParam(*lock, "id", TDbValue(int32_t{check.OperatorId}));
  lock->Execute();
  return TWmsPinResult::wprLocked;
}

}  // namespace trelvik
