// Remembered logins: a token that signs a user in again on the same
// workstation without the password (TUserRepository::CreateRememberToken,
// AuthenticateToken, DeleteRememberToken(s), RememberTokenCount).
//
// A token has two parts, both handed to the caller and never stored
// together: the selector, 16 random bytes as 32 lower-case hexadecimal
// digits, which is the key of its row in uzytkownik_zapamietanie; and the
// secret, 32 random bytes as 64 digits, of which only the SHA-256 is stored.
// The secret is long and random, so one fast hash protects it; its hash is
// compared in constant time.
//
// States of a token row:
//   created --successful use--> created (expiry moved to 30 days after the use)
//   created --presented expired, on another workstation, with a wrong
//             secret, or for a user who no longer exists--> deleted
//   created --presented for an inactive user--> unchanged (answer lrInactive)
//   any --new password, user saved inactive, user deleted, explicit
//         delete--> deleted
// Rows that expire and are never presented again stay in the table.
#pragma once

#include <string>

namespace trelvik {

inline constexpr int kRememberSelectorBytes = 16;
inline constexpr int kRememberSecretBytes = 32;
// A token lives this many days after its creation or its last use.
inline constexpr int kRememberValidDays = 30;
// Characters of the workstation name that are stored.
inline constexpr int kRememberStationMax = 100;

// SHA-256 of the UTF-8 bytes of the secret text, 64 lower-case hexadecimal
// digits: what uzytkownik_zapamietanie.skrot_klucza holds.
std::string RememberKeyHash(const std::string& secret);

// The workstation name as a token keeps it: trimmed, its whole characters
// that fit 100 UTF-16 units (the column's count).
std::string RememberStationName(const std::string& station);

}  // namespace trelvik
