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

// Whether magazyn_partia holds exactly `slices` for the product, in order, in
// the stored forms above (what StoreFifoLayers would leave unchanged). Reads
// only.
bool FifoLayersStored(TUniConnection& connection, int productId,
                      const std::vector<TFifoSlice>& slices);
// Makes magazyn_partia hold exactly `slices` for the product, in order.
// When `ids` is given it receives the ids of the rows, in order.
void StoreFifoLayers(TUniConnection& connection, int productId,
                     const std::vector<TFifoSlice>& slices, std::vector<int>* ids = nullptr);
// Makes magazyn_rozchod_partii hold exactly `allocations` for the product,
// in order. When `ids` is given it receives the ids of the rows, in order.
void StoreFifoAllocations(TUniConnection& connection, int productId,
                          const std::vector<TFifoAllocation>& allocations,
                          std::vector<int>* ids = nullptr);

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
