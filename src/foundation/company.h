// Companies as values: the TCompany record (one row of table firma) and its
// kind, the normalisation every company passes before it is validated or
// saved, the Polish tax and register numbers (NIP, REGON, BDO) with their
// check digits, the e-mail check and the field-by-field validation with its
// Polish messages. Nothing here touches the database; company_repository.h
// reads and writes these records.
//
// All functions are pure and may be called from any thread. The validators
// never raise: they answer false or return the first failure found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/error.h"

namespace trelvik {

// The exception of companies; the repository raises it too.
TRELVIK_DECLARE_ERROR(ECompanyError, TrelvikError);

// Stored as its position plus one (CompanyKindCode).
enum class TCompanyKind { ckBusiness, ckRevenueRecords };

struct TCompany {
  int32_t Id = 0;  // 0 before the first save
  TCompanyKind Kind = TCompanyKind::ckBusiness;
  std::string ShortName;
  std::string Name;
  std::string Nip;    // digits only once normalised
  std::string Regon;
  std::string Bdo;
  std::string Email;  // A-Z lowered once normalised
  std::string FirstName;
  std::string LastName;
  TDateTime BirthDate;  // date only; 0 = none
  std::string Phone;    // without blanks once normalised
  std::string AddressLine1;
  std::string AddressLine2;
  std::string CorrAddressLine1;
  std::string CorrAddressLine2;
  std::string Voivodeship;
  std::string County;
  std::string Commune;
  TDateTime StartDate;  // date only; 0 = none
  TDateTime CreatedAt;  // set by the repository
  TDateTime ModifiedAt; // set by the repository
  std::string ZusShortName;

  friend bool operator==(const TCompany&, const TCompany&) = default;
};

// The field a validation message belongs to.
enum class TCompanyField {
  cpfNone,
  cpfKind,
  cpfShortName,
  cpfName,
  cpfNip,
  cpfEmail,
  cpfFirstName,
  cpfLastName,
  cpfBirthDate,
  cpfPhone,
  cpfAddressLine1,
  cpfAddressLine2,
  cpfRegon,
  cpfStartDate,
  cpfBdo,
  cpfCorrAddressLine1,
  cpfCorrAddressLine2,
  cpfVoivodeship,
  cpfCounty,
  cpfCommune,
  cpfZusShortName,
};

// Valid when Message is empty (Field is then cpfNone); otherwise the first
// problem found, for the form to show beside its field.
struct TCompanyValidationResult {
  TCompanyField Field = TCompanyField::cpfNone;
  std::string Message;

  bool Valid() const { return Message.empty(); }
  friend bool operator==(const TCompanyValidationResult&,
                         const TCompanyValidationResult&) = default;
};

// Maximum lengths in UTF-16 units (Utf16Length), after normalisation.
inline constexpr int kCompanyShortNameMax = 100;
inline constexpr int kCompanyNameMax = 512;
inline constexpr int kCompanyPersonNameMax = 100;
inline constexpr int kCompanyPhoneMax = 16;
inline constexpr int kCompanyAddressMax = 512;
inline constexpr int kCompanyRegionMax = 36;
inline constexpr int kCompanyZusShortNameMax = 31;
inline constexpr int kCompanyEmailMax = 255;
inline constexpr int kCompanyMinYear = 1900;

// 1 for ckBusiness, 2 for ckRevenueRecords.
int CompanyKindCode(TCompanyKind kind);
// The kind stored as `code`; raises EArgumentOutOfRangeException
// "Nieznany rodzaj firmy: %d." for any other code (a damaged row).
TCompanyKind CompanyKindFromCode(int code);
// "Działalność gospodarcza" or "Ewidencja przychodów (bez rozliczeń z US)".
std::string CompanyKindCaption(TCompanyKind kind);

// An empty company (texts empty, dates 0, Id 0) of the given kind.
TCompany NewCompany(TCompanyKind kind);

// The text without every character other than the ASCII digits 0-9.
std::string DigitsOnly(std::string_view text);
// The digits of the company's NIP, grouped "123-456-78-90" when there are
// exactly ten of them.
std::string FormattedNip(const TCompany& company);

// The copy that validation and saving use: names and addresses trimmed, NIP
// reduced to digits, REGON and BDO without blanks and hyphens, e-mail trimmed
// with A-Z lowered, phone without blanks, dates without time of day.
TCompany NormalizeCompany(const TCompany& company);

// Ten ASCII digits, the first not 0, the second and third not both 0, and
// the weighted check digit (remainder 10 is never valid).
bool IsValidNip(std::string_view text);
// 9 or 14 ASCII digits; the nine-digit check digit holds and, for 14 digits,
// the fourteen-digit one too.
bool IsValidRegon(std::string_view text);
// Exactly 9 ASCII digits.
bool IsValidBdo(std::string_view text);
// At most 255 UTF-16 units, one "@", no white space, a dot after the "@".
bool IsValidCompanyEmail(std::string_view text);

// Normalises a copy and returns its first failing rule in the fixed order of
// the form (short name, name, NIP, REGON, BDO, ZUS name, e-mail, owner,
// phone, addresses, regions, start date). Dates are judged against `today`.
TCompanyValidationResult ValidateCompany(const TCompany& company, TDateTime today);
// The same against the local clock's today.
TCompanyValidationResult ValidateCompany(const TCompany& company);

}  // namespace trelvik
