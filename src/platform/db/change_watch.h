// TDbChangeWatch: tells a reader that keeps what it read between calls
// whether the tables behind it may have changed since.
//
// A look (Unchanged) answers false, and the reader must drop everything it
// kept, when another connection has committed anything since the previous
// look (SQLite PRAGMA data_version, which this connection's own commits do
// not move), when this connection rolled back or reconnected (what was read
// may describe undone writes), when this connection changed a row of a
// watched table (its record of row changes), or when that record has been
// cut short. Settle takes the row changes made since the last look as the
// reader's own (it has brought what it keeps in step with them).
//
// Keeping works only on SQLite: on another provider, or without a data
// version, Usable is false after every look and nothing may be kept (SQL
// Server: everything is read again every time). A look costs one PRAGMA
// and a pass over the row changes recorded since the previous look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

class TDbChangeWatch {
 public:
  // The watched tables are recorded on the connection at the first look.
  explicit TDbChangeWatch(std::vector<std::string> tables) : tables_(std::move(tables)) {}

  // True when nothing read before the previous look (or Settle) may have
  // changed. Raises what the database raises.
  bool Unchanged(TUniConnection& connection);
  // Whether the last look could tell: what is read now may be kept.
  bool Usable() const { return usable_; }
  // Whether another connection may have committed since the last look:
  // true when it has, and whenever the data version cannot tell. Unlike
  // Unchanged it keeps the look as it was. Raises what the database raises.
  bool OthersCommitted(TUniConnection& connection);
  // The row changes this connection has made since are the reader's own.
  void Settle(TUniConnection& connection) { scanned_ = connection.RowChangesEnd(); }

 private:
  std::vector<std::string> tables_;
  std::vector<int> indexes_;  // of tables_ among the connection's recorded tables
  int64_t dataVersion_ = -1;
  uint64_t undoCount_ = 0;
  uint64_t scanned_ = 0;  // row changes already looked at
  bool usable_ = false;
};

}  // namespace trelvik
