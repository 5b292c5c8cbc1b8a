// The repository object, the mechanics every side of it shares, and the
// reading side: users, roles, role rights per company and the sign-in.
#include "foundation/user_repository.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "platform/db/transaction.h"
#include "foundation/password_hash.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// The select list of every user statement, in the order of the columns of
// TUser.
constexpr const char* kUserSelect =
    "SELECT id, login, imie_nazwisko, email, skrot_hasla, administrator, aktywny, "
    "wymagana_zmiana_hasla, uwagi, data_utworzenia, data_modyfikacji, "
    "data_ostatniego_logowania, skala_okien FROM uzytkownik";

// Ends at the table name, so that a caller can append " WHERE ..." directly. ReadRoleRow reads
// these columns by name, and a column dropped here would leave it asking for a field that the
// result does not have.
constexpr const char* kRoleSelect =
    "SELECT id, nazwa, opis, aktywny, data_utworzenia, data_modyfikacji FROM rola";

// NULL becomes the zero date, the reverse of SetDateParam, which binds a zero date as NULL. "No
// date" therefore survives a read followed by a write.
TDateTime ReadDate(TUniQuery& q, const char* column) {
  TDbField& field = q.FieldByName(column);
  return field.IsNull() ? TDateTime() : field.AsDateTime();
}

bool ReadFlag(TUniQuery& q, const char* column) { return q.FieldByName(column).AsInteger() != 0; }

// Fills only what the uzytkownik row itself holds. Rights, roles and companies come from
// LoadUserDetails, and PreviousLoginAt has no column: Authenticate sets it.
TUser ReadUserRow(TUniQuery& q) {
  TUser u = EmptyUser();
  u.Id = q.FieldByName("id").AsInteger();
  u.Login = q.FieldByName("login").AsString();
  u.FullName = q.FieldByName("imie_nazwisko").AsString();
  u.Email = q.FieldByName("email").AsString();
  u.PasswordHash = q.FieldByName("skrot_hasla").AsString();
  u.IsAdmin = ReadFlag(q, "administrator");
  // Judged on the raw value by IsActiveFlag, not through ReadFlag, so that text in the column is
  // seen as text before any conversion to an integer.
  u.IsActive = IsActiveFlag(q.FieldByName("aktywny").Value());
  u.MustChangePassword = ReadFlag(q, "wymagana_zmiana_hasla");
  u.Notes = q.FieldByName("uwagi").AsString();
  u.CreatedAt = ReadDate(q, "data_utworzenia");
  u.ModifiedAt = ReadDate(q, "data_modyfikacji");
  u.LastLoginAt = ReadDate(q, "data_ostatniego_logowania");
  const int32_t scale = q.FieldByName("skala_okien").AsInteger();
  // A stored scale outside the accepted set, say 110, reads as 0; SetWindowScale applies the same
  // rule when writing.
  u.WindowScale = IsValidWindowScale(scale) ? scale : 0;
  return u;
}

TUserRole ReadRoleRow(TUniQuery& q) {
  TUserRole r;
  r.Id = q.FieldByName("id").AsInteger();
  r.Name = q.FieldByName("nazwa").AsString();
  r.Description = q.FieldByName("opis").AsString();
  r.IsActive = ReadFlag(q, "aktywny");
  r.CreatedAt = ReadDate(q, "data_utworzenia");
  r.ModifiedAt = ReadDate(q, "data_modyfikacji");
  return r;
}

bool LoginBefore(const TUser& a, const TUser& b) {
  return CompareUserLocale(a.Login, b.Login, /*ignoreCase=*/true) < 0;
}

// The login's key by the comparer (LoginKey).
std::string LoginKeyWith(const TUserLocaleComparer& comparer, std::string_view login) {
  // Trimming comes before the key is made, so " Anna " and "anna" give the same key when the
  // comparer ignores case.
  return comparer.EqualityKey(TrimWhiteSpace(login));
}

}  // namespace

TUser EmptyUser() {
  TUser user;
  user.IsActive = false;
  return user;
}

bool IsActiveFlag(const TDbValue& value) {
  // Decides by the type the value holds, not by converting it: integer 1 and floating 0.5 read
  // active, 0 reads inactive, and the text "1" reads inactive as well.
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The branches must be chosen at compile time, because the lambda is instantiated for each
        // alternative and comparing a string with 0 would not compile.
        if constexpr (std::is_arithmetic_v<T>)
          return v != 0;
        else if constexpr (std::is_same_v<T, Currency>)
          return v != Currency();
        else
          return false;  // NULL, text, bytes, a date
      },
      value.Get());
}

TUserRepository::TUserRepository(TUniConnection* connection) : FConnection(connection) {
  // Checked once here, since NewQuery and the transaction wrappers dereference the pointer without
  // a further test.
  if (FConnection == nullptr)
    throw EArgumentNilException("Repozytorium użytkowników wymaga połączenia z bazą danych.");
}

void TUserRepository::SetClock(TUserClock clock) { FClock = std::move(clock); }

// An empty FClock means the system time, which is how SetClock with an empty function restores
// Now().
TDateTime TUserRepository::ClockNow() const { return FClock ? FClock() : Now(); }

// --- Shared mechanics -----------------------------------------------------------

std::unique_ptr<TUniQuery> TUserRepository::NewQuery(const std::string& sql) {
  return std::make_unique<TUniQuery>(*FConnection, sql);
}

void TUserRepository::SetParam(TUniQuery& query, const std::string& name, const TDbValue& value) {
  // A name the statement lacks is passed over without an error, so a misspelt name does not show
  // up here.
  query.SetParamIfPresent(name, value);
}

void TUserRepository::SetBoolParam(TUniQuery& query, const std::string& name, bool value) {
  // The cast makes the bound value an integer, matching the flag columns, which are read back and
  // compared as numbers.
  query.SetParamIfPresent(name, static_cast<int32_t>(value ? 1 : 0));
}

void TUserRepository::SetDateParam(TUniQuery& query, const std::string& name, TDateTime value) {
  // Both branches must be TDbValue for the conditional to have one type.
  query.SetParamIfPresent(name, value.Value() == 0 ? TDbValue::Null() : TDbValue(value));
}

void TUserRepository::InTransaction(const std::function<void()>& work) {
  RunInTransaction(*FConnection, work);
}

int32_t TUserRepository::NextId(const std::string& sql) {
  auto q = NewQuery(sql);
  q->Open();
  // MAX over an empty table still returns one row, holding NULL, so the NULL test is what gives
  // the first id 1. With ids 1, 2 and 7 the result is 8; gaps are not filled.
  if (q->Eof() || q->Field(0).IsNull()) return 1;
  return q->Field(0).AsInteger() + 1;
}

int32_t TUserRepository::NextUserId() { return NextId("SELECT MAX(id) FROM uzytkownik"); }

int32_t TUserRepository::NextRoleId() { return NextId("SELECT MAX(id) FROM rola"); }

// Serves users and roles alike: the rights tables share their columns and differ in name and key.
// Table and key column go into the SQL text itself, so they must be fixed names from the code, as
// the callers here pass; the id is bound as a parameter.
TFunctionPermissions TUserRepository::ReadPermissions(const std::string& table,
                                                      const std::string& keyColumn, int32_t id) {
  std::string columns;
  for (TUserPermission p : kAllUserPermissions) {
    if (!columns.empty()) columns += ", ";
    columns += PermissionColumnName(p);
  }
  // The key column doubles as the parameter name, for example "WHERE id_rola = :id_rola", which is
  // why SetParam below is given keyColumn.
  auto q = NewQuery("SELECT kod_funkcji, " + columns + " FROM " + table + " WHERE " + keyColumn +
                    " = :" + keyColumn + " ORDER BY kod_funkcji");
  SetParam(*q, keyColumn, id);
  TFunctionPermissions list;
  for (q->Open(); !q->Eof(); q->Next()) {
    TFunctionPermission entry;
    entry.FunctionCode = q->FieldByName("kod_funkcji").AsString();
    for (TUserPermission p : kAllUserPermissions)
      if (q->FieldByName(PermissionColumnName(p)).AsInteger() != 0) entry.Permissions.Include(p);
    // A row whose flags are all 0 grants nothing and is left out, so a function missing from the
    // list and one stored without rights look the same to the caller.
    if (!entry.Permissions.Empty()) list.push_back(std::move(entry));
  }
  return list;
}

// --- Reading ----------------------------------------------------------------------

void TUserRepository::LoadUserDetails(TUser& user) {
  user.Permissions = ReadPermissions("uzytkownik_uprawnienie", "id_uzytkownik", user.Id);

  auto roles = NewQuery(
      "SELECT id_rola FROM uzytkownik_rola WHERE id_uzytkownik = :id_uzytkownik ORDER BY id_rola");
  SetParam(*roles, "id_uzytkownik", user.Id);
  user.RoleIds.clear();
  for (roles->Open(); !roles->Eof(); roles->Next())
    user.RoleIds.push_back(roles->Field(0).AsInteger());

  auto companies = NewQuery(
      "SELECT id_firma FROM uzytkownik_firma WHERE id_uzytkownik = :id_uzytkownik "
      "ORDER BY id_firma");
  SetParam(*companies, "id_uzytkownik", user.Id);
  user.CompanyIds.clear();
  for (companies->Open(); !companies->Eof(); companies->Next())
    user.CompanyIds.push_back(companies->Field(0).AsInteger());

  auto companyRoles = NewQuery(
      "SELECT id_firma, id_rola FROM uzytkownik_rola_firma WHERE id_uzytkownik = :id_uzytkownik "
      "ORDER BY id_firma, id_rola");
  SetParam(*companyRoles, "id_uzytkownik", user.Id);
  user.CompanyRoles.clear();
  // Fields are taken by position: the select order, company then role, must stay in step with the
  // order of the members initialised below.
  for (companyRoles->Open(); !companyRoles->Eof(); companyRoles->Next())
    user.CompanyRoles.push_back(
        {companyRoles->Field(0).AsInteger(), companyRoles->Field(1).AsInteger()});
}

bool TUserRepository::FindById(int32_t id, TUser& user) {
  TReadTransaction read(*FConnection);
  // Reset first and assigned again only at the very end, so that a missing row or an error halfway
  // leaves the empty record, not a partly loaded user.
  user = EmptyUser();
  auto q = NewQuery(std::string(kUserSelect) + " WHERE id = :id");
  SetParam(*q, "id", id);
  q->Open();
  if (q->Eof()) return false;
  TUser found = ReadUserRow(*q);
  q->Close();
  LoadUserDetails(found);
  // Inactive roles are passed along too; company 0 asks for the roles held in every company.
  LoadRolePermissions(found, 0, GetRoles(false));
  user = std::move(found);
  return true;
}

std::string TUserRepository::LoginKey(std::string_view login) {
  return LoginKeyWith(TUserLocaleComparer(/*ignoreCase=*/true), login);
}

int32_t TUserRepository::LookUpLogin(const std::string& login) {
  // The program's comparison rule, not the column's collation, decides
  // whether two logins are the same; so every login is read and compared.
  const TUserLocaleComparer comparer(/*ignoreCase=*/true);
  // The wanted key is computed once and the comparer is reused for each row, as the loop may run
  // through the whole table.
  const std::string key = LoginKeyWith(comparer, login);
  auto q = NewQuery("SELECT id, login FROM uzytkownik");
  for (q->Open(); !q->Eof(); q->Next()) {
    if (LoginKeyWith(comparer, q->Field(1).AsString()) == key) return q->Field(0).AsInteger();
  }
  // Zero can stand for "not found" because NextId hands out ids from 1 upwards.
  return 0;
}

bool TUserRepository::FindByLogin(const std::string& login, TUser& user) {
  // Opened here so that it spans both the look-up and the reads of FindById, which opens its own
  // inside it.
  TReadTransaction read(*FConnection);
  const int32_t id = LookUpLogin(login);
  if (id == 0) {
    user = EmptyUser();
    return false;
  }
  return FindById(id, user);
}

bool TUserRepository::LoginExists(const std::string& login, int32_t exceptId) {
  const int32_t id = LookUpLogin(login);
  // The user being edited does not clash with himself: for exceptId 5, a match with id 5 gives
  // false and one with id 7 gives true.
  return id != 0 && id != exceptId;
}

int32_t TUserRepository::UserCount() {
  auto q = NewQuery("SELECT COUNT(*) FROM uzytkownik");
  q->Open();
  return q->Eof() ? 0 : q->Field(0).AsInteger();
}

std::vector<TUser> TUserRepository::GetUsers(bool activeOnly) {
  TReadTransaction read(*FConnection);
  auto q = NewQuery(std::string(kUserSelect) + (activeOnly ? " WHERE aktywny = 1" : ""));
  std::vector<TUser> users;
  for (q->Open(); !q->Eof(); q->Next()) users.push_back(ReadUserRow(*q));
  // The rows are copied out and the query closed before the loop below runs further queries for
  // each user on the same connection.
  q->Close();
  // Loaded once for the whole list; calling FindById for each user would read all roles and their
  // rights again every time.
  const TUserRoles roles = GetRoles(false);
  for (TUser& user : users) {
    LoadUserDetails(user);
    LoadRolePermissions(user, 0, roles);
  }
  // Sorted in the program because the order follows the user's locale; a stable sort keeps logins
  // that compare equal in the order they were read.
  std::stable_sort(users.begin(), users.end(), LoginBefore);
  return users;
}

void TUserRepository::ApplyCompany(TUser& user, int32_t companyId) {
  // The role rights are read afresh, but the user's own links are not: the record's links are used
  // as they were loaded.
  LoadRolePermissions(user, companyId, GetRoles(false));
}

TUserRoles TUserRepository::GetRoles(bool activeOnly) {
  TReadTransaction read(*FConnection);
  auto q = NewQuery(std::string(kRoleSelect) + (activeOnly ? " WHERE aktywny = 1" : ""));
  TUserRoles roles;
  for (q->Open(); !q->Eof(); q->Next()) roles.push_back(ReadRoleRow(*q));
  q->Close();
  // Rights are fetched with one query per role, after the role list has been read completely.
  for (TUserRole& role : roles)
    role.Permissions = ReadPermissions("rola_uprawnienie", "id_rola", role.Id);
  std::stable_sort(roles.begin(), roles.end(), [](const TUserRole& a, const TUserRole& b) {
    return CompareUserLocale(a.Name, b.Name, /*ignoreCase=*/true) < 0;
  });
  return roles;
}

bool TUserRepository::FindRole(int32_t id, TUserRole& role) {
  TReadTransaction read(*FConnection);
  role = TUserRole{};
  auto q = NewQuery(std::string(kRoleSelect) + " WHERE id = :id");
  SetParam(*q, "id", id);
  q->Open();
  if (q->Eof()) return false;
  TUserRole found = ReadRoleRow(*q);
  q->Close();
  found.Permissions = ReadPermissions("rola_uprawnienie", "id_rola", found.Id);
  role = std::move(found);
  return true;
}

// --- Sign-in ------------------------------------------------------------------------

TLoginResult TUserRepository::Authenticate(const std::string& login, const std::string& password,
                                           TUser& user) {
  // Cleared before anything can fail. The work is done in `found`, which reaches the caller only
  // after the update has succeeded.
  user = EmptyUser();
  TUser found;
  if (!FindByLogin(login, found)) {
    // As long as a wrong password takes: the answer's timing must not tell
    // which logins exist.
    VerifyPassword(password, DummyPasswordHash());
    return TLoginResult::lrUnknownUser;
  }
  // The password first: an inactive account must not reveal itself to
  // someone who does not know its password. A stored text that costs no
  // derivation (none, damaged, legacy MD5) gets the dummy one besides.
  TPasswordHashParts parts;
  // The parts themselves are not used; what matters is whether the text parses. The result of the
  // dummy check is discarded, and CheckUserPassword below still decides.
  if (!ParsePasswordHash(found.PasswordHash, parts)) VerifyPassword(password, DummyPasswordHash());
  if (!CheckUserPassword(found, password)) return TLoginResult::lrWrongPassword;
  if (!found.IsActive) return TLoginResult::lrInactive;

  // Must come before LastLoginAt is overwritten, or the time of the previous sign-in would be
  // lost.
  found.PreviousLoginAt = found.LastLoginAt;
  found.LastLoginAt = ClockNow();
  // Possible only at this point, where the plain password is at hand and has just been proved
  // right. Otherwise the update below writes the same hash back.
  if (NeedsRehash(found.PasswordHash)) found.PasswordHash = HashPassword(password);
  auto q = NewQuery(
      "UPDATE uzytkownik SET data_ostatniego_logowania = :data_ostatniego_logowania, "
      "skrot_hasla = :skrot_hasla WHERE id = :id");
  SetDateParam(*q, "data_ostatniego_logowania", found.LastLoginAt);
  SetParam(*q, "skrot_hasla", found.PasswordHash);
  SetParam(*q, "id", found.Id);
  q->Execute();
  user = std::move(found);
  return TLoginResult::lrSuccess;
}

void TUserRepository::SetWindowScale(int32_t id, int32_t scale) {
  auto q = NewQuery("UPDATE uzytkownik SET skala_okien = :skala_okien WHERE id = :id");
  SetParam(*q, "skala_okien", IsValidWindowScale(scale) ? scale : 0);
  SetParam(*q, "id", id);
  q->Execute();
  // No row touched means the id is unknown, which saves a separate query beforehand.
  if (q->RowsAffected() == 0)
    throw EUserError(Format("Użytkownik o identyfikatorze %d nie istnieje.", id));
}

}  // namespace trelvik
