// TUniQuery: one SQL text with named parameters (":name") on a connection.
//
//   TUniQuery q(conn, "SELECT nazwa FROM towar WHERE id = :id");
//   q.ParamByName("id") = 5;
//   for (q.Open(); !q.Eof(); q.Next()) use(q.FieldByName("nazwa").AsString());
//
// Parameters are found in the SQL text outside string literals, quoted
// identifiers and comments; "::" is not a parameter. A name may appear more
// than once and binds every occurrence. Names compare case-insensitively.
// Nothing is ever formatted into SQL text: every value is bound.
//
// States: closed --Open--> open (positioned on the first row or Eof)
//         open --Next--> open; open --Close/Open/Execute--> closed first.
// Execute runs a statement that returns no rows and sets RowsAffected.
// Errors of the driver raise EDatabaseError; the query is left closed and the
// connection stays usable.
//
// Fields read NULL once the query is at Eof.
//
// The query borrows its connection (which must outlive it). The connection
// keeps per SQL text the parsed parameters, prepared statements no query
// holds and the lists of queries gone, so a query object is cheap to create;
// a query keeps its statement from one run to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace trelvik {

// A named parameter of a query.
class TDbParam {
 public:
  explicit TDbParam(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  const TDbValue& Value() const { return value_; }
  void SetValue(TDbValue value) { value_ = std::move(value); }
  TDbParam& operator=(TDbValue value) {
    value_ = std::move(value);
    return *this;
  }
  void Clear() { value_ = TDbValue(); }

 private:
  std::string name_;
  TDbValue value_;
};

// A column of the current row.
class TDbField {
 public:
  const std::string& Name() const { return name_; }
  const TDbValue& Value() const { return value_; }
  bool IsNull() const { return value_.IsNull(); }
  int32_t AsInteger() const { return value_.AsInteger(); }
  int64_t AsInt64() const { return value_.AsInt64(); }
  double AsFloat() const { return value_.AsFloat(); }
  bool AsBoolean() const { return value_.AsBoolean(); }
  Currency AsCurrency() const { return value_.AsCurrency(); }
  TDateTime AsDateTime() const { return value_.AsDateTime(); }
  std::string AsString() const { return value_.AsString(); }

 private:
  friend class TUniQuery;
  std::string name_;
  TDbValue value_;
};

class TUniQuery {
 public:
  explicit TUniQuery(TUniConnection& connection, std::string_view sql = {});
  ~TUniQuery();
  TUniQuery(const TUniQuery&) = delete;
  TUniQuery& operator=(const TUniQuery&) = delete;

  TUniConnection& Connection() const { return *connection_; }

  // Replaces the text (closing the query); parameters are parsed anew and
  // keep no values.
  void SetSQL(std::string_view sql);
  const std::string& SQL() const;
  // The text as the driver gets it, each placeholder replaced by "?".
  const std::string& DriverSQL() const;

  // Parameters in order of first appearance.
  std::vector<TDbParam>& Params() { return params_; }
  TDbParam* FindParam(std::string_view name);            // null when absent
  TDbParam& ParamByName(std::string_view name);          // raises EDatabaseError when absent
  // Sets the parameter when the SQL has it; a name the SQL lacks is skipped.
  // The value passes through NormalizeParamValue.
  void SetParamIfPresent(std::string_view name, const TDbValue& value);

  // Option lines of the query ("SQL Server.DescribeParams=True"); kept for
  // the callers that set them, the drivers here need none.
  std::vector<std::string> SpecificOptions;

  void Prepare();
  void Open();
  void Execute();
  void Close();
  bool Active() const { return active_; }
  int64_t RowsAffected() const { return rowsAffected_; }

  bool Eof() const { return eof_; }
  void Next();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TDbField& Field(int index);
  TDbField* FindField(std::string_view name);
  TDbField& FieldByName(std::string_view name);          // raises EDatabaseError when absent

 private:
  void Run(bool expectRows);
  void FetchRow();
  void Record();
  void ReleaseStatement();
  void TakeStatement();
  void CheckSession() const;
  void ReturnLists();

  TUniConnection* connection_;
  std::shared_ptr<TDbSqlEntry> entry_;          // the text, parsed, and its free statements
  std::vector<TDbParam> params_;
  std::shared_ptr<TDbStatement> statement_;
  uint64_t generation_ = 0;                     // connection session of statement_
  std::vector<TDbField> fields_;
  std::vector<TDbField> spareFields_;           // a list with this text's names, for Open
  bool active_ = false;
  bool eof_ = true;
  int64_t rowsAffected_ = 0;
};

}  // namespace trelvik
