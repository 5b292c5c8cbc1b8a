// The writing side of the user repository: saving and deleting users and
// roles, new passwords, the first administrator, and the register of usage
// checks that other units fill to forbid deleting a user they refer to.
//
// Every rule is checked by reading before the write transaction starts, so
// a refusal leaves the database as it was; the checks guard one writer at a
// time (the unique constraints are the last guard against two).
#include <algorithm>
#include <utility>

#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {
namespace {

constexpr const char* kDefaultAdminLogin = "Admin";
constexpr const char* kDefaultAdminName = "Administrator";
// The password of the first account; the account must change it at once.
constexpr const char* kDefaultAdminPassword = "RufoPlek";

// Process-wide and ordered; written only while the program starts.
std::vector<TUserUsageCheckItem>& UsageChecks() {
  static std::vector<TUserUsageCheckItem> checks;
  return checks;
}

// Returns an iterator into the shared list, or its end() when no item matches. A later push_back
// or erase invalidates it, so the callers below use it at once and do not keep it.
auto FindCheck(const std::string& name) {
  std::vector<TUserUsageCheckItem>& checks = UsageChecks();
  return std::find_if(checks.begin(), checks.end(), [&name](const TUserUsageCheckItem& item) {
    return SameTextAscii(item.Name, name);
  });
}

std::string MissingRoleMessage(int32_t id) {
  return Format("Rola o identyfikatorze %d nie istnieje - mogła zostać usunięta.", id);
}

// The same loop builds the column list and the placeholder list, so the two line up by position.
// For two permissions with columns x and y, an empty prefix gives "x, y" and ":" gives ":x, :y".
std::string PermissionColumns(const std::string& prefix) {
  std::string columns;
  for (TUserPermission p : kAllUserPermissions) {
    if (!columns.empty()) columns += ", ";
    columns += prefix + PermissionColumnName(p);
  }
  return columns;
}

}  // namespace

// --- Usage checks ------------------------------------------------------------------

void TUserRepository::RegisterUsageCheck(const std::string& name, TUserUsageCheck check) {
  // A name that is registered already gets the new check in its old place, so the order of the
  // reasons shown to the user does not change and no name is asked twice.
  auto found = FindCheck(name);
  if (found != UsageChecks().end()) {
    *found = {name, std::move(check)};
    return;
  }
  UsageChecks().push_back({name, std::move(check)});
}

void TUserRepository::UnregisterUsageCheck(const std::string& name) {
  auto found = FindCheck(name);
  // An unknown name is ignored; the test is needed because erasing end() is undefined.
  if (found != UsageChecks().end()) UsageChecks().erase(found);
}

std::vector<std::string> TUserRepository::UsageCheckNames() {
  std::vector<std::string> names;
  for (const TUserUsageCheckItem& item : UsageChecks()) names.push_back(item.Name);
  return names;
}

// Asks the checks in the order of registration and joins what they answer: "A", "" and "B" become
// "A; B". An empty result means that no check objects, and Delete goes ahead on it.
std::string TUserRepository::UsageDescription(int32_t userId) {
  std::string reasons;
  for (const TUserUsageCheckItem& item : UsageChecks()) {
    // An item without a callable check is passed over, so it cannot block a delete.
    if (!item.Check) continue;
    const std::string reason = item.Check(*FConnection, userId);
    if (reason.empty()) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
  }
  return reasons;
}

// --- Users ---------------------------------------------------------------------------

void TUserRepository::WritePermissions(const std::string& table, const std::string& keyColumn,
                                       int32_t id, const TFunctionPermissions& list) {
  // Replaces the whole set: the old rows go first, then the list is inserted, so an empty list
  // leaves the owner with no rows. Call it inside a transaction, or a failed insert would leave
  // the owner with part of its rights. Table and column names cannot be query parameters and are
  // joined into the text; both callers pass literals.
  auto clear = NewQuery("DELETE FROM " + table + " WHERE " + keyColumn + " = :" + keyColumn);
  SetParam(*clear, keyColumn, id);
  clear->Execute();

  auto insert = NewQuery("INSERT INTO " + table + " (" + keyColumn + ", kod_funkcji, " +
                         PermissionColumns("") + ") VALUES (:" + keyColumn + ", :kod_funkcji, " +
                         PermissionColumns(":") + ")");
  for (const TFunctionPermission& entry : NormalizeFunctionPermissions(list)) {
    SetParam(*insert, keyColumn, id);
    SetParam(*insert, "kod_funkcji", entry.FunctionCode);
    // Binds a value for each permission, held or not, because the query object is reused and would
    // otherwise carry a right over from the previous entry.
    for (TUserPermission p : kAllUserPermissions)
      SetBoolParam(*insert, PermissionColumnName(p), entry.Permissions.Contains(p));
    insert->Execute();
  }
}

// Counts the active administrators that would remain without this user. With 1 and 2 active and 3
// disabled, the answer for 1 is 1; once 2 is disabled too it is 0, and Save and Delete refuse.
int32_t TUserRepository::OtherActiveAdminCount(int32_t id) {
  auto q = NewQuery(
      "SELECT COUNT(*) FROM uzytkownik WHERE administrator = 1 AND aktywny = 1 AND id <> :id");
  SetParam(*q, "id", id);
  q->Open();
  return q->Eof() ? 0 : q->Field(0).AsInteger();
}

// Rewrites the three link tables by the same delete and insert as WritePermissions. The user row
// must exist and user.Id must be set, as the links refer to it by foreign key; Save therefore
// calls this after its INSERT or UPDATE.
void TUserRepository::WriteUserLinks(const TUser& user) {
  // Each statement passed in must name the parameter :id_uzytkownik.
  auto clear = [this, &user](const char* sql) {
    auto q = NewQuery(sql);
    SetParam(*q, "id_uzytkownik", user.Id);
    q->Execute();
  };

  clear("DELETE FROM uzytkownik_rola WHERE id_uzytkownik = :id_uzytkownik");
  auto roles = NewQuery(
      "INSERT INTO uzytkownik_rola (id_uzytkownik, id_rola) VALUES (:id_uzytkownik, :id_rola)");
  for (int32_t roleId : NormalizeIds(user.RoleIds)) {
    SetParam(*roles, "id_uzytkownik", user.Id);
    SetParam(*roles, "id_rola", roleId);
    roles->Execute();
  }

  clear("DELETE FROM uzytkownik_firma WHERE id_uzytkownik = :id_uzytkownik");
  auto companies = NewQuery(
      "INSERT INTO uzytkownik_firma (id_uzytkownik, id_firma) VALUES (:id_uzytkownik, :id_firma)");
  for (int32_t companyId : NormalizeIds(user.CompanyIds)) {
    SetParam(*companies, "id_uzytkownik", user.Id);
    SetParam(*companies, "id_firma", companyId);
    companies->Execute();
  }

  // One role may be held in several companies: role 2 in companies 10 and 11 makes two rows.
  clear("DELETE FROM uzytkownik_rola_firma WHERE id_uzytkownik = :id_uzytkownik");
  auto companyRoles = NewQuery(
      "INSERT INTO uzytkownik_rola_firma (id_uzytkownik, id_rola, id_firma) "
      "VALUES (:id_uzytkownik, :id_rola, :id_firma)");
  for (const TUserCompanyRole& link : NormalizeCompanyRoles(user.CompanyRoles)) {
    SetParam(*companyRoles, "id_uzytkownik", user.Id);
    SetParam(*companyRoles, "id_rola", link.RoleId);
    SetParam(*companyRoles, "id_firma", link.CompanyId);
    companyRoles->Execute();
  }
}

void TUserRepository::Save(TUser& user) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    // All work is done on a copy. An exception from any step below leaves the caller's object as
    // it was passed, with Id still 0 for a new user.
    TUser r = NormalizeUser(user);
    const TUserValidationResult check = ValidateUser(r);
    if (!check.Valid()) throw EUserError(check.Message);
    if (LoginExists(r.Login, r.Id))
      throw EUserError(Format("Login \"%s\" ma już inny użytkownik.", r.Login));

    TUser stored;
    bool storedFound = false;
    if (r.Id != 0) {
      storedFound = FindById(r.Id, stored);
      // Refuses only a change that takes the flag or the active state from the last active
      // administrator. Editing that account's e-mail passes, since both flags stay set and the
      // count is not even queried.
      if (storedFound && stored.IsAdmin && stored.IsActive && !(r.IsAdmin && r.IsActive) &&
          OtherActiveAdminCount(r.Id) == 0)
        throw EUserError(
            "To jedyny aktywny administrator - nie można go wyłączyć ani odebrać mu uprawnień "
            "administratora.");
      r.CreatedAt = stored.CreatedAt;  // both 0 when the user was not found
      r.LastLoginAt = stored.LastLoginAt;
    }

    // One list of roles serves both loops and LoadRolePermissions below. Testing the ids here
    // names the missing role, where the foreign key would only give a database error.
    const TUserRoles roles = GetRoles(false);
    for (int32_t roleId : r.RoleIds)
      if (IndexOfRoleId(roles, roleId) < 0) throw EUserError(MissingRoleMessage(roleId));
    for (const TUserCompanyRole& link : r.CompanyRoles)
      if (IndexOfRoleId(roles, link.RoleId) < 0) throw EUserError(MissingRoleMessage(link.RoleId));

    const TDateTime now = ClockNow();
    // A date of 0 means not set. A new user gets the same instant for creation and modification,
    // as the clock is read once.
    if (r.CreatedAt.Value() == 0) r.CreatedAt = now;
    r.ModifiedAt = now;
    // A new password or a disabled account must not stay reachable through a
    // remembered login.
    const bool revokeRemembered =
        storedFound && (stored.PasswordHash != r.PasswordHash || !r.IsActive);

    InTransaction([&] {
      // Id 0 marks a new user. The id is taken before binding because the INSERT and the link rows
      // both need it.
      if (r.Id == 0) {
        r.Id = NextUserId();
        auto q = NewQuery(
            "INSERT INTO uzytkownik (id, login, imie_nazwisko, email, skrot_hasla, administrator, "
            "aktywny, wymagana_zmiana_hasla, uwagi, data_utworzenia, data_modyfikacji, "
            "data_ostatniego_logowania, skala_okien) VALUES (:id, :login, :imie_nazwisko, :email, "
            ":skrot_hasla, :administrator, :aktywny, :wymagana_zmiana_hasla, :uwagi, "
            ":data_utworzenia, :data_modyfikacji, :data_ostatniego_logowania, :skala_okien)");
        BindUser(*q, r);
        q->Execute();
      } else {
        // Leaves out data_utworzenia and data_ostatniego_logowania, so an edit never overwrites
        // the stored creation date or last login.
        auto q = NewQuery(
            "UPDATE uzytkownik SET login = :login, imie_nazwisko = :imie_nazwisko, email = :email, "
            "skrot_hasla = :skrot_hasla, administrator = :administrator, aktywny = :aktywny, "
            "wymagana_zmiana_hasla = :wymagana_zmiana_hasla, uwagi = :uwagi, "
            "data_modyfikacji = :data_modyfikacji, skala_okien = :skala_okien WHERE id = :id");
        BindUser(*q, r);
        q->Execute();
        // An id that matches no row was not found by FindById either; the throw comes before any
        // rights or links are written for it.
        if (q->RowsAffected() == 0)
          throw EUserError(
              Format("Użytkownik o identyfikatorze %d nie istnieje - mógł zostać usunięty.", r.Id));
      }
      // Rights and links come after the user row, which their foreign keys refer to.
      WritePermissions("uzytkownik_uprawnienie", "id_uzytkownik", r.Id, r.Permissions);
      WriteUserLinks(r);
      if (revokeRemembered) DeleteRememberTokens(r.Id);
    });

    LoadRolePermissions(r, r.PermissionsCompanyId, roles);
    // The caller's object is replaced last, so it receives the new id, the dates and the
    // normalized fields together.
    user = std::move(r);
  });
}

// Shared by the INSERT and the UPDATE in Save. A new column has to be added here and in both
// statements.
void TUserRepository::BindUser(TUniQuery& q, const TUser& u) {
  SetParam(q, "id", u.Id);
  SetParam(q, "login", u.Login);
  SetParam(q, "imie_nazwisko", u.FullName);
  SetParam(q, "email", u.Email);
  SetParam(q, "skrot_hasla", u.PasswordHash);
  SetBoolParam(q, "administrator", u.IsAdmin);
  SetBoolParam(q, "aktywny", u.IsActive);
  SetBoolParam(q, "wymagana_zmiana_hasla", u.MustChangePassword);
  SetParam(q, "uwagi", u.Notes);
  SetDateParam(q, "data_utworzenia", u.CreatedAt);
  SetDateParam(q, "data_modyfikacji", u.ModifiedAt);
  SetDateParam(q, "data_ostatniego_logowania", u.LastLoginAt);
  SetParam(q, "skala_okien", u.WindowScale);
}

void TUserRepository::Delete(int32_t id) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    TUser user;
    // Deleting an unknown id is not an error; nothing happens.
    if (!FindById(id, user)) return;
    if (user.IsAdmin && user.IsActive && OtherActiveAdminCount(id) == 0)
      throw EUserError("Nie można usunąć jedynego aktywnego administratora.");
    // The usage checks run before the first DELETE, so they still see the user's rows.
    const std::string reasons = UsageDescription(id);
    if (!reasons.empty())
      throw EUserError(Format("Nie można usunąć użytkownika %s: %s. Oznacz konto jako nieaktywne.",
                              UserDisplayName(user), reasons));

    // The rows that refer to the user go first and the user row last. The explicit deletes do not
    // rely on ON DELETE CASCADE, which SQLite applies only when foreign keys are switched on for
    // the connection.
    for (const char* sql : {"DELETE FROM uzytkownik_uprawnienie WHERE id_uzytkownik = :id",
                            "DELETE FROM uzytkownik_rola WHERE id_uzytkownik = :id",
                            "DELETE FROM uzytkownik_rola_firma WHERE id_uzytkownik = :id",
                            "DELETE FROM uzytkownik_firma WHERE id_uzytkownik = :id",
                            "DELETE FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id",
                            "DELETE FROM uzytkownik WHERE id = :id"}) {
      auto q = NewQuery(sql);
      SetParam(*q, "id", id);
      q->Execute();
    }
  });
}

void TUserRepository::ChangePassword(int32_t id, const std::string& newPassword) {
  // Hashed before the transaction: the key derivation is slow on purpose.
  const std::string hash = HashPassword(newPassword);
  // One transaction (or the caller's): a new password that leaves the old
  // remembered logins alive must never be committed.
  InTransaction([&] {
    // The same statement clears the demand for a password change, so the new password and the
    // cleared flag cannot get apart.
    auto q = NewQuery(
        "UPDATE uzytkownik SET skrot_hasla = :skrot_hasla, wymagana_zmiana_hasla = 0, "
        "data_modyfikacji = :data_modyfikacji WHERE id = :id");
    SetParam(*q, "skrot_hasla", hash);
    SetDateParam(*q, "data_modyfikacji", ClockNow());
    SetParam(*q, "id", id);
    q->Execute();
    if (q->RowsAffected() == 0)
      throw EUserError(Format("Użytkownik o identyfikatorze %d nie istnieje.", id));
    DeleteRememberTokens(id);
  });
}

bool TUserRepository::EnsureDefaultAdmin() {
  // Acts only on a repository without users; true is returned only when the account was created
  // and saved.
  if (UserCount() != 0) return false;
  TUser admin;
  InitUser(admin);
  admin.Login = kDefaultAdminLogin;
  admin.FullName = kDefaultAdminName;
  admin.IsAdmin = true;
  admin.MustChangePassword = true;
  SetUserPassword(admin, kDefaultAdminPassword);
  // The first account passes the same checks as any other, and a refusal reaches the caller as
  // EUserError.
  Save(admin);
  return true;
}

// --- Roles ---------------------------------------------------------------------------

void TUserRepository::SaveRole(TUserRole& role) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    TUserRole r = NormalizeRole(role);
    const std::string invalid = ValidateRole(r);
    if (!invalid.empty()) throw EUserError(invalid);

    const TUserRoles roles = GetRoles(false);
    const int sameName = IndexOfRoleName(roles, r.Name);
    // A hit on the role's own id is fine. Role 4 saved under its old name finds itself and passes;
    // under the name of role 9 it is refused. A new role has id 0, so a stored role of that name
    // refuses it.
    if (sameName >= 0 && roles[sameName].Id != r.Id)
      throw EUserError(Format("Rola \"%s\" już istnieje.", r.Name));
    if (r.Id != 0) {
      const int stored = IndexOfRoleId(roles, r.Id);
      // Existence is tested against the list just read, which also supplies the original creation
      // date for the caller's object.
      if (stored < 0) throw EUserError(MissingRoleMessage(r.Id));
      r.CreatedAt = roles[stored].CreatedAt;
    }

    const TDateTime now = ClockNow();
    if (r.CreatedAt.Value() == 0) r.CreatedAt = now;
    r.ModifiedAt = now;

    InTransaction([&] {
      // Both branches fill one query, and the shared code below binds it. The UPDATE does not name
      // data_utworzenia, so the stored value stays.
      std::unique_ptr<TUniQuery> q;
      if (r.Id == 0) {
        r.Id = NextRoleId();
        q = NewQuery(
            "INSERT INTO rola (id, nazwa, opis, aktywny, data_utworzenia, data_modyfikacji) "
            "VALUES (:id, :nazwa, :opis, :aktywny, :data_utworzenia, :data_modyfikacji)");
      } else {
        q = NewQuery(
            "UPDATE rola SET nazwa = :nazwa, opis = :opis, aktywny = :aktywny, "
            "data_modyfikacji = :data_modyfikacji WHERE id = :id");
      }
      SetParam(*q, "id", r.Id);
      SetParam(*q, "nazwa", r.Name);
      SetParam(*q, "opis", r.Description);
      SetBoolParam(*q, "aktywny", r.IsActive);
      SetDateParam(*q, "data_utworzenia", r.CreatedAt);
      SetDateParam(*q, "data_modyfikacji", r.ModifiedAt);
      q->Execute();
      // After the role row, because rola_uprawnienie refers to it.
      WritePermissions("rola_uprawnienie", "id_rola", r.Id, r.Permissions);
    });

    role = std::move(r);
  });
}

std::string TUserRepository::RoleUserNames(int32_t roleId) {
  // Two IN conditions instead of joins list each user once: someone who holds the role in general
  // and also in two companies is one row, where joins could give several. The same id is bound
  // under two names.
  auto q = NewQuery(
      "SELECT u.login, u.imie_nazwisko FROM uzytkownik u WHERE u.id IN (SELECT r.id_uzytkownik "
      "FROM uzytkownik_rola r WHERE r.id_rola = :id_rola) OR u.id IN (SELECT f.id_uzytkownik "
      "FROM uzytkownik_rola_firma f WHERE f.id_rola = :id_rola_firma)");
  SetParam(*q, "id_rola", roleId);
  SetParam(*q, "id_rola_firma", roleId);
  std::vector<TUser> holders;
  for (q->Open(); !q->Eof(); q->Next()) {
    TUser holder;
    holder.Login = q->Field(0).AsString();
    holder.FullName = q->Field(1).AsString();
    holders.push_back(std::move(holder));
  }
  // Sorted here by login under the user's locale, so the order does not depend on the database
  // collation.
  std::stable_sort(holders.begin(), holders.end(), [](const TUser& a, const TUser& b) {
    return CompareUserLocale(a.Login, b.Login, /*ignoreCase=*/true) < 0;
  });
  std::vector<std::string> names;
  for (const TUser& holder : holders) names.push_back(UserDisplayName(holder));
  return JoinStrings(names, ", ");
}

void TUserRepository::DeleteRole(int32_t id) {
  // The checks run in the transaction of the write they guard.
  InTransaction([&] {
    TUserRole role;
    if (!FindRole(id, role)) return;
    // The query has no condition on aktywny, so a disabled user who holds the role blocks the
    // delete as well.
    const std::string names = RoleUserNames(id);
    if (!names.empty())
      throw EUserError(
          Format("Rolę \"%s\" mają użytkownicy: %s. Odbierz ją użytkownikom albo oznacz rolę jako "
                 "nieaktywną.",
                 role.Name, names));
    auto rights = NewQuery("DELETE FROM rola_uprawnienie WHERE id_rola = :id_rola");
    SetParam(*rights, "id_rola", id);
    rights->Execute();
    // The role's rights are gone by now. The links in uzytkownik_rola and uzytkownik_rola_firma
    // refer to rola without a cascade, so the foreign keys, where enforced, are a second guard
    // against removing a role in use.
    auto q = NewQuery("DELETE FROM rola WHERE id = :id");
    SetParam(*q, "id", id);
    q->Execute();
  });
}

}  // namespace trelvik
