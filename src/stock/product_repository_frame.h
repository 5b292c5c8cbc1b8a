// TStockRepositoryFrame: what every stock repository is written with. It
// borrows the shared connection and knows its dialect, keeps the replaceable
// clock, builds queries, binds parameters the way the stock tables store
// them, reads columns back, takes new ids, runs scalar queries and
// statements, and wraps writes in a transaction that joins one already open.
//
// Storage rules the helpers implement:
//   - an empty text, the date 0 and the id 0 are stored as NULL; a money or
//     quantity value 0 is stored as 0; flags are stored as 1 or 0;
//   - NULL reads back as 0, the empty text or the date 0;
//   - decimals that SQLite hands back as text are read with the invariant
//     format (decimal point), whatever the regional settings;
//   - a parameter name that the statement does not contain is skipped, so one
//     sequence of setters serves an INSERT and its UPDATE.
//
// New ids: every INSERT carries " OUTPUT INSERTED.id" between its column list
// and VALUES on SQL Server (its compact mode too) and reads the id from the
// row the statement returns; on SQLite it is executed and followed by
// "SELECT last_insert_rowid()".
//
// The frame borrows the connection, which must outlive it; it runs on the
// thread that owns the connection and takes no lock.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace trelvik {

// The source of every time stamp a repository writes.
using TClock = std::function<TDateTime()>;

// A named integer parameter of ScalarInt and ExecSql.
struct TIntParam {
  std::string_view Name;
  int Value = 0;
};

class TStockRepositoryFrame {
 public:
  // The connection's provider decides the dialect: "SQL Server" (A to Z case
  // ignored, the compact mode included) selects the OUTPUT form of new ids.
  explicit TStockRepositoryFrame(TUniConnection& connection);

  TUniConnection& Connection() const { return *FConnection; }
  bool IsSqlServer() const { return FIsSqlServer; }

  // The clock defaults to the local time; setting an empty function restores
  // the default.
  const TClock& Clock() const { return FClock; }
  void SetClock(TClock clock);
  TDateTime ClockNow() const { return FClock(); }

  // A new query on the connection holding `sql`; the caller owns it.
  std::unique_ptr<TUniQuery> NewQuery(const std::string& sql) const;
  // `head` (INSERT INTO ... column list), " OUTPUT INSERTED.id" on SQL Server,
  // then `values` (" VALUES (...)").
  std::string InsertSql(std::string_view head, std::string_view values) const;

  // Parameter setters; each skips a name the statement lacks.
  static void SetParam(TUniQuery& query, std::string_view name, const TDbValue& value);
  static void SetTextParam(TUniQuery& query, std::string_view name, const std::string& value);
  static void SetDateParam(TUniQuery& query, std::string_view name, TDateTime value);
  static void SetCurrencyParam(TUniQuery& query, std::string_view name, Currency value);
  static void SetIdParam(TUniQuery& query, std::string_view name, int value);
  static int BoolToInt(bool value) { return value ? 1 : 0; }
  // Each named integer as a 32-bit parameter, skipping names the statement
  // lacks (what ScalarInt and ExecSql bind).
  static void SetIntParams(TUniQuery& query, std::initializer_list<TIntParam> params);

  // Column readers of the current row; a missing column raises the database
  // layer's EDatabaseError.
  static int ReadInt(TUniQuery& query, std::string_view column);
  static std::string ReadText(TUniQuery& query, std::string_view column);
  static TDateTime ReadDate(TUniQuery& query, std::string_view column);
  static Currency ReadCurrency(TUniQuery& query, std::string_view column);
  // The conversions behind the readers, for a field already found.
  static TDateTime DateOf(const TDbField& field);
  static Currency CurrencyOf(const TDbField& field);

  // Runs the INSERT held by `insert` and returns the new row's id; 0 when the
  // database returned none (only a recording connection does that).
  int NewId(TUniQuery& insert) const;
  // Binds what a versioned row carries: "utworzyl" and "data_utworzenia"
  // (only an INSERT names them), "zmienil" and "data_modyfikacji" from the
  // same user and moment, and "id" and "wersja" (the UPDATE's guard).
  static void SetStampParams(TUniQuery& query, const std::string& user, TDateTime now, int id,
                             int version);
  // Runs the save statement held by `query`: the INSERT when `update` is
  // false, storing the new id in `id` (NewId), or the UPDATE. Returns false
  // when the UPDATE changed no row (a stale version or a row gone); the
  // caller raises its own conflict error then.
  bool StoreRow(TUniQuery& query, bool update, int& id) const;
  // The first column of the first row as an integer; 0 for no row or NULL.
  int ScalarInt(const std::string& sql, std::initializer_list<TIntParam> params = {}) const;
  // Runs a statement; returns the number of rows it affected.
  int64_t ExecSql(const std::string& sql, std::initializer_list<TIntParam> params = {}) const;

  // Runs `work` in a transaction. Inside a transaction already open on the
  // connection it only runs the work: no commit, no rollback, an exception
  // goes to the owner of that transaction. Otherwise it starts a transaction
  // and commits it, or rolls it back and raises the same exception again.
  void InTransaction(const std::function<void()>& work) const;
  // Runs `work`, a read of several statements, in one read transaction
  // (TReadTransaction): one state of the database, never the write lock.
  // Inside an open transaction it only runs the work.
  void InReadTransaction(const std::function<void()>& work) const;

 private:
  TUniConnection* FConnection;  // borrowed
  bool FIsSqlServer;
  TClock FClock;
};

// Reads the columns of one row by name, in any order; reading them in the
// order of the SELECT finds each at once.
class TStockRowReader {
 public:
  explicit TStockRowReader(TUniQuery& query) : query_(query) {}

  const TDbField& Field(std::string_view column);
  int Int(std::string_view column) { return Field(column).AsInteger(); }
  std::string Text(std::string_view column) { return Field(column).AsString(); }
  // Products store flags as 1 or 0 and only 1 is true.
  bool IsOne(std::string_view column) { return Int(column) == 1; }
  // Warehouses read any value but 0 as true.
  bool NonZero(std::string_view column) { return Int(column) != 0; }
  TDateTime Date(std::string_view column) { return TStockRepositoryFrame::DateOf(Field(column)); }
  Currency Money(std::string_view column) {
    return TStockRepositoryFrame::CurrencyOf(Field(column));
  }

 private:
  TUniQuery& query_;
  int next_ = 0;
};

}  // namespace trelvik
