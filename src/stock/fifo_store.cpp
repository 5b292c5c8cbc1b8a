#include "stock/fifo_store.h"

#include <array>
#include <optional>
#include <string>

#include "platform/db/query.h"

namespace trelvik {

namespace {

// A valuation table: its name and the columns written besides id_towar, in
// the order of the SELECT, UPDATE and INSERT built from them. The statement
// texts are put together from these constant names only; every value is
// bound.
template <size_t N>
struct TFifoTable {
  const char* Name;
  std::array<const char*, N> Columns;
};

constexpr TFifoTable<9> kLayerTable{
    "magazyn_partia",
    {"id_magazyn", "id_pozycja_przychodu", "id_dokument", "data", "partia", "data_waznosci",
     "cena", "ilosc", "kolejnosc"}};
constexpr TFifoTable<8> kAllocationTable{
    "magazyn_rozchod_partii",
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
template <size_t N, typename TRecord>
void StoreRows(TUniConnection& connection, const TFifoTable<N>& table, int productId,
               const std::vector<TRecord>& wanted,
               void (*valuesOf)(const TRecord&, TRowValues<N>&)) {
  TRowValues<N> values;
  const char* const* cols = table.Columns.data();
  const std::string name = table.Name;

  // The stored rows in id order, compared with the wanted rows as they come.
  struct TStoredRow {
    int Id;
    bool Same;  // holds the wanted row already
  };
  std::vector<TStoredRow> stored;
  {
    TUniQuery q(connection, "SELECT id, " + Joined(cols, N, "@") + " FROM " + name +
                                " WHERE id_towar = :id_towar ORDER BY id");
    q.ParamByName("id_towar") = productId;
    for (q.Open(); !q.Eof(); q.Next()) {
      bool same = stored.size() < wanted.size();
      if (same) valuesOf(wanted[stored.size()], values);
      for (size_t c = 0; same && c < N; ++c)
        same = SameStored(q.Field(static_cast<int>(c) + 1).Value(), values[c]);
      stored.push_back(TStoredRow{q.Field(0).AsInteger(), same});
    }
  }

  std::optional<TUniQuery> update;
  std::vector<TDbParam*> updateParams;  // the columns, then id
  const size_t common = std::min(stored.size(), wanted.size());
  for (size_t i = 0; i < common; ++i) {
    if (stored[i].Same) continue;
    if (!update) {
      update.emplace(connection, "UPDATE " + name + " SET " + Joined(cols, N, "@ = :@") +
                                     " WHERE id = :id");
      for (size_t c = 0; c < N; ++c) updateParams.push_back(&update->ParamByName(cols[c]));
      updateParams.push_back(&update->ParamByName("id"));
    }
    valuesOf(wanted[i], values);
    for (size_t c = 0; c < N; ++c) updateParams[c]->SetValue(values[c]);
    updateParams[N]->SetValue(TDbValue(int32_t{stored[i].Id}));
    update->Execute();
  }

  if (stored.size() > wanted.size()) {
    TUniQuery remove(connection,
                     "DELETE FROM " + name + " WHERE id_towar = :id_towar AND id >= :od_id");
    remove.ParamByName("id_towar") = productId;
    remove.ParamByName("od_id") = stored[wanted.size()].Id;
    remove.Execute();
  }

  if (wanted.size() > stored.size()) {
    TUniQuery insert(connection, "INSERT INTO " + name + " (id_towar, " +
                                     Joined(cols, N, "@") + ") VALUES (:id_towar, " +
                                     Joined(cols, N, ":@") + ")");
    std::vector<TDbParam*> params;
    for (size_t c = 0; c < N; ++c) params.push_back(&insert.ParamByName(cols[c]));
    insert.ParamByName("id_towar") = productId;
    for (size_t i = stored.size(); i < wanted.size(); ++i) {
      valuesOf(wanted[i], values);
      for (size_t c = 0; c < N; ++c) params[c]->SetValue(values[c]);
      insert.Execute();
    }
  }
}

}  // namespace

void StoreFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices) {
  StoreRows(connection, kLayerTable, productId, slices, &LayerValues);
}

void StoreFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations) {
  StoreRows(connection, kAllocationTable, productId, allocations, &AllocationValues);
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
