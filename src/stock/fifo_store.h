// The stored FIFO/FEFO valuation of one product: magazyn_partia holds its
// current layers and magazyn_rozchod_partii the allocations of its issue
// lines, each table in the order the engine produced them (ascending id).
//
// StoreFifoLayers and StoreFifoAllocations bring a product's rows to a new
// engine result with as few writes as they can: the rows are compared one by
// one in id order, a row whose stored content equals the new one stays, a
// different one is updated in place, new rows are inserted after the last
// one and surplus rows are deleted from the end. Read in id order, the table
// then holds exactly what deleting every row and inserting the result would
// leave; only the id values differ, and they carry no meaning beyond that
// order. A rebuild after a change usually rewrites a handful of rows instead
// of all of them, which is what keeps it fast on a long history.
//
// Stored forms (what a full rewrite would write): ids and the main warehouse
// as plain integers (0 stays 0), the empty batch and the date 0 as NULL,
// money and quantities as decimals, flags as 1 or 0. A stored row that
// differs from that form in any column (a NULL where 0 belongs, an empty
// text where NULL belongs) counts as changed and is rewritten.
//
// Everything runs on the caller's connection inside the caller's
// transaction; database errors propagate unchanged.
#pragma once

#include <vector>

#include "platform/db/connection.h"
#include "stock/fifo_engine.h"

namespace trelvik {

// Makes magazyn_partia hold exactly `slices` for the product, in order.
// When `ids` is given it receives the ids of the rows, in order.
void StoreFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices, std::vector<int>* ids = nullptr);
// Makes magazyn_rozchod_partii hold exactly `allocations` for the product,
// in order. When `ids` is given it receives the ids of the rows, in order.
void StoreFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations,
                          std::vector<int>* ids = nullptr);

// What StoreFifoLayers or StoreFifoAllocations would write, planned in a
// read transaction and written later, in parts, by WriteFifoLayers and
// WriteFifoAllocations: the writes are numbered 0 .. Writes()-1 in the
// order updates, the delete of the surplus rows, inserts. Written whole on
// rows nobody changed since the plan was read, the table holds what
// StoreFifo* would leave.
struct TFifoRowsPlan {
  struct TUpdate {
    int Id;        // the stored row
    size_t Index;  // the wanted record it becomes
    bool Indexed;  // an indexed column changes too
  };
  std::vector<TUpdate> Updates;
  int DeleteFrom = 0;     // the first surplus row (it and all after it go); 0: none
  size_t InsertFrom = 0;  // wanted records from this index on are inserted
  size_t Wanted = 0;
  std::vector<int> Kept;  // ids of the stored rows that stay, in order

  size_t Writes() const { return Updates.size() + (DeleteFrom != 0 ? 1 : 0) + Wanted - InsertFrom; }
};
// Reads only.
TFifoRowsPlan PlanFifoLayers(TUniConnection& connection, int productId,
                             const std::vector<TFifoSlice>& slices);
TFifoRowsPlan PlanFifoAllocations(TUniConnection& connection, int productId,
                                  const std::vector<TFifoAllocation>& allocations);
// Writes [from, to) of the plan's writes (`slices` / `allocations` the
// records the plan was made for).
void WriteFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices, const TFifoRowsPlan& plan,
                     size_t from, size_t to);
void WriteFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations,
                          const TFifoRowsPlan& plan, size_t from, size_t to);
// The highest row id of the product's layers (returned) and allocations
// (`lastAllocation`), 0 for none: two index look-ups, so a caller can tell
// whether rows were added or removed since it planned.
int LastFifoRowIds(TUniConnection& connection, int productId, int& lastAllocation);

// The same without reading the tables, for a caller that knows what it
// stored last: `stored` (layers) or `storedTail` (allocations from index
// `from` on; those before are equal to `allocations`) with the row ids in
// `ids`, which then holds the new ids. Layers are matched by Sequence: a
// layer still in stock keeps its row, rows of layers used up are deleted and
// new ones appended, so a long stock costs only the rows that changed.
// Trusting `stored` is the caller's affair: rows another program changed
// would stay as they are.
void UpdateFifoLayers(TUniConnection& connection, int productId,
                      const std::vector<TFifoSlice>& stored, const std::vector<TFifoSlice>& slices,
                      std::vector<int>& ids);
// The same for a change that only appended moves (TFifoLedger::Appended):
// only the layers of `changed` (ascending sequences, each held in `stored`)
// and those of `slices` after sequence `newAfter` are looked at, and
// `stored` and `ids` are brought to `slices` in place, so a layer list of
// thousands costs what the change touched. When `stored` does not hold a
// layer of `changed` it falls back to UpdateFifoLayers.
void UpdateAppendedFifoLayers(TUniConnection& connection, int productId,
                              std::vector<TFifoSlice>& stored, std::vector<int>& ids,
                              const std::vector<TFifoSlice>& slices,
                              const std::vector<int>& changed, int newAfter);
void UpdateFifoAllocations(TUniConnection& connection, int productId,
                           const std::vector<TFifoAllocation>& allocations, size_t from,
                           const std::vector<TFifoAllocation>& storedTail,
                           std::vector<int>& ids);
// Deletes every layer and allocation row of the product.
void ClearFifoRows(TUniConnection& connection, int productId);

}  // namespace trelvik
