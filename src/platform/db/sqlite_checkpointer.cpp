#include "platform/db/sqlite_checkpointer.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace trelvik {

namespace {

std::atomic<int64_t> backgroundCount{0};
std::atomic<int64_t> inlineCount{0};
std::atomic<int64_t> tailCount{0};
std::atomic<int64_t> failedCount{0};

// SQLite's automatic checkpoint, given back at Detach.
constexpr int kSqliteAutoCheckpointPages = 1000;

}  // namespace

TSqliteCheckpointCounts SqliteCheckpointCounts() {
  return {backgroundCount.load(), inlineCount.load(), tailCount.load(), failedCount.load()};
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
  if (std::strcmp(name, "main") != 0) {
    me->CheckpointInline(db, name, pages, inlineCount);
    return SQLITE_OK;
  }
  // A WAL smaller than after the previous commit has started again from its
  // beginning: what the thread wrote back before belongs to the old one.
  if (pages < me->lastPages_) {
    std::lock_guard lock(me->mutex_);
    ++me->generation_;
  }
  me->lastPages_ = pages;
  const int64_t threshold = me->options_.ThresholdPages;
  if (pages < threshold) return SQLITE_OK;
  if (pages >= threshold * me->options_.InlineFactor) {
    me->CheckpointInline(db, name, pages, inlineCount);
    return SQLITE_OK;
  }
  // The tail fails when the thread is in a checkpoint begun before this
  // commit (busy): that one leaves this commit's frames out, so the thread
  // goes once more, or they would wait for the next commit past the
  // threshold.
  if (me->TailLeft(pages) && me->CheckpointInline(db, name, pages, tailCount) == SQLITE_OK) {
    return SQLITE_OK;
  }
  me->Wake();
  return SQLITE_OK;
}

// What SQLite's own hook does: a failure, or a checkpoint of the thread
// under way (busy), leaves the WAL as it is, to be written back later.
// Answers the checkpoint's result (SQLITE_OK when none was needed).
int TSqliteCheckpointer::CheckpointInline(sqlite3* db, const char* name, int pages,
                                          std::atomic<int64_t>& count) {
  if (pages < options_.ThresholdPages) return SQLITE_OK;
  ++count;
  return sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// The WAL starts again only at a commit that finds every frame of it written
// back, and a checkpoint writes back no frame committed after it began: under
// steady commits the thread never quite catches up. When what it left is
// no more than TailPages, the commit writes that back itself (a few pages
// and the database file's sync) and the next commit starts the WAL again.
bool TSqliteCheckpointer::TailLeft(int pages) {
  std::lock_guard lock(mutex_);
  return writtenGeneration_ == generation_ && written_ <= pages &&
         pages - written_ <= options_.TailPages;
}

void TSqliteCheckpointer::Wake() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    woken_ = true;
    if (!thread_.joinable()) {
      // No exception may cross SQLite's C frames: without a thread the WAL
      // waits for the next wake, or for the inline limit.
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::exception& e) {
        ReportDiagnostic(Format("Zapis WAL do pliku bazy %s w tle: %s", options_.Database,
                                std::string(e.what())));
      }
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
    const int64_t generation = generation_;
    lock.unlock();
    const int written = Checkpoint(conn);
    lock.lock();
    if (written >= 0) {
      writtenGeneration_ = generation;
      written_ = written;
    }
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

int TSqliteCheckpointer::Checkpoint(sqlite3*& conn) {
  try {
    if (options_.BeforeCheckpoint) options_.BeforeCheckpoint();
  } catch (...) {
  }
  if (!conn) conn = OpenConnection();
  if (!conn) return -1;
  int walPages = 0;
  int written = 0;
  const int rc = sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, &walPages,
                                           &written);
  if (rc == SQLITE_OK) {
    ++backgroundCount;
    failing_ = false;
    return written;
  }
  // Busy: another connection is checkpointing the same WAL right now.
  if ((rc & 0xff) == SQLITE_BUSY) return -1;
  ReportFailure(rc, sqlite3_errmsg(conn));
  // The next wake starts again on a fresh connection.
  sqlite3_close_v2(conn);
  conn = nullptr;
  return -1;
}

void TSqliteCheckpointer::ReportFailure(int code, const std::string& message) {
  ++failedCount;
  if (failing_) return;
  failing_ = true;
  ReportDiagnostic(Format("Zapis WAL do pliku bazy %s w tle: SQLite (%d): %s", options_.Database,
                          code, message));
}

}  // namespace trelvik
