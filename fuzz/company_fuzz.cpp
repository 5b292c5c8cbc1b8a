// The company validators on any bytes: the first byte picks the kind, the
// rest is cut at line feeds into the text fields. Validation never raises
// and its verdict does not change when the company is normalised again.
#include "foundation/company.h"
#include "fuzz_input.h"

using namespace trelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  IsValidNip(text);
  IsValidRegon(text);
  IsValidBdo(text);
  IsValidCompanyEmail(text);
  const std::string digits = DigitsOnly(text);
  for (char c : digits) FUZZ_CHECK(c >= '0' && c <= '9');

  TCompany company = NewCompany(size > 0 && (data[0] & 1) ? TCompanyKind::ckRevenueRecords
                                                          : TCompanyKind::ckBusiness);
  std::vector<std::string> fields = fuzz::Split(text.substr(size > 0 ? 1 : 0), '\n', 19);
  fields.resize(19);
  std::string* targets[] = {&company.ShortName,        &company.Name,
                            &company.Nip,              &company.Regon,
                            &company.Bdo,              &company.Email,
                            &company.FirstName,        &company.LastName,
                            &company.Phone,            &company.AddressLine1,
                            &company.AddressLine2,     &company.CorrAddressLine1,
                            &company.CorrAddressLine2, &company.Voivodeship,
                            &company.County,           &company.Commune,
                            &company.ZusShortName};
  for (size_t i = 0; i < std::size(targets); ++i) *targets[i] = fields[i];
  // Two fields as day counts: any bytes, also far outside the calendar.
  company.BirthDate = TDateTime(static_cast<double>(fields[17].size()) * 997.0 - 700000.0);
  company.StartDate = TDateTime(static_cast<double>(fields[18].size()) * 1009.0 - 700000.0);

  const TDateTime today = EncodeDate(2024, 6, 15);
  const TCompanyValidationResult result = ValidateCompany(company, today);
  FUZZ_CHECK(result.Valid() == (result.Field == TCompanyField::cpfNone));
  const TCompany normalised = NormalizeCompany(company);
  FUZZ_CHECK(NormalizeCompany(normalised) == normalised);
  FUZZ_CHECK(ValidateCompany(normalised, today) == result);
  FormattedNip(normalised);
  return 0;
}
