#include "stock/fifo_store.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/db/query.h"

namespace trelvik {

namespace {

// A valuation table: its name and the columns written besides id_towar, in
// the order of the SELECT, UPDATE and INSERT built from them. The statement
// texts are put together from these constant names only; every value is
// bound. The first `Indexed` columns carry an index of their own: a row whose
// change leaves them alone is updated without naming them, since naming an
// indexed column makes the database rewrite the index entry even for the
// same value (the bulk of the cost when every price of a history changes).
template <size_t N>
struct TFifoTable {
  const char* Name;
  size_t Indexed;
  std::array<const char*, N> Columns;
};

constexpr TFifoTable<9> kLayerTable{
    "magazyn_partia",
    0,
    {"id_magazyn", "id_pozycja_przychodu", "id_dokument", "data", "partia", "data_waznosci",
     "cena", "ilosc", "kolejnosc"}};
constexpr TFifoTable<8> kAllocationTable{
    "magazyn_rozchod_partii",
    1,
    {"id_pozycja", "id_pozycja_przychodu", "id_magazyn", "partia", "data_waznosci", "ilosc",
     "cena", "brak"}};

TDbValue TextOrNull(const std::string& text) {
  return text.empty() ? TDbValue() : TDbValue(text);
}
TDbValue DateOrNull(TDateTime date) { return date.Value() == 0 ? TDbValue() : TDbValue(date); }

// The column values of one row exactly as they are bound for writing.
template <size_t N>
using TRowValues = std::array<TDbValue, N>;

void LayerValues(const TFifoSlice& s, TRowValues<9>& v) {
  v[0] = int32_t{s.WarehouseId};
  v[1] = int32_t{s.SourceLineId};
  v[2] = int32_t{s.SourceDocumentId};
  v[3] = DateOrNull(s.SourceDate);
  v[4] = TextOrNull(s.Batch);
  v[5] = DateOrNull(s.Expiry);
  v[6] = s.Price;
  v[7] = s.Quantity;
  v[8] = int32_t{s.Sequence};
}

void AllocationValues(const TFifoAllocation& a, TRowValues<8>& v) {
  v[0] = int32_t{a.LineId};
  v[1] = int32_t{a.SourceLineId};
  v[2] = int32_t{a.WarehouseId};
  v[3] = TextOrNull(a.Batch);
  v[4] = DateOrNull(a.Expiry);
  v[5] = a.Quantity;
  v[6] = a.Price;
  v[7] = int32_t{a.Shortage ? 1 : 0};
}

// Whether a stored column holds what writing `wanted` would store: NULL only
// for NULL, a text only for the same text, a date only in the text form the
// layer writes (or as a date where the database hands dates back as such), a
// decimal or integer only for the same value held as a number.
bool SameStored(const TDbValue& stored, const TDbValue& wanted) {
  if (wanted.IsNull() || stored.IsNull()) return wanted.IsNull() && stored.IsNull();
  const auto* storedText = std::get_if<std::string>(&stored.Get());
  if (const auto* text = std::get_if<std::string>(&wanted.Get()))
    return storedText != nullptr && *storedText == *text;
  if (const auto* date = std::get_if<TDateTime>(&wanted.Get())) {
    if (const auto* storedDate = std::get_if<TDateTime>(&stored.Get()))
      return storedDate->Value() == date->Value();
    return storedText != nullptr && *storedText == FormatDbDateTime(*date);
  }
  if (const auto* money = std::get_if<Currency>(&wanted.Get())) {
    if (storedText != nullptr) {
      const std::optional<Currency> read = Currency::Parse(*storedText);
      return read && *read == *money;
    }
    if (!stored.Is<double>() && !stored.Is<int64_t>() && !stored.Is<int32_t>() &&
        !stored.Is<Currency>())
      return false;
    return stored.AsCurrency() == *money;
  }
  if (!stored.Is<int64_t>() && !stored.Is<int32_t>()) return false;
  return stored.AsInt64() == wanted.AsInt64();
}

std::string Joined(const char* const* columns, size_t count, const char* pattern) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    for (const char* p = pattern; *p; ++p) {
      if (*p == '@') text += columns[i]; else text += *p;
    }
  }
  return text;
}

// Brings the product's rows of `table` to `wanted`; `valuesOf` gives the
// column values of one record. The values are built one row at a time into
// one buffer: a history of many thousand rows needs no copy of itself.
// The ids of the product's rows above `after`, in order.
template <size_t N>
void ReadIdsAfter(TUniConnection& connection, const TFifoTable<N>& table, int productId,
                  int after, std::vector<int>& ids) {
  TUniQuery q(connection, std::string("SELECT id FROM ") + table.Name +
                              " WHERE id_towar = :id_towar AND id > :po_id ORDER BY id");
  q.ParamByName("id_towar") = productId;
  q.ParamByName("po_id") = after;
  for (q.Open(); !q.Eof(); q.Next()) ids.push_back(q.Field(0).AsInteger());
}

// Writes single rows of one table by id; each statement is prepared on
// first use and its parameters looked up once.
template <size_t N, typename TRecord>
class TRowWriter {
 public:
  using TValuesOf = void (*)(const TRecord&, TRowValues<N>&);
  TRowWriter(TUniConnection& connection, const TFifoTable<N>& table, int productId,
             TValuesOf valuesOf)
      : connection_(connection), table_(table), productId_(productId), valuesOf_(valuesOf) {}

  // Sets the row's columns; `indexed`: an indexed column changes too.
  void Update(int id, const TRecord& record, bool indexed) {
    TUpdate& u = updates_[indexed ? 0 : 1];
    const char* const* cols = table_.Columns.data();
    if (!u.Query) {
      u.First = indexed ? 0 : table_.Indexed;
      u.Query.emplace(connection_, std::string("UPDATE ") + table_.Name + " SET " +
                                       Joined(cols + u.First, N - u.First, "@ = :@") +
                                       " WHERE id = :id");
      for (size_t c = u.First; c < N; ++c) u.Params.push_back(&u.Query->ParamByName(cols[c]));
      u.Params.push_back(&u.Query->ParamByName("id"));
    }
    valuesOf_(record, values_);
    for (size_t c = u.First; c < N; ++c) u.Params[c - u.First]->SetValue(values_[c]);
    u.Params.back()->SetValue(TDbValue(int32_t{id}));
    u.Query->Execute();
  }
  // Deletes the product's rows from id `from` on, or the one row `id`.
  void DeleteFrom(int from) { Delete(" AND id >= :od_id", from); }
  void DeleteOne(int id) { Delete(" AND id = :od_id", id); }
  void Insert(const TRecord& record) {
    const char* const* cols = table_.Columns.data();
    if (!insert_) {
      insert_.emplace(connection_, std::string("INSERT INTO ") + table_.Name + " (id_towar, " +
                                       Joined(cols, N, "@") + ") VALUES (:id_towar, " +
                                       Joined(cols, N, ":@") + ")");
      for (size_t c = 0; c < N; ++c) insertParams_.push_back(&insert_->ParamByName(cols[c]));
      insert_->ParamByName("id_towar") = productId_;
    }
    valuesOf_(record, values_);
    for (size_t c = 0; c < N; ++c) insertParams_[c]->SetValue(values_[c]);
    insert_->Execute();
  }
  // Whether two records store alike, and whether they differ in an indexed
  // column.
  bool Same(const TRecord& a, const TRecord& b, bool& indexed) {
    TRowValues<N> other;
    valuesOf_(a, values_);
    valuesOf_(b, other);
    bool same = true;
    indexed = false;
    for (size_t c = 0; c < N; ++c) {
      if (values_[c] == other[c]) continue;
      same = false;
      indexed = indexed || c < table_.Indexed;
    }
    return same;
  }

 private:
  void Delete(const char* condition, int id) {
    TUniQuery remove(connection_, std::string("DELETE FROM ") + table_.Name +
                                      " WHERE id_towar = :id_towar" + condition);
    remove.ParamByName("id_towar") = productId_;
    remove.ParamByName("od_id") = id;
    remove.Execute();
  }

  struct TUpdate {
    size_t First = 0;
    std::optional<TUniQuery> Query;
    std::vector<TDbParam*> Params;  // its columns, then id
  };
  TUniConnection& connection_;
  const TFifoTable<N>& table_;
  const int productId_;
  const TValuesOf valuesOf_;
  TRowValues<N> values_;
  TUpdate updates_[2];
  std::optional<TUniQuery> insert_;
  std::vector<TDbParam*> insertParams_;
};

// A stored row of a product in id order, compared with the wanted row of
// its place.
struct TStoredRow {
  int Id;
  bool Same;           // holds the wanted row already
  bool IndexedChange;  // differs in an indexed column
};

template <size_t N, typename TRecord>
std::vector<TStoredRow> ReadStoredRows(TUniConnection& connection, const TFifoTable<N>& table,
                                       int productId, const std::vector<TRecord>& wanted,
                                       void (*valuesOf)(const TRecord&, TRowValues<N>&)) {
  TRowValues<N> values;
  std::vector<TStoredRow> stored;
  TUniQuery q(connection, "SELECT id, " + Joined(table.Columns.data(), N, "@") + " FROM " +
                              table.Name + " WHERE id_towar = :id_towar ORDER BY id");
  q.ParamByName("id_towar") = productId;
  for (q.Open(); !q.Eof(); q.Next()) {
    TStoredRow row{q.Field(0).AsInteger(), false, true};
    if (stored.size() < wanted.size()) {
      valuesOf(wanted[stored.size()], values);
      row.Same = true;
      row.IndexedChange = false;
      for (size_t c = 0; c < N; ++c) {
        if (SameStored(q.Field(static_cast<int>(c) + 1).Value(), values[c])) continue;
        row.Same = false;
        row.IndexedChange = row.IndexedChange || c < table.Indexed;
      }
    }
    stored.push_back(row);
  }
  return stored;
}

// What bringing the product's rows of `table` to `wanted` writes (see
// TFifoRowsPlan), the stored rows read in id order and compared with the
// wanted rows as they come.
template <size_t N, typename TRecord>
TFifoRowsPlan PlanRows(TUniConnection& connection, const TFifoTable<N>& table, int productId,
                       const std::vector<TRecord>& wanted,
                       void (*valuesOf)(const TRecord&, TRowValues<N>&)) {
  const std::vector<TStoredRow> stored =
      ReadStoredRows(connection, table, productId, wanted, valuesOf);
  TFifoRowsPlan plan;
  const size_t common = std::min(stored.size(), wanted.size());
  for (size_t i = 0; i < common; ++i) {
    plan.Kept.push_back(stored[i].Id);
    if (!stored[i].Same) plan.Updates.push_back({stored[i].Id, i, stored[i].IndexedChange});
  }
  if (stored.size() > wanted.size()) plan.DeleteFrom = stored[wanted.size()].Id;
  plan.InsertFrom = common;
  plan.Wanted = wanted.size();
  return plan;
}

// Writes [from, to) of the plan's writes, in the plan's order.
template <size_t N, typename TRecord>
void WriteRows(TUniConnection& connection, const TFifoTable<N>& table, int productId,
               const std::vector<TRecord>& wanted,
               void (*valuesOf)(const TRecord&, TRowValues<N>&), const TFifoRowsPlan& plan,
               size_t from, size_t to) {
  TRowWriter<N, TRecord> writer(connection, table, productId, valuesOf);
  const size_t updates = plan.Updates.size();
  const size_t deletes = plan.DeleteFrom != 0 ? 1 : 0;
  for (size_t k = from; k < std::min(to, plan.Writes()); ++k) {
    if (k < updates) {
      const TFifoRowsPlan::TUpdate& u = plan.Updates[k];
      writer.Update(u.Id, wanted[u.Index], u.Indexed);
    } else if (k < updates + deletes) {
      writer.DeleteFrom(plan.DeleteFrom);
    } else {
      writer.Insert(wanted[plan.InsertFrom + (k - updates - deletes)]);
    }
  }
}

template <size_t N, typename TRecord>
void StoreRows(TUniConnection& connection, const TFifoTable<N>& table, int productId,
               const std::vector<TRecord>& wanted,
               void (*valuesOf)(const TRecord&, TRowValues<N>&), std::vector<int>* ids) {
  TFifoRowsPlan plan = PlanRows(connection, table, productId, wanted, valuesOf);
  WriteRows(connection, table, productId, wanted, valuesOf, plan, 0, plan.Writes());
  if (ids) {
    *ids = std::move(plan.Kept);
    const int last = ids->empty() ? 0 : ids->back();
    if (wanted.size() > ids->size()) ReadIdsAfter(connection, table, productId, last, *ids);
  }
}

}  // namespace

void StoreFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices, std::vector<int>* ids) {
  StoreRows(connection, kLayerTable, productId, slices, &LayerValues, ids);
}

void StoreFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations,
                          std::vector<int>* ids) {
  StoreRows(connection, kAllocationTable, productId, allocations, &AllocationValues, ids);
}

TFifoRowsPlan PlanFifoLayers(TUniConnection& connection, int productId,
                             const std::vector<TFifoSlice>& slices) {
  return PlanRows(connection, kLayerTable, productId, slices, &LayerValues);
}

TFifoRowsPlan PlanFifoAllocations(TUniConnection& connection, int productId,
                                  const std::vector<TFifoAllocation>& allocations) {
  return PlanRows(connection, kAllocationTable, productId, allocations, &AllocationValues);
}

void WriteFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices, const TFifoRowsPlan& plan,
                     size_t from, size_t to) {
  WriteRows(connection, kLayerTable, productId, slices, &LayerValues, plan, from, to);
}

void WriteFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations,
                          const TFifoRowsPlan& plan, size_t from, size_t to) {
  WriteRows(connection, kAllocationTable, productId, allocations, &AllocationValues, plan, from,
            to);
}

int LastFifoRowIds(TUniConnection& connection, int productId, int& lastAllocation) {
  int last[2] = {0, 0};
  const char* sql[2] = {"SELECT MAX(id) FROM magazyn_partia WHERE id_towar = :id_towar",
                        "SELECT MAX(id) FROM magazyn_rozchod_partii WHERE id_towar = :id_towar"};
  for (int i = 0; i < 2; ++i) {
    TUniQuery q(connection, sql[i]);
    q.ParamByName("id_towar") = productId;
    q.Open();
    last[i] = q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInteger();
  }
  lastAllocation = last[1];
  return last[0];
}

namespace {

bool SameLayer(const TFifoSlice& a, const TFifoSlice& b) {
  return a.Sequence == b.Sequence && a.Quantity == b.Quantity && a.Price == b.Price &&
         a.WarehouseId == b.WarehouseId && a.SourceLineId == b.SourceLineId &&
         a.SourceDocumentId == b.SourceDocumentId &&
         a.SourceDate.Value() == b.SourceDate.Value() && a.Expiry.Value() == b.Expiry.Value() &&
         a.Batch == b.Batch;
}

}  // namespace

void UpdateFifoLayers(TUniConnection& connection, int productId,
                      const std::vector<TFifoSlice>& stored, const std::vector<TFifoSlice>& slices,
                      std::vector<int>& ids) {
  TRowWriter<9, TFifoSlice> writer(connection, kLayerTable, productId, &LayerValues);
  std::vector<int> kept;
  size_t i = 0, j = 0;
  bool indexed = false;
  // A layer that stays keeps its row; rows of layers used up are deleted.
  while (i < stored.size() && j < slices.size() && stored[i].Sequence <= slices[j].Sequence) {
    if (stored[i].Sequence < slices[j].Sequence) {
      writer.DeleteOne(ids[i++]);
      continue;
    }
    if (!SameLayer(stored[i], slices[j]) && !writer.Same(stored[i], slices[j], indexed))
      writer.Update(ids[i], slices[j], indexed);
    kept.push_back(ids[i++]);
    ++j;
  }
  // From a layer that would have to go between stored rows on, row by row.
  for (; i < stored.size() && j < slices.size(); ++i, ++j) {
    if (!writer.Same(stored[i], slices[j], indexed)) writer.Update(ids[i], slices[j], indexed);
    kept.push_back(ids[i]);
  }
  if (i < stored.size()) writer.DeleteFrom(ids[i]);
  const int last = kept.empty() ? 0 : kept.back();
  for (; j < slices.size(); ++j) writer.Insert(slices[j]);
  if (kept.size() < slices.size()) ReadIdsAfter(connection, kLayerTable, productId, last, kept);
  ids = std::move(kept);
}

void UpdateAppendedFifoLayers(TUniConnection& connection, int productId,
                              std::vector<TFifoSlice>& stored, std::vector<int>& ids,
                              const std::vector<TFifoSlice>& slices,
                              const std::vector<int>& changed, int newAfter) {
  const auto bySequence = [](const TFifoSlice& slice, int sequence) {
    return slice.Sequence < sequence;
  };
  // Where each changed layer is held, all found before anything is written.
  std::vector<size_t> held;
  held.reserve(changed.size());
  bool known =
      stored.size() == ids.size() && (stored.empty() || stored.back().Sequence <= newAfter);
  for (auto sequence = changed.begin(); known && sequence != changed.end(); ++sequence) {
    auto at = std::lower_bound(stored.begin(), stored.end(), *sequence, bySequence);
    known = at != stored.end() && at->Sequence == *sequence;
    held.push_back(static_cast<size_t>(at - stored.begin()));
  }
  if (!known) {
    UpdateFifoLayers(connection, productId, stored, slices, ids);
    stored = slices;
    return;
  }

  TRowWriter<9, TFifoSlice> writer(connection, kLayerTable, productId, &LayerValues);
  constexpr int kGone = -1;
  size_t first = stored.size();  // the first row deleted
  bool indexed = false;
  for (size_t i : held) {
    auto now = std::lower_bound(slices.begin(), slices.end(), stored[i].Sequence, bySequence);
    if (now != slices.end() && now->Sequence == stored[i].Sequence) {
      if (!SameLayer(stored[i], *now) && !writer.Same(stored[i], *now, indexed))
        writer.Update(ids[i], *now, indexed);
      stored[i] = *now;
    } else {
      writer.DeleteOne(ids[i]);
      ids[i] = kGone;
      first = std::min(first, i);
    }
  }
  size_t kept = first;
  for (size_t i = first; i < stored.size(); ++i) {
    if (ids[i] == kGone) continue;
    if (kept != i) {
      stored[kept] = std::move(stored[i]);
      ids[kept] = ids[i];
    }
    ++kept;
  }
  stored.resize(kept);
  ids.resize(kept);

  const int last = ids.empty() ? 0 : ids.back();
  for (auto added = std::upper_bound(
           slices.begin(), slices.end(), newAfter,
           [](int sequence, const TFifoSlice& slice) { return sequence < slice.Sequence; });
       added != slices.end(); ++added) {
    writer.Insert(*added);
    stored.push_back(*added);
  }
  if (ids.size() < stored.size()) ReadIdsAfter(connection, kLayerTable, productId, last, ids);
}

void UpdateFifoAllocations(TUniConnection& connection, int productId,
                           const std::vector<TFifoAllocation>& allocations, size_t from,
                           const std::vector<TFifoAllocation>& storedTail,
                           std::vector<int>& ids) {
  TRowWriter<8, TFifoAllocation> writer(connection, kAllocationTable, productId,
                                        &AllocationValues);
  const size_t stored = from + storedTail.size();
  if (stored != ids.size() || from > allocations.size()) {  // not what was stored: compare all
    StoreFifoAllocations(connection, productId, allocations, &ids);
    return;
  }
  const size_t common = std::min(stored, allocations.size());
  bool indexed = false;
  for (size_t i = from; i < common; ++i)
    if (!writer.Same(storedTail[i - from], allocations[i], indexed))
      writer.Update(ids[i], allocations[i], indexed);
  if (stored > allocations.size()) writer.DeleteFrom(ids[allocations.size()]);
  ids.resize(common);
  const int last = common == 0 ? 0 : ids.back();
  for (size_t i = common; i < allocations.size(); ++i) writer.Insert(allocations[i]);
  if (allocations.size() > common) ReadIdsAfter(connection, kAllocationTable, productId, last, ids);
}

void ClearFifoRows(TUniConnection& connection, int productId) {
  for (const char* sql : {"DELETE FROM magazyn_partia WHERE id_towar = :id_towar",
                          "DELETE FROM magazyn_rozchod_partii WHERE id_towar = :id_towar"}) {
    TUniQuery q(connection, sql);
    q.ParamByName("id_towar") = productId;
    q.Execute();
  }
}

}  // namespace trelvik
