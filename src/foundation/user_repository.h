// TUserRepository: application users and roles in the tables of schema
// module "Uzytkownicy" on the shared connection.
//
// Reading (user_repository.cpp): a user by id or by login with his own
// rights, roles, companies and roles per company, the role rights that hold
// in one company (ApplyCompany), the user and role lists, the login test and
// the sign-in by login and password, which replaces an outdated or legacy
// stored hash after a successful check.
// Administration (user_repository_admin.cpp): saving and deleting users and
// roles, new passwords, the first administrator of an empty table, and the
// process-wide register of usage checks through which other units refuse
// the deletion of a user they still refer to.
// Remembered logins (remembered_logins.cpp): tokens that sign a user in again
// on the same workstation without the password.
// Schema (user_schema.cpp): SchemaExists and CreateSchema.
//
// Storage: texts are written as they are (the empty text as an empty text),
// zero dates as NULL; users and roles get their ids from the program (the
// highest id plus one), never from the database.
//
// The repository borrows the connection, which must stay open for its life;
// it keeps nothing between calls and every operation reads the tables afresh.
// One thread at a time, no lock. Writes run in a transaction wrapper that
// joins a transaction the caller already holds on the connection. Broken
// rules raise EUserError with a Polish message before anything is written;
// database errors pass unchanged. Failed sign-ins are answers, never errors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/user_model.h"
#include "platform/datetime.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace trelvik {

// The record that every failed look-up and sign-in hands back: all fields
// empty or zero, IsActive false included (unlike a fresh user of InitUser).
TUser EmptyUser();

// Whether a stored "aktywny" flag reads active: a number other than 0. NULL
// and text that is no number (SQLite keeps such text as it was written,
// 'nie' and 'tak' alike) read inactive, so an odd value shuts the account
// rather than opening it. The terminal module's session triggers read the
// flag the same way.
bool IsActiveFlag(const TDbValue& value);

// The outcome of a sign-in. lrRememberExpired comes from remembered logins
// only.
enum class TLoginResult {
  lrSuccess,
  lrUnknownUser,
  lrWrongPassword,
  lrInactive,
  lrRememberExpired
};

// A unit's objection to deleting a user: the empty text, or a short Polish
// reason in lower case that reads well after a colon. It may read the
// database and raise only the database's errors.
using TUserUsageCheck = std::function<std::string(TUniConnection& connection, int32_t userId)>;

struct TUserUsageCheckItem {
  std::string Name;
  TUserUsageCheck Check;
};

// The clock the repository stamps times with; Now() unless replaced.
using TUserClock = std::function<TDateTime()>;

class TUserRepository {
 public:
  // Raises EArgumentNilException "Repozytorium użytkowników wymaga połączenia
  // z bazą danych." for a null connection. Any provider is accepted and
  // nothing is read.
  explicit TUserRepository(TUniConnection* connection);

  // Replaces the clock (tests pin the time with it); an empty function
  // restores Now().
  void SetClock(TUserClock clock);

  // --- Schema ------------------------------------------------------------------

  // Whether tables uzytkownik and uzytkownik_uprawnienie exist.
  bool SchemaExists();
  // Brings module "Uzytkownicy" up to date (RegisterUserSchema must have run);
  // a failure raises EUserError with the migrator's message.
  void CreateSchema();

  // --- Reading -------------------------------------------------------------------

  // True and the user with own rights, links and the role rights of the
  // roles held in every company (PermissionsCompanyId 0); false and the
  // empty record (EmptyUser) otherwise.
  bool FindById(int32_t id, TUser& user);
  // The first user whose login has the LoginKey of `login`; as FindById
  // otherwise.
  bool FindByLogin(const std::string& login, TUser& user);
  // The key two logins share exactly when they name the same user: the
  // login trimmed of white space, compared in the user's locale without
  // regard to case; whatever that comparison ignores (invisible characters
  // such as U+200B) or folds, the key ignores or folds alike. Binary text,
  // for equality only.
  static std::string LoginKey(std::string_view login);
  // Whether a user other than `exceptId` has the login (0: anybody).
  bool LoginExists(const std::string& login, int32_t exceptId);
  int32_t UserCount();
  // Every user (active only when asked), loaded as FindById does, sorted by
  // login ignoring case in the user's locale.
  std::vector<TUser> GetUsers(bool activeOnly);
  // Recomputes user.RolePermissions for the company (0: roles held in every
  // company only) and sets PermissionsCompanyId; nothing else changes and
  // the company is not checked against CompanyIds.
  void ApplyCompany(TUser& user, int32_t companyId);
  // The roles with their rights, sorted by name ignoring case in the user's
  // locale.
  TUserRoles GetRoles(bool activeOnly);
  // True and the role with its rights; false and an empty role otherwise.
  bool FindRole(int32_t id, TUserRole& role);

  // Sign-in by login and password. lrSuccess leaves the loaded user in
  // `user` (role rights for company 0) with PreviousLoginAt and the new
  // LastLoginAt, and stores the time of the sign-in and, when the stored
  // hash is legacy or weaker than the default, a fresh hash of the password.
  // Every other answer leaves an empty record and writes nothing. The
  // password is checked before the active flag.
  TLoginResult Authenticate(const std::string& login, const std::string& password, TUser& user);
  // Stores the scale, or 0 when it is not 100, 125 or 150. Raises EUserError
  // "Użytkownik o identyfikatorze %d nie istnieje." for an unknown id.
  void SetWindowScale(int32_t id, int32_t scale);

  // --- Administration ----------------------------------------------------------

  // Adds a check, or replaces the check of the same name (A-Z case ignored)
  // in its place, taking the new name. Registration happens while the
  // program starts, before any repository is used: no lock.
  static void RegisterUsageCheck(const std::string& name, TUserUsageCheck check);
  // Removes the check of that name; an unknown name changes nothing.
  static void UnregisterUsageCheck(const std::string& name);
  // The registered names in order.
  static std::vector<std::string> UsageCheckNames();

  // The non-empty answers of every registered check joined with "; ";
  // empty when nothing objects. Errors of a check pass unchanged.
  std::string UsageDescription(int32_t userId);

  // Inserts a user with Id 0 (which needs a password hash), updates any
  // other together with his own rights, roles, companies and roles per
  // company. On return `user` is the normalised record with its id, times
  // and the role rights for its PermissionsCompanyId. A changed password
  // hash or an inactive user ends his remembered logins. Raises EUserError
  // for an invalid record, a login in use, the loss of the last active
  // administrator, a missing role or a vanished user; then nothing is
  // written and `user` is unchanged.
  void Save(TUser& user);
  // Deletes the user with all his rows; an unknown id does nothing. Raises
  // EUserError for the last active administrator and when a usage check
  // objects.
  void Delete(int32_t id);
  // Stores a fresh hash of any password, clears the must-change flag and
  // ends the user's remembered logins. Raises EUserError "Użytkownik o
  // identyfikatorze %d nie istnieje." for an unknown id.
  void ChangePassword(int32_t id, const std::string& newPassword);
  // Creates user "Admin" (administrator, must change the default password)
  // when the table is empty and returns true; otherwise false.
  bool EnsureDefaultAdmin();
  // Inserts a role with Id 0, updates any other, with its rights. Raises
  // EUserError for an invalid role, a name in use or a vanished role.
  void SaveRole(TUserRole& role);
  // Deletes the role with its rights; an unknown id does nothing. Raises
  // EUserError while any user holds it.
  void DeleteRole(int32_t id);
  // Display names of the users holding the role anywhere, sorted by login,
  // joined with ", ".
  std::string RoleUserNames(int32_t roleId);

  // --- Remembered logins ---------------------------------------------------------

  // A new token for the user on the workstation: the selector (32) and the
  // secret (64 lower-case hexadecimal digits). Only a hash of the secret is
  // stored; it expires 30 days after its creation or last use.
  void CreateRememberToken(int32_t userId, const std::string& station, std::string& selector,
                           std::string& secret);
  // Sign-in with a token: lrSuccess with the loaded user and a renewed
  // expiry; lrInactive (the token stays) for an inactive user;
  // lrRememberExpired for a blank, unknown, expired, foreign or forged token,
  // which is deleted. The record is empty for every answer but lrSuccess.
  TLoginResult AuthenticateToken(const std::string& selector, const std::string& secret,
                                 const std::string& station, TUser& user);
  void DeleteRememberToken(const std::string& selector);
  void DeleteRememberTokens(int32_t userId);
  // Stored tokens of the user, expired ones included.
  int32_t RememberTokenCount(int32_t userId);

 private:
  // --- Mechanics shared by every side of the repository.
  TDateTime ClockNow() const;
  std::unique_ptr<TUniQuery> NewQuery(const std::string& sql);
  // Set the parameter when the statement has it: texts as they are, Booleans
  // as 1 and 0. (Two names, so that an integer never binds as a Boolean.)
  static void SetParam(TUniQuery& query, const std::string& name, const TDbValue& value);
  static void SetBoolParam(TUniQuery& query, const std::string& name, bool value);
  // A zero date binds NULL.
  static void SetDateParam(TUniQuery& query, const std::string& name, TDateTime value);
  // Runs the work in the caller's open transaction, or in one of its own
  // that is committed, or rolled back when the work raises (re-raised).
  void InTransaction(const std::function<void()>& work);
  int32_t NextId(const std::string& sql);
  int32_t NextUserId();
  int32_t NextRoleId();
  TFunctionPermissions ReadPermissions(const std::string& table, const std::string& keyColumn,
                                       int32_t id);
  void WritePermissions(const std::string& table, const std::string& keyColumn, int32_t id,
                        const TFunctionPermissions& list);
  int32_t LookUpLogin(const std::string& login);
  // Own rights and links of a user read from the table.
  void LoadUserDetails(TUser& user);
  int32_t OtherActiveAdminCount(int32_t id);
  static void BindUser(TUniQuery& query, const TUser& user);
  void WriteUserLinks(const TUser& user);
  void RecordLogin(TUser& user);

  TUniConnection* FConnection;  // borrowed
  TUserClock FClock;
};

}  // namespace trelvik
