/*
 * Tests the user repository against a real SQLite database provided by the shared fixture. The
 * read tests save users and roles through the fixture, or write rows with plain SQL where a state
 * is needed that normal saving would not give, and then compare what the repository returns. The
 * sign-in tests call Authenticate and check both the returned record and the stored row, since a
 * successful sign-in also writes the login time and may replace the hash. The fixture's now_ is
 * the clock, so tests set it before the step whose time they check.
 */
#include "foundation/user_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/password_hash.h"
#include "user_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using P = TUserPermission;
using testing::kLegacyHash;
using testing::kPassword;
using testing::kStrongHash;
using testing::kWeakHash;
using testing::MakeRole;
using testing::MakeUser;
using testing::Rights;
using testing::RightsText;

// Keeps the order of the users, so one comparison checks both filtering and sorting.
std::vector<std::string> Logins(const std::vector<TUser>& users) {
  std::vector<std::string> logins;
  for (const TUser& u : users) logins.push_back(u.Login);
  return logins;
}

// The record left by a failed look-up is inactive, unlike a default TUser, which is active. A
// caller that ignores the result therefore does not hold a usable account.
void ExpectEmptyRecord(const TUser& user) {
  EXPECT_EQ(user, EmptyUser());
  EXPECT_EQ(user.Id, 0);
  EXPECT_FALSE(user.IsActive);
}

class UserReadTest : public testing::UserRepositoryTest {};

TEST(UserRepositoryCreate, RefusesAMissingConnection) {
  try {
    // The constructor itself has to throw, before any query is tried; otherwise FAIL reports the
    // missing error.
    TUserRepository repo(nullptr);
    FAIL() << "no error";
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium użytkowników wymaga połączenia z bazą danych.");
  }
}

TEST(UserTestHashes, AreWhatTheDerivationGives) {
  // The constants the sign-in tests share instead of hashing in every test.
  EXPECT_EQ(HashPasswordWith(kPassword, testing::kFixedSalt, DefaultPasswordIterations()),
            kStrongHash);
  // The low count makes this hash cheap to check and also outdated, which the rehash test at the
  // end depends on. If the default count changes, the strong constant above must be computed
  // again.
  EXPECT_EQ(HashPasswordWith(kPassword, testing::kFixedSalt, 1000), kWeakHash);
  EXPECT_EQ(LegacyPasswordHash(kPassword), kLegacyHash);
}

TEST_F(UserReadTest, FindByIdReadsEveryColumnAndLink) {
  const TUserRole anywhere = SavedRole(MakeRole("Magazynier", Rights("WMS_TASKS", {P::upAdd})));
  const TUserRole inCompany = SavedRole(MakeRole("Kierownik", Rights("WMS_SETUP", {P::upEdit})));
  TUser u = MakeUser("jkowal", "Jan Kowalski");
  u.Email = "jan@example.com";
  u.Notes = "Zmiana nocna";
  u.MustChangePassword = true;
  u.WindowScale = 125;
  u.Permissions = Rights("PRODUCTS", {P::upView});
  u.RoleIds = {anywhere.Id};
  // Given out of order on purpose: the ids are expected back sorted, as 3 and 7.
  u.CompanyIds = {7, 3};
  u.CompanyRoles = {{7, inCompany.Id}};
  const int32_t id = Saved(u).Id;
  // The clock moves only after the user is saved, so the creation time keeps the earlier value
  // while the login time gets this one. A mix-up of the date columns would show.
  now_ = EncodeDateTime(2024, 3, 6, 8, 0, 0);
  ExecSql("UPDATE uzytkownik SET data_ostatniego_logowania = :t WHERE id = :id",
          {{"t", now_}, {"id", id}});

  TUser read;
  ASSERT_TRUE(repo_->FindById(id, read));
  EXPECT_EQ(read.Login, "jkowal");
  EXPECT_EQ(read.FullName, "Jan Kowalski");
  EXPECT_EQ(read.Email, "jan@example.com");
  EXPECT_EQ(read.PasswordHash, kWeakHash);
  EXPECT_FALSE(read.IsAdmin);
  EXPECT_TRUE(read.IsActive);
  EXPECT_TRUE(read.MustChangePassword);
  EXPECT_EQ(read.Notes, "Zmiana nocna");
  EXPECT_EQ(FormatDbDateTime(read.CreatedAt), "2024-03-05 14:07:09.123");
  EXPECT_EQ(FormatDbDateTime(read.ModifiedAt), "2024-03-05 14:07:09.123");
  EXPECT_EQ(FormatDbDateTime(read.LastLoginAt), "2024-03-06 08:00:00.000");
  // A plain read leaves the previous login empty; Authenticate fills it in.
  EXPECT_EQ(read.PreviousLoginAt.Value(), 0);
  EXPECT_EQ(read.WindowScale, 125);
  EXPECT_EQ(RightsText(read.Permissions), "PRODUCTS:podglad");
  EXPECT_THAT(read.RoleIds, ElementsAre(anywhere.Id));
  EXPECT_THAT(read.CompanyIds, ElementsAre(3, 7));
  // The company role is read as an assignment, yet its WMS_SETUP right is missing from
  // RolePermissions below, because no company has been applied.
  EXPECT_THAT(read.CompanyRoles, ElementsAre(TUserCompanyRole{7, inCompany.Id}));
  // Company 0: only the role held in every company counts.
  EXPECT_EQ(read.PermissionsCompanyId, 0);
  EXPECT_EQ(RightsText(read.RolePermissions), "WMS_TASKS:podglad+dodawanie");
}

TEST_F(UserReadTest, NullsAndOddStoredValuesReadAsEmpty) {
  // Plain SQL leaves the other columns NULL or at their defaults and stores a scale that the
  // repository itself would turn into 0. Missing texts must read as empty and missing dates as 0.
  ExecSql(
      "INSERT INTO uzytkownik (id, login, skrot_hasla, skala_okien) "
      "VALUES (4, 'ewa', 'x', 110)");
  TUser read;
  ASSERT_TRUE(repo_->FindById(4, read));
  EXPECT_EQ(read.FullName, "");
  EXPECT_EQ(read.Email, "");
  EXPECT_EQ(read.CreatedAt.Value(), 0);
  EXPECT_EQ(read.LastLoginAt.Value(), 0);
  EXPECT_TRUE(read.IsActive);  // the column's default
  EXPECT_EQ(read.WindowScale, 0);
}

TEST_F(UserReadTest, UserWithRolesAndRightsIsReadFromOneState) {
  const int32_t role = SavedRole(MakeRole("Magazynier")).Id;
  const int32_t id = Saved(MakeUser("jan", "Jan Kowalski")).Id;
  // Another connection assigns a role between the statements of the read.
  auto writer = testing::OpenSQLite(dir_.File("uzytkownicy.db"));
  conn_->SetStatementHookForTesting([&](const std::string&) {
    // Removing the hook first makes it fire once; otherwise the next statement of the same read
    // would insert the role again.
    conn_->SetStatementHookForTesting(nullptr);
    // Runs on the second connection, so the insert is not part of the transaction in which the
    // user is being read.
    TUniQuery q(*writer, "INSERT INTO uzytkownik_rola (id_uzytkownik, id_rola) VALUES (:u, :r)");
    q.ParamByName("u") = id;
    q.ParamByName("r") = role;
    q.Execute();
  });
  TUser user;
  ASSERT_TRUE(repo_->FindById(id, user));
  // The role is already stored at this point, but the read must show the state it began with; a
  // mixture of old user data and new links would be wrong.
  EXPECT_TRUE(user.RoleIds.empty());
  // The read has to close its own transaction. The second read then starts from the current state
  // and finds the role.
  EXPECT_FALSE(conn_->InTransaction());
  ASSERT_TRUE(repo_->FindById(id, user));
  EXPECT_EQ(user.RoleIds, std::vector<int32_t>{role});
}

TEST_F(UserReadTest, UnknownIdGivesFalseAndAnEmptyRecord) {
  // Filled with another user's data to prove that a failed look-up clears it.
  TUser read = MakeUser("stary");
  EXPECT_FALSE(repo_->FindById(99, read));
  ExpectEmptyRecord(read);
}

TEST_F(UserReadTest, PermissionRowsWithoutAnyRightAreSkipped) {
  const int32_t id = Saved(MakeUser("jan")).Id;
  // Reading does not normalize: "wms_send" keeps its lower case and has send without view, while
  // the row with no right set is left out.
  ExecSql(
      "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, wysylanie) "
      "VALUES (:id, 'zero', 0, 0), (:id, 'wms_send', 0, 1), (:id, 'ALL', 1, 1)",
      {{"id", id}});
  // Sets the remaining five columns, so the ALL row proves that every permission column is mapped
  // to its own right.
  ExecSql(
      "UPDATE uzytkownik_uprawnienie SET dodawanie = 1, edycja = 1, kasowanie = 1, "
      "wydruk = 1, pobieranie = 1 WHERE kod_funkcji = 'ALL'");
  TUser read;
  ASSERT_TRUE(repo_->FindById(id, read));
  // Codes as stored, in code order; the sets exactly as the columns say.
  EXPECT_EQ(RightsText(read.Permissions),
            "ALL:podglad+dodawanie+edycja+kasowanie+wydruk+wysylanie+pobieranie "
            "wms_send:wysylanie");
}

TEST_F(UserReadTest, LoginLookUpIgnoresSpacesAndCaseInclPolishLetters) {
  const int32_t admin = Saved(MakeUser("Admin")).Id;
  const int32_t lukasz = Saved(MakeUser("łukasz")).Id;
  // Id 0 marks a login that must not be found. The zero-width spaces U+200B are ignored even
  // inside the login, whereas "lukasz" does not match "łukasz": case is folded, accents are not.
  struct {
    const char* Login;
    int32_t Id;
  } cases[] = {{" ADMIN ", admin},       {"admin", admin}, {"ŁUKASZ", lukasz},
               {"ad\u200bmin\u200b", admin}, {"lukasz", 0},    {"Admin2", 0},
               {"", 0}};
  for (const auto& c : cases) {
    TUser found;
    EXPECT_EQ(repo_->FindByLogin(c.Login, found), c.Id != 0) << c.Login;
    EXPECT_EQ(found.Id, c.Id) << c.Login;
    if (c.Id == 0) ExpectEmptyRecord(found);
  }
}

TEST_F(UserReadTest, LoginExistsExceptOneUser) {
  const int32_t id = Saved(MakeUser("magda")).Id;
  // The second argument names the user left out of the search, so someone who keeps their own
  // login does not clash with themselves. 0 leaves out nobody, and the id of a different user does
  // not hide the clash.
  EXPECT_FALSE(repo_->LoginExists("magda", id));
  EXPECT_TRUE(repo_->LoginExists("MAGDA", 0));
  EXPECT_TRUE(repo_->LoginExists("magda", id + 1));
  EXPECT_FALSE(repo_->LoginExists("nikt", 0));
}

TEST_F(UserReadTest, InactiveRoleStaysAssignedButGrantsNothing) {
  const TUserRole role =
      SavedRole(MakeRole("Stara rola", Rights("WMS_TASKS", {P::upAdd}), /*active=*/false));
  TUser u = MakeUser("jan");
  u.RoleIds = {role.Id};
  TUser read;
  ASSERT_TRUE(repo_->FindById(Saved(u).Id, read));
  // The assignment has to survive the read: if inactive roles were filtered here, editing and
  // saving the user would lose them.
  EXPECT_THAT(read.RoleIds, ElementsAre(role.Id));
  EXPECT_THAT(read.RolePermissions, IsEmpty());
}

TEST_F(UserReadTest, ApplyCompanyAddsTheRolesOfThatCompanyOnly) {
  // Takes id 1, so the role under test gets id 2 and cannot be matched by a mere first id.
  SavedRole(MakeRole("Pierwsza"));
  const TUserRole second = SavedRole(MakeRole("Druga", Rights("WMS_TASKS", {P::upAdd})));
  ASSERT_EQ(second.Id, 2);
  TUser u = MakeUser("jan");
  u.CompanyRoles = {{7, second.Id}};
  TUser user;
  ASSERT_TRUE(repo_->FindById(Saved(u).Id, user));
  // FindById loads the rights for company 0, where a role held only in company 7 gives nothing.
  EXPECT_THAT(user.RolePermissions, IsEmpty());

  repo_->ApplyCompany(user, 7);
  EXPECT_EQ(user.PermissionsCompanyId, 7);
  EXPECT_EQ(RightsText(user.RolePermissions), "WMS_TASKS:podglad+dodawanie");
  EXPECT_EQ(GetPermissions(user, "WMS_TASKS"), (TUserPermissions{P::upView, P::upAdd}));

  // Changing the company replaces the role rights, so nothing granted in company 7 may remain.
  repo_->ApplyCompany(user, 8);
  EXPECT_EQ(user.PermissionsCompanyId, 8);
  EXPECT_THAT(user.RolePermissions, IsEmpty());
  EXPECT_TRUE(GetPermissions(user, "WMS_TASKS").Empty());
}

TEST_F(UserReadTest, GetUsersFiltersInactiveAndSortsByLoginIgnoringCase) {
  Saved(MakeUser("bartek"));
  Saved(MakeUser("daria"));
  TUser inactive = MakeUser("Celina");
  inactive.IsActive = false;
  Saved(inactive);
  TUser withRole = MakeUser("Adam");
  withRole.RoleIds = {SavedRole(MakeRole("Rola", Rights("STOCK", {P::upPrint}))).Id};
  Saved(withRole);

  const std::vector<TUser> all = repo_->GetUsers(false);
  // A plain byte order would put "Celina" before "bartek", because capitals sort first.
  EXPECT_THAT(Logins(all), ElementsAre("Adam", "bartek", "Celina", "daria"));
  // Users read as a list get their role rights too, just like a user read by id.
  EXPECT_EQ(RightsText(all[0].RolePermissions), "STOCK:podglad+wydruk");
  EXPECT_THAT(Logins(repo_->GetUsers(true)), ElementsAre("Adam", "bartek", "daria"));
  // The count includes the inactive user, unlike the filtered list above.
  EXPECT_EQ(repo_->UserCount(), 4);
}

TEST_F(UserReadTest, RolesAreSortedAndFilteredAndFoundById) {
  SavedRole(MakeRole("zbiorczy"));
  const TUserRole old = SavedRole(MakeRole("Archiwum", {}, /*active=*/false));
  SavedRole(MakeRole("Biuro", Rights("stock", {P::upEdit})));

  std::vector<std::string> names;
  for (const TUserRole& r : repo_->GetRoles(false)) names.push_back(r.Name);
  EXPECT_THAT(names, ElementsAre("Archiwum", "Biuro", "zbiorczy"));
  names.clear();
  for (const TUserRole& r : repo_->GetRoles(true)) names.push_back(r.Name);
  EXPECT_THAT(names, ElementsAre("Biuro", "zbiorczy"));

  TUserRole found;
  // Ids follow the order of saving, not the sorted order, so "Biuro", saved third, has id 3.
  ASSERT_TRUE(repo_->FindRole(3, found));
  EXPECT_EQ(found.Name, "Biuro");
  EXPECT_EQ(RightsText(found.Permissions), "STOCK:podglad+edycja");
  // The active filter belongs to the list only; an inactive role can still be found by its id.
  ASSERT_TRUE(repo_->FindRole(old.Id, found));
  EXPECT_FALSE(found.IsActive);
  EXPECT_FALSE(repo_->FindRole(42, found));
  // A failed search resets the record, which still held "Archiwum" from the previous call.
  EXPECT_EQ(found, TUserRole{});
}

TEST_F(UserReadTest, RoleIdsContinueAfterTheHighestStoredId) {
  EXPECT_EQ(SavedRole(MakeRole("Pierwsza")).Id, 1);
  // Leaves gaps after 1 and after 3. The next id is the highest plus one, 9 + 1 = 10, and the gaps
  // are not filled.
  ExecSql("INSERT INTO rola (id, nazwa) VALUES (3, 'Trzy'), (9, 'Dziewięć')");
  EXPECT_EQ(SavedRole(MakeRole("Nowa")).Id, 10);
}

TEST_F(UserReadTest, SetWindowScaleStoresOnlyKnownScales) {
  const int32_t id = Saved(MakeUser("jan")).Id;
  // Pairs of the scale passed in and the scale stored: 110 and -5 are not known scales and become
  // 0 without an error.
  const std::pair<int32_t, int32_t> cases[] = {{150, 150}, {110, 0}, {100, 100}, {-5, 0}};
  for (auto [scale, stored] : cases) {
    repo_->SetWindowScale(id, scale);
    EXPECT_EQ(Value("SELECT skala_okien FROM uzytkownik WHERE id = :id", {{"id", id}}).AsInteger(),
              stored)
        << scale;
  }
  try {
    // The scale is valid, so the error can only come from the unknown user id.
    repo_->SetWindowScale(77, 100);
    FAIL() << "no error";
  } catch (const EUserError& e) {
    EXPECT_STREQ(e.what(), "Użytkownik o identyfikatorze 77 nie istnieje.");
  }
}

// --- Sign-in -------------------------------------------------------------------------

class SignInTest : public testing::UserRepositoryTest {
 protected:
  // Saves a user who has never signed in, with the given hash, so a login time found later must
  // come from the test itself.
  int32_t AddUser(const std::string& login, const std::string& hash, bool active = true) {
    TUser u = MakeUser(login, "Jan Kowalski");
    u.IsActive = active;
    u.PasswordHash = hash;
    u.LastLoginAt = 0;
    return Saved(u).Id;
  }
  // Reads the column directly instead of through the repository, so the check does not depend on
  // the code being tested. No sign-in yet gives an empty text.
  std::string StoredLastLogin(int32_t id) {
    return Value("SELECT data_ostatniego_logowania FROM uzytkownik WHERE id = :id", {{"id", id}})
        .AsString();
  }
  std::string StoredHash(int32_t id) {
    return Value("SELECT skrot_hasla FROM uzytkownik WHERE id = :id", {{"id", id}}).AsString();
  }
};

TEST_F(SignInTest, CorrectPasswordRecordsTheLoginAndKeepsAStrongHash) {
  const int32_t id = AddUser("jan", kStrongHash);
  const TDateTime earlier = EncodeDateTime(2024, 2, 1, 7, 30, 0);
  // Without a WHERE clause this touches every row, which is fine while "jan" is the only user.
  ExecSql("UPDATE uzytkownik SET data_ostatniego_logowania = :t", {{"t", earlier}});
  now_ = EncodeDateTime(2024, 3, 10, 6, 0, 0, 5);

  TUser user;
  ASSERT_EQ(repo_->Authenticate(" JAN ", kPassword, user), TLoginResult::lrSuccess);
  EXPECT_EQ(user.Id, id);
  // The old time moves to PreviousLoginAt in the returned record while the row already holds the
  // new one, so the caller can still show when the user was last here.
  EXPECT_EQ(FormatDbDateTime(user.PreviousLoginAt), "2024-02-01 07:30:00.000");
  EXPECT_EQ(FormatDbDateTime(user.LastLoginAt), "2024-03-10 06:00:00.005");
  EXPECT_EQ(user.PermissionsCompanyId, 0);
  EXPECT_EQ(StoredLastLogin(id), "2024-03-10 06:00:00.005");
  // A hash that already meets the current settings is kept; a new salt at each sign-in would
  // change it.
  EXPECT_EQ(StoredHash(id), kStrongHash);
  EXPECT_EQ(user.PasswordHash, kStrongHash);
}

TEST_F(SignInTest, RefusalsLeaveAnEmptyRecordAndTheRowUnchanged) {
  const int32_t active = AddUser("jan", kStrongHash);
  const int32_t inactive = AddUser("ewa", kStrongHash, /*active=*/false);
  const int32_t broken = AddUser("olek", kWeakHash);
  // The hash is overwritten after the user is saved, because a user with text that is not a hash
  // counts as having no password.
  StoreHash(broken, "pbkdf2-sha256$1000$AQID$xyz");  // not a hash: matches nothing
  const int32_t legacy = AddUser("ala", kWeakHash);
  StoreHash(legacy, kLegacyHash);
  struct {
    const char* Login;
    const char* Password;
    TLoginResult Result;
    int32_t Id;
  } cases[] = {
      {"jan", "tajne-hasło1", TLoginResult::lrWrongPassword, active},  // case matters
      {"nikt", kPassword, TLoginResult::lrUnknownUser, 0},
      // The password is tested first: a wrong one does not reveal the state.
      {"ewa", "zle", TLoginResult::lrWrongPassword, inactive},
      {"ewa", kPassword, TLoginResult::lrInactive, inactive},
      {"olek", "", TLoginResult::lrWrongPassword, broken},
      {"ala", "3d9814d9", TLoginResult::lrWrongPassword, legacy},
  };
  for (const auto& c : cases) {
    // Starts as another user, so a refusal that leaves the record alone would be noticed.
    TUser user = MakeUser("poprzedni");
    // Read just before the call, so the difference covers this one sign-in and not the hashing
    // done by earlier cases.
    const uint64_t derivations = PasswordDerivationCount();
    EXPECT_EQ(repo_->Authenticate(c.Login, c.Password, user), c.Result) << c.Login;
    // Every answer pays for one key derivation, so its timing tells nobody
    // whether the login exists or what its stored hash is like.
    EXPECT_EQ(PasswordDerivationCount() - derivations, 1u) << c.Login;
    ExpectEmptyRecord(user);
    if (c.Id != 0) {
      // A refused attempt must not count as a login, even when the password was right and only the
      // account is inactive.
      EXPECT_EQ(StoredLastLogin(c.Id), "") << c.Login;
    }
  }
  EXPECT_EQ(StoredHash(active), kStrongHash);
}

TEST_F(SignInTest, OutdatedHashesAreReplacedAfterASuccessfulSignIn) {
  const int32_t legacy = AddUser("jan", kWeakHash);
  // Upper-case digits have to match as well, so the comparison of legacy hashes must ignore their
  // case.
  StoreHash(legacy, "3D9814D90A563FE43E689718740C3712");  // legacy, upper-case digits
  // This hash has the current format but only 1000 iterations, so the count alone must be enough
  // to have it replaced.
  const int32_t weak = AddUser("ewa", kWeakHash);

  const std::pair<const char*, int32_t> users[] = {{"jan", legacy}, {"ewa", weak}};
  for (auto [login, id] : users) {
    TUser user;
    ASSERT_EQ(repo_->Authenticate(login, kPassword, user), TLoginResult::lrSuccess) << login;
    const std::string stored = StoredHash(id);
    // The record must carry the new hash; with the old one, saving this user later would undo the
    // replacement.
    EXPECT_EQ(user.PasswordHash, stored);
    TPasswordHashParts parts;
    ASSERT_TRUE(ParsePasswordHash(stored, parts)) << stored;
    EXPECT_EQ(parts.Iterations, 600000u);
    EXPECT_FALSE(NeedsRehash(stored));
  }
  // The new hash is the password's: the next sign-in succeeds against it.
  TUser again;
  EXPECT_EQ(repo_->Authenticate("jan", kPassword, again), TLoginResult::lrSuccess);
  // The replaced hash must still refuse other passwords, not just accept the right one.
  EXPECT_EQ(repo_->Authenticate("jan", "inne", again), TLoginResult::lrWrongPassword);
}

}  // namespace
}  // namespace trelvik
