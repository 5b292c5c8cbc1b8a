// Application users as values: the user and role records, the permission set
// and the per-function permission lists, the normalisation every saved record
// passes, the effective rights of a user on one function code, the company
// access rule, the display name written into audit columns, and the field
// checks of users and roles with their Polish messages. Nothing here touches
// the database; the user repository reads and writes these records.
//
// Every function is pure apart from reading the registry of application
// functions, which this system leaves empty: each function code therefore
// offers upView..upPrint, and upSend/upReceive are never effective. Callable
// from any thread. Validators return a message instead of raising.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"

namespace trelvik {

// The exception of the users module; the repository raises it for every
// broken user or role rule.
TRELVIK_DECLARE_ERROR(EUserError, TrelvikError);

// One right on one application function. The order is the bit order of the
// set and the column order of the permission tables.
enum class TUserPermission { upView, upAdd, upEdit, upDelete, upPrint, upSend, upReceive };

// Every permission in order.
inline constexpr TUserPermission kAllUserPermissions[] = {
    TUserPermission::upView,  TUserPermission::upAdd,  TUserPermission::upEdit,
    TUserPermission::upDelete, TUserPermission::upPrint, TUserPermission::upSend,
    TUserPermission::upReceive};

// "podglad", "dodawanie", "edycja", "kasowanie", "wydruk", "wysylanie",
// "pobieranie": the permission's column in the permission tables.
std::string PermissionColumnName(TUserPermission permission);

// A set of TUserPermission (seven bits). `+` is union, `*` intersection.
class TUserPermissions {
 public:
  constexpr TUserPermissions() = default;
  constexpr TUserPermissions(std::initializer_list<TUserPermission> items) {
    for (TUserPermission p : items) bits_ |= Bit(p);
  }
  constexpr bool Contains(TUserPermission p) const { return (bits_ & Bit(p)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Include(TUserPermission p) { bits_ |= Bit(p); }
  constexpr void Exclude(TUserPermission p) { bits_ &= static_cast<uint8_t>(~Bit(p)); }
  constexpr uint8_t Bits() const { return bits_; }

  friend constexpr TUserPermissions operator+(TUserPermissions a, TUserPermissions b) {
    return FromBits(a.bits_ | b.bits_);
  }
  friend constexpr TUserPermissions operator*(TUserPermissions a, TUserPermissions b) {
    return FromBits(a.bits_ & b.bits_);
  }
  friend constexpr bool operator==(TUserPermissions, TUserPermissions) = default;

 private:
  static constexpr uint8_t Bit(TUserPermission p) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(p));
  }
  static constexpr TUserPermissions FromBits(unsigned bits) {
    TUserPermissions s;
    s.bits_ = static_cast<uint8_t>(bits);
    return s;
  }
  uint8_t bits_ = 0;
};

// What a function code offers when the registry does not hold it.
inline constexpr TUserPermissions kDefaultAvailablePermissions{
    TUserPermission::upView, TUserPermission::upAdd, TUserPermission::upEdit,
    TUserPermission::upDelete, TUserPermission::upPrint};

// The rights on one function code. Once normalised the code is trimmed and
// upper-cased (A-Z) and the set is never empty and holds upView.
struct TFunctionPermission {
  std::string FunctionCode;
  TUserPermissions Permissions;
  friend bool operator==(const TFunctionPermission&, const TFunctionPermission&) = default;
};
// A permission list; once normalised each code appears once, in order of
// first appearance.
using TFunctionPermissions = std::vector<TFunctionPermission>;

// One entry of the registry of application functions.
struct TAppFunction {
  std::string Code;
  std::string Caption;
  std::string Group;
  TUserPermissions Available;
};

// Role ids or company ids; once normalised positive, unique, ascending.
using TUserRoleIds = std::vector<int32_t>;

// A role given to a user in one company only.
struct TUserCompanyRole {
  int32_t CompanyId = 0;
  int32_t RoleId = 0;
  friend bool operator==(const TUserCompanyRole&, const TUserCompanyRole&) = default;
};
using TUserCompanyRoles = std::vector<TUserCompanyRole>;

// A named set of permissions. An inactive role stays assigned but grants
// nothing.
struct TUserRole {
  int32_t Id = 0;  // 0 before the first save
  std::string Name;
  std::string Description;
  bool IsActive = true;
  TFunctionPermissions Permissions;
  TDateTime CreatedAt;
  TDateTime ModifiedAt;
  friend bool operator==(const TUserRole&, const TUserRole&) = default;
};
using TUserRoles = std::vector<TUserRole>;

// An application user. A default-constructed record is the fresh user of
// InitUser: everything empty or zero except IsActive.
struct TUser {
  int32_t Id = 0;  // 0 before the first save
  std::string Login;
  std::string FullName;
  std::string Email;
  std::string PasswordHash;
  bool IsAdmin = false;   // every offered right, in every company
  bool IsActive = true;   // an inactive user has no rights at all
  bool MustChangePassword = false;
  std::string Notes;
  TDateTime CreatedAt;
  TDateTime ModifiedAt;
  TDateTime LastLoginAt;
  TDateTime PreviousLoginAt;  // in memory only: the LastLoginAt a sign-in replaced
  int32_t WindowScale = 0;    // 100, 125 or 150; 0 = not chosen
  TFunctionPermissions Permissions;      // own rights
  TUserRoleIds RoleIds;                  // roles held in every company
  TFunctionPermissions RolePermissions;  // computed by LoadRolePermissions, never stored
  TUserRoleIds CompanyIds;               // empty = every company
  TUserCompanyRoles CompanyRoles;        // roles held in one company only
  int32_t PermissionsCompanyId = 0;      // company RolePermissions was computed for
  friend bool operator==(const TUser&, const TUser&) = default;
};

// The form field a validation message belongs to.
enum class TUserField {
  ufNone,
  ufLogin,
  ufPassword,
  ufPasswordConfirm,
  ufFullName,
  ufEmail,
  ufNotes,
  ufPermissions,
  ufCompanies,
};

// Valid when Message is empty (Field is then ufNone).
struct TUserValidationResult {
  TUserField Field = TUserField::ufNone;
  std::string Message;
  bool Valid() const { return Message.empty(); }
  friend bool operator==(const TUserValidationResult&, const TUserValidationResult&) = default;
};

inline constexpr int kLoginMax = 50;
inline constexpr int kUserFullNameMax = 100;
inline constexpr int kUserEmailMax = 100;
inline constexpr int kUserNotesMax = 1000;
inline constexpr int kFunctionCodeMax = 50;
inline constexpr int kRoleNameMax = 100;
inline constexpr int kRoleDescriptionMax = 500;

// --- Permission sets and lists ---------------------------------------------

// The code without surrounding white space, A-Z upper-cased.
std::string NormalizeFunctionCode(std::string_view code);
// The set plus upView when not empty; the empty set stays empty.
TUserPermissions NormalizePermissions(TUserPermissions permissions);
// The set of the entry whose normalised code equals the normalised `code`
// (A-Z case ignored); empty when there is none.
TUserPermissions FunctionPermissionsOf(const TFunctionPermissions& list, std::string_view code);
// Normalises `permissions`; a non-empty result replaces the code's entry in
// place or is appended under the normalised code; an empty one removes the
// code's entry.
void SetFunctionPermissions(TFunctionPermissions& list, std::string_view code,
                            TUserPermissions permissions);
// Duplicate codes merged into the union at the first one's place, codes
// normalised, empty codes and empty sets dropped, upView in every set.
TFunctionPermissions NormalizeFunctionPermissions(const TFunctionPermissions& list);
// Replace or delete the entry at `index`; an index outside the list raises
// ERangeError "Indeks %d poza zakresem tablicy uprawnień (0..%d).".
void ReplaceFunctionPermissionAt(TFunctionPermissions& list, int index,
                                 const TFunctionPermission& entry);
void DeleteFunctionPermissionAt(TFunctionPermissions& list, int index);

// Whether the registry holds the code (normalised, A-Z case ignored); the
// entry through `function`. The registry is empty in this system.
bool FindAppFunction(std::string_view code, TAppFunction& function);
// The registered function's Available, else kDefaultAvailablePermissions.
TUserPermissions AvailablePermissions(std::string_view code);

// --- Id lists -----------------------------------------------------------------

// The positive values, each once, ascending.
TUserRoleIds NormalizeIds(const TUserRoleIds& ids);
// The pairs with both ids positive, each once, by CompanyId then RoleId.
TUserCompanyRoles NormalizeCompanyRoles(const TUserCompanyRoles& list);
// The roles held in every company plus, for a company other than 0, those
// held in that company; normalised.
TUserRoleIds EffectiveRoleIds(const TUser& user, int32_t companyId);
// Sets user.RolePermissions to the merged rights of the active roles of
// `roles` that apply in `companyId`, and PermissionsCompanyId to companyId.
void LoadRolePermissions(TUser& user, int32_t companyId, const TUserRoles& roles);

// --- Users and roles ------------------------------------------------------------

// Resets the record to a fresh user.
void InitUser(TUser& user);
// 100, 125 and 150 only.
bool IsValidWindowScale(int32_t scale);
// The copies that validation and saving use.
TUser NormalizeUser(const TUser& user);
TUserRole NormalizeRole(const TUserRole& role);

// The effective rights of the user on the function code: none for an
// inactive user, everything offered for an administrator, otherwise own and
// role rights (of the company RolePermissions was computed for) added, upView
// implied, cut to what the code offers, and none unless upView remains.
TUserPermissions GetPermissions(const TUser& user, std::string_view functionCode);
// Administrator, company 0, no company list, or the company in the list.
// The active flag plays no part.
bool CanAccessCompany(const TUser& user, int32_t companyId);
// "Jan Kowalski (jkowal)", the collapsed full name alone, or the trimmed
// login (possibly empty): the name audit columns and moves carry.
std::string UserDisplayName(const TUser& user);

TUserValidationResult ValidateLogin(std::string_view login);
TUserValidationResult ValidateUser(const TUser& user);
// The message of the first broken rule, empty when the role is valid.
std::string ValidateRole(const TUserRole& role);

// Position of the first role with the id, -1 when none.
int IndexOfRoleId(const TUserRoles& roles, int32_t id);
// Position of the first role whose collapsed name equals the collapsed
// `name` ignoring case in the user's locale, -1 when none.
int IndexOfRoleName(const TUserRoles& roles, std::string_view name);

// --- Passwords ---------------------------------------------------------------

// Sets PasswordHash to a fresh hash of the password; any text is accepted.
void SetUserPassword(TUser& user, std::string_view password);
// Whether the password matches the stored hash.
bool CheckUserPassword(const TUser& user, std::string_view password);
// Whether the stored text is a parseable hash or a legacy hash.
bool UserHasPassword(const TUser& user);

}  // namespace trelvik
