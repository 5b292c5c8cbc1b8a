/*
 * Checks the rules for a single company record, without a database: its kind codes, the clean-up
 * of typed text, the validators for NIP, REGON, BDO and e-mail, and the full validation.
 * ValidateCompany reports one failure as a field and a message, and accepts input that has not
 * been cleaned up yet. Most tests start from a record that passes and change one thing, so a
 * failure points to one rule. Date limits are measured against a fixed day passed in by the test.
 */
#include "foundation/company.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/argument_error.h"

namespace trelvik {

// GoogleTest finds this through the type's own namespace, so it has to stay outside the unnamed
// one below. Without it a failed comparison would not show field and message.
void PrintTo(const TCompanyValidationResult& r, std::ostream* os) {
  *os << "{field " << static_cast<int>(r.Field) << ", \"" << r.Message << "\"}";
}

namespace {

// Numbers whose check digits hold (computed by hand from the weights).
constexpr const char* kNip = "1234563218";
// The first eight digits times the weights 8, 9, 2, 3, 4, 5, 6, 7 add up to 192, and 192 mod 11 =
// 5, the last digit.
constexpr const char* kRegon9 = "123456785";
// Starts with the nine-digit number above, because both check digits must hold. The weighted sum
// of the first 13 digits is 219, and 219 mod 11 = 10, which is written as 0.
constexpr const char* kRegon14 = "12345678500010";

// A fixed day keeps the date limits in these tests from moving with the clock.
const TDateTime kToday = EncodeDate(2024, 6, 15);

// The least that passes for this kind. Optional fields stay empty, so a rule test breaks only what
// it changes.
TCompany ValidBusiness() {
  TCompany c = NewCompany(TCompanyKind::ckBusiness);
  c.ShortName = "Vexo";
  c.Name = "Vexo Sp. z o.o.";
  c.Nip = kNip;
  return c;
}

TCompany ValidRevenueRecords() {
  TCompany c = NewCompany(TCompanyKind::ckRevenueRecords);
  c.ShortName = "Jan Nowak";
  c.Name = "Jan Nowak";
  c.Email = "jan@nowak.pl";
  return c;
}

// Here n counts repetitions, not bytes: "ż" takes two bytes in UTF-8, which lets the length tests
// tell characters from bytes.
std::string Chars(size_t n, const char* ch = "x") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += ch;
  return s;
}

TEST(CompanyKind, CodesAndCaptionsRoundTrip) {
  // These numbers are stored with each company, so changing one would give existing rows another
  // meaning.
  EXPECT_EQ(CompanyKindCode(TCompanyKind::ckBusiness), 1);
  EXPECT_EQ(CompanyKindCode(TCompanyKind::ckRevenueRecords), 2);
  EXPECT_EQ(CompanyKindFromCode(1), TCompanyKind::ckBusiness);
  EXPECT_EQ(CompanyKindFromCode(2), TCompanyKind::ckRevenueRecords);
  EXPECT_EQ(CompanyKindCaption(TCompanyKind::ckBusiness), "Działalność gospodarcza");
  EXPECT_EQ(CompanyKindCaption(TCompanyKind::ckRevenueRecords),
            "Ewidencja przychodów (bez rozliczeń z US)");
}

TEST(CompanyKind, UnknownStoredCodeRaises) {
  // The values just outside the range 1 to 2, and a negative one. An unknown code raises, so a
  // damaged row is not read as one of the two kinds.
  for (int code : {0, 3, -1}) {
    try {
      CompanyKindFromCode(code);
      FAIL() << code;
    } catch (const EArgumentOutOfRangeException& e) {
      EXPECT_EQ(std::string(e.what()), "Nieznany rodzaj firmy: " + std::to_string(code) + ".");
    }
  }
}

TEST(Company, NewCompanyIsEmptyOfItsKind) {
  TCompany c = NewCompany(TCompanyKind::ckRevenueRecords);
  TCompany expected;
  expected.Kind = TCompanyKind::ckRevenueRecords;
  // Apart from the kind, a new company equals a default one. Id 0 marks it as not stored yet, and
  // date 0 means no date.
  EXPECT_EQ(c, expected);
  EXPECT_EQ(c.Id, 0);
  EXPECT_EQ(c.BirthDate.Value(), 0);
}

TEST(Company, DigitsOnlyAndFormattedNip) {
  EXPECT_EQ(DigitsOnly("PL 123-456-32-18"), "1234563218");
  EXPECT_EQ(DigitsOnly("ab ½ ٣"), "");  // non-ASCII digits are not digits
  TCompany c;
  c.Nip = "PL123 456 32 18";
  EXPECT_EQ(FormattedNip(c), "123-456-32-18");
  // Grouping as 3-3-2-2 needs exactly ten digits. With fewer or more, as here with 4 and below
  // with 12, the bare digits are returned.
  c.Nip = "12-34";
  EXPECT_EQ(FormattedNip(c), "1234");
  c.Nip = "123456321899";
  EXPECT_EQ(FormattedNip(c), "123456321899");
}

TEST(Company, NormalizeChangesOnlyItsFields) {
  TCompany c = ValidBusiness();
  c.Id = 7;
  c.ShortName = " \t Vexo \r\n";
  c.Name = "\u00a0Vexo  Sp. z o.o.\u2028";  // inner run kept: trimmed, not collapsed
  c.Nip = "PL 123-456-32-18";
  c.Regon = " 123 456-785 ";
  // Dashes and blanks inside go too, but the leading zeros stay because the number is kept as
  // text.
  c.Bdo = "000-012 345";
  c.Email = "  Jan.Kowalski@Firma.PL ";
  // The plus sign survives: a phone number loses its blanks and is not reduced to digits.
  c.Phone = " +48 600 100 200 ";
  c.FirstName = " Żaneta ";
  c.ZusShortName = "\tVEXO\t";
  // A birth date and a start date are whole days, so their time is cut off, unlike that of the two
  // stamps below.
  c.BirthDate = EncodeDateTime(1980, 3, 4, 13, 30, 0);
  c.StartDate = EncodeDateTime(2020, 1, 2, 8, 0, 0);
  c.CreatedAt = EncodeDateTime(2021, 1, 1, 10, 0, 0);
  c.ModifiedAt = EncodeDateTime(2022, 1, 1, 10, 0, 0);

  TCompany n = NormalizeCompany(c);
  EXPECT_EQ(n.Id, 7);
  EXPECT_EQ(n.ShortName, "Vexo");
  EXPECT_EQ(n.Name, "Vexo  Sp. z o.o.");
  EXPECT_EQ(n.Nip, "1234563218");
  EXPECT_EQ(n.Regon, "123456785");
  EXPECT_EQ(n.Bdo, "000012345");
  EXPECT_EQ(n.Email, "jan.kowalski@firma.pl");
  EXPECT_EQ(n.Phone, "+48600100200");
  EXPECT_EQ(n.FirstName, "Żaneta");
  EXPECT_EQ(n.ZusShortName, "VEXO");
  EXPECT_EQ(n.BirthDate.Value(), EncodeDate(1980, 3, 4).Value());
  EXPECT_EQ(n.StartDate.Value(), EncodeDate(2020, 1, 2).Value());
  EXPECT_EQ(n.CreatedAt.Value(), c.CreatedAt.Value());  // time stamps keep their time
  EXPECT_EQ(n.ModifiedAt.Value(), c.ModifiedAt.Value());
}

TEST(Company, LengthsCountUtf16Units) {
  std::string emoji50, emoji51;
  // This character lies outside the basic plane and takes two UTF-16 units, so 50 of them fill the
  // limit of 100 exactly.
  for (int i = 0; i < 50; ++i) emoji50 += "😀";
  emoji51 = emoji50 + "😀";
  TCompany c = ValidBusiness();
  c.ShortName = emoji50;  // 100 units
  EXPECT_TRUE(ValidateCompany(c).Valid());
  c.ShortName = emoji51;  // 102 units: too long for the column
  EXPECT_EQ(ValidateCompany(c).Message, "Skrócona nazwa może mieć najwyżej 100 znaków.");
}

TEST(Company, NormalizingTwiceChangesNothing) {
  TCompany c = ValidBusiness();
  c.Regon = "123456785\t-";  // the tab shows only once the dash is gone
  c.Bdo = "-\n000012345 -";
  // Removing the blank joins the bytes C2 and A0 into a no-break space, which then has to be
  // trimmed as well. A single pass would leave it for the next call.
  c.Phone = "600\xc2 \xa0";  // an invalid byte that the removed blank completes
  const TCompany n = NormalizeCompany(c);
  EXPECT_EQ(n.Regon, "123456785");
  EXPECT_EQ(n.Bdo, "000012345");
  // Without this property, loading a company and saving it again could change it.
  EXPECT_EQ(NormalizeCompany(n), n);
}

TEST(Company, EmailLowersOnlyAsciiLetters) {
  TCompany c;
  c.Email = "ŁUKASZ@ŻÓŁW.PL";
  // Only A to Z are lowered, so the capitals Ł, Ż and Ó stay as typed while the W between them
  // changes.
  EXPECT_EQ(NormalizeCompany(c).Email, "Łukasz@ŻÓŁw.pl");
}

struct TValidatorCase {
  const char* text;
  bool valid;
};

TEST(Company, NipRule) {
  // The tenth digit is the weighted sum of the first nine mod 11, with weights 6, 5, 7, 2, 3, 4,
  // 5, 6, 7. For 1234563218 the sum is 118 and 118 mod 11 = 8. For 123456708 it is 175, which
  // leaves 10, so no digit fits.
  const TValidatorCase cases[] = {
      {"1234563218", true},
      {"5260250995", true},
      {"1010000002", true},   // second digit 0, third not
      {"1100000000", true},   // third digit 0, second not
      {"1234563217", false},  // wrong check digit
      {"1234563219", false},
      {"1000000006", false},  // checksum holds, second and third both 0
      {"0123456789", false},  // leading 0 (checksum 9 holds)
      {"1234567080", false},  // remainder 10: no tenth digit is right
      {"1234567081", false},
      {"123456321", false},
      {"12345632180", false},
      {"123-456-32-18", false},  // the validator takes digits only
      {"1234563218\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidNip(c.text), c.valid) << c.text;
  // Every other tenth digit of a valid NIP is refused.
  for (char d = '0'; d <= '9'; ++d) {
    std::string nip = std::string("123456321") + d;
    EXPECT_EQ(IsValidNip(nip), d == '8') << nip;
  }
}

TEST(Company, RegonRule) {
  // Only 9 or 14 digits are accepted, and the long form must pass twice. 12345678600015 has the
  // right last digit (225 mod 11 = 5), but its first nine digits fail on their own.
  const TValidatorCase cases[] = {
      {kRegon9, true},
      {"732324144", true},
      {"000000000", true},
      {"123456784", false},
      {kRegon14, true},
      {"12345678500011", false},  // fourteenth digit wrong
      {"12345678600015", false},  // fourteenth right, ninth wrong
      {"1234567850", false},      // 10 digits
      {"12345678500", false},
      {"123456785000", false},
      {"1234567850001", false},   // 13 digits
      {"12345678", false},
      {"12345678a", false},
      {"123456785\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidRegon(c.text), c.valid) << c.text;
}

TEST(Company, BdoRule) {
  // Nine ASCII digits and nothing else. There is no check digit, so 999999999 passes.
  const TValidatorCase cases[] = {
      {"000012345", true},  {"999999999", true}, {"12345", false},
      {"0000123456", false}, {"00001234a", false}, {"000012345\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidBdo(c.text), c.valid) << c.text;
}

TEST(Company, EmailRule) {
  // With the five characters of "@b.cd" this makes 255, the longest address allowed. One more
  // letter is refused.
  const std::string local = Chars(250);
  // An address needs one at sign with text before it, then a dot with text on both sides, and no
  // white space anywhere.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"a@b.c", true},
      {"jan.kowalski@firma.com.pl", true},
      {"zażółć@gęś.pl", true},
      {local + "@b.cd", true},   // 255 characters
      {local + "@b.cde", false}, // 256 characters
      {"a@bc", false},           // no dot after the at sign
      {"a.b@c", false},
      {"a b@c.d", false},
      {"a@b.c d", false},
      {"a\u00a0b@c.d", false},  // no-break space
      {"a@b@c.d", false},
      {"@b.c", false},
      {"a@.c", false},
      {"a@b.", false},
      {"a@b.c\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCompanyEmail(c.text), c.valid) << c.text;
}

// One case per rule of ValidateCompany, each applied to a valid company.
struct TRuleCase {
  const char* name;
  // Breaks one rule in a copy of a valid company.
  std::function<void(TCompany&)> change;
  TCompanyField field;
  std::string message;
};

TEST(ValidateCompany, ValidCompaniesPass) {
  EXPECT_EQ(ValidateCompany(ValidBusiness(), kToday), TCompanyValidationResult{});
  EXPECT_EQ(ValidateCompany(ValidRevenueRecords(), kToday), TCompanyValidationResult{});

  // Puts nearly every field at the largest value still allowed. Letters such as "ż" and "ą" would
  // exceed the limits if bytes were counted.
  TCompany full = ValidBusiness();
  full.Regon = kRegon14;
  full.Bdo = "000012345";
  full.Email = "biuro@vexo.pl";
  full.FirstName = Chars(100, "ż");
  full.LastName = Chars(100);
  // Being born today is still accepted; the first refused day is tomorrow.
  full.BirthDate = kToday;
  full.Phone = "123 4567 8901 2345 6";  // 20 characters, 16 without blanks
  full.AddressLine1 = Chars(512);
  full.AddressLine2 = Chars(512);
  full.CorrAddressLine1 = Chars(512);
  full.CorrAddressLine2 = Chars(512);
  full.Voivodeship = Chars(36, "ś");
  full.County = Chars(36);
  full.Commune = Chars(36);
  // The last accepted start day. A start 367 days ahead is refused in the rule table below.
  full.StartDate = kToday + 366;
  full.ZusShortName = Chars(31);
  full.ShortName = Chars(100, "ą");
  full.Name = Chars(512);
  EXPECT_EQ(ValidateCompany(full, kToday), TCompanyValidationResult{});
}

TEST(ValidateCompany, EveryRuleHasItsFieldAndMessage) {
  using F = TCompanyField;
  const std::string addr = "Linia adresu może mieć najwyżej 512 znaków.";
  const std::string corr = "Linia adresu do korespondencji może mieć najwyżej 512 znaków.";
  const std::string startMsg =
      "Data rozpoczęcia działalności jest niepoprawna (od 1900 roku do roku naprzód).";
  // Rows hold text as a user would type it, while the messages quote the cleaned value: "
  // 123-456-784 " is reported as 123456784. A NIP that is not ten digits long appears ungrouped.
  const TRuleCase cases[] = {
      {"short name empty", [](TCompany& c) { c.ShortName = " \t "; }, F::cpfShortName,
       "Podaj skróconą nazwę firmy - pokazywana na liście firm."},
      {"short name 101", [](TCompany& c) { c.ShortName = Chars(101, "ą"); }, F::cpfShortName,
       "Skrócona nazwa może mieć najwyżej 100 znaków."},
      {"name empty", [](TCompany& c) { c.Name = ""; }, F::cpfName, "Podaj pełną nazwę firmy."},
      {"name 513", [](TCompany& c) { c.Name = Chars(513); }, F::cpfName,
       "Nazwa może mieć najwyżej 512 znaków."},
      {"business without NIP", [](TCompany& c) { c.Nip = "PL --"; }, F::cpfNip,
       "Podaj NIP firmy - działalność gospodarcza jest rozpoznawana po NIP."},
      {"NIP check digit", [](TCompany& c) { c.Nip = "PL 123 456 32 19"; }, F::cpfNip,
       "NIP 123-456-32-19 jest niepoprawny - sprawdź cyfry."},
      {"NIP too short", [](TCompany& c) { c.Nip = "12345"; }, F::cpfNip,
       "NIP 12345 jest niepoprawny - sprawdź cyfry."},
      {"REGON check digit", [](TCompany& c) { c.Regon = " 123-456-784 "; }, F::cpfRegon,
       "REGON 123456784 jest niepoprawny - ma 9 albo 14 cyfr z sumą kontrolną, sprawdź cyfry."},
      {"BDO length", [](TCompany& c) { c.Bdo = "12 345"; }, F::cpfBdo,
       "Numer rejestrowy BDO 12345 jest niepoprawny - ma 9 cyfr (np. 000012345)."},
      {"ZUS name 32", [](TCompany& c) { c.ZusShortName = Chars(32); }, F::cpfZusShortName,
       "Nazwa skrócona w ZUS może mieć najwyżej 31 znaków - wpisz ją tak jak w ZUS "
       "(PUE/eZUS, dane płatnika)."},
      {"revenue records without e-mail",
       [](TCompany& c) {
         // The kind has to change as well, since a business may leave its e-mail address empty.
         c.Kind = TCompanyKind::ckRevenueRecords;
         c.Email = "  ";
       },
       F::cpfEmail,
       "Podaj adres e-mail - firma rodzaju \"Ewidencja przychodów (bez rozliczeń z US)\" jest "
       "rozpoznawana po adresie e-mail."},
      {"malformed e-mail", [](TCompany& c) { c.Email = "jan@firma"; }, F::cpfEmail,
       "Adres e-mail jest niepoprawny."},
      {"e-mail with blank", [](TCompany& c) { c.Email = "jan kowalski@firma.pl"; }, F::cpfEmail,
       "Adres e-mail jest niepoprawny."},
      {"first name 101", [](TCompany& c) { c.FirstName = Chars(101); }, F::cpfFirstName,
       "Imię może mieć najwyżej 100 znaków."},
      {"last name 101", [](TCompany& c) { c.LastName = Chars(101); }, F::cpfLastName,
       "Nazwisko może mieć najwyżej 100 znaków."},
      {"born tomorrow", [](TCompany& c) { c.BirthDate = kToday + 1; }, F::cpfBirthDate,
       "Data urodzenia jest niepoprawna."},
      {"born 1899-12-31", [](TCompany& c) { c.BirthDate = EncodeDate(1899, 12, 31); },
       F::cpfBirthDate, "Data urodzenia jest niepoprawna."},
      {"born before 1899", [](TCompany& c) { c.BirthDate = -1000; }, F::cpfBirthDate,
       "Data urodzenia jest niepoprawna."},
      {"phone 17", [](TCompany& c) { c.Phone = " 12345678901234567 "; }, F::cpfPhone,
       "Telefon bez spacji może mieć najwyżej 16 znaków."},
      {"address 1", [](TCompany& c) { c.AddressLine1 = Chars(513); }, F::cpfAddressLine1, addr},
      {"address 2", [](TCompany& c) { c.AddressLine2 = Chars(513); }, F::cpfAddressLine2, addr},
      {"corr. address 1", [](TCompany& c) { c.CorrAddressLine1 = Chars(513); },
       F::cpfCorrAddressLine1, corr},
      {"corr. address 2",
       [](TCompany& c) {
         // Needed so that the length of the second line is what fails. Without a first line the
         // rule about a second line alone would reject the record.
         c.CorrAddressLine1 = "Polna 1";
         c.CorrAddressLine2 = Chars(513);
       },
       F::cpfCorrAddressLine2, corr},
      {"corr. second line alone", [](TCompany& c) { c.CorrAddressLine2 = "00-001 Warszawa"; },
       F::cpfCorrAddressLine1,
       "Uzupełnij pierwszą linię adresu do korespondencji (ulica i numer) albo usuń drugą."},
      {"voivodeship 37", [](TCompany& c) { c.Voivodeship = Chars(37); }, F::cpfVoivodeship,
       "Województwo może mieć najwyżej 36 znaków."},
      {"county 37", [](TCompany& c) { c.County = Chars(37); }, F::cpfCounty,
       "Powiat może mieć najwyżej 36 znaków."},
      {"commune 37", [](TCompany& c) { c.Commune = Chars(37); }, F::cpfCommune,
       "Gmina może mieć najwyżej 36 znaków."},
      {"start +367", [](TCompany& c) { c.StartDate = kToday + 367; }, F::cpfStartDate, startMsg},
      {"start 1899-12-31", [](TCompany& c) { c.StartDate = EncodeDate(1899, 12, 31); },
       F::cpfStartDate, startMsg},
  };
  for (const auto& rule : cases) {
    // A fresh valid company for each row, so no change carries over into the next.
    TCompany c = ValidBusiness();
    rule.change(c);
    TCompanyValidationResult r = ValidateCompany(c, kToday);
    EXPECT_EQ(r.Field, rule.field) << rule.name;
    EXPECT_EQ(r.Message, rule.message) << rule.name;
    EXPECT_FALSE(r.Valid()) << rule.name;
  }
}

TEST(ValidateCompany, DatesAreJudgedWithoutTimeOfDay) {
  TCompany c = ValidBusiness();
  c.BirthDate = kToday + 0.99;  // later today
  // The fraction is ignored: 366.99 days ahead still falls on day 366, the last one allowed.
  c.StartDate = kToday + 366.99;
  // Today also comes with a time here, noon, and must not shift either limit.
  EXPECT_TRUE(ValidateCompany(c, kToday + 0.5).Valid());
  // The earliest day accepted for both dates; the rule table refuses the day before.
  c.BirthDate = EncodeDate(1900, 1, 1);
  c.StartDate = EncodeDate(1900, 1, 1);
  EXPECT_TRUE(ValidateCompany(c, kToday).Valid());
}

TEST(ValidateCompany, OnlyTheFirstFailureInOrderIsReported) {
  TCompany c = ValidBusiness();
  // Four fields are broken at once, set in the reverse of the reporting order. Mending them one at
  // a time shows that order: BDO, e-mail, phone, commune.
  c.Commune = Chars(37);
  c.Phone = Chars(17);
  c.Email = "zly";
  c.Bdo = "1";
  EXPECT_EQ(ValidateCompany(c, kToday).Field, TCompanyField::cpfBdo);
  c.Bdo = "";
  EXPECT_EQ(ValidateCompany(c, kToday).Field, TCompanyField::cpfEmail);
  c.Email = "";
  EXPECT_EQ(ValidateCompany(c, kToday).Field, TCompanyField::cpfPhone);
  c.Phone = "";
  EXPECT_EQ(ValidateCompany(c, kToday).Field, TCompanyField::cpfCommune);
}

TEST(ValidateCompany, KindDecidesWhichIdentifierIsRequired) {
  TCompany revenue = ValidRevenueRecords();  // no NIP needed
  EXPECT_TRUE(ValidateCompany(revenue, kToday).Valid());
  TCompany business = ValidBusiness();  // no e-mail needed
  business.Email = "";
  EXPECT_TRUE(ValidateCompany(business, kToday).Valid());
  // The check digit should be 8. An optional number may be left out, but a wrong one is refused
  // for this kind as well.
  revenue.Nip = "1234563219";  // but a NIP that is given must be valid
  EXPECT_EQ(ValidateCompany(revenue, kToday).Field, TCompanyField::cpfNip);
}

TEST(ValidateCompany, ClockOverloadAcceptsToday) {
  TCompany c = ValidBusiness();
  // Reads the real clock. Should midnight pass before the check, the date becomes yesterday, which
  // is valid too.
  c.BirthDate = Today();
  EXPECT_TRUE(ValidateCompany(c).Valid());
}

}  // namespace
}  // namespace trelvik
