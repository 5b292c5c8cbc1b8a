/*
 * Runs one SQL text against a connection and hands out its rows one at a time. SetSQL gets the
 * parsed text as an entry shared through the connection and draws parameter and field lists from
 * its spares. Run takes a prepared statement, binds the values by position and, for a query with
 * rows, loads the first one; Next loads the others through the same FetchRow. Statements and lists
 * go back to the entry when the text changes or the query is destroyed. A statement is used only
 * while its generation number equals the connection's.
 */
#include "platform/db/query.h"

#include "platform/db/driver.h"
#include "platform/db/sql_entry.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

const char kNotConnected[] = "Brak połączenia z bazą danych.";
// Placeholders bound from a buffer on the stack; longer lists use the heap.
constexpr size_t kInlineValues = 32;

}  // namespace

TUniQuery::TUniQuery(TUniConnection& connection, std::string_view sql)
    : connection_(&connection) {
  // On this first call entry_ and statement_ are still null, so the release steps in SetSQL find
  // nothing to give back.
  SetSQL(sql);
}

TUniQuery::~TUniQuery() {
  // The order matters: an active statement is reset first, then pooled, and both later steps need
  // entry_ still set.
  Close();
  ReleaseStatement();
  ReturnLists();
}

void TUniQuery::SetSQL(std::string_view sql) {
  Close();
  ReleaseStatement();
  auto entry = connection_->SqlEntry(sql);  // before `sql` may go with the old entry
  ReturnLists();
  entry_ = std::move(entry);
  if (!entry_->FreeParams.empty()) {
    // A spare list already has this text's names in order and NULL values, so it equals a newly
    // built one.
    params_ = std::move(entry_->FreeParams.back());
    entry_->FreeParams.pop_back();
  } else {
    const auto& names = entry_->Parsed.Names;
    params_.reserve(names.size());
    for (const auto& name : names) params_.emplace_back(name);
  }
  if (!entry_->FreeFields.empty()) {
    spareFields_ = std::move(entry_->FreeFields.back());
    entry_->FreeFields.pop_back();
  }
}

void TUniQuery::ReturnLists() {
  if (entry_) {
    if (entry_->FreeParams.size() < TDbSqlEntry::kSpares) {
      // Values are cleared before the list is shared, so the next query with this text starts with
      // NULL parameters.
      for (auto& p : params_) {
        if (!p.Value().IsNull()) p.Clear();
      }
      entry_->FreeParams.push_back(std::move(params_));
    }
    // A query that never opened with rows still holds the spare list it took, and returns that one
    // instead.
    auto& fields = fields_.empty() ? spareFields_ : fields_;
    if (!fields.empty() && entry_->FreeFields.size() < TDbSqlEntry::kSpares) {
      for (auto& f : fields) {
        if (!f.value_.IsNull()) f.value_ = TDbValue();
      }
      entry_->FreeFields.push_back(std::move(fields));
    }
  }
  params_.clear();
  fields_.clear();
  spareFields_.clear();
}

const std::string& TUniQuery::SQL() const { return entry_->Parsed.SQL; }

const std::string& TUniQuery::DriverSQL() const { return entry_->Parsed.DriverSQL; }

TDbParam* TUniQuery::FindParam(std::string_view name) {
  for (auto& p : params_) {
    if (SameSqlName(p.Name(), name)) return &p;
  }
  return nullptr;
}

TDbParam& TUniQuery::ParamByName(std::string_view name) {
  if (TDbParam* p = FindParam(name)) return *p;
  throw EDatabaseError(Format("Brak parametru %s.", std::string(name)));
}

void TUniQuery::SetParamIfPresent(std::string_view name, const TDbValue& value) {
  if (TDbParam* p = FindParam(name)) p->SetValue(NormalizeParamValue(value));
}

void TUniQuery::CheckSession() const {
  // Without a statement there is nothing to compare, so a query opened while recording passes.
  if (statement_ && generation_ != connection_->Generation()) {
    throw EDatabaseError("Połączenie z bazą danych zostało zamknięte.");
  }
}

void TUniQuery::TakeStatement() {
  if (statement_ && generation_ == connection_->Generation()) return;
  statement_.reset();
  TDbDriver* driver = connection_->Driver();
  if (!driver) throw EDatabaseError(kNotConnected);
  auto& pool = entry_->FreeStatements;
  // Pooled statements count only if the entry's generation is the current one; those of an earlier
  // session stay unused here.
  if (!pool.empty() && entry_->Generation == connection_->Generation()) {
    statement_ = std::move(pool.back());
    pool.pop_back();
  } else {
    statement_ = driver->Prepare(entry_->Parsed.DriverSQL);
  }
  generation_ = connection_->Generation();
}

void TUniQuery::ReleaseStatement() {
  // A statement of an earlier session belongs to a closed handle: drop it
  // without touching it.
  if (statement_ && generation_ == connection_->Generation()) {
    statement_->Reset();
    auto& pool = entry_->FreeStatements;
    // The pool holds statements of one session only, so older ones are dropped before the first of
    // a newer session goes in.
    if (entry_->Generation != generation_) {
      pool.clear();
      entry_->Generation = generation_;
    }
    if (pool.size() < TDbSqlEntry::kSpares) pool.push_back(std::move(statement_));
  }
  statement_.reset();
}

void TUniQuery::Prepare() {
  if (connection_->IsRecording()) return;
  TakeStatement();
}

void TUniQuery::Open() { Run(true); }

void TUniQuery::Execute() { Run(false); }

void TUniQuery::Close() {
  // The statement stays with the query for its next run; a reset statement
  // holds no lock and blocks nothing.
  if (active_ && statement_ && generation_ == connection_->Generation()) statement_->Reset();
  active_ = false;
  eof_ = true;
}

void TUniQuery::Record() {
  TDbRecordedStatement rec;
  rec.SQL = entry_->Parsed.SQL;
  rec.Params.reserve(params_.size());
  // The recorded statement gets its own normalized values, so later changes to the parameters
  // don't alter it.
  for (const auto& p : params_) rec.Params.emplace_back(p.Name(), NormalizeParamValue(p.Value()));
  connection_->recorded_.push_back(std::move(rec));
}

void TUniQuery::Run(bool expectRows) {
  Close();
  rowsAffected_ = 0;
  if (connection_->IsRecording()) {
    if (!connection_->Connected()) throw EDatabaseError(kNotConnected);
    Record();
    // eof_ stays true from Close, so a row loop over a recorded query ends before its first pass.
    if (expectRows) active_ = true;
    return;
  }
  TakeStatement();
  // Drivers bind every integer kind as it is. A statement without rows is
  // reset before Run returns, so it may borrow the parameters' values; an
  // open one needs copies, as the caller may set parameters between rows.
  const auto& occurrences = entry_->Parsed.Occurrences;
  const TDbValue* inlineValues[kInlineValues];
  std::vector<const TDbValue*> heapValues;
  const TDbValue** values = inlineValues;
  if (occurrences.size() > kInlineValues) {
    heapValues.resize(occurrences.size());
    values = heapValues.data();
  }
  // One pointer per "?": for "a = :x OR b = :y OR c = :X" Names is x, y and Occurrences is 0, 1,
  // 0, so the first and third placeholders share one value.
  for (size_t k = 0; k < occurrences.size(); ++k) values[k] = &params_[occurrences[k]].Value();
  try {
    statement_->Execute(std::span<const TDbValue* const>(values, occurrences.size()), expectRows);
    if (!expectRows) {
      rowsAffected_ = statement_->RowsAffected();
      statement_->Reset();
      connection_->StatementRan(entry_->Parsed.SQL);
      return;
    }
    const auto& names = statement_->ColumnNames();
    if (fields_.empty() && !spareFields_.empty()) fields_.swap(spareFields_);
    bool same = fields_.size() == names.size();
    // Names are compared exactly and in order; any difference in the result's columns rebuilds the
    // whole list, otherwise the field objects are reused.
    for (size_t i = 0; same && i < names.size(); ++i) same = fields_[i].name_ == names[i];
    if (!same) {
      fields_.assign(names.size(), TDbField());
      for (size_t i = 0; i < names.size(); ++i) fields_[i].name_ = names[i];
    }
    active_ = true;
    FetchRow();
  } catch (...) {
    active_ = false;
    eof_ = true;
    // Runs after active_ is cleared; the next run then goes through TakeStatement again.
    ReleaseStatement();
    throw;
  }
  connection_->StatementRan(entry_->Parsed.SQL);
}

void TUniQuery::FetchRow() {
  if (statement_->Step()) {
    eof_ = false;
    for (size_t i = 0; i < fields_.size(); ++i) statement_->ReadColumn(static_cast<int>(i), fields_[i].value_);
  } else {
    eof_ = true;
    rowsAffected_ = statement_->RowsAffected();
    for (auto& f : fields_) f.value_ = TDbValue();
  }
}

void TUniQuery::Next() {
  // Calling Next on a closed or finished query does nothing and raises nothing.
  if (!active_ || eof_) return;
  try {
    CheckSession();
    FetchRow();
  } catch (...) {
    Close();
    throw;
  }
}

TDbField& TUniQuery::Field(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw EDatabaseError(Format("Brak pola o numerze %d.", index));
  }
  return fields_[index];
}

TDbField* TUniQuery::FindField(std::string_view name) {
  for (auto& f : fields_) {
    if (SameSqlName(f.name_, name)) return &f;
  }
  return nullptr;
}

TDbField& TUniQuery::FieldByName(std::string_view name) {
  if (TDbField* f = FindField(name)) return *f;
  throw EDatabaseError(Format("Brak pola %s.", std::string(name)));
}

}  // namespace trelvik
