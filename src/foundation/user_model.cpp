/*
 * Works out what a user may do and brings user and role records to one canonical form before they
 * are checked. Rights flow from LoadRolePermissions, which stores the merged role rights for one
 * company in the user, to GetPermissions, which adds the user's own rights and cuts the sum to
 * what the function offers. GetPermissions takes no company, so LoadRolePermissions must run again
 * when the company, the assigned roles or their contents change. The validators work on normalised
 * copies and stop at the first broken rule.
 */
#include "foundation/user_model.h"

#include <algorithm>

#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// The registry of application functions. Nothing in this system registers
// one, so it stays empty for the life of the process and every code offers
// kDefaultAvailablePermissions.
const std::vector<TAppFunction>& AppFunctionRegistry() {
  static const std::vector<TAppFunction> registry;
  return registry;
}

// Both sides are normalised on each comparison, so " towar " finds "TOWAR" even in a list that was
// never normalised. With duplicate codes the first entry wins.
int IndexOfFunctionCode(const TFunctionPermissions& list, std::string_view code) {
  const std::string wanted = NormalizeFunctionCode(code);
  for (size_t i = 0; i < list.size(); ++i) {
    if (NormalizeFunctionCode(list[i].FunctionCode) == wanted) return static_cast<int>(i);
  }
  return -1;
}

void CheckPermissionIndex(const TFunctionPermissions& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    // The size becomes an int before 1 is subtracted, so an empty list reports the range 0..-1
    // instead of a wrapped unsigned number.
    throw ERangeError(Format("Indeks %d poza zakresem tablicy %s (0..%d).", index,
                             std::string("uprawnień"), static_cast<int>(list.size()) - 1));
  }
}

bool HasWhiteSpaceOrControl(std::string_view text) {
  // Decoded to code points first, so that a white-space character of several UTF-8 bytes is tested
  // whole and not byte by byte.
  for (char32_t c : Utf8ToUtf32(text)) {
    if (IsWhiteSpaceOrControl(c)) return true;
  }
  return false;
}

// Length is counted in UTF-16 units, not bytes: "żółw" counts as 4 although it takes 7 bytes in
// UTF-8. A text of exactly `max` units still fits.
bool LongerThan(std::string_view text, int max) {
  return Utf16Length(text) > static_cast<size_t>(max);
}

// A user's e-mail is malformed when its first "@" is missing, first or last,
// or when it holds white space. The rest is the mail server's business.
bool IsMalformedUserEmail(std::string_view email) {
  size_t at = email.find('@');
  // The subtraction cannot wrap: an empty text holds no "@" and has already been caught by the
  // npos test.
  if (at == std::string_view::npos || at == 0 || at == email.size() - 1) return true;
  return HasWhiteSpaceOrControl(email);
}

// The first permission code longer than kFunctionCodeMax, as its message.
std::string CheckFunctionCodes(const TFunctionPermissions& list) {
  for (const TFunctionPermission& entry : list) {
    if (LongerThan(entry.FunctionCode, kFunctionCodeMax)) {
      return Format("Kod funkcji \"%s\" jest dłuższy niż %d znaków.", entry.FunctionCode,
                    kFunctionCodeMax);
    }
  }
  return {};
}

TUserValidationResult UserFail(TUserField field, std::string message) {
  return TUserValidationResult{field, std::move(message)};
}

// Adds `permissions` to the entry of `code` in `list` (merging duplicates).
void MergeFunctionPermissions(TFunctionPermissions& list, std::string_view code,
                              TUserPermissions permissions) {
  // SetFunctionPermissions replaces a set, so the old one is read and added first: {upView,
  // upEdit} merged with {upPrint} stores all three.
  SetFunctionPermissions(list, code, FunctionPermissionsOf(list, code) + permissions);
}

}  // namespace

std::string PermissionColumnName(TUserPermission permission) {
  switch (permission) {
    case TUserPermission::upView: return "podglad";
    case TUserPermission::upAdd: return "dodawanie";
    case TUserPermission::upEdit: return "edycja";
    case TUserPermission::upDelete: return "kasowanie";
    case TUserPermission::upPrint: return "wydruk";
    case TUserPermission::upSend: return "wysylanie";
    case TUserPermission::upReceive: return "pobieranie";
  }
  // Reached only by a value outside the enumeration, for example one made by a cast.
  return {};
}

std::string NormalizeFunctionCode(std::string_view code) {
  return UpperAscii(TrimWhiteSpace(code));
}

TUserPermissions NormalizePermissions(TUserPermissions permissions) {
  // GetPermissions grants nothing without upView, so another right brings it along: {upEdit}
  // becomes {upView, upEdit}.
  if (!permissions.Empty()) permissions.Include(TUserPermission::upView);
  return permissions;
}

TUserPermissions FunctionPermissionsOf(const TFunctionPermissions& list, std::string_view code) {
  int index = IndexOfFunctionCode(list, code);
  return index < 0 ? TUserPermissions{} : list[static_cast<size_t>(index)].Permissions;
}

void SetFunctionPermissions(TFunctionPermissions& list, std::string_view code,
                            TUserPermissions permissions) {
  const int index = IndexOfFunctionCode(list, code);
  const TUserPermissions normalized = NormalizePermissions(permissions);
  // An empty set for a code that is not in the list passes both branches and changes nothing.
  if (!normalized.Empty()) {
    TFunctionPermission entry{NormalizeFunctionCode(code), normalized};
    if (index < 0) {
      list.push_back(std::move(entry));
    } else {
      ReplaceFunctionPermissionAt(list, index, entry);
    }
  } else if (index >= 0) {
    DeleteFunctionPermissionAt(list, index);
  }
}

// Example: " fa " with {upAdd} followed by "FA" with {upPrint} gives one entry, "FA" with {upView,
// upAdd, upPrint}.
TFunctionPermissions NormalizeFunctionPermissions(const TFunctionPermissions& list) {
  TFunctionPermissions result;
  for (const TFunctionPermission& entry : list) {
    // Blank codes are skipped here because SetFunctionPermissions would store one like any other
    // code.
    if (NormalizeFunctionCode(entry.FunctionCode).empty()) continue;
    MergeFunctionPermissions(result, entry.FunctionCode, entry.Permissions);
  }
  return result;
}

void ReplaceFunctionPermissionAt(TFunctionPermissions& list, int index,
                                 const TFunctionPermission& entry) {
  // The entry is stored exactly as given; SetFunctionPermissions normalises its entry before it
  // calls this.
  CheckPermissionIndex(list, index);
  list[static_cast<size_t>(index)] = entry;
}

void DeleteFunctionPermissionAt(TFunctionPermissions& list, int index) {
  CheckPermissionIndex(list, index);
  // Later entries move down by one, so an index past this one that was obtained earlier no longer
  // points at the same entry.
  list.erase(list.begin() + index);
}

bool FindAppFunction(std::string_view code, TAppFunction& function) {
  const std::string wanted = NormalizeFunctionCode(code);
  for (const TAppFunction& f : AppFunctionRegistry()) {
    if (NormalizeFunctionCode(f.Code) == wanted) {
      function = f;
      return true;
    }
  }
  // A miss clears the caller's record, so nothing from an earlier lookup is left in it.
  function = TAppFunction{};
  return false;
}

TUserPermissions AvailablePermissions(std::string_view code) {
  TAppFunction function;
  return FindAppFunction(code, function) ? function.Available : kDefaultAvailablePermissions;
}

TUserRoleIds NormalizeIds(const TUserRoleIds& ids) {
  TUserRoleIds result;
  for (int32_t id : ids) {
    if (id <= 0 || std::find(result.begin(), result.end(), id) != result.end()) continue;
    // Inserting at the upper bound keeps the result sorted after each step, so no final sort is
    // needed: {5, 0, 2, 5} grows as {5}, then {2, 5}.
    result.insert(std::upper_bound(result.begin(), result.end(), id), id);
  }
  return result;
}

TUserCompanyRoles NormalizeCompanyRoles(const TUserCompanyRoles& list) {
  auto less = [](const TUserCompanyRole& a, const TUserCompanyRole& b) {
    // The role decides only within one company: (1, 9) comes before (2, 3), and (2, 3) before (2,
    // 4).
    return a.CompanyId != b.CompanyId ? a.CompanyId < b.CompanyId : a.RoleId < b.RoleId;
  };
  TUserCompanyRoles result;
  for (const TUserCompanyRole& pair : list) {
    if (pair.CompanyId <= 0 || pair.RoleId <= 0) continue;
    // A pair is a duplicate only when both ids match, so the same role held in two companies stays
    // twice.
    if (std::find(result.begin(), result.end(), pair) != result.end()) continue;
    result.insert(std::upper_bound(result.begin(), result.end(), pair, less), pair);
  }
  return result;
}

TUserRoleIds EffectiveRoleIds(const TUser& user, int32_t companyId) {
  TUserRoleIds ids = user.RoleIds;
  if (companyId != 0) {
    for (const TUserCompanyRole& pair : user.CompanyRoles) {
      if (pair.CompanyId == companyId) ids.push_back(pair.RoleId);
    }
  }
  // Removes the repeat when a role is held both everywhere and in this company, and gives the
  // ascending order that LoadRolePermissions needs for its binary search.
  return NormalizeIds(ids);
}

void LoadRolePermissions(TUser& user, int32_t companyId, const TUserRoles& roles) {
  const TUserRoleIds ids = EffectiveRoleIds(user, companyId);
  TFunctionPermissions merged;
  for (const TUserRole& role : roles) {
    // The loop runs over the given roles, so an assigned id with no record in `roles` grants
    // nothing and raises no error.
    if (!role.IsActive || !std::binary_search(ids.begin(), ids.end(), role.Id)) continue;
    for (const TFunctionPermission& entry : role.Permissions) {
      MergeFunctionPermissions(merged, entry.FunctionCode, entry.Permissions);
    }
  }
  // The merged list replaces the old one, so rights computed for a previous company do not linger;
  // when no role applies the list becomes empty. The company id is set together with it to keep
  // the two in step.
  user.RolePermissions = std::move(merged);
  user.PermissionsCompanyId = companyId;
}

void InitUser(TUser& user) { user = TUser{}; }

bool IsValidWindowScale(int32_t scale) { return scale == 100 || scale == 125 || scale == 150; }

TUser NormalizeUser(const TUser& user) {
  TUser u = user;
  u.Login = TrimWhiteSpace(u.Login);
  u.Email = TrimWhiteSpace(u.Email);
  u.PasswordHash = TrimWhiteSpace(u.PasswordHash);
  // Only the ends are trimmed, so line breaks inside the notes survive.
  u.Notes = TrimWhiteSpace(u.Notes);
  u.FullName = CollapseSpaces(u.FullName);
  // An unsupported scale such as 110 falls back to 0 (not chosen), so ValidateUser has no message
  // for it.
  if (!IsValidWindowScale(u.WindowScale)) u.WindowScale = 0;
  u.Permissions = NormalizeFunctionPermissions(u.Permissions);
  u.RolePermissions = NormalizeFunctionPermissions(u.RolePermissions);
  u.RoleIds = NormalizeIds(u.RoleIds);
  u.CompanyIds = NormalizeIds(u.CompanyIds);
  u.CompanyRoles = NormalizeCompanyRoles(u.CompanyRoles);
  return u;
}

TUserRole NormalizeRole(const TUserRole& role) {
  TUserRole r = role;
  // IndexOfRoleName collapses names in the same way, so a stored name and a searched one compare
  // alike.
  r.Name = CollapseSpaces(r.Name);
  r.Description = TrimWhiteSpace(r.Description);
  r.Permissions = NormalizeFunctionPermissions(r.Permissions);
  return r;
}

TUserPermissions GetPermissions(const TUser& user, std::string_view functionCode) {
  // Tested before the administrator flag, so an inactive administrator has no rights either.
  if (!user.IsActive) return {};
  const TUserPermissions offered = AvailablePermissions(functionCode);
  if (user.IsAdmin) return offered;
  const TUserPermissions granted =
      NormalizePermissions(FunctionPermissionsOf(user.Permissions, functionCode) +
                           FunctionPermissionsOf(user.RolePermissions, functionCode));
  // Example with the default offer: own {upEdit} plus role {upSend} becomes {upView, upEdit,
  // upSend}, and the intersection leaves {upView, upEdit}.
  const TUserPermissions result = granted * offered;
  // When a function's offer lacks upView, the intersection loses it and an ordinary user gets
  // nothing, whatever was granted.
  return result.Contains(TUserPermission::upView) ? result : TUserPermissions{};
}

// An empty company list means no restriction, so taking the last company off the list widens
// access to every company instead of removing it.
bool CanAccessCompany(const TUser& user, int32_t companyId) {
  return user.IsAdmin || companyId == 0 || user.CompanyIds.empty() ||
         std::find(user.CompanyIds.begin(), user.CompanyIds.end(), companyId) !=
             user.CompanyIds.end();
}

// Both parts are cleaned here, so the record need not be normalised first. A name of spaces only
// counts as missing and leaves the login alone.
std::string UserDisplayName(const TUser& user) {
  const std::string name = CollapseSpaces(user.FullName);
  const std::string login = TrimWhiteSpace(user.Login);
  if (!name.empty() && !login.empty()) return Format("%s (%s)", name, login);
  if (!name.empty()) return name;
  return login;
}

TUserValidationResult ValidateLogin(std::string_view login) {
  // Trimming comes first, so surrounding spaces neither count towards the limit nor trigger the
  // white-space message; only those inside the login do.
  const std::string trimmed = TrimWhiteSpace(login);
  if (trimmed.empty()) return UserFail(TUserField::ufLogin, "Podaj login użytkownika.");
  if (LongerThan(trimmed, kLoginMax))
    return UserFail(TUserField::ufLogin,
                    Format("Login może mieć najwyżej %d znaków.", kLoginMax));
  if (HasWhiteSpaceOrControl(trimmed))
    return UserFail(TUserField::ufLogin, "Login nie może zawierać spacji.");
  return {};
}

TUserValidationResult ValidateUser(const TUser& user) {
  const TUser u = NormalizeUser(user);
  TUserValidationResult login = ValidateLogin(u.Login);
  if (!login.Valid()) return login;
  // This looks at the stored hash, so SetUserPassword has to run on a new user before validation.
  if (!UserHasPassword(u)) return UserFail(TUserField::ufPassword, "Ustaw hasło użytkownika.");
  if (LongerThan(u.FullName, kUserFullNameMax))
    return UserFail(TUserField::ufFullName,
                    Format("Imię i nazwisko może mieć najwyżej %d znaków.", kUserFullNameMax));
  if (LongerThan(u.Email, kUserEmailMax))
    return UserFail(TUserField::ufEmail,
                    Format("Adres e-mail może mieć najwyżej %d znaków.", kUserEmailMax));
  // The e-mail is optional; without the emptiness test a blank one would be reported as malformed,
  // since it has no "@".
  if (!u.Email.empty() && IsMalformedUserEmail(u.Email))
    return UserFail(TUserField::ufEmail, "Nieprawidłowy adres e-mail.");
  if (LongerThan(u.Notes, kUserNotesMax))
    return UserFail(TUserField::ufNotes,
                    Format("Uwagi mogą mieć najwyżej %d znaków.", kUserNotesMax));
  // Only the user's own list is checked. RolePermissions is computed from roles, whose codes
  // ValidateRole checks.
  std::string codes = CheckFunctionCodes(u.Permissions);
  if (!codes.empty()) return UserFail(TUserField::ufPermissions, std::move(codes));
  return {};
}

std::string ValidateRole(const TUserRole& role) {
  const TUserRole r = NormalizeRole(role);
  if (r.Name.empty()) return "Podaj nazwę roli.";
  if (LongerThan(r.Name, kRoleNameMax))
    return Format("Nazwa roli może mieć najwyżej %d znaków.", kRoleNameMax);
  if (LongerThan(r.Description, kRoleDescriptionMax))
    return Format("Opis roli może mieć najwyżej %d znaków.", kRoleDescriptionMax);
  // An empty text from the code check means that every code fits, which is also this function's
  // answer for a valid role.
  return CheckFunctionCodes(r.Permissions);
}

// Roles not yet saved all have id 0, so a search for 0 finds the first of them.
int IndexOfRoleId(const TUserRoles& roles, int32_t id) {
  for (size_t i = 0; i < roles.size(); ++i) {
    if (roles[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// No role is left out of the search, so looking up the name of a listed role can return that role
// itself.
int IndexOfRoleName(const TUserRoles& roles, std::string_view name) {
  const std::string wanted = CollapseSpaces(name);
  for (size_t i = 0; i < roles.size(); ++i) {
    if (CompareUserLocale(CollapseSpaces(roles[i].Name), wanted, true) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace trelvik
