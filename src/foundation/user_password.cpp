// The users' side of password hashes: the record keeps the stored text, the
// hash module makes and checks it.
#include "foundation/password_hash.h"
#include "foundation/user_model.h"

namespace trelvik {

void SetUserPassword(TUser& user, std::string_view password) {
  user.PasswordHash = HashPassword(std::string(password));
}

bool CheckUserPassword(const TUser& user, std::string_view password) {
  return VerifyPassword(std::string(password), user.PasswordHash);
}

bool UserHasPassword(const TUser& user) { return IsValidPasswordHash(user.PasswordHash); }

}  // namespace trelvik
