/*
 * Checks how the user repository saves and deletes users and roles, changes passwords and creates
 * the first administrator. The tests build records with shared helpers, pass them to the
 * repository and read the result back through it or through plain SQL. Refusals are compared by
 * their exact Polish message, and refused user saves must leave both the record and the tables
 * alone. Times come from now_, which tests move forward to tell creation from modification.
 * Deleting a user first consults the registered usage checks, which can object with a reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "user_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using P = TUserPermission;
using testing::kStrongHash;
using testing::kWeakHash;
using testing::MakeRole;
using testing::MakeUser;
using testing::Rights;
using testing::RightsText;

class UserAdminTest : public testing::UserRepositoryTest {
 protected:
  // Save must raise EUserError with `message`, leave the record as it was
  // and write nothing.
  void ExpectSaveRefused(TUser user, const std::string& message) {
    // The parameter is a copy, so the caller's record is untouched and can be reused. Comparing
    // that copy with its earlier state shows whether Save altered its argument before refusing.
    const TUser before = user;
    const std::string tables = TablesText();
    try {
      repo_->Save(user);
      // ADD_FAILURE does not leave the function, so the comparisons after the catch still run and
      // show what an unexpected save changed.
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EUserError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(user, before);
    EXPECT_EQ(TablesText(), tables);
  }

  // Row counts of every table of the module, as one text.
  std::string TablesText() {
    // The tables come in a fixed order and each entry ends with a space, the last one too; texts
    // compared with this have to end the same way.
    std::string text;
    for (const char* table :
         {"uzytkownik", "uzytkownik_uprawnienie", "uzytkownik_rola", "uzytkownik_firma",
          "uzytkownik_rola_firma", "uzytkownik_zapamietanie", "rola", "rola_uprawnienie"})
      text += std::string(table) + "=" +
              std::to_string(Count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
    return text;
  }

  // Stores a remembered login for the user. The secret is dropped, since the tests only count
  // tokens and never log in with one.
  std::string Token(int32_t userId) {
    std::string selector, secret;
    repo_->CreateRememberToken(userId, "KASA-1", selector, secret);
    return selector;
  }

  // Reads the user afresh from the database. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value; for an unknown id the test fails and an empty record comes
  // back.
  TUser Stored(int32_t id) {
    TUser u;
    EXPECT_TRUE(repo_->FindById(id, u)) << id;
    return u;
  }

  // Only EUserError is caught; an exception of another type goes on to the test framework and
  // fails the test there.
  void ExpectError(const std::function<void()>& action, const std::string& message) {
    try {
      action();
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EUserError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
};

// --- Save ------------------------------------------------------------------------------

TEST_F(UserAdminTest, NewUserGetsTheNextIdTheTimesAndTheNormalisedFields) {
  // A row written directly with id 5 makes the next id 6, which shows that numbering continues
  // from the highest id present.
  ExecSql("INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (5, 'stary', 'x')");
  // The login and e-mail are trimmed, and in the full name each run of spaces and tabs also
  // shrinks to one space. Save writes the cleaned values back into the record.
  TUser u = MakeUser("  jkowal ", "  Jan \t Kowalski ");
  u.Email = " jan@example.com ";
  // Save does not keep 110 but puts 0 in its place.
  u.WindowScale = 110;
  u.LastLoginAt = 0;
  repo_->Save(u);

  EXPECT_EQ(u.Id, 6);
  EXPECT_EQ(u.Login, "jkowal");
  EXPECT_EQ(u.FullName, "Jan Kowalski");
  EXPECT_EQ(u.Email, "jan@example.com");
  EXPECT_EQ(u.WindowScale, 0);
  EXPECT_EQ(u.CreatedAt.Value(), now_.Value());
  EXPECT_EQ(u.ModifiedAt.Value(), now_.Value());
  EXPECT_EQ(u.LastLoginAt.Value(), 0);
  // A time of 0 in the record means that there was no login and is stored as NULL.
  EXPECT_TRUE(Value("SELECT data_ostatniego_logowania FROM uzytkownik WHERE id = 6").IsNull());
  EXPECT_EQ(Value("SELECT login FROM uzytkownik WHERE id = 6").AsString(), "jkowal");
}

TEST_F(UserAdminTest, BrokenRulesRefuseTheSave) {
  const int32_t adam = Saved(MakeUser("Adam")).Id;
  TUser noPassword = MakeUser("nowy");
  noPassword.PasswordHash = "";
  TUser badLogin = MakeUser("jan kowalski");
  // Trimming comes before the comparison, which ignores case, so this collides with "Adam"; the
  // message quotes the trimmed form.
  TUser takenLogin = MakeUser(" ADAM ");
  TUser missingRole = MakeUser("nowy");
  missingRole.RoleIds = {42};
  TUser missingCompanyRole = MakeUser("nowy");
  // The pair is company and then role: role 43 in company 3. Roles tied to a company are checked
  // for existence just like the general ones.
  missingCompanyRole.CompanyRoles = {{3, 43}};
  TUser vanished = MakeUser("nowy");
  // A nonzero id asks for an update, so an unknown one is refused instead of being inserted as a
  // new user.
  vanished.Id = 9;
  // Renaming an existing user is held to the same rule of unique logins as adding one.
  TUser renamedOnto = Stored(Saved(MakeUser("ewa")).Id);
  renamedOnto.Login = "adam";

  ExpectSaveRefused(noPassword, "Ustaw hasło użytkownika.");
  ExpectSaveRefused(badLogin, "Login nie może zawierać spacji.");
  ExpectSaveRefused(takenLogin, "Login \"ADAM\" ma już inny użytkownik.");
  ExpectSaveRefused(renamedOnto, "Login \"adam\" ma już inny użytkownik.");
  ExpectSaveRefused(missingRole, "Rola o identyfikatorze 42 nie istnieje - mogła zostać usunięta.");
  ExpectSaveRefused(missingCompanyRole,
                    "Rola o identyfikatorze 43 nie istnieje - mogła zostać usunięta.");
  ExpectSaveRefused(vanished,
                    "Użytkownik o identyfikatorze 9 nie istnieje - mógł zostać usunięty.");
  // Saving a user under his own login in other letters is no conflict.
  TUser self = Stored(adam);
  self.Login = "ADAM";
  repo_->Save(self);
  EXPECT_EQ(Stored(adam).Login, "ADAM");
}

// Taking away the right and deactivating the account are guarded alike, because either would leave
// no active administrator.
TEST_F(UserAdminTest, TheLastActiveAdministratorCannotBeDisabled) {
  const int32_t admin = Saved(MakeUser("admin", "", /*admin=*/true)).Id;
  const std::string message =
      "To jedyny aktywny administrator - nie można go wyłączyć ani odebrać mu uprawnień "
      "administratora.";
  TUser notAdmin = Stored(admin);
  notAdmin.IsAdmin = false;
  ExpectSaveRefused(notAdmin, message);
  TUser inactive = Stored(admin);
  inactive.IsActive = false;
  ExpectSaveRefused(inactive, message);

  // An inactive administrator does not count as the second one.
  TUser sleeping = MakeUser("drugi", "", /*admin=*/true);
  sleeping.IsActive = false;
  Saved(sleeping);
  ExpectSaveRefused(notAdmin, message);

  // With a second active administrator in place, the same change that was refused twice goes
  // through.
  Saved(MakeUser("trzeci", "", /*admin=*/true));
  repo_->Save(notAdmin);
  EXPECT_FALSE(Stored(admin).IsAdmin);
}

TEST_F(UserAdminTest, UpdateRewritesRightsAndLinksButNotTheStoredTimes) {
  const TUserRole a = SavedRole(MakeRole("A"));
  const TUserRole b = SavedRole(MakeRole("B", {}, /*active=*/false));  // inactive: assignable
  TUser u = MakeUser("jan");
  u.RoleIds = {a.Id, b.Id};
  u.CompanyIds = {4};
  u.CompanyRoles = {{4, a.Id}};
  u.Permissions = Rights("STOCK", {P::upEdit});
  const int32_t id = Saved(u).Id;
  const TDateTime created = now_;
  // Written by SQL so that the row holds a known login time before the update, which must leave it
  // alone.
  ExecSql("UPDATE uzytkownik SET data_ostatniego_logowania = :t", {{"t", created}});

  // The clock moves on so that the modification time can be told from the creation time.
  now_ = EncodeDateTime(2024, 4, 1, 12, 0, 0);
  TUser changed = Stored(id);
  changed.RoleIds = {b.Id};
  changed.CompanyIds = {};
  // The repeated pair is stored once and the pair with company 0 is dropped, which leaves only {5,
  // b.Id}.
  changed.CompanyRoles = {{5, b.Id}, {5, b.Id}, {0, a.Id}};
  changed.Permissions = Rights("wms_tasks", {P::upAdd});
  // These two values have to be ignored: an update keeps the times that the database already
  // holds.
  changed.CreatedAt = EncodeDate(2000, 1, 1);
  changed.LastLoginAt = EncodeDate(2000, 1, 1);
  repo_->Save(changed);

  const TUser read = Stored(id);
  EXPECT_THAT(read.RoleIds, ElementsAre(b.Id));
  EXPECT_TRUE(read.CompanyIds.empty());
  EXPECT_THAT(read.CompanyRoles, ElementsAre(TUserCompanyRole{5, b.Id}));
  EXPECT_EQ(FormatDbDateTime(read.CreatedAt), FormatDbDateTime(created));
  EXPECT_EQ(FormatDbDateTime(read.LastLoginAt), FormatDbDateTime(created));
  EXPECT_EQ(FormatDbDateTime(read.ModifiedAt), "2024-04-01 12:00:00.000");
  // Own rights: one row, code normalised, view implied, the rest 0.
  TUniQuery q(*conn_,
              "SELECT kod_funkcji, podglad, dodawanie, edycja, kasowanie, wydruk, wysylanie, "
              "pobieranie FROM uzytkownik_uprawnienie");
  // Each row is joined into one text in column order. The earlier STOCK row must be gone, since
  // the rights are replaced, not merged.
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next()) {
    std::string row = q.Field(0).AsString();
    for (int i = 1; i < 8; ++i) row += " " + q.Field(i).AsString();
    rows.push_back(row);
  }
  EXPECT_THAT(rows, ElementsAre("WMS_TASKS 1 1 0 0 0 0 0"));
}

// The role is held only in company 7, so its rights appear because PermissionsCompanyId names that
// company. Save fills RolePermissions in the same record, and the right to edit brings the right
// to view with it.
TEST_F(UserAdminTest, SaveReturnsRoleRightsForTheRecordsCompany) {
  const TUserRole role = SavedRole(MakeRole("Kierownik", Rights("WMS_SETUP", {P::upEdit})));
  TUser u = MakeUser("jan");
  u.CompanyRoles = {{7, role.Id}};
  u.PermissionsCompanyId = 7;
  repo_->Save(u);
  EXPECT_EQ(u.PermissionsCompanyId, 7);
  EXPECT_EQ(RightsText(u.RolePermissions), "WMS_SETUP:podglad+edycja");
}

TEST_F(UserAdminTest, NewPasswordOrDisabledAccountEndsRememberedLogins) {
  const int32_t id = Saved(MakeUser("jan")).Id;
  Token(id);
  TUser same = Stored(id);
  repo_->Save(same);  // unchanged: tokens stay
  EXPECT_EQ(repo_->RememberTokenCount(id), 1);

  TUser newHash = Stored(id);
  newHash.PasswordHash = kStrongHash;
  repo_->Save(newHash);
  EXPECT_EQ(repo_->RememberTokenCount(id), 0);

  // The password change removed the first token, so a new one is needed to show that deactivation
  // removes tokens too.
  Token(id);
  TUser disabled = Stored(id);
  disabled.IsActive = false;
  repo_->Save(disabled);
  EXPECT_EQ(repo_->RememberTokenCount(id), 0);
}

TEST_F(UserAdminTest, AFailedWriteRollsTheWholeSaveBack) {
  // The trigger makes the company link fail, so a save that has several tables to write breaks off
  // with a database error.
  ExecSql(
      "CREATE TRIGGER nie_firmy BEFORE INSERT ON uzytkownik_firma "
      "BEGIN SELECT RAISE(ABORT, 'zablokowane'); END");
  TUser u = MakeUser("jan");
  u.Permissions = Rights("STOCK", {P::upView});
  u.CompanyIds = {1};
  EXPECT_THROW(repo_->Save(u), EDatabaseError);
  // The id stays 0, so the record still counts as new and the caller can save it again.
  EXPECT_EQ(u.Id, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uzytkownik"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uzytkownik_uprawnienie"), 0);
  // A transaction left open here would take in whatever the caller writes next.
  EXPECT_FALSE(conn_->InTransaction());
}

// Within an open transaction the repository must not commit by itself; otherwise the caller's
// Rollback could not take back the user and the role.
TEST_F(UserAdminTest, WritesJoinTheCallersTransaction) {
  conn_->StartTransaction();
  Saved(MakeUser("jan"));
  SavedRole(MakeRole("Rola"));
  EXPECT_TRUE(conn_->InTransaction());
  conn_->Rollback();
  EXPECT_EQ(repo_->UserCount(), 0);
  EXPECT_TRUE(repo_->GetRoles(false).empty());
}

// --- Delete and usage checks ----------------------------------------------------------------

TEST_F(UserAdminTest, DeleteRemovesTheUserWithAllHisRows) {
  const TUserRole role = SavedRole(MakeRole("Rola"));
  TUser u = MakeUser("jan");
  u.Permissions = Rights("STOCK", {P::upView});
  u.RoleIds = {role.Id};
  u.CompanyIds = {2};
  u.CompanyRoles = {{2, role.Id}};
  const int32_t id = Saved(u).Id;
  // A second user with a token of her own shows that only the rows of the deleted one go: one
  // user, one token and the role remain.
  const int32_t other = Saved(MakeUser("ewa")).Id;
  Token(id);
  Token(other);
  // Collects the ids passed to the check, to prove that it ran once, for the right user, on the
  // repository's own connection. An empty result means no objection.
  std::vector<int32_t> asked;
  RegisterCheck("pusty-1", [&](TUniConnection& c, int32_t userId) {
    EXPECT_EQ(&c, conn_.get());
    asked.push_back(userId);
    return std::string();
  });
  RegisterCheck("pusty-2", [](TUniConnection&, int32_t) { return std::string(); });

  repo_->Delete(id);
  EXPECT_THAT(asked, ElementsAre(id));
  EXPECT_EQ(TablesText(),
            "uzytkownik=1 uzytkownik_uprawnienie=0 uzytkownik_rola=0 uzytkownik_firma=0 "
            "uzytkownik_rola_firma=0 uzytkownik_zapamietanie=1 rola=1 rola_uprawnienie=0 ");
  repo_->Delete(12345);  // unknown: nothing happens
  EXPECT_EQ(repo_->UserCount(), 1);
}

// Reasons are joined with "; " in the order of registration and empty ones are left out, so three
// checks give "A; B". The message uses the name and login as they were cleaned on saving.
TEST_F(UserAdminTest, DeleteIsRefusedWithTheReasonsOfEveryCheck) {
  const int32_t id = Saved(MakeUser(" jk ", " Jan   Kowalski ")).Id;
  RegisterCheck("pierwszy", [](TUniConnection&, int32_t) { return std::string("A"); });
  RegisterCheck("nic", [](TUniConnection&, int32_t) { return std::string(); });
  RegisterCheck("drugi", [](TUniConnection&, int32_t) { return std::string("B"); });
  EXPECT_EQ(repo_->UsageDescription(id), "A; B");
  ExpectError([&] { repo_->Delete(id); },
              "Nie można usunąć użytkownika Jan Kowalski (jk): A; B. Oznacz konto jako "
              "nieaktywne.");
  EXPECT_EQ(repo_->UserCount(), 1);
}

// The query fails on a table that does not exist. The error reaches the caller unchanged and the
// user stays: a check that cannot answer does not count as consent.
TEST_F(UserAdminTest, AFailingCheckStopsTheDeletion) {
  const int32_t id = Saved(MakeUser("jan")).Id;
  RegisterCheck("zepsuty", [](TUniConnection& c, int32_t) -> std::string {
    TUniQuery q(c, "SELECT x FROM brak_tabeli");
    q.Open();
    return "";
  });
  EXPECT_THROW(repo_->Delete(id), EDatabaseError);
  EXPECT_EQ(repo_->UserCount(), 1);
}

// The inactive administrator does not count as a replacement, so the active one cannot be deleted,
// while the inactive one can.
TEST_F(UserAdminTest, DeleteGuardsOnlyTheLastActiveAdministrator) {
  const int32_t admin = Saved(MakeUser("admin", "", /*admin=*/true)).Id;
  TUser inactiveAdmin = MakeUser("stary", "", /*admin=*/true);
  inactiveAdmin.IsActive = false;
  const int32_t old = Saved(inactiveAdmin).Id;
  ExpectError([&] { repo_->Delete(admin); }, "Nie można usunąć jedynego aktywnego administratora.");
  repo_->Delete(old);
  EXPECT_EQ(repo_->UserCount(), 1);
}

// Names are compared without regard to case. The new check takes over the place and brings its own
// spelling, so the reasons read "nowy; inne" and not the other way round.
TEST_F(UserAdminTest, RegisteringANameAgainReplacesTheCheckInPlace) {
  RegisterCheck("Terminale", [](TUniConnection&, int32_t) { return std::string("stary"); });
  RegisterCheck("Inne", [](TUniConnection&, int32_t) { return std::string("inne"); });
  RegisterCheck("TERMINALE", [](TUniConnection&, int32_t) { return std::string("nowy"); });
  EXPECT_THAT(TUserRepository::UsageCheckNames(), ElementsAre("TERMINALE", "Inne"));
  EXPECT_EQ(repo_->UsageDescription(1), "nowy; inne");

  // Removing an unknown name does nothing, and a known one is found in any letter case.
  TUserRepository::UnregisterUsageCheck("nieznany");
  TUserRepository::UnregisterUsageCheck("terminale");
  EXPECT_THAT(TUserRepository::UsageCheckNames(), ElementsAre("Inne"));
}

// --- Passwords and the first administrator ------------------------------------------------

TEST_F(UserAdminTest, EnsureDefaultAdminOnlyOnAnEmptyTable) {
  // The table is empty at this point, so the account is created and gets id 1.
  ASSERT_TRUE(repo_->EnsureDefaultAdmin());
  TUser admin;
  ASSERT_TRUE(repo_->FindById(1, admin));
  EXPECT_EQ(admin.Login, "Admin");
  EXPECT_EQ(admin.FullName, "Administrator");
  EXPECT_TRUE(admin.IsAdmin);
  EXPECT_TRUE(admin.IsActive);
  EXPECT_TRUE(admin.MustChangePassword);
  EXPECT_TRUE(VerifyPassword("RufoPlek", admin.PasswordHash));
  // The hash is already of the current kind, so it does not have to be replaced.
  EXPECT_FALSE(NeedsRehash(admin.PasswordHash));

  // Any existing user is enough to stop it, so a second call returns false and adds no row.
  EXPECT_FALSE(repo_->EnsureDefaultAdmin());
  EXPECT_EQ(repo_->UserCount(), 1);
}

TEST_F(UserAdminTest, ChangePasswordStoresANewHashAndEndsRememberedLogins) {
  TUser u = MakeUser("jan");
  // Set beforehand to show that ChangePassword clears the flag.
  u.MustChangePassword = true;
  const int32_t id = Saved(u).Id;
  Token(id);
  now_ = EncodeDateTime(2024, 5, 1, 9, 0, 0);

  repo_->ChangePassword(id, "Nowe hasło");
  const TUser read = Stored(id);
  EXPECT_FALSE(read.MustChangePassword);
  EXPECT_TRUE(VerifyPassword("Nowe hasło", read.PasswordHash));
  EXPECT_EQ(FormatDbDateTime(read.ModifiedAt), "2024-05-01 09:00:00.000");
  EXPECT_EQ(repo_->RememberTokenCount(id), 0);

  // Both arguments are bad here, and the message names the unknown id, not the empty password.
  ExpectError([&] { repo_->ChangePassword(404, ""); },
              "Użytkownik o identyfikatorze 404 nie istnieje.");
}

// --- Roles ---------------------------------------------------------------------------------

TEST_F(UserAdminTest, RoleNamesAreUniqueIgnoringCaseAndSpaces) {
  // Runs of spaces in a role name shrink to one before it is stored or compared, so the next
  // attempt, which differs only in case and spacing, is a duplicate. Its message quotes the
  // cleaned name.
  const TUserRole role = SavedRole(MakeRole("Magazyn  Główny"));
  EXPECT_EQ(role.Name, "Magazyn Główny");
  ExpectError([&] { SavedRole(MakeRole(" MAGAZYN   główny ")); },
              "Rola \"MAGAZYN główny\" już istnieje.");
  ExpectError([&] { SavedRole(MakeRole("  ")); }, "Podaj nazwę roli.");
  TUserRole vanished = MakeRole("Zniknęła");
  // As with users, a nonzero id means an update, so a role that does not exist is refused and not
  // created.
  vanished.Id = 50;
  ExpectError([&] { SavedRole(vanished); },
              "Rola o identyfikatorze 50 nie istnieje - mogła zostać usunięta.");
  EXPECT_EQ(repo_->GetRoles(false).size(), 1u);

  // Its own name in other letters, with new rights; creation time kept.
  now_ = EncodeDateTime(2024, 6, 1, 10, 0, 0);
  TUserRole renamed = role;
  renamed.Name = "MAGAZYN GŁÓWNY";
  // The zero must not reach the database: the creation time read back below is still the one from
  // the first save.
  renamed.CreatedAt = 0;
  // The function code is stored in upper case, and the right to delete brings the right to view
  // with it.
  renamed.Permissions = Rights("stock", {P::upDelete});
  repo_->SaveRole(renamed);
  TUserRole read;
  ASSERT_TRUE(repo_->FindRole(role.Id, read));
  EXPECT_EQ(read.Name, "MAGAZYN GŁÓWNY");
  EXPECT_EQ(RightsText(read.Permissions), "STOCK:podglad+kasowanie");
  EXPECT_EQ(FormatDbDateTime(read.CreatedAt), "2024-03-05 14:07:09.123");
  EXPECT_EQ(FormatDbDateTime(read.ModifiedAt), "2024-06-01 10:00:00.000");
}

TEST_F(UserAdminTest, HeldRolesCannotBeDeleted) {
  const TUserRole held = SavedRole(MakeRole("Kierownik"));
  // Carries a right so that the empty rola_uprawnienie table at the end proves that a role's
  // rights go with it; the held role has none listed.
  const TUserRole free = SavedRole(MakeRole("Wolna", Rights("STOCK", {P::upView})));
  TUser jk = MakeUser("jk", "Jan Kowalski");
  // One user holds the role in a single company, the other holds it generally and is inactive;
  // both must block the deletion.
  jk.CompanyRoles = {{3, held.Id}};
  Saved(jk);
  TUser anna = MakeUser("Anna");
  anna.RoleIds = {held.Id};
  anna.IsActive = false;
  Saved(anna);

  // Names are sorted, so Anna comes first although she was saved second. A user without a full
  // name appears by login alone, others with the login in brackets.
  EXPECT_EQ(repo_->RoleUserNames(held.Id), "Anna, Jan Kowalski (jk)");
  ExpectError([&] { repo_->DeleteRole(held.Id); },
              "Rolę \"Kierownik\" mają użytkownicy: Anna, Jan Kowalski (jk). Odbierz ją "
              "użytkownikom albo oznacz rolę jako nieaktywną.");
  EXPECT_EQ(repo_->RoleUserNames(free.Id), "");
  repo_->DeleteRole(free.Id);
  // An unknown id is ignored, as it is when deleting a user.
  repo_->DeleteRole(999);
  TUserRole gone;
  EXPECT_FALSE(repo_->FindRole(free.Id, gone));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rola_uprawnienie"), 0);
  EXPECT_EQ(repo_->GetRoles(false).size(), 1u);
}

}  // namespace
}  // namespace trelvik
