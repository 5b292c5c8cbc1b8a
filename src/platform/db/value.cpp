#include "platform/db/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

template <typename T>
constexpr bool kIsSmallInteger =
    std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, int64_t>;

[[noreturn]] void RaiseNotA(const std::string& text, const char* kind) {
  throw EDatabaseError(Format("Wartość '%s' nie jest %s.", text, kind));
}

// Whole decimal text (after trimming), or nullopt.
std::optional<int64_t> ParseInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A floating value rounded to a whole number the way the rest of the system
// rounds (ties to even), checked against the int64 range.
int64_t RoundToInt64(double value, const TDbValue& source) {
  double r = std::nearbyint(value);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    throw EDatabaseError(
        Format("Wartość %s jest poza zakresem liczby całkowitej.", source.AsString()));
  }
  return static_cast<int64_t>(r);
}

// Currency to whole units, ties to even like a floating value would round.
int64_t CurrencyToInt64(Currency c) {
  int64_t raw = c.Raw();
  int64_t units = raw / Currency::kScale;
  int64_t rest = raw % Currency::kScale;
  int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > Currency::kScale || (twice == Currency::kScale && (units % 2) != 0)) {
    units += rest < 0 ? -1 : 1;
  }
  return units;
}

// Currency::FromDouble reads the shortest decimal text of the double: exact,
// but costly for every REAL a query reads. A value whose scaled form lies
// well inside 2^40 and not near a rounding boundary rounds the same way by
// plain arithmetic (the double then carries the value to better than 10^-3
// of the last decimal), so only the rest takes the exact path.
Currency CurrencyFromReal(double value) {
  double scaled = value * static_cast<double>(Currency::kScale);
  if (std::fabs(scaled) < 0x1p40) {
    double whole = std::nearbyint(scaled);
    if (std::fabs(scaled - whole) < 0.49) return Currency::FromRaw(static_cast<int64_t>(whole));
  }
  return Currency::FromDouble(value);
}

std::string DoubleToString(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

int64_t TDbValue::AsInt64() const {
  return std::visit(
      [this](const auto& v) -> int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? 1 : 0;
        } else if constexpr (kIsSmallInteger<T>) {
          return static_cast<int64_t>(v);
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, TDateTime>) {
          return RoundToInt64(static_cast<double>(v), *this);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrencyToInt64(v);
        } else {
          // Text (and raw bytes, read as text): a whole number, or a decimal
          // number as drivers print REAL values, rounded.
          const std::string& s = [&]() -> const std::string& {
            if constexpr (std::is_same_v<T, TDbBytes>) return v.Data; else return v;
          }();
          std::string t = Trim(s);
          if (auto i = ParseInt64(t)) return *i;
          if (auto d = ParseDouble(t); d && std::isfinite(*d)) return RoundToInt64(*d, *this);
          RaiseNotA(s, "liczbą całkowitą");
        }
      },
      v_);
}

int32_t TDbValue::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw EDatabaseError(Format("Wartość %s jest poza zakresem liczby całkowitej.", AsString()));
  }
  return static_cast<int32_t>(v);
}

double TDbValue::AsFloat() const {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? 1 : 0;
        } else if constexpr (kIsSmallInteger<T> || std::is_same_v<T, double>) {
          return static_cast<double>(v);
        } else if constexpr (std::is_same_v<T, TDateTime>) {
          return v.Value();
        } else if constexpr (std::is_same_v<T, Currency>) {
          return v.ToDouble();
        } else {
          const std::string& s = [&]() -> const std::string& {
            if constexpr (std::is_same_v<T, TDbBytes>) return v.Data; else return v;
          }();
          if (auto d = ParseDouble(Trim(s))) return *d;
          RaiseNotA(s, "liczbą");
        }
      },
      v_);
}

bool TDbValue::AsBoolean() const {
  if (const auto* s = std::get_if<std::string>(&v_)) {
    std::string t = Trim(*s);
    if (SameTextAscii(t, "true")) return true;
    if (SameTextAscii(t, "false")) return false;
    if (auto d = ParseDouble(t)) return *d != 0;
    RaiseNotA(*s, "wartością logiczną");
  }
  if (const auto* c = std::get_if<Currency>(&v_)) return !c->IsZero();
  if (Is<TDbBytes>()) return TDbValue(std::get<TDbBytes>(v_).Data).AsBoolean();
  return AsFloat() != 0;
}

Currency TDbValue::AsCurrency() const {
  return std::visit(
      [](const auto& v) -> Currency {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          return Currency();
        } else if constexpr (std::is_same_v<T, bool>) {
          return Currency(v ? 1 : 0);
        } else if constexpr (kIsSmallInteger<T>) {
          return Currency::FromUnits(static_cast<int64_t>(v));
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, TDateTime>) {
          // A REAL of the database carries the decimal only approximately;
          // the nearest four-decimal value is the one that was stored.
          return CurrencyFromReal(static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, Currency>) {
          return v;
        } else {
          const std::string& s = [&]() -> const std::string& {
            if constexpr (std::is_same_v<T, TDbBytes>) return v.Data; else return v;
          }();
          if (auto c = Currency::Parse(Trim(s))) return *c;
          RaiseNotA(s, "liczbą dziesiętną");
        }
      },
      v_);
}

TDateTime TDbValue::AsDateTime() const {
  if (const auto* s = std::get_if<std::string>(&v_)) {
    std::string t = Trim(*s);
    // Programs sharing a database write an empty text for "no date".
    if (t.empty()) return TDateTime();
    if (auto d = ParseDbDateTime(t)) return *d;
    RaiseNotA(*s, "datą");
  }
  if (const auto* d = std::get_if<TDateTime>(&v_)) return *d;
  if (Is<TDbBytes>()) return TDbValue(std::get<TDbBytes>(v_).Data).AsDateTime();
  if (IsNull()) return TDateTime();
  // A day count beyond years 1..9999 is no date, whatever wrote it.
  const TDateTime days(AsFloat());
  if (!IsValidDateValue(days)) RaiseNotA(AsString(), "datą");
  return days;
}

std::string TDbValue::AsString() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          return std::string();
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else if constexpr (kIsSmallInteger<T>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return DoubleToString(v);
        } else if constexpr (std::is_same_v<T, TDateTime>) {
          return FormatDbDateTime(v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return v.ToShortString();
        } else if constexpr (std::is_same_v<T, TDbBytes>) {
          return v.Data;
        } else {
          return v;
        }
      },
      v_);
}

namespace {

// SQLite's storage classes in their sort order.
int SqliteClass(const TDbValue& value) {
  if (value.IsNull()) return 0;
  if (value.Is<std::string>()) return 2;
  if (value.Is<TDbBytes>()) return 3;
  return 1;
}

bool IsWholeNumber(const TDbValue& value) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        return kIsSmallInteger<T> || std::is_same_v<T, bool>;
      },
      value.Get());
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int order = a.compare(b);  // memcmp, then the shorter first
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int CompareSqliteOrder(const TDbValue& a, const TDbValue& b) {
  const int ca = SqliteClass(a), cb = SqliteClass(b);
  if (ca != cb) return ca < cb ? -1 : 1;
  switch (ca) {
    case 1: {
      if (IsWholeNumber(a) && IsWholeNumber(b)) {
        const int64_t x = a.AsInt64(), y = b.AsInt64();
        return x < y ? -1 : x > y ? 1 : 0;
      }
      // Every 64-bit integer is exact in a long double.
      const auto value = [](const TDbValue& v) {
        return IsWholeNumber(v) ? static_cast<long double>(v.AsInt64())
                                : static_cast<long double>(v.AsFloat());
      };
      const long double x = value(a), y = value(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: return CompareBytes(std::get<std::string>(a.Get()), std::get<std::string>(b.Get()));
    case 3:
      return CompareBytes(std::get<TDbBytes>(a.Get()).Data, std::get<TDbBytes>(b.Get()).Data);
    default: return 0;
  }
}

TDbValue NormalizeParamValue(const TDbValue& value) {
  return std::visit(
      [&value](const auto& v) -> TDbValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t> ||
                      std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) {
          return TDbValue(static_cast<int32_t>(v));
        } else if constexpr (std::is_same_v<T, uint32_t>) {
          return TDbValue(static_cast<int64_t>(v));
        } else {
          return value;
        }
      },
      value.Get());
}

}  // namespace trelvik
