// Checkpoints of a file database in WAL mode on a thread of their own.
//
// SQLite writes the WAL back into the database file (a checkpoint) inside
// the commit that leaves the WAL at 1,000 pages or more: that commit then
// reads and writes every page changed since the last checkpoint and syncs
// the database file, and the request behind it waits (about one terminal
// move in 45). Attached to a connection, the checkpointer turns SQLite's
// automatic checkpoint off and, after a commit leaves the WAL at or past
// the threshold, wakes a thread of its own that checkpoints through a
// second connection to the same file (the same VFS and busy timeout),
// PASSIVE: it waits for no reader and no writer and writes back what no
// reader still needs. The thread and its connection start at the first
// wake; a connection that never reaches the threshold starts neither.
//
// - A checkpoint that fails, or that a reader keeps from finishing, is
//   tried again at the next wake. Its errors never reach the connection:
//   they go to the platform diagnostics, once per run of failures.
// - The WAL starts again from its beginning only at a commit that finds all
//   of it written back, and a checkpoint leaves out the frames committed
//   while it runs: under steady commits the thread alone never catches up.
//   When its last checkpoint left no more than `TailPages` frames, the
//   commit writes those back itself (a few pages and the database file's
//   sync, where SQLite's own checkpoint wrote back a thousand) and the next
//   commit starts the WAL again. When the thread is in a checkpoint just
//   then, begun before the commit, the commit wakes it to go once more, so
//   that the last commits are written back though no other commit follows.
// - When the WAL reaches `InlineFactor` times the threshold all the same
//   (the thread cannot keep up, or keeps failing), the commit checkpoints
//   inline as SQLite would, so the WAL cannot grow without bound. So does
//   a commit to an attached database other than "main".
// - The thread's connection reads only frames the committing connection
//   has published in the shared memory; the WAL writes that
//   sqlite_wal_writes.h gathers are in the file before that.
// - Detach (and the destructor) stops the thread, waiting for a checkpoint
//   under way, closes its connection and gives the connection SQLite's
//   automatic checkpoint back. Detach before closing the connection: its
//   close is then the last one and writes the WAL back and removes it.
//
// Only for a file database in WAL mode without exclusive locking (with it
// no other connection may open the file); the SQLite driver decides.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace trelvik {

struct TSqliteCheckpointOptions {
  // The database file (sqlite3_db_filename) and the VFS to open it by.
  std::string Database;
  std::string Vfs;
  int BusyTimeoutMs = 5000;
  // WAL pages after a commit that wake the thread (SQLite's own default).
  int ThresholdPages = 1000;
  // Past ThresholdPages * InlineFactor pages the commit checkpoints inline.
  int InlineFactor = 10;
  // Frames the thread's last checkpoint left that a commit writes back
  // itself, so that the WAL starts again under steady commits.
  int TailPages = 100;
  // Called on the thread before each checkpoint (tests hold the thread).
  std::function<void()> BeforeCheckpoint;
};

// Checkpoints made in this process since it started, by every checkpointer.
struct TSqliteCheckpointCounts {
  int64_t Background = 0;  // finished on a checkpointer's thread
  int64_t Inline = 0;      // run by a commit past the inline limit
  int64_t Tail = 0;        // run by a commit for what the thread left
  int64_t Failed = 0;      // failed on a thread (busy not counted)
};
TSqliteCheckpointCounts SqliteCheckpointCounts();

class TSqliteCheckpointer {
 public:
  // Attaches to `db`, which must stay open until Detach: its automatic
  // checkpoint is turned off and a WAL hook of the checkpointer's own
  // installed (replacing any other).
  TSqliteCheckpointer(sqlite3* db, TSqliteCheckpointOptions options);
  ~TSqliteCheckpointer();
  TSqliteCheckpointer(const TSqliteCheckpointer&) = delete;
  TSqliteCheckpointer& operator=(const TSqliteCheckpointer&) = delete;

  // Stops the thread, closes its connection and restores SQLite's automatic
  // checkpoint on `db`. Idempotent.
  void Detach();

 private:
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
  int CheckpointInline(sqlite3* db, const char* name, int pages, std::atomic<int64_t>& count);
  bool TailLeft(int pages);
  void Wake();
  void Run();
  // One checkpoint on the thread's connection (`conn`, opened when null):
  // the frames of the WAL written back, or -1 when it failed.
  int Checkpoint(sqlite3*& conn);
  sqlite3* OpenConnection();
  void ReportFailure(int code, const std::string& message);

  sqlite3* db_;
  TSqliteCheckpointOptions options_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
  bool failing_ = false;  // the thread's last attempt failed (reported once)
  // The committing thread's own: the WAL's pages after the previous commit.
  int lastPages_ = 0;
  // Under mutex_: WAL restarts seen by the commits, and how far the thread's
  // last finished checkpoint wrote back, in which of them.
  int64_t generation_ = 0;
  int64_t writtenGeneration_ = -1;
  int written_ = 0;
};

}  // namespace trelvik
