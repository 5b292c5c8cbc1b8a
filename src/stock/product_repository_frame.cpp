/*
 * Gives stock repositories their common database plumbing on one connection that the caller owns
 * and must keep alive. Values pass through setters that store empty texts, zero dates and zero ids
 * as NULL, and through readers that turn NULL dates and amounts back into default values. Inserts
 * depend on the provider: InsertSql and NewId must be used as a pair, because on SQL Server the
 * statement itself returns the new id, while otherwise a second query fetches it. StoreRow builds
 * on NewId to serve inserts and updates alike. The row reader at the end speeds up lookups by name
 * when columns are read in query order.
 */
#include "stock/product_repository_frame.h"

#include "platform/db/transaction.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// The leading space separates it from the column list; T-SQL wants this clause between that list
// and VALUES.
constexpr std::string_view kOutputInsertedId = " OUTPUT INSERTED.id";

TDateTime LocalNow() { return Now(); }

}  // namespace

// The provider is examined once, here; every name other than "SQL Server", compared without regard
// to ASCII case, takes the last_insert_rowid path in NewId.
TStockRepositoryFrame::TStockRepositoryFrame(TUniConnection& connection)
    : FConnection(&connection),
      FIsSqlServer(SameTextAscii(connection.ProviderName, "SQL Server")),
      FClock(&LocalNow) {}

// An empty function restores the local clock, so FClock always stays callable.
void TStockRepositoryFrame::SetClock(TClock clock) {
  FClock = clock ? std::move(clock) : TClock(&LocalNow);
}

std::unique_ptr<TUniQuery> TStockRepositoryFrame::NewQuery(const std::string& sql) const {
  return std::make_unique<TUniQuery>(*FConnection, sql);
}

std::string TStockRepositoryFrame::InsertSql(std::string_view head, std::string_view values) const {
  std::string sql(head);
  if (FIsSqlServer) sql += kOutputInsertedId;
  sql += values;
  return sql;
}

void TStockRepositoryFrame::SetParam(TUniQuery& query, std::string_view name,
                                     const TDbValue& value) {
  query.SetParamIfPresent(name, value);
}

void TStockRepositoryFrame::SetIntParams(TUniQuery& query,
                                         std::initializer_list<TIntParam> params) {
  for (const TIntParam& p : params) query.SetParamIfPresent(p.Name, TDbValue(int32_t{p.Value}));
}

void TStockRepositoryFrame::SetTextParam(TUniQuery& query, std::string_view name,
                                         const std::string& value) {
  query.SetParamIfPresent(name, value.empty() ? TDbValue() : TDbValue(value));
}

void TStockRepositoryFrame::SetDateParam(TUniQuery& query, std::string_view name, TDateTime value) {
  query.SetParamIfPresent(name, value.Value() == 0 ? TDbValue() : TDbValue(value));
}

// Unlike the text, date and id setters, zero is stored as a real 0, not as NULL.
void TStockRepositoryFrame::SetCurrencyParam(TUniQuery& query, std::string_view name,
                                             Currency value) {
  query.SetParamIfPresent(name, TDbValue(value));
}

// Zero means "no reference" and becomes NULL, so the column never points at a row 0.
void TStockRepositoryFrame::SetIdParam(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, value == 0 ? TDbValue() : TDbValue(int32_t{value}));
}

int TStockRepositoryFrame::ReadInt(TUniQuery& query, std::string_view column) {
  return query.FieldByName(column).AsInteger();
}

std::string TStockRepositoryFrame::ReadText(TUniQuery& query, std::string_view column) {
  return query.FieldByName(column).AsString();
}

TDateTime TStockRepositoryFrame::ReadDate(TUniQuery& query, std::string_view column) {
  return DateOf(query.FieldByName(column));
}

Currency TStockRepositoryFrame::ReadCurrency(TUniQuery& query, std::string_view column) {
  return CurrencyOf(query.FieldByName(column));
}

TDateTime TStockRepositoryFrame::DateOf(const TDbField& field) {
  return field.IsNull() ? TDateTime() : field.AsDateTime();
}

Currency TStockRepositoryFrame::CurrencyOf(const TDbField& field) {
  // Text (SQLite may hand back a DECIMAL as text) is parsed with the
  // invariant format by the value itself; a REAL is taken to the nearest
  // four-decimal value, which is the one that was stored.
  return field.IsNull() ? Currency() : field.AsCurrency();
}

// On SQL Server, Open both runs the insert and yields the id row, so the SQL must come from
// InsertSql. Elsewhere last_insert_rowid is kept per connection and has to be read before another
// insert on it. That path replaces the query's SQL, so the object can't repeat the insert as it
// stands. No row gives 0.
int TStockRepositoryFrame::NewId(TUniQuery& insert) const {
  if (FIsSqlServer) {
    insert.Open();
    const int id = insert.Eof() ? 0 : insert.Field(0).AsInteger();
    insert.Close();
    return id;
  }
  insert.Execute();
  insert.SetSQL("SELECT last_insert_rowid()");
  insert.Open();
  const int id = insert.Eof() ? 0 : insert.Field(0).AsInteger();
  insert.Close();
  return id;
}

// Offers creation and modification stamps together, leaving the statement to name those it uses.
// The id and version go through SetParam, so a 0 stays 0.
void TStockRepositoryFrame::SetStampParams(TUniQuery& query, const std::string& user,
                                           TDateTime now, int id, int version) {
  SetTextParam(query, "utworzyl", user);
  SetDateParam(query, "data_utworzenia", now);
  SetTextParam(query, "zmienil", user);
  SetDateParam(query, "data_modyfikacji", now);
  SetParam(query, "id", TDbValue(int32_t{id}));
  SetParam(query, "wersja", TDbValue(int32_t{version}));
}

// An insert overwrites id and reports true. An update leaves id alone and reports false when no
// row matched, as happens with a stale version if the WHERE clause tests wersja.
bool TStockRepositoryFrame::StoreRow(TUniQuery& query, bool update, int& id) const {
  if (!update) {
    id = NewId(query);
    return true;
  }
  query.Execute();
  return query.RowsAffected() != 0;
}

// No row, no column and NULL all give 0, which callers can't tell from a stored 0.
int TStockRepositoryFrame::ScalarInt(const std::string& sql,
                                     std::initializer_list<TIntParam> params) const {
  TUniQuery query(*FConnection, sql);
  SetIntParams(query, params);
  query.Open();
  if (query.Eof() || query.FieldCount() == 0 || query.Field(0).IsNull()) return 0;
  return query.Field(0).AsInteger();
}

int64_t TStockRepositoryFrame::ExecSql(const std::string& sql,
                                       std::initializer_list<TIntParam> params) const {
  TUniQuery query(*FConnection, sql);
  SetIntParams(query, params);
  query.Execute();
  return query.RowsAffected();
}

void TStockRepositoryFrame::InTransaction(const std::function<void()>& work) const {
  RunInTransaction(*FConnection, work);
}

// The transaction object lives until work returns or throws, so its destructor ends the read
// either way.
void TStockRepositoryFrame::InReadTransaction(const std::function<void()>& work) const {
  TReadTransaction read(*FConnection);
  work();
}

// The search starts just after the last hit, so reading columns in query order finds each at the
// first comparison. After the last of 5 columns next_ is 5, and 5 % 5 wraps to 0 for the next row.
// Other orders still work, at up to count comparisons; with no columns the loop, and its modulo,
// is skipped.
const TDbField& TStockRowReader::Field(std::string_view column) {
  const int count = query_.FieldCount();
  for (int k = 0; k < count; ++k) {
    const int i = (next_ + k) % count;
    TDbField& field = query_.Field(i);
    if (SameTextAscii(field.Name(), column)) {
      next_ = i + 1;
      return field;
    }
  }
  return query_.FieldByName(column);  // raises the layer's "Brak pola" error
}

}  // namespace trelvik
