/*
 * Normalises company records and judges them without any database access. ValidateCompany works on
 * a normalised copy and returns at the first broken rule, so the order of its tests decides which
 * message the user sees. The NIP and REGON checks match a pattern first and compute a weighted
 * check digit second; the arithmetic reads fixed positions and relies on the pattern for length
 * and ASCII digits. Each pattern is compiled on first use, kept in a function-local static and
 * shared by later calls.
 */
#include "foundation/company.h"

// Must be defined before pcre2.h is included, since the header derives its function and type names
// from it; 8 selects the variant that works on bytes, as std::string holds them.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

#include "platform/argument_error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// One PCRE2 pattern compiled once and shared read-only between threads (the
// compiled code is immutable; match data is made per call).
//
// PCRE2_DOLLAR_ENDONLY: without it "$" also matches before a final line
// feed, so "123456785\n" would pass "^\d{9}$" and reach the digit arithmetic.
class TPattern {
 public:
  TPattern(const char* pattern, uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          options | PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &error, &offset,
                          nullptr);
    // A pattern that does not compile is a mistake in the source, not in the user's data, so it
    // raises a logic error on first use.
    if (code_ == nullptr) throw std::logic_error(std::string("bad pattern ") + pattern);
  }
  ~TPattern() { pcre2_code_free(code_); }
  // Copying is ruled out because two objects would free the same compiled code.
  TPattern(const TPattern&) = delete;
  TPattern& operator=(const TPattern&) = delete;

  // False for no match and for text that is not valid UTF-8.
  bool Matches(std::string_view text) const {
    // Owned by a smart pointer, so the match data is released on every way out; a null result
    // means that memory ran out.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                         data.get(), nullptr);
    // A match gives a positive count, while "no match" and errors such as invalid UTF-8 are
    // negative, so both come out as false.
    return rc >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// \d stays ASCII (no PCRE2_UCP) so that other scripts' digits never reach
// the check-digit arithmetic.
const TPattern& NipPattern() {
  // One digit, then a pair, then seven more make ten. The pair's two branches refuse "00" only:
  // "101..." passes by the first branch, "110..." by the second, and "100..." by neither.
  static const TPattern p(R"(^[1-9]((\d[1-9])|([1-9]\d))\d{7}$)", 0);
  return p;
}
const TPattern& RegonPattern() {
  // The outer group makes both anchors apply to both lengths; without it "^" would bind to the
  // nine-digit branch alone and "$" to the other.
  static const TPattern p(R"(^(\d{9}|\d{14})$)", 0);
  return p;
}
const TPattern& BdoPattern() {
  static const TPattern p(R"(^\d{9}$)", 0);
  return p;
}
// PCRE2_UCP so that \s refuses every Unicode blank (a no-break space too).
const TPattern& EmailPattern() {
  static const TPattern p(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)", PCRE2_UCP);
  return p;
}

// Sum of digit * weight over the weights, modulo 11.
template <size_t N>
int WeightedMod11(std::string_view digits, const std::array<int, N>& weights) {
  // Reads exactly N characters and ignores the rest, so the caller may pass the whole number with
  // its check digit. The text must hold at least N ASCII digits; the result is 0 to 10.
  int sum = 0;
  for (size_t i = 0; i < N; ++i) sum += (digits[i] - '0') * weights[i];
  return sum % 11;
}

std::string RemoveChars(std::string_view text, std::string_view chars) {
  std::string result;
  result.reserve(text.size());
  // Works byte by byte, which leaves multi-byte UTF-8 characters whole as long as `chars` holds
  // ASCII only, because their bytes never equal an ASCII one.
  for (char c : text) {
    if (chars.find(c) == std::string_view::npos) result += c;
  }
  return result;
}

bool LongerThan(const std::string& text, int max) {
  // Counted in UTF-16 units and not in bytes, so "ł", two bytes in UTF-8, uses up one place of the
  // limit.
  return Utf16Length(text) > static_cast<size_t>(max);
}

// Date 0 is "none"; otherwise the year must be 1900 or later and the date not
// after `latest`. Compared as day numbers, so no value is too large or too
// negative to judge.
bool DateOutOfRange(TDateTime date, TDateTime latest) {
  if (date.Value() == 0) return false;
  static const double kFirstDay = EncodeDate(kCompanyMinYear, 1, 1).Value();
  return date.Value() < kFirstDay || date.Value() > latest.Value();
}

TCompanyValidationResult Fail(TCompanyField field, std::string message) {
  return TCompanyValidationResult{field, std::move(message)};
}

}  // namespace

int CompanyKindCode(TCompanyKind kind) {
  switch (kind) {
    case TCompanyKind::ckBusiness: return 1;
    case TCompanyKind::ckRevenueRecords: return 2;
  }
  // Reached only by a value cast into the enum from outside its range.
  throw EArgumentOutOfRangeException(Format("Nieznany rodzaj firmy: %d.", static_cast<int>(kind)));
}

TCompanyKind CompanyKindFromCode(int code) {
  switch (code) {
    case 1: return TCompanyKind::ckBusiness;
    case 2: return TCompanyKind::ckRevenueRecords;
  }
  throw EArgumentOutOfRangeException(Format("Nieznany rodzaj firmy: %d.", code));
}

std::string CompanyKindCaption(TCompanyKind kind) {
  switch (kind) {
    case TCompanyKind::ckBusiness: return "Działalność gospodarcza";
    case TCompanyKind::ckRevenueRecords: return "Ewidencja przychodów (bez rozliczeń z US)";
  }
  // An unknown kind gives an empty caption instead of an exception, unlike CompanyKindCode.
  return {};
}

TCompany NewCompany(TCompanyKind kind) {
  TCompany company;
  company.Kind = kind;
  return company;
}

std::string DigitsOnly(std::string_view text) {
  std::string result;
  for (char c : text) {
    // An explicit range test, so the result does not depend on the locale, and the bytes of
    // multi-byte characters are dropped.
    if (c >= '0' && c <= '9') result += c;
  }
  return result;
}

std::string FormattedNip(const TCompany& company) {
  std::string digits = DigitsOnly(company.Nip);
  // A number of any other length comes back ungrouped, so that an error message can still show the
  // digits that were entered.
  if (digits.size() != 10) return digits;
  return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6, 2) + "-" +
         digits.substr(8, 2);
}

TCompany NormalizeCompany(const TCompany& company) {
  TCompany c = company;
  // The pointers lead into the local copy, so the loop trims in place while the caller's record
  // stays unchanged. Normalising twice gives the same result as once, which Save relies on, as
  // ValidateCompany normalises again.
  for (std::string* field :
       {&c.ShortName, &c.Name, &c.FirstName, &c.LastName, &c.AddressLine1, &c.AddressLine2,
        &c.CorrAddressLine1, &c.CorrAddressLine2, &c.Voivodeship, &c.County, &c.Commune,
        &c.ZusShortName}) {
    *field = TrimWhiteSpace(*field);
  }
  // Drops letters as well as separators: "PL 123-456-32-18" becomes "1234563218".
  c.Nip = DigitsOnly(c.Nip);
  // Trimmed after the separators go: "123456785\t-" must not keep its tab.
  c.Regon = TrimWhiteSpace(RemoveChars(c.Regon, " -"));
  c.Bdo = TrimWhiteSpace(RemoveChars(c.Bdo, " -"));
  c.Email = LowerAscii(TrimWhiteSpace(c.Email));
  c.Phone = TrimWhiteSpace(RemoveChars(c.Phone, " "));
  // Without this, a date of today at 14:00 would lie after today's midnight, and the range check
  // would refuse it.
  c.BirthDate = DateOf(c.BirthDate);
  c.StartDate = DateOf(c.StartDate);
  return c;
}

bool IsValidNip(std::string_view text) {
  if (!NipPattern().Matches(text)) return false;
  static constexpr std::array<int, 9> kWeights{6, 5, 7, 2, 3, 4, 5, 6, 7};
  // For "1234563218" the weighted sum is 6+10+21+8+15+24+15+12+7 = 118, and 118 mod 11 = 8, which
  // equals the last digit.
  int check = WeightedMod11(text, kWeights);
  return check != 10 && check == text[9] - '0';
}

bool IsValidRegon(std::string_view text) {
  if (!RegonPattern().Matches(text)) return false;
  static constexpr std::array<int, 8> kWeights9{8, 9, 2, 3, 4, 5, 6, 7};
  // Here a remainder of 10 counts as 0, unlike in a NIP. For "123456785" the sum is 192, 192 mod
  // 11 = 5, and the ninth digit is 5.
  int check9 = WeightedMod11(text, kWeights9) % 10;
  if (check9 != text[8] - '0') return false;
  if (text.size() == 9) return true;
  // A fourteen-digit number gets here only if its first nine digits hold on their own. For
  // "12345678512347" the sum over thirteen digits is 260, 260 mod 11 = 7, and the last digit is 7.
  static constexpr std::array<int, 13> kWeights14{2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
  int check14 = WeightedMod11(text, kWeights14) % 10;
  return check14 == text[13] - '0';
}

bool IsValidBdo(std::string_view text) { return BdoPattern().Matches(text); }

bool IsValidCompanyEmail(std::string_view text) {
  // The length is tested first, so an overlong text never reaches the pattern.
  return Utf16Length(text) <= static_cast<size_t>(kCompanyEmailMax) && EmailPattern().Matches(text);
}

TCompanyValidationResult ValidateCompany(const TCompany& company, TDateTime today) {
  using F = TCompanyField;
  // Every rule below reads `c`, never `company`, so a field holding only blanks counts as empty
  // and lengths are measured after trimming.
  const TCompany c = NormalizeCompany(company);
  const TDateTime day = DateOf(today);

  if (c.ShortName.empty())
    return Fail(F::cpfShortName, "Podaj skróconą nazwę firmy - pokazywana na liście firm.");
  if (LongerThan(c.ShortName, kCompanyShortNameMax))
    return Fail(F::cpfShortName,
                Format("Skrócona nazwa może mieć najwyżej %d znaków.", kCompanyShortNameMax));
  if (c.Name.empty()) return Fail(F::cpfName, "Podaj pełną nazwę firmy.");
  if (LongerThan(c.Name, kCompanyNameMax))
    return Fail(F::cpfName, Format("Nazwa może mieć najwyżej %d znaków.", kCompanyNameMax));
  // Each kind has its own identifying field: a business needs a NIP and revenue records need an
  // e-mail address (tested further down). The other one may stay empty, but once filled in it must
  // be valid too.
  if (c.Kind == TCompanyKind::ckBusiness && c.Nip.empty())
    return Fail(F::cpfNip, "Podaj NIP firmy - działalność gospodarcza jest rozpoznawana po NIP.");
  if (!c.Nip.empty() && !IsValidNip(c.Nip))
    return Fail(F::cpfNip, Format("NIP %s jest niepoprawny - sprawdź cyfry.", FormattedNip(c)));
  if (!c.Regon.empty() && !IsValidRegon(c.Regon))
    return Fail(F::cpfRegon,
                Format("REGON %s jest niepoprawny - ma 9 albo 14 cyfr z sumą kontrolną, "
                       "sprawdź cyfry.",
                       c.Regon));
  if (!c.Bdo.empty() && !IsValidBdo(c.Bdo))
    return Fail(F::cpfBdo,
                Format("Numer rejestrowy BDO %s jest niepoprawny - ma 9 cyfr (np. 000012345).",
                       c.Bdo));
  if (LongerThan(c.ZusShortName, kCompanyZusShortNameMax))
    return Fail(F::cpfZusShortName,
                Format("Nazwa skrócona w ZUS może mieć najwyżej %d znaków - wpisz ją tak jak "
                       "w ZUS (PUE/eZUS, dane płatnika).",
                       kCompanyZusShortNameMax));
  if (c.Kind == TCompanyKind::ckRevenueRecords && c.Email.empty())
    return Fail(F::cpfEmail,
                Format("Podaj adres e-mail - firma rodzaju \"%s\" jest rozpoznawana po adresie "
                       "e-mail.",
                       CompanyKindCaption(c.Kind)));
  if (!c.Email.empty() && !IsValidCompanyEmail(c.Email))
    return Fail(F::cpfEmail, "Adres e-mail jest niepoprawny.");
  if (LongerThan(c.FirstName, kCompanyPersonNameMax))
    return Fail(F::cpfFirstName,
                Format("Imię może mieć najwyżej %d znaków.", kCompanyPersonNameMax));
  if (LongerThan(c.LastName, kCompanyPersonNameMax))
    return Fail(F::cpfLastName,
                Format("Nazwisko może mieć najwyżej %d znaków.", kCompanyPersonNameMax));
  // The upper limit is the day itself: a birth date of today passes, tomorrow's does not.
  if (DateOutOfRange(c.BirthDate, day))
    return Fail(F::cpfBirthDate, "Data urodzenia jest niepoprawna.");
  if (LongerThan(c.Phone, kCompanyPhoneMax))
    return Fail(F::cpfPhone,
                Format("Telefon bez spacji może mieć najwyżej %d znaków.", kCompanyPhoneMax));
  if (LongerThan(c.AddressLine1, kCompanyAddressMax))
    return Fail(F::cpfAddressLine1,
                Format("Linia adresu może mieć najwyżej %d znaków.", kCompanyAddressMax));
  if (LongerThan(c.AddressLine2, kCompanyAddressMax))
    return Fail(F::cpfAddressLine2,
                Format("Linia adresu może mieć najwyżej %d znaków.", kCompanyAddressMax));
  if (LongerThan(c.CorrAddressLine1, kCompanyAddressMax))
    return Fail(F::cpfCorrAddressLine1,
                Format("Linia adresu do korespondencji może mieć najwyżej %d znaków.",
                       kCompanyAddressMax));
  if (LongerThan(c.CorrAddressLine2, kCompanyAddressMax))
    return Fail(F::cpfCorrAddressLine2,
                Format("Linia adresu do korespondencji może mieć najwyżej %d znaków.",
                       kCompanyAddressMax));
  // Both lines empty means no correspondence address and passes; only a second line without a
  // first is refused.
  if (c.CorrAddressLine1.empty() && !c.CorrAddressLine2.empty())
    return Fail(F::cpfCorrAddressLine1,
                "Uzupełnij pierwszą linię adresu do korespondencji (ulica i numer) albo usuń "
                "drugą.");
  if (LongerThan(c.Voivodeship, kCompanyRegionMax))
    return Fail(F::cpfVoivodeship,
                Format("Województwo może mieć najwyżej %d znaków.", kCompanyRegionMax));
  if (LongerThan(c.County, kCompanyRegionMax))
    return Fail(F::cpfCounty, Format("Powiat może mieć najwyżej %d znaków.", kCompanyRegionMax));
  if (LongerThan(c.Commune, kCompanyRegionMax))
    return Fail(F::cpfCommune, Format("Gmina może mieć najwyżej %d znaków.", kCompanyRegionMax));
  // 366 days let a full year ahead pass even across a leap day: from 1 March 2023 to 1 March 2024
  // is exactly 366 days.
  if (DateOutOfRange(c.StartDate, TDateTime(day.Value() + 366)))
    return Fail(F::cpfStartDate,
                Format("Data rozpoczęcia działalności jest niepoprawna (od %d roku do roku "
                       "naprzód).",
                       kCompanyMinYear));
  // The default result, cpfNone with an empty message, is what Valid() reads as success.
  return {};
}

TCompanyValidationResult ValidateCompany(const TCompany& company) {
  return ValidateCompany(company, Today());
}

}  // namespace trelvik
