// Valuations kept between FIFO rebuilds, and the test that tells whether a
// kept one may still be used.
//
// A kept valuation (TFifoKept) is a product's TFifoLedger together with
// what the rebuild last stored for it (layer rows, allocation row ids) and
// the position in the connection's record of row changes up to which it is
// in step with the stock lines. A rebuild that finds one reads only the
// lines and documents this connection changed since (the record of row
// changes, platform/db/connection.h) and values from the nearest resume
// point before the earliest change on (stock/fifo_ledger.h); one that finds
// none reads and values everything, as before.
//
// A kept valuation is never used when it may be stale. Check drops them all
// when another connection has committed anything since the last check (SQLite
// PRAGMA data_version: the accounting program writing lines or valuation
// rows, or anything else), when this connection rolled back or reconnected
// (what was kept may describe undone writes), when a valuation row was
// written on this connection other than by the rebuild that keeps it, or
// when the record of changes has been cut short. On a provider that records
// no row changes nothing is kept. A check costs one PRAGMA and a look at the
// row changes recorded since the previous check (platform/db/change_watch.h).
//
// At most kMaxMoves moves are kept over all products; past it the oldest
// kept valuations go. A ledger's resume points hold no more entries than its
// moves, plus its newest point, each a fraction of a move's size, so the
// count of moves bounds them too.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/change_watch.h"
#include "platform/db/connection.h"
#include "stock/fifo_ledger.h"

namespace trelvik {

struct TFifoKept {
  std::unique_ptr<TFifoLedger> Ledger;
  int Boundary = 0;       // the FIFO boundary the moves were read with
  uint64_t Position = 0;  // row changes before this one are taken in
  std::vector<TFifoSlice> StoredLayers;
  std::vector<int> LayerIds;       // rows of StoredLayers, in order
  std::vector<int> AllocationIds;  // rows of Ledger->Allocations(), in order
  // Receipt line -> the lines that ask for it.
  std::unordered_map<int, std::unordered_set<int>> Requesters;
  // DKP document -> how many of its item lines are the product's.
  std::map<int, int> Disassemblies;

  // Takes a move into (delta 1) or out of (-1) the two indexes above.
  void Index(const TFifoMove& move, int delta);
};

class TFifoCache {
 public:
  static constexpr size_t kMaxMoves = 4000000;

  // Whether kept valuations may be used now (see above); drops them all
  // when not. Raises what the database raises.
  bool Check(TUniConnection& connection);
  TFifoKept* Find(int productId);
  // Keeps a new valuation of the product (replacing one kept before).
  TFifoKept& Keep(int productId, std::unique_ptr<TFifoLedger> ledger, int boundary);
  void Drop(int productId);
  void Clear();
  // The rebuild has stored the product's rows: its kept valuation is in
  // step with every change recorded so far, its own writes included.
  void Stored(TUniConnection& connection, TFifoKept& kept);
  // Ids of the lines and documents changed on this connection since the
  // kept valuation was in step, each once.
  void ChangedSince(TUniConnection& connection, const TFifoKept& kept, std::vector<int>& lines,
                    std::vector<int>& documents) const;

 private:
  void Trim(int keepId);

  std::unordered_map<int, TFifoKept> kept_;
  std::list<int> order_;  // product ids, least recently kept first
  // Stale when a valuation row was written other than by the rebuild.
  TDbChangeWatch watch_{{"magazyn_partia", "magazyn_rozchod_partii"}};
};

}  // namespace trelvik
