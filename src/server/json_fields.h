// Readers of the fields of a JSON object, as the dispatcher and every
// endpoint read request bodies, and the writers of quantities and dates in
// answers.
//
// Each reader takes an object that may be absent (nullptr, or a value that
// is not an object) and the member's name; the member is the first one of
// exactly that name (letter case counts). A missing member, or one of a
// kind the reader does not take, gives the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "server/json_text.h"

namespace trelvik {

// A JSON number that is not a decimal integer where one is required
// ("'2.5' nie jest prawidłową wartością całkowitą."). The dispatcher answers
// it 400 "dane", the request's fault.
TRELVIK_DECLARE_ERROR(EJsonConvertError, TrelvikError);

// A string member: its text, not trimmed; a number member: the number's text
// as the request wrote it ("12", "2.50", "1e3"); otherwise `def`.
std::string JsonStr(const TJson* object, std::string_view name, std::string_view def);

// A number member: its text as a decimal 32-bit integer, raising
// EJsonConvertError for "2.5", "1e3" or a value out of range; a string
// member: its text as an integer (leading blanks and a sign allowed), `def`
// when it is not one; otherwise `def`.
int32_t JsonInt(const TJson* object, std::string_view name, int32_t def);

// A number member: its value as a double times 10000, rounded to the nearest
// whole count of ten-thousandths (halves to even); a string member: the same
// after every "," became "." ("2,5" is 2.5), `def` when it is no number;
// otherwise `def`. A value beyond the quantity range raises
// ECurrencyOverflow.
Currency JsonQty(const TJson* object, std::string_view name, Currency def);

// The date of the trimmed string (or number) member when it has at least 10
// characters: characters 1-4 are the year, 6-7 the month and 9-10 the day,
// the separators are not looked at; midnight of that date. 0 when missing or
// not a valid date.
TDateTime JsonDate(const TJson* object, std::string_view name);

// "yyyy-mm-dd" of the date; empty for 0 or a negative value.
std::string DateText(TDateTime date);

// A quantity as a JSON number, written "3.0", "2.5", "0.0001" (json_text.h).
TJson QtyJson(Currency quantity);
// The same number written by a TJsonWriter.
void WriteQty(TJsonWriter& json, Currency quantity);

}  // namespace trelvik
