/*
 * Runs SQL through ODBC for the database layer. OpenOdbcDriver connects and hands the session to a
 * TOdbcDriver, whose Prepare gives out TOdbcStatement objects cached by SQL text. Execute copies
 * the parameters into the statement's own buffers, runs it and reads the whole result into memory,
 * so Step and ReadColumn make no ODBC calls. The driver and its statements share one TOdbcSession,
 * whose handles are freed when the last holder goes. Error messages come from the diagnostic
 * records of a handle, which have to be read before another call on that handle clears them.
 */
#include "platform/db/odbc_driver.h"

// clang-format off
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include <algorithm>
#include <optional>
#include <type_traits>

#include "platform/db/sqlite_driver.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// SQL_NO_DATA does not count as Ok, so the fetch loops test for it before they treat a result as
// an error.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The messages of every diagnostic record of a handle, one per line, and
// whether one of them is a lock given up (OdbcLockGivenUp).
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool* lockGivenUp = nullptr) {
  std::string out;
  // Records are numbered from 1; the first number without a record ends the loop.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length);
    if (!Ok(rc)) break;
    if (lockGivenUp && OdbcLockGivenUp(reinterpret_cast<const char*>(state), native))
      *lockGivenUp = true;
    if (!out.empty()) out += '\n';
    // The reported length is that of the full message even when it was cut to fit, so it is
    // limited to the 1023 bytes the buffer can hold beside its terminator.
    out.append(reinterpret_cast<char*>(text),
               static_cast<size_t>(std::min<int>(length, static_cast<int>(sizeof text) - 1)));
  }
  return out.empty() ? "Nieznany błąd sterownika ODBC." : out;
}

// Turns the diagnostics of a handle into an exception: EDatabaseBusy with the common message when
// one record tells of a lock given up, otherwise EDatabaseError with the driver's own text. The
// message is copied out first, so the handle may be freed while the exception unwinds.
[[noreturn]] void Raise(SQLSMALLINT type, SQLHANDLE handle) {
  bool lockGivenUp = false;
  std::string message = Diagnostics(type, handle, &lockGivenUp);
  if (lockGivenUp) throw EDatabaseBusy(kDatabaseBusyMessage);
  throw EDatabaseError(message);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : Utf8ToUtf32(text)) {
    // A code point past 0xFFFF becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
    // bits give 0xD800 + 0x3D = 0xD83D, its lower ten bits 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* p, size_t n) {
  std::u32string wide;
  wide.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    // A high surrogate counts only with a low one right after it, and the pair is taken in one
    // step: 0xD83D 0xDE00 gives U+1F600. A surrogate left alone, also one at the very end, becomes
    // U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    wide.push_back(c);
  }
  return Utf32ToUtf8(wide);
}

// A decimal of at most four places as Currency; nullopt past its range
// (a DECIMAL(38,0) may hold more than 64 bits), which then reads as double.
std::optional<Currency> ExactDecimal(const std::string& text) {
  // Only the overflow is caught here; another error from Parse goes on to the caller.
  try {
    return Currency::Parse(text);
  } catch (const ECurrencyOverflow&) {
    return std::nullopt;
  }
}

// Environment and connection handles, shared by the driver and its
// statements so that a statement a query still holds never outlives them.
struct TOdbcSession {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;

  // The order is fixed by ODBC: disconnect, then free the connection, then the environment it was
  // allocated from. The checks let a session that failed halfway through opening release just what
  // it got.
  ~TOdbcSession() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// Buffers of one bound parameter; they stay put until the next Execute.
struct TParamBuffer {
  SQLLEN indicator = 0;
  int64_t i64 = 0;
  int32_t i32 = 0;
  unsigned char bit = 0;
  double real = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  std::string bytes;
  std::u16string wide;
};

// What ReadColumnOf needs to choose a conversion: the SQL type and, for decimals, the digits after
// the point.
struct TColumn {
  SQLSMALLINT type = 0;
  SQLSMALLINT digits = 0;
};

// SQL types of column sizes past which the long variants are needed.
constexpr size_t kMaxNarrow = 8000;
// Counted in UTF-16 units of two bytes, so both limits come to 8000 bytes.
constexpr size_t kMaxWide = 4000;

class TOdbcStatement : public TDbStatement {
 public:
  TOdbcStatement(std::shared_ptr<TOdbcSession> session, SQLHSTMT stmt, bool wide)
      : session_(std::move(session)), stmt_(stmt), wide_(wide) {}
  // The body runs before session_ is released, so the connection still exists here even when this
  // statement is the last to hold it.
  ~TOdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  SQLHSTMT Handle() const { return stmt_; }

  // Parameters are copied into the statement's buffers, so keepCopies
  // changes nothing here.
  void Execute(std::span<const TDbValue* const> values, bool /*keepCopies*/) override {
    Reset();
    // ODBC keeps the addresses of bound buffers. They are given up before the resize, which may
    // move the buffers; the resize in turn comes before the first Bind, so that no address taken
    // there changes until SQLExecute has read it.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    params_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) Bind(static_cast<SQLUSMALLINT>(i + 1), *values[i]);
    SQLRETURN rc = SQLExecute(stmt_);
    // SQL_NO_DATA is how an UPDATE or DELETE that matched no row reports itself; it is no error
    // and leaves the row count at 0.
    if (!Ok(rc) && rc != SQL_NO_DATA) Fail();
    rowCount_ = 0;
    SQLLEN count = 0;
    // A driver that cannot tell the count gives -1, which is kept as 0. The count belongs to the
    // first result, as it is read before SQLMoreResults moves on.
    if (Ok(rc) && Ok(SQLRowCount(stmt_, &count)) && count > 0) rowCount_ = count;
    SQLSMALLINT columns = 0;
    if (!Ok(SQLNumResultCols(stmt_, &columns))) Fail();
    // Counts of triggers and of statements before the SELECT come first.
    while (columns == 0) {
      rc = SQLMoreResults(stmt_);
      // A plain UPDATE ends here with columns still 0, so Describe leaves no names and FetchAll
      // reads nothing.
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail();
      if (!Ok(SQLNumResultCols(stmt_, &columns))) Fail();
    }
    // Describe has to come first: FetchAll takes the number and types of the columns from it.
    Describe(columns);
    FetchAll();
  }

  const std::vector<std::string>& ColumnNames() override { return names_; }

  bool Step() override {
    if (next_ >= rows_.size()) return false;
    current_ = next_++;
    return true;
  }

  void ReadColumn(int index, TDbValue& out) override {
    // The value is moved out of the stored row, so a text or byte column may be found empty if it
    // is read a second time.
    out = std::move(rows_[current_][static_cast<size_t>(index)]);
  }

  int64_t RowsAffected() override { return rowCount_; }

  void Reset() override {
    // Drops the rows held in memory and closes the cursor; the prepared text and the bound
    // parameters stay. Closing with SQL_CLOSE is allowed when no cursor is open, so Reset may be
    // called at any time.
    rows_.clear();
    next_ = current_ = 0;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

 private:
  [[noreturn]] void Fail() {
    // The messages are read before Reset, because the SQLFreeStmt in it would clear them. After it
    // the statement has neither rows nor an open cursor and can be executed again.
    std::string message = Diagnostics(SQL_HANDLE_STMT, stmt_);
    Reset();
    throw EDatabaseError(message);
  }

  void Check(SQLRETURN rc) {
    if (!Ok(rc)) Fail();
  }

  // The SQL type a NULL travels as: what the driver says the parameter is,
  // or text when it cannot tell.
  SQLSMALLINT NullType(SQLUSMALLINT index) {
    // Answers are kept from one Execute to the next, since the prepared text stays the same and
    // asking may cost a trip to the server. The list grows on demand: a first NULL at placeholder
    // 3 makes three entries of -1 and fills in the third.
    if (nullTypes_.size() < index) nullTypes_.resize(index, -1);
    SQLSMALLINT& known = nullTypes_[index - 1];
    if (known == -1) {
      SQLSMALLINT type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      // A failed SQLDescribeParam is not raised, as not every driver supports it; the parameter
      // then travels as SQL_VARCHAR.
      known = Ok(SQLDescribeParam(stmt_, index, &type, &size, &digits, &nullable)) && type != 0
                  ? type
                  : SQL_VARCHAR;
    }
    return known;
  }

  // Copies one value into its TParamBuffer and binds the address of that copy. ODBC reads both the
  // data and the indicator only at SQLExecute, so neither may be a local variable. The order of
  // the type tests matters: bool and int32_t are integral too and must be caught before the
  // general integer branch, which sends the rest as 64 bits.
  void Bind(SQLUSMALLINT index, const TDbValue& value) {
    TParamBuffer& b = params_[index - 1];
    b.indicator = 0;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, TDbNull>) {
            b.indicator = SQL_NULL_DATA;
            SQLSMALLINT type = NullType(index);
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_CHAR, type, 1, 0, nullptr,
                                   0, &b.indicator));
          } else if constexpr (std::is_same_v<T, bool>) {
            b.bit = v ? 1 : 0;
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bit,
                                   0, &b.indicator));
          } else if constexpr (std::is_same_v<T, int32_t>) {
            b.i32 = v;
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                                   &b.i32, 0, &b.indicator));
          } else if constexpr (std::is_integral_v<T>) {
            b.i64 = static_cast<int64_t>(v);
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0,
                                   &b.i64, 0, &b.indicator));
          } else if constexpr (std::is_same_v<T, double>) {
            b.real = v;
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                   &b.real, 0, &b.indicator));
          } else if constexpr (std::is_same_v<T, Currency>) {
            // Exact decimal text; the server converts it without rounding.
            b.bytes = v.ToString();
            // The indicator carries the length in bytes, so the text needs no terminator.
            // DECIMAL(19,4) leaves 15 digits before the point and 4 after it.
            b.indicator = static_cast<SQLLEN>(b.bytes.size());
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 19, 4,
                                   b.bytes.data(), b.indicator, &b.indicator));
          } else if constexpr (std::is_same_v<T, TDateTime>) {
            // The fraction of an ODBC timestamp counts nanoseconds, so 250 ms becomes 250000000.
            // The size 23 is the length of yyyy-mm-dd hh:mm:ss.fff, with 3 digits after the
            // second.
            TCivilDateTime c = DecodeDateTime(v);
            b.stamp = SQL_TIMESTAMP_STRUCT{
                static_cast<SQLSMALLINT>(c.Year),   static_cast<SQLUSMALLINT>(c.Month),
                static_cast<SQLUSMALLINT>(c.Day),   static_cast<SQLUSMALLINT>(c.Hour),
                static_cast<SQLUSMALLINT>(c.Minute), static_cast<SQLUSMALLINT>(c.Second),
                static_cast<SQLUINTEGER>(c.Millisecond) * 1000000u};
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                   SQL_TYPE_TIMESTAMP, 23, 3, &b.stamp, sizeof b.stamp,
                                   &b.indicator));
          } else if constexpr (std::is_same_v<T, std::string>) {
            BindText(index, b, v);
          } else {
            static_assert(std::is_same_v<T, TDbBytes>);
            b.bytes = v.Data;
            b.indicator = static_cast<SQLLEN>(b.bytes.size());
            SQLSMALLINT type = b.bytes.size() > kMaxNarrow ? SQL_LONGVARBINARY : SQL_VARBINARY;
            // The column size is at least 1, because drivers may refuse a size of 0; the indicator
            // still says 0 for an empty value, so it arrives as empty and not as NULL.
            Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_BINARY, type,
                                   std::max<SQLULEN>(1, b.bytes.size()), 0, b.bytes.data(),
                                   b.indicator, &b.indicator));
          }
        },
        value.Get());
  }

  void BindText(SQLUSMALLINT index, TParamBuffer& b, const std::string& text) {
    if (wide_) {
      b.wide = Utf8ToUtf16(text);
      // The indicator counts bytes, but the column size below counts UTF-16 units. "Łódź" takes 7
      // bytes in UTF-8 and 4 units here, so the indicator is 8 and the size 4.
      b.indicator = static_cast<SQLLEN>(b.wide.size() * sizeof(char16_t));
      SQLSMALLINT type = b.wide.size() > kMaxWide ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_WCHAR, type,
                             std::max<SQLULEN>(1, b.wide.size()), 0, b.wide.data(), b.indicator,
                             &b.indicator));
    } else {
      // Without wide_ the UTF-8 bytes are sent unchanged, and both the size and the limit count
      // bytes, not letters.
      b.bytes = text;
      b.indicator = static_cast<SQLLEN>(b.bytes.size());
      SQLSMALLINT type = b.bytes.size() > kMaxNarrow ? SQL_LONGVARCHAR : SQL_VARCHAR;
      Check(SQLBindParameter(stmt_, index, SQL_PARAM_INPUT, SQL_C_CHAR, type,
                             std::max<SQLULEN>(1, b.bytes.size()), 0, b.bytes.data(),
                             b.indicator, &b.indicator));
    }
  }

  // The whole result is read at once and the cursor closed: a server
  // connection without multiple active result sets (SQL Server through
  // FreeTDS) could otherwise run no other statement, nor end a transaction,
  // while a query reads its rows.
  void FetchAll() {
    rows_.clear();
    next_ = current_ = 0;
    // A statement without a result set has no cursor, and SQLFetch would fail on it.
    if (columns_.empty()) return;
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail();
      auto& row = rows_.emplace_back(columns_.size());
      // Columns are read from left to right, since many drivers let SQLGetData go only forward
      // within a row.
      for (size_t i = 0; i < columns_.size(); ++i) {
        ReadColumnOf(static_cast<SQLUSMALLINT>(i + 1), i, row[i]);
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  void Describe(SQLSMALLINT count) {
    names_.clear();
    columns_.clear();
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[512];
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(i), name, sizeof name, &nameLength,
                           &type, &size, &digits, &nullable));
      // As with diagnostics, the reported length may exceed the buffer, so a longer name is cut to
      // 511 bytes.
      names_.emplace_back(reinterpret_cast<char*>(name),
                          static_cast<size_t>(std::min<int>(nameLength, sizeof name - 1)));
      columns_.push_back(TColumn{type, digits});
    }
  }

  // Reads a column of any length in pieces; false for NULL.
  bool ReadPieces(SQLUSMALLINT col, SQLSMALLINT cType, std::string& out) {
    out.clear();
    char buffer[4096];
    // SQLGetData ends each piece of text with a terminator that is not part of the value: one byte
    // for narrow text, two for wide, none for binary. A full piece thus brings 4095, 4094 or 4096
    // bytes, and the even 4094 never splits a UTF-16 unit.
    const size_t terminator = cType == SQL_C_CHAR ? 1 : (cType == SQL_C_WCHAR ? 2 : 0);
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(stmt_, col, cType, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail();
      if (indicator == SQL_NULL_DATA) return false;
      size_t room = sizeof buffer - terminator;
      // The indicator tells what was left before this call, not what was delivered, so a larger or
      // unknown length means a full buffer. Narrow text of 10000 bytes comes as 4095, 4095 and
      // 1810.
      size_t got = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room)
                       ? room
                       : static_cast<size_t>(indicator);
      out.append(buffer, got);
      // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means the value was cut and the
      // loop goes on.
      if (rc == SQL_SUCCESS) break;
    }
    return true;
  }

  // Reads a value of fixed size in one call; false for NULL, in which case the callers ignore
  // `out` and store an empty TDbValue.
  template <typename T>
  bool ReadFixed(SQLUSMALLINT col, SQLSMALLINT cType, T& out) {
    SQLLEN indicator = 0;
    if (!Ok(SQLGetData(stmt_, col, cType, &out, sizeof out, &indicator))) Fail();
    return indicator != SQL_NULL_DATA;
  }

  void ReadColumnOf(SQLUSMALLINT col, size_t i, TDbValue& out) {
    const TColumn& c = columns_[i];
    switch (c.type) {
      case SQL_BIT: {
        unsigned char bit = 0;
        out = ReadFixed(col, SQL_C_BIT, bit) ? TDbValue(bit != 0) : TDbValue();
        return;
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      // Integers of every width are read as 64 bits, so the caller gets an int64_t even from a
      // TINYINT column.
      case SQL_BIGINT: {
        int64_t v = 0;
        out = ReadFixed(col, SQL_C_SBIGINT, v) ? TDbValue(v) : TDbValue();
        return;
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double v = 0;
        out = ReadFixed(col, SQL_C_DOUBLE, v) ? TDbValue(v) : TDbValue();
        return;
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC: {
        std::string text;
        if (!ReadPieces(col, SQL_C_CHAR, text)) {
          out = TDbValue();
        } else if (auto exact = c.digits <= 4 ? ExactDecimal(text) : std::nullopt) {
          out = *exact;
        } else {
          out = TDbValue(text).AsFloat();
        }
        return;
      }
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP:
      case SQL_DATE:
      case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT s{};
        if (!ReadFixed(col, SQL_C_TYPE_TIMESTAMP, s)) {
          out = TDbValue();
        } else {
          // A date column is read the same way, ODBC filling in a time of midnight. Nanoseconds
          // are cut to whole milliseconds: 123456700 gives 123.
          out = EncodeDateTime(s.year, s.month, s.day, s.hour, s.minute, s.second,
                               static_cast<int>(s.fraction / 1000000u));
        }
        return;
      }
      case SQL_TYPE_TIME:
      case SQL_TIME: {
        // SQL_TIME_STRUCT has no fraction, so the time is taken to the second; 1899-12-30 stands
        // in for the date the column lacks.
        SQL_TIME_STRUCT t{};
        out = ReadFixed(col, SQL_C_TYPE_TIME, t)
                  ? TDbValue(EncodeDateTime(1899, 12, 30, t.hour, t.minute, t.second))
                  : TDbValue();
        return;
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: {
        TDbBytes bytes;
        out = ReadPieces(col, SQL_C_BINARY, bytes.Data) ? TDbValue(std::move(bytes)) : TDbValue();
        return;
      }
      // Whatever is not listed above is read as text, types particular to one driver included.
      default: {
        std::string text;
        if (wide_) {
          if (!ReadPieces(col, SQL_C_WCHAR, text)) {
            out = TDbValue();
          } else {
            out = Utf16ToUtf8(reinterpret_cast<const char16_t*>(text.data()),
                              text.size() / sizeof(char16_t));
          }
        } else {
          out = ReadPieces(col, SQL_C_CHAR, text) ? TDbValue(std::move(text)) : TDbValue();
        }
      }
    }
  }

  std::shared_ptr<TOdbcSession> session_;
  SQLHSTMT stmt_;
  bool wide_;
  int64_t rowCount_ = 0;
  std::vector<std::vector<TDbValue>> rows_;
  // The row the next Step will give; current_ is the one ReadColumn reads.
  size_t next_ = 0;
  size_t current_ = 0;
  std::vector<std::string> names_;
  std::vector<TColumn> columns_;
  std::vector<TParamBuffer> params_;
  std::vector<SQLSMALLINT> nullTypes_;
};

class TOdbcDriver : public TDbDriver {
 public:
  TOdbcDriver(std::shared_ptr<TOdbcSession> session, bool wide)
      : session_(std::move(session)), wide_(wide) {}
  ~TOdbcDriver() override {
    // Free statements go first. One still held by a query keeps the session alive beyond this
    // driver, which is why the open transaction is ended here and not left to the disconnect.
    cache_.Clear();
    if (inTransaction_) {
      SQLEndTran(SQL_HANDLE_DBC, session_->dbc, SQL_ROLLBACK);
      SQLSetConnectAttr(session_->dbc, SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
  }

  std::shared_ptr<TDbStatement> Prepare(const std::string& sql) override {
    if (auto cached = cache_.TakeFree(sql)) return cached;
    auto statement = NewStatement();
    SQLHSTMT stmt = statement->Handle();
    // Only a statement that was prepared gets into the cache. On failure Raise reads the messages
    // while `statement` still owns the handle, and the unwinding frees it.
    if (!Ok(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                       static_cast<SQLINTEGER>(sql.size())))) {
      Raise(SQL_HANDLE_STMT, stmt);
    }
    cache_.Add(sql, statement);
    return statement;
  }

  void Begin() override {
    // ODBC has no call to begin a transaction: with autocommit off the next statement opens one.
    // If the switch fails, the exception leaves inTransaction_ false.
    SetAutoCommit(false);
    inTransaction_ = true;
  }

  void Commit() override { EndTransaction(SQL_COMMIT); }
  void Rollback() override { EndTransaction(SQL_ROLLBACK); }
  bool InTransaction() const override { return inTransaction_; }

  std::vector<std::string> TableNames() override {
    // This statement stays out of the cache, as it has no SQL text, and its handle is freed on
    // return.
    auto statement = NewStatement();
    SQLHSTMT stmt = statement->Handle();
    static SQLCHAR types[] = "'TABLE','VIEW'";
    if (!Ok(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, types, SQL_NTS))) {
      Raise(SQL_HANDLE_STMT, stmt);
    }
    std::vector<std::string> names;
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Raise(SQL_HANDLE_STMT, stmt);
      SQLCHAR name[512];
      SQLLEN indicator = 0;
      // Column 3 of the SQLTables result is the table name. The schema is not read, so equal names
      // in two schemas appear twice.
      if (!Ok(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &indicator))) {
        Raise(SQL_HANDLE_STMT, stmt);
      }
      if (indicator != SQL_NULL_DATA) names.emplace_back(reinterpret_cast<char*>(name));
    }
    return names;
  }

 private:
  std::shared_ptr<TOdbcStatement> NewStatement() {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, session_->dbc, &stmt))) {
      Raise(SQL_HANDLE_DBC, session_->dbc);
    }
    return std::make_shared<TOdbcStatement>(session_, stmt, wide_);
  }

  void SetAutoCommit(bool on) {
    auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    // The attribute is an integer passed in the pointer argument itself, not the address of one.
    if (!Ok(SQLSetConnectAttr(session_->dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)), 0))) {
      Raise(SQL_HANDLE_DBC, session_->dbc);
    }
  }

  void EndTransaction(SQLSMALLINT completion) {
    if (!Ok(SQLEndTran(SQL_HANDLE_DBC, session_->dbc, completion))) {
      Raise(SQL_HANDLE_DBC, session_->dbc);  // still in the transaction
    }
    // Cleared before autocommit is switched back, so a failure there does not leave an ended
    // transaction marked as open. The switch must follow SQLEndTran, because turning autocommit on
    // commits whatever is still open.
    inTransaction_ = false;
    SetAutoCommit(true);
  }

  std::shared_ptr<TOdbcSession> session_;
  bool wide_;
  bool inTransaction_ = false;
  TDbStatementCache cache_;
};

// A connection-string value in braces when it holds characters that would
// end or confuse it.
std::string OdbcValue(const std::string& value) {
  // Blanks at either end also call for braces, as they could be lost otherwise. Inside braces a
  // closing brace is doubled: a;b}c becomes {a;b}}c}.
  bool plain = value.find_first_of(";{}=") == std::string::npos && Trim(value) == value;
  if (plain) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

bool OdbcLockGivenUp(std::string_view state, long nativeError) {
  // 1222: a lock not granted within the statement's lock timeout (NOWAIT
  // or SET LOCK_TIMEOUT); 1205: chosen as a deadlock's victim, the
  // transaction rolled back; 40001 is the standard state of the latter.
  return nativeError == 1222 || nativeError == 1205 || state == "40001";
}

std::string BuildFreeTdsConnectionString(const std::string& server, int port,
                                         const std::string& database,
                                         const std::string& username,
                                         const std::string& password) {
  std::string host = Trim(server);
  size_t comma = host.find(',');
  if (comma != std::string::npos) {
    std::string portText = Trim(host.substr(comma + 1));
    host = Trim(host.substr(0, comma));
    // Accepts the "host,port" form of a server name. "db1, 1450" with port 0 gives
    // Server=db1;Port=1450; a port passed by the caller wins over the one in the text, which is
    // cut off the host all the same. Without either, no Port is written.
    if (port == 0 && !portText.empty()) port = TDbValue(portText).AsInteger();
  }
  std::string out = "Driver={FreeTDS};Server=" + OdbcValue(host);
  if (port > 0) out += ";Port=" + std::to_string(port);
  if (!database.empty()) out += ";Database=" + OdbcValue(database);
  out += ";UID=" + OdbcValue(username) + ";PWD=" + OdbcValue(password);
  out += ";TDS_Version=7.4;ClientCharset=UTF-8";
  return out;
}

std::unique_ptr<TDbDriver> OpenOdbcDriver(const TOdbcOpenOptions& options) {
  auto session = std::make_shared<TOdbcSession>();
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->env))) {
    // With no handle there are no diagnostic records to read, hence the fixed message.
    throw EDatabaseError("Nie można przygotować środowiska ODBC.");
  }
  // The version has to be set before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(session->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                0);
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, session->env, &session->dbc))) {
    Raise(SQL_HANDLE_ENV, session->env);
  }
  // Takes effect only if set before connecting.
  SQLSetConnectAttr(session->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(options.LoginTimeoutSeconds)),
                    0);
  // A copy, because SQLDriverConnect takes a pointer to non-const characters.
  std::string text = options.ConnectionString;
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(session->dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLSMALLINT>(text.size()), out, sizeof out,
                                  &outLength, SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) Raise(SQL_HANDLE_DBC, session->dbc);
  // Set only after success, so that the session's destructor disconnects nothing that was never
  // connected.
  session->connected = true;

  // Text travels as UTF-16 to SQL Server so NVARCHAR keeps every letter
  // whatever the server's code page.
  bool wide = options.SqlServer;
  SQLCHAR dbms[256] = {0};
  SQLSMALLINT dbmsLength = 0;
  // Recognises SQL Server also when the caller did not say so. If the name cannot be read, the
  // option alone decides.
  if (Ok(SQLGetInfo(session->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
    wide = wide || ContainsTextAscii(reinterpret_cast<char*>(dbms), "SQL Server");
  }
  return std::make_unique<TOdbcDriver>(std::move(session), wide);
}

}  // namespace trelvik
