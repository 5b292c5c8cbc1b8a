// Shared ground of the user repository tests: a migrated SQLite file, a
// repository with a pinned clock, and password hashes made once.
//
// A PBKDF2 hash at the default 600000 rounds takes a noticeable fraction of
// a second, and ctest runs every test in a process of its own; so the hashes
// below were derived once, with a fixed salt, and are constants here (the
// schema test checks that HashPasswordWith still gives the strong one).
// Tests that only need some stored hash use the 1000-round one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "schema_test_util.h"
#include "support/temp_dir.h"

namespace trelvik::testing {

inline constexpr const char* kPassword = "Tajne-Hasło1";
// Salt 01 02 .. 10 (16 bytes).
inline constexpr uint8_t kFixedSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// kPassword at the default count: verifies without asking for a rehash.
inline constexpr const char* kStrongHash =
    "pbkdf2-sha256$600000$AQIDBAUGBwgJCgsMDQ4PEA==$us53RZsSYHsf9JmbRQlnI7gqFhpNHVth95Ymddtt5ZM=";
// kPassword at 1000 rounds: cheap to verify, outdated for a sign-in.
inline constexpr const char* kWeakHash =
    "pbkdf2-sha256$1000$AQIDBAUGBwgJCgsMDQ4PEA==$XPs67oB/jwjGZ0HoLVG0P3s+Ybq+UxqhYxEpS9RXRWY=";
// kPassword in the legacy scheme (MD5 of the UTF-8 text).
inline constexpr const char* kLegacyHash = "3d9814d90a563fe43e689718740c3712";

// A user ready for Save: login, full name and the cheap hash.
inline TUser MakeUser(const std::string& login, const std::string& fullName = "",
                      bool admin = false) {
  TUser u;
  InitUser(u);
  u.Login = login;
  u.FullName = fullName;
  u.IsAdmin = admin;
  u.PasswordHash = kWeakHash;
  return u;
}

inline TUserRole MakeRole(const std::string& name, TFunctionPermissions rights = {},
                          bool active = true) {
  TUserRole r;
  r.Name = name;
  r.IsActive = active;
  r.Permissions = std::move(rights);
  return r;
}

// "CODE:podglad+dodawanie CODE2:podglad": a permission list as one
// readable text for comparisons.
inline std::string RightsText(const TFunctionPermissions& list) {
  std::string text;
  for (const TFunctionPermission& entry : list) {
    if (!text.empty()) text += " ";
    text += entry.FunctionCode + ":";
    bool first = true;
    for (TUserPermission p : kAllUserPermissions) {
      if (!entry.Permissions.Contains(p)) continue;
      text += (first ? "" : "+") + PermissionColumnName(p);
      first = false;
    }
  }
  return text;
}

inline TFunctionPermissions Rights(const std::string& code,
                                   std::initializer_list<TUserPermission> set) {
  return {{code, TUserPermissions(set)}};
}

class UserRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFolder(dir_.File("log"));
    conn_ = OpenSQLite(dir_.File("uzytkownicy.db"));
    RegisterUserSchema();
    repo_ = std::make_unique<TUserRepository>(conn_.get());
    repo_->CreateSchema();
    repo_->SetClock([this] { return now_; });
  }

  void TearDown() override {
    for (const std::string& name : registeredChecks_) TUserRepository::UnregisterUsageCheck(name);
    repo_.reset();
    conn_.reset();
    SetLogFolder("");
  }

  // Registers a check for this test only.
  void RegisterCheck(const std::string& name, TUserUsageCheck check) {
    TUserRepository::RegisterUsageCheck(name, std::move(check));
    registeredChecks_.push_back(name);
  }

  TUser Saved(TUser u) {
    repo_->Save(u);
    return u;
  }
  TUserRole SavedRole(TUserRole r) {
    repo_->SaveRole(r);
    return r;
  }

  // Stores a user row as another program might have left it.
  void StoreHash(int32_t id, const std::string& hash) {
    ExecSql("UPDATE uzytkownik SET skrot_hasla = :h WHERE id = :id", {{"h", hash}, {"id", id}});
  }

  void ExecSql(const std::string& sql,
               const std::vector<std::pair<std::string, TDbValue>>& params = {}) {
    TUniQuery q(*conn_, sql);
    for (const auto& [name, value] : params) q.ParamByName(name) = value;
    q.Execute();
  }

  TDbValue Value(const std::string& sql,
                 const std::vector<std::pair<std::string, TDbValue>>& params = {}) {
    TUniQuery q(*conn_, sql);
    for (const auto& [name, value] : params) q.ParamByName(name) = value;
    q.Open();
    return q.Eof() ? TDbValue() : q.Field(0).Value();
  }

  int64_t Count(const std::string& sql) { return CountRows(*conn_, sql); }

  TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
  std::unique_ptr<TUserRepository> repo_;
  TDateTime now_ = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
  std::vector<std::string> registeredChecks_;
};

}  // namespace trelvik::testing
