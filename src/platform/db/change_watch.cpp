/*
 * Judges kept reads by comparing the connection's data version, undo count and row-change record
 * with a snapshot from the previous look. Once the tables are recorded, Unchanged replaces that
 * snapshot whatever it answers; OthersCommitted only compares against it.
 */
#include "platform/db/change_watch.h"

#include <algorithm>

namespace trelvik {

bool TDbChangeWatch::Unchanged(TUniConnection& connection) {
  if (!connection.RecordRowChanges(tables_)) {
    usable_ = false;
    return false;
  }
  // Table indexes on the connection never move, so one lookup after RecordRowChanges is enough.
  if (indexes_.size() != tables_.size()) {
    indexes_.clear();
    for (const std::string& table : tables_) indexes_.push_back(connection.RowChangeTable(table));
  }
  const int64_t version = connection.DataVersion();
  // usable_ still holds the previous look's verdict here.
  bool unchanged = usable_ && version >= 0 && version == dataVersion_ &&
                   connection.UndoCount() == undoCount_ &&
                   scanned_ >= connection.RowChangesBegin();
  for (uint64_t i = std::max(scanned_, connection.RowChangesBegin());
       unchanged && i < connection.RowChangesEnd(); ++i) {
    const int table = connection.RowChange(i).Table;
    unchanged = std::find(indexes_.begin(), indexes_.end(), table) == indexes_.end();
  }
  usable_ = version >= 0;
  dataVersion_ = version;
  undoCount_ = connection.UndoCount();
  scanned_ = connection.RowChangesEnd();
  return unchanged;
}

bool TDbChangeWatch::OthersCommitted(TUniConnection& connection) {
  if (!usable_) return true;
  const int64_t version = connection.DataVersion();
  return version < 0 || version != dataVersion_;
}

}  // namespace trelvik
