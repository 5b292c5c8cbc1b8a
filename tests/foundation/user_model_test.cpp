/*
 * Tests the user and role model in memory, with no database. The tests climb from permission sets
 * and function codes, through permission lists and id lists, to the point where a user's own
 * rights and role rights meet. Role rights take two steps: LoadRolePermissions stores the merged
 * rights for one company in the user, and GetPermissions then reads what was stored. The remaining
 * tests cover company access, display names, normalization, validation messages, role look-up and
 * passwords. The PrintTo overloads make failed comparisons readable, and most tests build their
 * input from ActiveUser or SampleRoles.
 */
#include "foundation/user_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "foundation/password_hash.h"

namespace trelvik {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in trelvik itself; in
// the unnamed namespace below it would not be found. View plus add prints as "{ podglad dodawanie
// }", the empty set as "{ }".
void PrintTo(TUserPermissions s, std::ostream* os) {
  *os << "{";
  for (TUserPermission p : kAllUserPermissions) {
    if (s.Contains(p)) *os << " " << PermissionColumnName(p);
  }
  *os << " }";
}

// Hands the set to the overload above, so an entry reads like ("WMS_TASKS", { podglad }).
void PrintTo(const TFunctionPermission& e, std::ostream* os) {
  *os << "(\"" << e.FunctionCode << "\", ";
  PrintTo(e.Permissions, os);
  *os << ")";
}

// The field is a scoped enum with no text form here, so its number is printed; the message beside
// it tells which rule failed.
void PrintTo(const TUserValidationResult& r, std::ostream* os) {
  *os << "{field " << static_cast<int>(r.Field) << ", \"" << r.Message << "\"}";
}

namespace {

using P = TUserPermission;

// A legacy hash (32 hexadecimal digits) counts as a set password.
constexpr const char* kLegacyHash = "5f4dcc3b5aa765d61d8327deb882cf99";

const TUserPermissions kView{P::upView};
// View is listed explicitly because normalized sets contain it: granting only upAdd is expected to
// give this set.
const TUserPermissions kViewAdd{P::upView, P::upAdd};

// Repeats a whole string, not a byte, so n counts characters: Chars(50, "ż") is 50 characters but
// 100 bytes in UTF-8. The length limits below depend on that difference.
std::string Chars(size_t n, const char* ch = "x") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += ch;
  return s;
}

// Sets just the login and the password hash, the two fields without which ValidateUser refuses a
// user. The active flag comes from TUser's own default, so tests of inactive users must clear it.
TUser ActiveUser() {
  TUser u;
  u.Login = "jkowal";
  u.PasswordHash = kLegacyHash;
  return u;
}

TEST(UserPermissions, ColumnNamesInBitOrder) {
  const char* expected[] = {"podglad", "dodawanie", "edycja",    "kasowanie",
                            "wydruk",  "wysylanie", "pobieranie"};
  // Counts along with the list, tying together the position in kAllUserPermissions, the numeric
  // value and the column name. Reordering any one of them alone fails here.
  int i = 0;
  for (TUserPermission p : kAllUserPermissions) {
    EXPECT_EQ(PermissionColumnName(p), expected[i]);
    EXPECT_EQ(static_cast<int>(p), i);
    ++i;
  }
  // Catches a list that has become shorter, which the loop alone would let pass.
  EXPECT_EQ(i, 7);
}

TEST(UserPermissions, GrantingAnythingImpliesView) {
  // View is added only when something is granted. If the empty set gained view too, an entry could
  // no longer be removed by setting it to nothing.
  EXPECT_EQ(NormalizePermissions({}), TUserPermissions{});
  EXPECT_EQ(NormalizePermissions({P::upSend}), (TUserPermissions{P::upView, P::upSend}));
  EXPECT_EQ(NormalizePermissions(kView), kView);
  // Trimming covers tabs and the no-break space U+00A0 as well as plain spaces.
  EXPECT_EQ(NormalizeFunctionCode(" \twms_Tasks\u00a0"), "WMS_TASKS");
  EXPECT_EQ(NormalizeFunctionCode("żółw_x"), "żółW_X");  // only A-Z are upper-cased
}

// The code is normalized before the search, so differently written forms of one code address one
// entry. The set is normalized as well: storing upAdd gives view and add.
TEST(FunctionPermissionList, SetAppendsReplacesInPlaceAndRemoves) {
  TFunctionPermissions list;
  SetFunctionPermissions(list, " wms_tasks ", {P::upAdd});
  SetFunctionPermissions(list, "WMS_SETUP", {P::upEdit});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (TFunctionPermission{"WMS_TASKS", kViewAdd}));

  // A replacement, not a union: the upAdd stored earlier is gone and only print, with its implied
  // view, remains.
  SetFunctionPermissions(list, "Wms_Tasks", {P::upPrint});  // replaces, keeps position
  EXPECT_EQ(list[0], (TFunctionPermission{"WMS_TASKS", {P::upView, P::upPrint}}));
  EXPECT_EQ(list[1].FunctionCode, "WMS_SETUP");

  SetFunctionPermissions(list, "wms_tasks", {});  // the empty set removes
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FunctionCode, "WMS_SETUP");
  SetFunctionPermissions(list, "ABSENT", {});  // nothing to remove
  EXPECT_EQ(list.size(), 1u);

  // Look-up normalizes the code it is given too, and a code without an entry gives the empty set
  // instead of an error.
  EXPECT_EQ(FunctionPermissionsOf(list, " wms_setup"), (TUserPermissions{P::upView, P::upEdit}));
  EXPECT_EQ(FunctionPermissionsOf(list, "WMS_TASKS"), TUserPermissions{});
}

// Entries merge into the place where their code first appears. WMS_TASKS starts as view and add,
// gains print from the fourth entry and nothing from the last, empty one. The blank code and the
// "x" entry without rights disappear.
TEST(FunctionPermissionList, NormalizeMergesDuplicatesAndDropsEmpty) {
  const TFunctionPermissions input = {
      {"wms_tasks", {P::upAdd}},
      {"  ", {P::upAdd}},
      {"x", {}},
      {" WMS_TASKS ", {P::upPrint}},
      {"wms_setup", {P::upView}},
      {"Wms_Tasks", {}},
  };
  const TFunctionPermissions expected = {
      {"WMS_TASKS", {P::upView, P::upAdd, P::upPrint}},
      {"WMS_SETUP", kView},
  };
  EXPECT_EQ(NormalizeFunctionPermissions(input), expected);
  EXPECT_EQ(NormalizeFunctionPermissions({}), TFunctionPermissions{});
}

TEST(FunctionPermissionList, PositionOutsideTheListRaisesRangeError) {
  TFunctionPermissions list = {{"A", kView}, {"B", kView}};
  // With two entries the valid positions are 0 and 1, so 2 is the first one past the end.
  // Replacing and deleting must report the same text, with the index and the valid range filled
  // in.
  const struct {
    int index;
    bool remove;
    const char* message;
  } cases[] = {
      {2, false, "Indeks 2 poza zakresem tablicy uprawnień (0..1)."},
      {-1, true, "Indeks -1 poza zakresem tablicy uprawnień (0..1)."},
      {5, true, "Indeks 5 poza zakresem tablicy uprawnień (0..1)."},
  };
  for (const auto& c : cases) {
    try {
      if (c.remove) {
        DeleteFunctionPermissionAt(list, c.index);
      } else {
        ReplaceFunctionPermissionAt(list, c.index, {"C", kView});
      }
      // Reached only if the call did not throw; FAIL ends the test at once.
      FAIL() << c.index;
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // In an empty list even position 0 is out of range.
  TFunctionPermissions empty;
  EXPECT_THROW(DeleteFunctionPermissionAt(empty, 0), ERangeError);
  EXPECT_EQ(list.size(), 2u);  // refused calls changed nothing
  DeleteFunctionPermissionAt(list, 1);
  EXPECT_EQ(list, (TFunctionPermissions{{"A", kView}}));
}

TEST(AppFunctionRegistry, EmptyRegistryOffersTheDefaultSet) {
  // Filled beforehand, so that the empty code checked below proves a failed look-up clears the
  // record instead of leaving old data in it.
  TAppFunction f{"X", "x", "g", kView};
  EXPECT_FALSE(FindAppFunction("WMS_TASKS", f));
  EXPECT_EQ(f.Code, "");
  // Send and receive are not in the default set. GetPermissions cuts its result to the offered
  // rights, so its test below relies on this same set.
  const TUserPermissions expected{P::upView, P::upAdd, P::upEdit, P::upDelete, P::upPrint};
  EXPECT_EQ(AvailablePermissions("WMS_TERMINAL"), expected);
  EXPECT_EQ(AvailablePermissions(""), expected);
}

TEST(UserIds, NormalizeIdsAndCompanyRoles) {
  // Ids come back ascending, without duplicates and without zero or negative values.
  EXPECT_EQ(NormalizeIds({3, 0, 1, 3, -2}), (TUserRoleIds{1, 3}));
  EXPECT_EQ(NormalizeIds({9, 2, 7, 2, 1}), (TUserRoleIds{1, 2, 7, 9}));
  EXPECT_EQ(NormalizeIds({}), TUserRoleIds{});
  // A pair is dropped when either half is not positive, here {0, 3} and {4, -1}. The repeated {2,
  // 5} is kept once, and the rest is ordered by company, then by role.
  const TUserCompanyRoles pairs = {{2, 5}, {1, 9}, {2, 1}, {0, 3}, {2, 5}, {4, -1}, {1, 2}};
  const TUserCompanyRoles expected = {{1, 2}, {1, 9}, {2, 1}, {2, 5}};
  EXPECT_EQ(NormalizeCompanyRoles(pairs), expected);
}

// Company 0 stands for no company, so only RoleIds count. For company 7 the roles {4, 2} and {9,
// 2} join into {2, 4, 9}; role 2, held both ways, appears once. A company without pairs gives the
// same result as 0.
TEST(UserIds, EffectiveRoleIdsAddTheCompanysRoles) {
  TUser u;
  u.RoleIds = {4, 2};
  u.CompanyRoles = {{7, 9}, {8, 1}, {7, 2}};
  EXPECT_EQ(EffectiveRoleIds(u, 0), (TUserRoleIds{2, 4}));
  EXPECT_EQ(EffectiveRoleIds(u, 7), (TUserRoleIds{2, 4, 9}));
  EXPECT_EQ(EffectiveRoleIds(u, 8), (TUserRoleIds{1, 2, 4}));
  EXPECT_EQ(EffectiveRoleIds(u, 5), (TUserRoleIds{2, 4}));
}

// The ids run from 1 in list order, so role 3 is at index 2, which the look-up test relies on.
// Role 2 spells its code in lower case on purpose: it has to merge with WMS_TASKS of role 1.
TUserRoles SampleRoles() {
  TUserRole storekeeper{1, "Magazynier", "", true, {{"WMS_TASKS", {P::upAdd}}}, 0, 0};
  TUserRole printer{2, "Drukarz", "", true,
                    {{"wms_tasks", {P::upPrint}}, {"WMS_SETUP", kView}}, 0, 0};
  TUserRole retired{3, "Dawna", "", false, {{"WMS_TASKS", {P::upDelete}}}, 0, 0};
  TUserRole inCompany{4, "Kierownik", "", true, {{"WMS_TERMINAL", {P::upEdit}}}, 0, 0};
  return {storekeeper, printer, retired, inCompany};
}

TEST(RolePermissions, OnlyActiveRolesOfTheCompanyCount) {
  TUser u = ActiveUser();
  u.RoleIds = {1, 2, 3, 99};  // 3 inactive, 99 missing
  u.CompanyRoles = {{7, 4}};
  const TUserRoles roles = SampleRoles();

  // Role 1 gives add and role 2 gives print, which merge under one code. The unknown id 99 is
  // passed over without an error, and upDelete of the inactive role 3 must not show up.
  LoadRolePermissions(u, 0, roles);
  EXPECT_EQ(u.PermissionsCompanyId, 0);
  const TFunctionPermissions expected0 = {
      {"WMS_TASKS", {P::upView, P::upAdd, P::upPrint}},
      {"WMS_SETUP", kView},
  };
  EXPECT_EQ(u.RolePermissions, expected0);
  // GetPermissions sees the rights loaded last, not the role assignments, so the pair {7, 4} has
  // no effect until company 7 is loaded.
  EXPECT_EQ(GetPermissions(u, "WMS_TERMINAL"), TUserPermissions{});

  LoadRolePermissions(u, 7, roles);
  EXPECT_EQ(u.PermissionsCompanyId, 7);
  EXPECT_EQ(GetPermissions(u, "WMS_TERMINAL"), (TUserPermissions{P::upView, P::upEdit}));
  EXPECT_EQ(GetPermissions(u, "WMS_TASKS"), (TUserPermissions{P::upView, P::upAdd, P::upPrint}));

  // Loading replaces the earlier role rights; if it added to them, the terminal right of company 7
  // would survive the change of company.
  LoadRolePermissions(u, 8, roles);  // the company role does not apply here
  EXPECT_EQ(GetPermissions(u, "WMS_TERMINAL"), TUserPermissions{});
}

// Own and role rights are joined, view is added if anything is granted, and the result is cut to
// what the function offers. That order matters: send alone is cut away, yet the view it implied
// stays. The admin flag replaces the stored rights with the offered set, and an inactive user has
// none, admin or not.
TEST(GetPermissions, EffectiveRights) {
  const TUserPermissions offered{P::upView, P::upAdd, P::upEdit, P::upDelete, P::upPrint};
  const struct {
    const char* name;
    std::function<void(TUser&)> setup;
    const char* code;
    TUserPermissions expected;
  } cases[] = {
      {"admin gets everything offered", [](TUser& u) { u.IsAdmin = true; }, "ANY", offered},
      {"inactive admin gets nothing",
       [](TUser& u) {
         u.IsAdmin = true;
         u.IsActive = false;
       },
       "WMS_TASKS", {}},
      {"inactive user with rights gets nothing",
       [](TUser& u) {
         u.IsActive = false;
         u.Permissions = {{"WMS_TASKS", kViewAdd}};
       },
       "WMS_TASKS", {}},
      {"no rights", [](TUser&) {}, "WMS_TASKS", {}},
      {"own add implies view", [](TUser& u) { u.Permissions = {{"WMS_TASKS", {P::upAdd}}}; },
       "WMS_TASKS", kViewAdd},
      {"code compared trimmed and A-Z case-insensitively",
       [](TUser& u) { u.Permissions = {{"WMS_TASKS", {P::upAdd}}}; }, " wms_tasks ", kViewAdd},
      {"send is not offered but still grants view",
       [](TUser& u) { u.Permissions = {{"WMS_SETUP", {P::upSend, P::upReceive}}}; },
       "WMS_SETUP", kView},
      {"own and role rights add up",
       [](TUser& u) {
         // Own add becomes view and add; the role brings view and delete; the union is view, add
         // and delete.
         u.Permissions = {{"WMS_TASKS", {P::upAdd}}};
         u.RolePermissions = {{"WMS_TASKS", {P::upView, P::upDelete}}};
       },
       "WMS_TASKS", (TUserPermissions{P::upView, P::upAdd, P::upDelete})},
      {"rights of another code do not leak",
       [offered](TUser& u) { u.Permissions = {{"WMS_TASKS", offered}}; }, "WMS_TASKS_X", {}},
  };
  for (const auto& c : cases) {
    TUser u = ActiveUser();
    c.setup(u);
    EXPECT_EQ(GetPermissions(u, c.code), c.expected) << c.name;
  }
  // Being an admin and holding the right explicitly still does not bring back a right that the
  // function does not offer.
  TUser admin = ActiveUser();
  admin.IsAdmin = true;
  admin.Permissions = {{"WMS_TASKS", {P::upSend, P::upReceive}}};
  EXPECT_FALSE(GetPermissions(admin, "WMS_TASKS").Contains(P::upSend));
  EXPECT_FALSE(GetPermissions(admin, "WMS_TASKS").Contains(P::upReceive));
}

// An empty CompanyIds list, as in the user "open", means no restriction. A user with a list may
// still use company 0, but not a negative number, and an admin passes whatever the list says.
TEST(CompanyAccess, Rules) {
  TUser restricted = ActiveUser();
  restricted.CompanyIds = {2, 5};
  TUser admin = restricted;
  admin.IsAdmin = true;
  admin.IsActive = false;  // the active flag plays no part
  TUser open = ActiveUser();
  const struct {
    const TUser* user;
    int32_t company;
    bool allowed;
  } cases[] = {
      {&restricted, 5, true}, {&restricted, 3, false}, {&restricted, 0, true},
      {&restricted, -1, false}, {&admin, 3, true}, {&open, 42, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CanAccessCompany(*c.user, c.company), c.allowed) << c.company;
}

// Runs of white space in the name shrink to one space and the login is trimmed. Parentheses appear
// only when both parts are left after that; otherwise the remaining part stands alone, and two
// empty parts give an empty text.
TEST(UserDisplayName, NameAndLogin) {
  const struct {
    const char* fullName;
    const char* login;
    const char* expected;
  } cases[] = {
      {" Jan   Kowalski ", " jk ", "Jan Kowalski (jk)"},
      {"Jan\t\nKowalski", "jkowal", "Jan Kowalski (jkowal)"},
      {"", " jk ", "jk"},
      {"  ", "jk", "jk"},
      {"Jan Kowalski", "  ", "Jan Kowalski"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TUser u;
    u.FullName = c.fullName;
    u.Login = c.login;
    EXPECT_EQ(UserDisplayName(u), c.expected) << c.fullName << "|" << c.login;
  }
}

TEST(UserRecord, InitAndNormalize) {
  TUser u = ActiveUser();
  u.IsActive = false;
  u.WindowScale = 125;
  // The reset goes back to the defaults of TUser, so the user becomes active again and is not
  // merely blanked.
  InitUser(u);
  EXPECT_EQ(u, TUser{});
  EXPECT_TRUE(u.IsActive);
  EXPECT_EQ(u.WindowScale, 0);
  EXPECT_EQ(u.Login, "");

  TUser raw;
  raw.Login = " jk\t";
  // Inner white space, no-break space included, collapses in the full name. Notes are only trimmed
  // at the ends, so their double space survives.
  raw.FullName = "\tJan \u00a0 Kowalski ";
  raw.Email = " jan@x.pl ";
  raw.PasswordHash = std::string(" ") + kLegacyHash + "\n";
  raw.Notes = " uwagi  tu ";
  // Not one of the known scales 100, 125 and 150, so it falls back to 0 instead of the nearest
  // one.
  raw.WindowScale = 110;
  // Both codes normalize to "A", so their rights merge instead of one entry overwriting the other.
  raw.Permissions = {{"a", {P::upAdd}}, {"A", {P::upEdit}}};
  raw.RoleIds = {3, 3, 0, 1};
  raw.CompanyIds = {-1, 8, 2};
  raw.CompanyRoles = {{2, 1}, {1, 1}, {1, 1}};
  raw.LastLoginAt = 45000.5;
  TUser n = NormalizeUser(raw);
  EXPECT_EQ(n.Login, "jk");
  EXPECT_EQ(n.FullName, "Jan Kowalski");
  EXPECT_EQ(n.Email, "jan@x.pl");
  EXPECT_EQ(n.PasswordHash, kLegacyHash);
  EXPECT_EQ(n.Notes, "uwagi  tu");
  EXPECT_EQ(n.WindowScale, 0);
  EXPECT_EQ(n.Permissions, (TFunctionPermissions{{"A", {P::upView, P::upAdd, P::upEdit}}}));
  EXPECT_EQ(n.RoleIds, (TUserRoleIds{1, 3}));
  EXPECT_EQ(n.CompanyIds, (TUserRoleIds{2, 8}));
  EXPECT_EQ(n.CompanyRoles, (TUserCompanyRoles{{1, 1}, {2, 1}}));
  EXPECT_EQ(n.LastLoginAt.Value(), 45000.5);

  for (int scale : {100, 125, 150}) {
    raw.WindowScale = scale;
    EXPECT_EQ(NormalizeUser(raw).WindowScale, scale);
  }
  // 0 is not a valid scale although normalization stores it: it marks that no scale was chosen.
  for (int scale : {0, 99, 110, 175, -100}) EXPECT_FALSE(IsValidWindowScale(scale)) << scale;
}

// The login is trimmed before it is checked, so outer spaces are accepted and a login of spaces
// counts as empty. Inside it, a no-break space or a control character is refused like a plain
// space. The expected value {} is the valid result.
TEST(ValidateLogin, Rules) {
  const struct {
    std::string login;
    TUserValidationResult expected;
  } cases[] = {
      {"jkowal", {}},
      {"  jkowal\t", {}},
      {Chars(50, "ż"), {}},
      {"", {TUserField::ufLogin, "Podaj login użytkownika."}},
      {"   ", {TUserField::ufLogin, "Podaj login użytkownika."}},
      {Chars(51), {TUserField::ufLogin, "Login może mieć najwyżej 50 znaków."}},
      // The column counts UTF-16 units: an emoji takes two.
      {Chars(25, "😀"), {}},
      {Chars(25, "😀") + "x", {TUserField::ufLogin, "Login może mieć najwyżej 50 znaków."}},
      {"jan kowalski", {TUserField::ufLogin, "Login nie może zawierać spacji."}},
      {"jan\u00a0kowalski", {TUserField::ufLogin, "Login nie może zawierać spacji."}},
      {"jan\x01kowalski", {TUserField::ufLogin, "Login nie może zawierać spacji."}},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateLogin(c.login), c.expected) << c.login;
}

// Each case changes a user that is valid to begin with, so the message comes from the changed
// field. The e-mail is trimmed first and needs an at sign that is neither its first nor its last
// character; a second one is allowed.
TEST(ValidateUser, EveryRuleHasItsFieldAndMessage) {
  using F = TUserField;
  const struct {
    const char* name;
    std::function<void(TUser&)> change;
    TUserValidationResult expected;
  } cases[] = {
      {"valid", [](TUser&) {}, {}},
      {"valid e-mail a@b", [](TUser& u) { u.Email = " a@b "; }, {}},
      {"valid second at sign", [](TUser& u) { u.Email = "a@b@c"; }, {}},
      {"valid limits",
       [](TUser& u) {
         u.FullName = Chars(100, "ł");
         // 98 characters plus "@x" make exactly 100, the longest address allowed; the failing case
         // below uses 99 and reaches 101.
         u.Email = Chars(98) + "@x";
         u.Notes = Chars(1000);
         u.Permissions = {{Chars(50), {P::upAdd}}};
       },
       {}},
      {"login", [](TUser& u) { u.Login = "a b"; }, {F::ufLogin, "Login nie może zawierać spacji."}},
      {"no password", [](TUser& u) { u.PasswordHash = ""; },
       {F::ufPassword, "Ustaw hasło użytkownika."}},
      {"bad password hash", [](TUser& u) { u.PasswordHash = "abc"; },
       {F::ufPassword, "Ustaw hasło użytkownika."}},
      {"full name", [](TUser& u) { u.FullName = Chars(101); },
       {F::ufFullName, "Imię i nazwisko może mieć najwyżej 100 znaków."}},
      {"e-mail length", [](TUser& u) { u.Email = Chars(99) + "@x"; },
       {F::ufEmail, "Adres e-mail może mieć najwyżej 100 znaków."}},
      {"e-mail without at", [](TUser& u) { u.Email = "jan.x.pl"; },
       {F::ufEmail, "Nieprawidłowy adres e-mail."}},
      {"e-mail starting with at", [](TUser& u) { u.Email = "@x.pl"; },
       {F::ufEmail, "Nieprawidłowy adres e-mail."}},
      {"e-mail ending with at", [](TUser& u) { u.Email = "jan@"; },
       {F::ufEmail, "Nieprawidłowy adres e-mail."}},
      {"e-mail with space", [](TUser& u) { u.Email = "jan kowal@x.pl"; },
       {F::ufEmail, "Nieprawidłowy adres e-mail."}},
      {"notes", [](TUser& u) { u.Notes = Chars(1001); },
       {F::ufNotes, "Uwagi mogą mieć najwyżej 1000 znaków."}},
      {"function code",
       [](TUser& u) { u.Permissions = {{"ok", {P::upAdd}}, {" " + Chars(51, "a"), {P::upAdd}}}; },
       {F::ufPermissions,
        "Kod funkcji \"" + Chars(51, "A") + "\" jest dłuższy niż 50 znaków."}},
      {"first failure wins",
       [](TUser& u) {
         // Three fields are wrong at once, and the result names the password, so it is checked
         // before the full name and the notes.
         u.FullName = Chars(101);
         u.Notes = Chars(1001);
         u.PasswordHash = "";
       },
       {F::ufPassword, "Ustaw hasło użytkownika."}},
  };
  for (const auto& c : cases) {
    TUser u = ActiveUser();
    c.change(u);
    EXPECT_EQ(ValidateUser(u), c.expected) << c.name;
  }
  TUser u = ActiveUser();  // role rights are not the user's own
  // A 60-character code would be refused in Permissions; in RolePermissions it is ignored.
  u.RolePermissions = {{Chars(60), {P::upAdd}}};
  EXPECT_TRUE(ValidateUser(u).Valid());
}

// Unlike the user check, this returns just the message, and an empty string means the role is
// valid. A code that is too long is quoted in its normalized form, hence the upper-case B.
TEST(ValidateRole, Rules) {
  const struct {
    std::string name;
    std::string description;
    TFunctionPermissions permissions;
    std::string expected;
  } cases[] = {
      {" Magazynier ", "", {}, ""},
      {Chars(100), Chars(500), {{Chars(50), {P::upView}}}, ""},
      {" \t ", "", {}, "Podaj nazwę roli."},
      {Chars(101), "", {}, "Nazwa roli może mieć najwyżej 100 znaków."},
      {"Rola", Chars(501), {}, "Opis roli może mieć najwyżej 500 znaków."},
      {"Rola", "", {{Chars(51, "b"), {P::upAdd}}},
       "Kod funkcji \"" + Chars(51, "B") + "\" jest dłuższy niż 50 znaków."},
  };
  for (const auto& c : cases) {
    TUserRole role;
    role.Name = c.name;
    role.Description = c.description;
    role.Permissions = c.permissions;
    EXPECT_EQ(ValidateRole(role), c.expected) << c.name;
  }
  // Inner spaces collapse in the name, and normalization must not switch an inactive role back on.
  TUserRole role{1, " Kierownik  zmiany ", " opis ", false, {{"x", {P::upAdd}}}, 0, 0};
  TUserRole n = NormalizeRole(role);
  EXPECT_EQ(n.Name, "Kierownik zmiany");
  EXPECT_EQ(n.Description, "opis");
  EXPECT_EQ(n.Permissions, (TFunctionPermissions{{"X", kViewAdd}}));
  EXPECT_FALSE(n.IsActive);
}

TEST(RoleLookup, ByIdAndByName) {
  TUserRoles roles = SampleRoles();
  // The stored name has a double space and the search uses a tab, so both sides must be normalized
  // to match. Case folding covers Polish letters here, unlike in function codes, where only A-Z
  // change.
  roles.push_back({9, "Łąka  Zielona", "", true, {}, 0, 0});
  EXPECT_EQ(IndexOfRoleId(roles, 3), 2);
  EXPECT_EQ(IndexOfRoleId(roles, 42), -1);
  EXPECT_EQ(IndexOfRoleName(roles, "magazynier"), 0);
  EXPECT_EQ(IndexOfRoleName(roles, " ŁĄKA\tzielona "), 4);
  EXPECT_EQ(IndexOfRoleName(roles, "Laka Zielona"), -1);  // accents matter
  // The whole name has to match; a beginning is not enough.
  EXPECT_EQ(IndexOfRoleName(roles, "Magazyn"), -1);
}

TEST(UserPassword, SetCheckAndPresence) {
  TUser u;
  EXPECT_FALSE(UserHasPassword(u));
  SetUserPassword(u, "Tajne1");  // one hash with the default count
  EXPECT_TRUE(UserHasPassword(u));
  EXPECT_TRUE(CheckUserPassword(u, "Tajne1"));

  // The other checks run on cheap hashes.
  const TBytes salt(16, 7);
  // 1000 iterations keep the test fast. The count is part of the stored hash, so checking needs no
  // extra setting.
  u.PasswordHash = HashPasswordWith("Tajne1", salt, 1000);
  EXPECT_FALSE(CheckUserPassword(u, "tajne1"));
  EXPECT_FALSE(CheckUserPassword(u, ""));
  u.PasswordHash = HashPasswordWith("", salt, 1000);  // no rule applies to the password itself
  EXPECT_TRUE(CheckUserPassword(u, ""));
  EXPECT_FALSE(CheckUserPassword(u, "Tajne1"));
  u.PasswordHash = kLegacyHash;  // MD5 of "password"
  EXPECT_TRUE(UserHasPassword(u));
  EXPECT_TRUE(CheckUserPassword(u, "password"));
  // A password counts as set only if the stored text is an acceptable hash; being non-empty is not
  // enough.
  u.PasswordHash = "pbkdf2-sha256$999$AAAAAAAAAAA=$AAAA";
  EXPECT_FALSE(UserHasPassword(u));
}

}  // namespace
}  // namespace trelvik
