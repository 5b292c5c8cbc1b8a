/*
 * Issues, checks and removes the tokens that let a user sign in again without a password.
 * CreateRememberToken stores a row holding the hash of a random secret and hands the plain
 * selector and secret to the caller. AuthenticateToken finds the row by selector, checks expiry,
 * workstation, secret and user in that order, then either deletes the row or records the login and
 * extends the token. Creation and checking share the name and hash helpers, so both sides must
 * keep using the same ones.
 */
#include "foundation/remembered_logins.h"

#include <cmath>
#include <cstdint>

#include "foundation/file_encryption.h"
#include "foundation/user_repository.h"
#include "platform/byte_text.h"
#include "platform/case_fold.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace trelvik {
namespace {

std::string RandomHex(int byteCount) {
  TBytes bytes = TFileEncryption::RandomBytes(byteCount);
  std::string hex = HexLower(bytes);
  // Only the binary copy is wiped; the hexadecimal text is the value handed out, two digits for
  // each byte (16 bytes give 32 digits).
  SecureZero(bytes);
  return hex;
}

// Times are stored to the millisecond; comparing at that resolution keeps a
// value equal to itself after a trip through the database.
int64_t Milliseconds(TDateTime value) { return std::llround(value.Value() * 86400000.0); }

// The name compared on a sign-in. The stored name was cut to 100
// characters, so the presented one is cut the same way; otherwise a long
// workstation name could never use its token.
std::string StationKey(const std::string& station) {
  // The second trim matters when the cut falls just after a space. If character 100 is a space,
  // the stored name ends in it, and cutting that name again trims it to 99 characters; a longer
  // presented name is still cut to 100, and only this trim makes the two equal.
  return TrimWhiteSpace(RememberStationName(station));
}

}  // namespace

std::string RememberKeyHash(const std::string& secret) { return HexLower(Sha256(BytesOf(secret))); }

std::string RememberStationName(const std::string& station) {
  return Utf16Left(TrimWhiteSpace(station), kRememberStationMax);
}

void TUserRepository::CreateRememberToken(int32_t userId, const std::string& station,
                                          std::string& selector, std::string& secret) {
  const std::string newSelector = RandomHex(kRememberSelectorBytes);
  const std::string newSecret = RandomHex(kRememberSecretBytes);
  // One clock reading serves all three dates, so the expiry lies exactly kRememberValidDays after
  // the creation.
  const TDateTime now = ClockNow();
  auto q = NewQuery(
      "INSERT INTO uzytkownik_zapamietanie (id_uzytkownik, selektor, skrot_klucza, stanowisko, "
      "utworzono, wazny_do, ostatnie_uzycie) VALUES (:id_uzytkownik, :selektor, :skrot_klucza, "
      ":stanowisko, :utworzono, :wazny_do, :ostatnie_uzycie)");
  SetParam(*q, "id_uzytkownik", userId);
  SetParam(*q, "selektor", newSelector);
  SetParam(*q, "skrot_klucza", RememberKeyHash(newSecret));
  SetParam(*q, "stanowisko", RememberStationName(station));
  SetDateParam(*q, "utworzono", now);
  SetDateParam(*q, "wazny_do", TDateTime(now.Value() + kRememberValidDays));
  SetDateParam(*q, "ostatnie_uzycie", now);
  q->Execute();
  // Assigned only after the insert, so an exception from it leaves the caller's strings as they
  // were.
  selector = newSelector;
  secret = newSecret;
}

TLoginResult TUserRepository::AuthenticateToken(const std::string& selector,
                                                const std::string& secret,
                                                const std::string& station, TUser& user) {
  // The caller's user stays empty on every path but success; the loaded record is moved into it at
  // the very end.
  user = EmptyUser();
  if (TrimWhiteSpace(selector).empty() || TrimWhiteSpace(secret).empty())
    return TLoginResult::lrRememberExpired;

  auto q = NewQuery(
      "SELECT id_uzytkownik, skrot_klucza, stanowisko, wazny_do FROM uzytkownik_zapamietanie "
      "WHERE selektor = :selektor");
  SetParam(*q, "selektor", selector);
  q->Open();
  // An unknown selector gets the same answer as a refused token, so the caller cannot tell the two
  // apart.
  if (q->Eof()) return TLoginResult::lrRememberExpired;
  const int32_t userId = q->FieldByName("id_uzytkownik").AsInteger();
  const std::string storedHash = LowerAscii(q->FieldByName("skrot_klucza").AsString());
  const std::string storedStation = q->FieldByName("stanowisko").AsString();
  TDbField& expiryField = q->FieldByName("wazny_do");
  const bool noExpiry = expiryField.IsNull();
  const TDateTime expiry = noExpiry ? TDateTime() : expiryField.AsDateTime();
  q->Close();

  // A row without an expiry date counts as expired. A token is still accepted in the very
  // millisecond it expires, because only a later time refuses it.
  bool refused = noExpiry || Milliseconds(ClockNow()) > Milliseconds(expiry);
  if (!refused) refused = !SameTextFolded(StationKey(storedStation), StationKey(station));
  if (!refused) {
    const std::string presentedHash = RememberKeyHash(secret);
    refused = !ConstantTimeEqual(BytesOf(storedHash), BytesOf(presentedHash));
  }
  TUser found;
  if (!refused) refused = !FindById(userId, found);
  if (refused) {
    // Every refusal after the row was found ends here, so a single wrong secret or a different
    // workstation uses up the token.
    DeleteRememberToken(selector);
    return TLoginResult::lrRememberExpired;
  }
  // Tested before RecordLogin, so an inactive user's login date and token row stay untouched.
  if (!found.IsActive) return TLoginResult::lrInactive;

  RecordLogin(found);
  auto renew = NewQuery(
      "UPDATE uzytkownik_zapamietanie SET wazny_do = :wazny_do, ostatnie_uzycie = "
      ":ostatnie_uzycie WHERE selektor = :selektor");
  // Uses the time RecordLogin has just put into found, so that call must come first. Selector and
  // secret stay the same; only the dates move.
  SetDateParam(*renew, "wazny_do", TDateTime(found.LastLoginAt.Value() + kRememberValidDays));
  SetDateParam(*renew, "ostatnie_uzycie", found.LastLoginAt);
  SetParam(*renew, "selektor", selector);
  renew->Execute();
  user = std::move(found);
  return TLoginResult::lrSuccess;
}

void TUserRepository::RecordLogin(TUser& user) {
  // The old date must be saved before it is overwritten; it survives only in the object, as the
  // UPDATE writes just the new one.
  user.PreviousLoginAt = user.LastLoginAt;
  user.LastLoginAt = ClockNow();
  auto q = NewQuery(
      "UPDATE uzytkownik SET data_ostatniego_logowania = :data_ostatniego_logowania "
      "WHERE id = :id");
  SetDateParam(*q, "data_ostatniego_logowania", user.LastLoginAt);
  SetParam(*q, "id", user.Id);
  q->Execute();
}

void TUserRepository::DeleteRememberToken(const std::string& selector) {
  auto q = NewQuery("DELETE FROM uzytkownik_zapamietanie WHERE selektor = :selektor");
  SetParam(*q, "selektor", selector);
  q->Execute();
}

void TUserRepository::DeleteRememberTokens(int32_t userId) {
  auto q = NewQuery("DELETE FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id_uzytkownik");
  SetParam(*q, "id_uzytkownik", userId);
  q->Execute();
}

// Counts expired rows too, since the query has no date condition.
int32_t TUserRepository::RememberTokenCount(int32_t userId) {
  auto q =
      NewQuery("SELECT COUNT(*) FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id_uzytkownik");
  SetParam(*q, "id_uzytkownik", userId);
  q->Open();
  return q->Eof() ? 0 : q->Field(0).AsInteger();
}

}  // namespace trelvik
