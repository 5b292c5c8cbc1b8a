// TDbValue: the value of a query parameter or of a field in a result row.
// It keeps the exact kind the caller gave (a byte, a 16-bit word, a date) so
// that the connection can widen small integers and store dates in the form
// each dialect expects; see NormalizeParamValue.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace trelvik {

struct TDbNull {
  friend bool operator==(TDbNull, TDbNull) { return true; }
};

// Raw bytes (a BLOB / VARBINARY).
struct TDbBytes {
  std::string Data;
  friend bool operator==(const TDbBytes&, const TDbBytes&) = default;
};

class TDbValue {
 public:
  using Variant = std::variant<TDbNull, bool, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                               uint32_t, int64_t, double, Currency, TDateTime, std::string,
                               TDbBytes>;

  TDbValue() = default;
  TDbValue(TDbNull) {}
  TDbValue(bool v) : v_(v) {}
  TDbValue(int8_t v) : v_(v) {}
  TDbValue(uint8_t v) : v_(v) {}
  TDbValue(int16_t v) : v_(v) {}
  TDbValue(uint16_t v) : v_(v) {}
  TDbValue(int32_t v) : v_(v) {}
  TDbValue(uint32_t v) : v_(v) {}
  TDbValue(int64_t v) : v_(v) {}
  TDbValue(long long v) : v_(static_cast<int64_t>(v)) {}
  TDbValue(double v) : v_(v) {}
  TDbValue(Currency v) : v_(v) {}
  TDbValue(TDateTime v) : v_(v) {}
  TDbValue(std::string v) : v_(std::move(v)) {}
  TDbValue(const char* v) : v_(std::string(v)) {}
  TDbValue(TDbBytes v) : v_(std::move(v)) {}

  static TDbValue Null() { return TDbValue(); }

  bool IsNull() const { return std::holds_alternative<TDbNull>(v_); }
  const Variant& Get() const { return v_; }
  // For drivers that fill a row in place, keeping the buffers of the value.
  Variant& GetMutable() { return v_; }
  template <typename T>
  bool Is() const { return std::holds_alternative<T>(v_); }

  // Conversions used by field reads. NULL reads as 0, "" or false; text that
  // does not hold the asked kind raises EDatabaseError.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;      // text parsed with the invariant format
  TDateTime AsDateTime() const;     // text "yyyy-mm-dd[ hh:nn:ss[.zzz]]" or a number of days
  std::string AsString() const;     // numbers in invariant form, dates as FormatDbDateTime

  friend bool operator==(const TDbValue&, const TDbValue&) = default;

 private:
  Variant v_;
};

// The order of SQLite's ORDER BY under the BINARY collation, for values as
// the SQLite driver reads them: NULL first, then numbers by value (integers
// and REAL alike), then texts byte by byte (a text before its longer
// continuations), then bytes the same way. Negative, 0 or positive.
int CompareSqliteOrder(const TDbValue& a, const TDbValue& b);

// Widens small integers before they reach a driver: 8- and 16-bit values
// (signed or not) become 32-bit signed, a 32-bit unsigned value becomes
// 64-bit signed; everything else (NULL included) is returned unchanged.
TDbValue NormalizeParamValue(const TDbValue& value);

}  // namespace trelvik
