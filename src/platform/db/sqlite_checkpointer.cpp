#include "platform/db/sqlite_checkpointer.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace trelvik {

namespace {

std::atomic<int64_t> backgroundCount{0};
std::atomic<int64_t> inlineCount{0};
std::atomic<int64_t> failedCount{0};

// SQLite's automatic checkpoint, given back at Detach.
constexpr int kSqliteAutoCheckpointPages = 1000;

}  // namespace

TSqliteCheckpointCounts SqliteCheckpointCounts() {
  return {backgroundCount.load(), inlineCount.load(), failedCount.load()};
}

TSqliteCheckpointer::TSqliteCheckpointer(sqlite3* db, TSqliteCheckpointOptions options)
    : db_(db), options_(std::move(options)) {
  // sqlite3_wal_hook replaces the hook sqlite3_wal_autocheckpoint installed:
  // from here on only OnCommit checkpoints after a commit.
  sqlite3_wal_hook(db_, &TSqliteCheckpointer::OnCommit, this);
}

TSqliteCheckpointer::~TSqliteCheckpointer() { Detach(); }

void TSqliteCheckpointer::Detach() {
  if (!db_) return;
  sqlite3_wal_autocheckpoint(db_, kSqliteAutoCheckpointPages);
  db_ = nullptr;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_one();
  if (thread_.joinable()) thread_.join();
}

// Runs on the committing connection's thread after every commit, with the
// WAL's size in pages. SQLite reports a non-OK answer as the statement's
// error although the commit stands, so it always answers SQLITE_OK.
int TSqliteCheckpointer::OnCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto* me = static_cast<TSqliteCheckpointer*>(self);
  const int64_t threshold = me->options_.ThresholdPages;
  if (pages < threshold) return SQLITE_OK;
  if (pages >= threshold * me->options_.InlineFactor || std::strcmp(name, "main") != 0) {
    // What SQLite's own hook does: a failure or a busy file leaves the WAL
    // as it is, to be written back later.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    ++inlineCount;
    return SQLITE_OK;
  }
  me->Wake();
  return SQLITE_OK;
}

void TSqliteCheckpointer::Wake() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    woken_ = true;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { Run(); });
      return;
    }
  }
  wakeup_.notify_one();
}

void TSqliteCheckpointer::Run() {
  sqlite3* conn = nullptr;
  std::unique_lock lock(mutex_);
  for (;;) {
    wakeup_.wait(lock, [this] { return woken_ || stopping_; });
    if (stopping_) break;
    // Commits while the checkpoint runs wake it again: it goes on until a
    // checkpoint starts after the last commit past the threshold.
    woken_ = false;
    lock.unlock();
    Checkpoint(conn);
    lock.lock();
  }
  lock.unlock();
  sqlite3_close_v2(conn);
}

sqlite3* TSqliteCheckpointer::OpenConnection() {
  sqlite3* conn = nullptr;
  int rc = sqlite3_open_v2(options_.Database.c_str(), &conn,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           options_.Vfs.empty() ? nullptr : options_.Vfs.c_str());
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(conn, 1);
    sqlite3_busy_timeout(conn, options_.BusyTimeoutMs);
    // A checkpoint syncs the WAL and the database file by the connection's
    // own setting; FULL as on the committing connection. A new connection
    // opens the WAL at its first read: until then it has none to write back.
    rc = sqlite3_exec(conn, "PRAGMA synchronous = FULL; PRAGMA schema_version", nullptr,
                      nullptr, nullptr);
  }
  if (rc == SQLITE_OK) return conn;
  ReportFailure(rc, conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc));
  sqlite3_close_v2(conn);
  return nullptr;
}

void TSqliteCheckpointer::Checkpoint(sqlite3*& conn) {
  try {
    if (options_.BeforeCheckpoint) options_.BeforeCheckpoint();
  } catch (...) {
  }
  if (!conn) conn = OpenConnection();
  if (!conn) return;
  int walPages = 0;
  int written = 0;
  const int rc = sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, &walPages,
                                           &written);
  if (rc == SQLITE_OK) {
    ++backgroundCount;
    failing_ = false;
    return;
  }
  // Busy: another connection is checkpointing the same WAL right now.
  if ((rc & 0xff) == SQLITE_BUSY) return;
  ReportFailure(rc, sqlite3_errmsg(conn));
  // The next wake starts again on a fresh connection.
  sqlite3_close_v2(conn);
  conn = nullptr;
}

void TSqliteCheckpointer::ReportFailure(int code, const std::string& message) {
  ++failedCount;
  if (failing_) return;
  failing_ = true;
  ReportDiagnostic(Format("Zapis WAL do pliku bazy %s w tle: SQLite (%d): %s", options_.Database,
                          code, message));
}

}  // namespace trelvik
