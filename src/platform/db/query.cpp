#include "platform/db/query.h"

#include "platform/db/driver.h"
#include "platform/db/sql_params.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

const char kNotConnected[] = "Brak połączenia z bazą danych.";

}  // namespace

TUniQuery::TUniQuery(TUniConnection& connection, std::string sql) : connection_(&connection) {
  SetSQL(std::move(sql));
}

TUniQuery::~TUniQuery() { Close(); }

void TUniQuery::SetSQL(std::string sql) {
  Close();
  ReleaseStatement();
  sql_ = std::move(sql);
  parsed_ = connection_->ParsedSql(sql_);
  params_.clear();
  params_.reserve(parsed_->Names.size());
  for (const auto& name : parsed_->Names) params_.emplace_back(name);
  fields_.clear();
}

const std::string& TUniQuery::DriverSQL() const { return parsed_->DriverSQL; }

TDbParam* TUniQuery::FindParam(std::string_view name) {
  for (auto& p : params_) {
    if (SameTextAscii(p.Name(), name)) return &p;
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
  if (statement_ && generation_ != connection_->Generation()) {
    throw EDatabaseError("Połączenie z bazą danych zostało zamknięte.");
  }
}

void TUniQuery::TakeStatement() {
  if (statement_ && generation_ == connection_->Generation()) return;
  statement_.reset();
  TDbDriver* driver = connection_->Driver();
  if (!driver) throw EDatabaseError(kNotConnected);
  statement_ = driver->Prepare(parsed_->DriverSQL);
  generation_ = connection_->Generation();
}

void TUniQuery::ReleaseStatement() {
  // A statement of an earlier session belongs to a closed handle: drop it
  // without touching it.
  if (statement_ && generation_ == connection_->Generation()) statement_->Reset();
  statement_.reset();
}

void TUniQuery::Prepare() {
  if (connection_->IsRecording()) return;
  TakeStatement();
}

void TUniQuery::Open() { Run(true); }

void TUniQuery::Execute() { Run(false); }

void TUniQuery::Close() {
  if (active_) ReleaseStatement();
  active_ = false;
  eof_ = true;
}

void TUniQuery::Record() {
  TDbRecordedStatement rec;
  rec.SQL = sql_;
  rec.Params.reserve(params_.size());
  for (const auto& p : params_) rec.Params.emplace_back(p.Name(), NormalizeParamValue(p.Value()));
  connection_->recorded_.push_back(std::move(rec));
}

void TUniQuery::Run(bool expectRows) {
  Close();
  rowsAffected_ = 0;
  if (connection_->IsRecording()) {
    if (!connection_->Connected()) throw EDatabaseError(kNotConnected);
    Record();
    if (expectRows) active_ = true;
    return;
  }
  TakeStatement();
  const auto& occurrences = parsed_->Occurrences;
  values_.resize(occurrences.size());
  for (size_t k = 0; k < occurrences.size(); ++k) {
    values_[k] = NormalizeParamValue(params_[occurrences[k]].Value());
  }
  try {
    statement_->Execute(values_);
    if (!expectRows) {
      rowsAffected_ = statement_->RowsAffected();
      ReleaseStatement();
      return;
    }
    const auto& names = statement_->ColumnNames();
    bool same = fields_.size() == names.size();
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
    ReleaseStatement();
    throw;
  }
}

void TUniQuery::FetchRow() {
  if (statement_->Step(row_)) {
    eof_ = false;
    for (size_t i = 0; i < fields_.size() && i < row_.size(); ++i) {
      // Swapping keeps the string buffers of both sides for the next row.
      std::swap(fields_[i].value_, row_[i]);
    }
  } else {
    eof_ = true;
    rowsAffected_ = statement_->RowsAffected();
    for (auto& f : fields_) f.value_ = TDbValue();
  }
}

void TUniQuery::Next() {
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
    if (SameTextAscii(f.name_, name)) return &f;
  }
  return nullptr;
}

TDbField& TUniQuery::FieldByName(std::string_view name) {
  if (TDbField* f = FindField(name)) return *f;
  throw EDatabaseError(Format("Brak pola %s.", std::string(name)));
}

}  // namespace trelvik
