#include "platform/db/sqlite_driver.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <type_traits>

#include "platform/db/sqlite_checkpointer.h"
#include "platform/db/sqlite_wal_writes.h"
#include "platform/diagnostics.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// SQLite's own text of a busy or locked database is English and names no
// cause the user can act on: it goes to the log, the user gets the Polish one.
[[noreturn]] void RaiseSqliteError(int code, const std::string& message) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    ReportDiagnostic(Format("SQLite (%d): %s", code, message));
    throw EDatabaseBusy(kDatabaseBusyMessage);
  }
  if (primary == SQLITE_IOERR || primary == SQLITE_FULL) throw EDatabaseIoError(message);
  throw EDatabaseError(message);
}

[[noreturn]] void RaiseSqlite(sqlite3* db) {
  RaiseSqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSqlite(db);
}

// Currency values up to about 10^11 survive the trip through a double to
// four decimals; larger ones go as exact decimal text.
constexpr int64_t kExactDoubleRaw = int64_t{1} << 50;

int BindValue(sqlite3_stmt* stmt, int index, const TDbValue& value, bool copy) {
  return std::visit(
      [stmt, index, copy](const auto& v) -> int {
        auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          return sqlite3_bind_null(stmt, index);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(stmt, index, v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          if (v.Raw() > -kExactDoubleRaw && v.Raw() < kExactDoubleRaw) {
            return sqlite3_bind_double(stmt, index, v.ToDouble());
          }
          std::string text = v.ToString();
          return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, TDateTime>) {
          std::string text = FormatDbDateTime(v);
          return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(stmt, index, v.data(), v.size(), lifetime, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, TDbBytes>) {
          return sqlite3_bind_blob64(stmt, index, v.Data.data(), v.Data.size(), lifetime);
        } else {
          // bool and every integer kind.
          return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(v));
        }
      },
      value.Get());
}

// Reads a column into `out`, reusing its string buffer when it holds one.
void ReadColumn(sqlite3_stmt* stmt, int i, TDbValue& out) {
  auto& v = out.GetMutable();
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      v = static_cast<int64_t>(sqlite3_column_int64(stmt, i));
      break;
    case SQLITE_FLOAT:
      v = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      if (auto* s = std::get_if<std::string>(&v)) {
        s->assign(p, n);
      } else {
        v = std::string(p, n);
      }
      break;
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      v = TDbBytes{n ? std::string(p, n) : std::string()};
      break;
    }
    default:
      v = TDbNull();
  }
}

TDbValue ArgValue(sqlite3_value* arg) {
  switch (sqlite3_value_type(arg)) {
    case SQLITE_INTEGER:
      return TDbValue(static_cast<int64_t>(sqlite3_value_int64(arg)));
    case SQLITE_FLOAT:
      return TDbValue(sqlite3_value_double(arg));
    case SQLITE_TEXT:
      return TDbValue(std::string(reinterpret_cast<const char*>(sqlite3_value_text(arg)),
                                  static_cast<size_t>(sqlite3_value_bytes(arg))));
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_value_blob(arg));
      size_t n = static_cast<size_t>(sqlite3_value_bytes(arg));
      return TDbValue(TDbBytes{n ? std::string(p, n) : std::string()});
    }
    default:
      return TDbValue();
  }
}

void SetResult(sqlite3_context* ctx, const TDbValue& value) {
  std::visit(
      [ctx](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TDbNull>) {
          sqlite3_result_null(ctx);
        } else if constexpr (std::is_same_v<T, double>) {
          sqlite3_result_double(ctx, v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          sqlite3_result_double(ctx, v.ToDouble());
        } else if constexpr (std::is_same_v<T, TDateTime>) {
          std::string text = FormatDbDateTime(v);
          sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, std::string>) {
          sqlite3_result_text64(ctx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, TDbBytes>) {
          sqlite3_result_blob64(ctx, v.Data.data(), v.Data.size(), SQLITE_TRANSIENT);
        } else {
          sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
        }
      },
      value.Get());
}

class TSqliteStatement : public TDbStatement {
 public:
  TSqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) { ReadNames(); }
  ~TSqliteStatement() override { sqlite3_finalize(stmt_); }

  void Execute(std::span<const TDbValue* const> values, bool keepCopies) override {
    pending_ = false;
    done_ = true;
    totalBefore_ = sqlite3_total_changes64(db_);
    if (!stmt_) return;  // text of comments or blanks only
    if (dirty_) sqlite3_reset(stmt_);
    dirty_ = true;
    int count = sqlite3_bind_parameter_count(stmt_);
    if (count != static_cast<int>(values.size())) {
      throw EDatabaseError(Format("Instrukcja ma %d parametrów, a podano %d wartości.", count,
                                  static_cast<int>(values.size())));
    }
    for (int i = 0; i < count; ++i) {
      if (BindValue(stmt_, i + 1, *values[i], keepCopies) != SQLITE_OK) Fail();
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      pending_ = true;
      done_ = false;
    } else if (rc != SQLITE_DONE) {
      Fail();
    }
    if (Reprepared()) ReadNames();
  }

  const std::vector<std::string>& ColumnNames() override { return names_; }

  bool Step() override {
    if (pending_) {
      pending_ = false;
      return true;
    }
    if (done_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }

  void ReadColumn(int index, TDbValue& out) override { ::trelvik::ReadColumn(stmt_, index, out); }

  int64_t RowsAffected() override {
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE,
    // so a statement that changed nothing must not report it.
    return sqlite3_total_changes64(db_) != totalBefore_ ? sqlite3_changes64(db_) : 0;
  }

  void Reset() override {
    pending_ = false;
    done_ = true;
    if (stmt_ && dirty_) {
      sqlite3_reset(stmt_);
      dirty_ = false;
    }
  }

 private:
  [[noreturn]] void Fail() {
    std::string message = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    Reset();
    RaiseSqliteError(code, message);
  }

  // A statement is prepared again by SQLite after a schema change, and its
  // columns may then differ ("SELECT *" after ALTER TABLE). SQLite counts
  // those preparations: the names are read again only when it has counted
  // one more, not compared name by name at every run.
  bool Reprepared() {
    if (!stmt_) return false;
    const int count = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (count == reprepared_) return false;
    reprepared_ = count;
    return true;
  }

  void ReadNames() {
    names_.clear();
    if (!stmt_) return;
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      names_.emplace_back(name ? name : "");
    }
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::vector<std::string> names_;
  bool pending_ = false;  // the first row, stepped by Execute, not yet read
  bool done_ = true;
  bool dirty_ = false;    // run since the last reset
  int reprepared_ = 0;    // SQLITE_STMTSTATUS_REPREPARE when the names were read
  int64_t totalBefore_ = 0;
};

class TSqliteDriver : public TDbDriver {
 public:
  TSqliteDriver(sqlite3* db, int busyTimeoutMs) : db_(db), busyTimeoutMs_(busyTimeoutMs) {}
  ~TSqliteDriver() override {
    // The checkpointer's connection closes first, so that this one's close
    // is the last and writes the WAL back and removes it.
    checkpointer_.reset();
    for (sqlite3_stmt* kept : {dataVersion_, begin_, beginRead_, commit_}) sqlite3_finalize(kept);
    cache_.Clear();
    // Statements still held by queries keep the handle alive until they
    // are finalized (close_v2 leaves it a zombie until then).
    sqlite3_close_v2(db_);
  }

  std::shared_ptr<TDbStatement> Prepare(const std::string& sql) override {
    if (auto cached = cache_.TakeFree(sql)) return cached;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK) {
      RaiseSqlite(db_);
    }
    auto statement = std::make_shared<TSqliteStatement>(db_, stmt);
    CheckSingleStatement(tail, sql.data() + sql.size());
    cache_.Add(sql, statement);
    return statement;
  }

  bool ObserveRowChanges(std::function<void(const char*, int64_t)> observer) override {
    observer_ = std::move(observer);
    sqlite3_update_hook(
        db_,
        [](void* self, int, const char*, const char* table, sqlite3_int64 rowid) {
          static_cast<TSqliteDriver*>(self)->observer_(table, rowid);
        },
        this);
    sqlite3_rollback_hook(
        db_, [](void* self) { static_cast<TSqliteDriver*>(self)->observer_(nullptr, 0); }, this);
    return true;
  }

  // Asked before every kept read is used, so the statement is prepared once.
  int64_t DataVersion() override {
    if (!dataVersion_ &&
        sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT,
                           &dataVersion_, nullptr) != SQLITE_OK)
      RaiseSqlite(db_);
    const int64_t version =
        sqlite3_step(dataVersion_) == SQLITE_ROW ? sqlite3_column_int64(dataVersion_, 0) : -1;
    sqlite3_reset(dataVersion_);
    return version;
  }

  void SetLockWait(int milliseconds) override {
    sqlite3_busy_timeout(db_, milliseconds < 0 ? busyTimeoutMs_
                                               : std::min(milliseconds, busyTimeoutMs_));
  }

  // Each request of the server begins and ends a transaction: the three
  // statements are prepared once and kept.
  void Begin() override { Run(begin_, "BEGIN IMMEDIATE"); }
  // WAL: the first SELECT fixes the snapshot every later one reads, while
  // writers of other connections go on.
  void BeginRead() override { Run(beginRead_, "BEGIN DEFERRED"); }
  void Commit() override { Run(commit_, "COMMIT"); }
  void Rollback() override { Exec(db_, "ROLLBACK"); }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  void CheckpointInBackground(TSqliteCheckpointOptions options) {
    checkpointer_ = std::make_unique<TSqliteCheckpointer>(db_, std::move(options));
  }

  std::vector<std::string> TableNames() override {
    static const std::string kSql =
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
    auto statement = Prepare(kSql);
    std::vector<std::string> names;
    TDbValue name;
    statement->Execute({}, false);
    try {
      while (statement->Step()) {
        statement->ReadColumn(0, name);
        names.push_back(name.AsString());
      }
    } catch (...) {
      statement->Reset();
      throw;
    }
    statement->Reset();
    return names;
  }

  void RegisterCollation(const std::string& name, TDbCollation compare) override {
    auto holder = std::make_unique<TDbCollation>(std::move(compare));
    int rc = sqlite3_create_collation_v2(db_, name.c_str(), SQLITE_UTF8, holder.get(),
                                         &CompareThunk, &DestroyCollation);
    if (rc != SQLITE_OK) RaiseSqlite(db_);  // SQLite did not take the holder
    holder.release();                       // owned by the handle from now on
  }

  void RegisterFunction(const std::string& name, int argCount, TDbScalarFunction fn) override {
    // SQLite takes the holder even when registration fails (it destroys it).
    auto* holder = new TDbScalarFunction(std::move(fn));
    int rc = sqlite3_create_function_v2(db_, name.c_str(), argCount,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC, holder,
                                        &FunctionThunk, nullptr, nullptr, &DestroyFunction);
    if (rc != SQLITE_OK) RaiseSqlite(db_);
  }

 private:
  // Only blanks, ";" and comments may follow the first statement: anything
  // else would be silently left out.
  void CheckSingleStatement(const char* tail, const char* end) {
    while (tail && tail < end) {
      sqlite3_stmt* extra = nullptr;
      const char* next = nullptr;
      int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &extra, &next);
      sqlite3_finalize(extra);
      if (rc != SQLITE_OK || extra) {
        throw EDatabaseError("Tekst SQL zawiera więcej niż jedną instrukcję.");
      }
      if (next == tail) break;
      tail = next;
    }
  }

  static int CompareThunk(void* p, int n1, const void* a, int n2, const void* b) {
    try {
      int r = (*static_cast<TDbCollation*>(p))(
          std::string_view(static_cast<const char*>(a), static_cast<size_t>(n1)),
          std::string_view(static_cast<const char*>(b), static_cast<size_t>(n2)));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    } catch (...) {
      // No way to report from a collation; fall back to byte order so the
      // sort stays consistent.
      int r = std::memcmp(a, b, static_cast<size_t>(n1 < n2 ? n1 : n2));
      return r != 0 ? r : n1 - n2;
    }
  }
  static void DestroyCollation(void* p) { delete static_cast<TDbCollation*>(p); }

  static void FunctionThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    try {
      std::vector<TDbValue> args;
      args.reserve(static_cast<size_t>(argc));
      for (int i = 0; i < argc; ++i) args.push_back(ArgValue(argv[i]));
      auto& fn = *static_cast<TDbScalarFunction*>(sqlite3_user_data(ctx));
      SetResult(ctx, fn(args));
    } catch (const std::exception& e) {
      sqlite3_result_error(ctx, e.what(), -1);
    } catch (...) {
      sqlite3_result_error(ctx, "Błąd funkcji SQL.", -1);
    }
  }
  static void DestroyFunction(void* p) { delete static_cast<TDbScalarFunction*>(p); }

  std::function<void(const char*, int64_t)> observer_;
  sqlite3* db_;
  std::unique_ptr<TSqliteCheckpointer> checkpointer_;
  int busyTimeoutMs_;
  // Runs the statement without rows that `kept` holds, preparing it at the
  // first call. Raises what the database raises.
  void Run(sqlite3_stmt*& kept, const char* sql) {
    if (!kept &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr) != SQLITE_OK)
      RaiseSqlite(db_);
    const bool done = sqlite3_step(kept) == SQLITE_DONE;
    // After a failed step the reset leaves the error on the connection.
    sqlite3_reset(kept);
    if (!done) RaiseSqlite(db_);
  }

  sqlite3_stmt* dataVersion_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* beginRead_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  TDbStatementCache cache_;
};

// A statement inside a transaction keeps the pages it changes in a statement
// journal, so that it can be undone alone; past 64 KiB SQLite moves that to
// a temporary file. A move's insert runs the balance triggers over some
// twenty pages, so every move created, wrote and deleted a file. Statement
// journals stay in memory: they hold only the pages one statement changes
// that the transaction had before it. A threshold above the default instead
// (16 MiB was tried) makes this SQLite (3.40) fail the move to the file with
// "database or disk is full" when a large index is dropped in a
// transaction. SQLite takes the setting only before its first use in the
// process; later it is left as it is.
//
// An in-memory statement journal is a list of 1 KiB blocks freed when its
// statement ends. With the C library's default trim threshold (128 KiB)
// those frees hand the top of the heap back to the system and the next
// statement takes it back page by page: a move's median went from 1.0 to
// 1.8 ms. Up to 64 MiB of freed heap is kept for reuse instead. Setting
// the threshold stops the library from raising its mmap threshold as large
// blocks are freed, so that is set as well: blocks under 32 MiB come from
// the heap, as the raised threshold would have it.
//
// SQLite keeps statistics of its memory (sqlite3_memory_used), counted
// under one mutex of the whole process at every allocation; this build has
// no lookaside, so every row a statement reads allocates. Two threads
// reading at once, the worker and the daily balance check on its own
// connection, then queue on that mutex: the terminals' look-ups ran at half
// their rate while the check compared (without a single write of its
// own). Nothing here reads the statistics, so they are not kept.
void ConfigureSqlite() {
  static const bool configured = [] {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1) == SQLITE_OK &&
           sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  }();
  (void)configured;
}

}  // namespace

std::unique_ptr<TDbDriver> OpenSqliteDriver(const TSqliteOpenOptions& options) {
  ConfigureSqlite();
  const std::string& name = options.Database;
  if (Trim(name).empty()) throw EDatabaseError("Nie podano pliku bazy danych.");
  bool memory = name == ":memory:";
  bool uri = StartsWithAscii(name, "file:");
  if (!memory && !uri && !options.ForceCreate) {
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) {
      throw EDatabaseError(Format("Nie znaleziono pliku bazy danych %s.", name));
    }
  }
  // A database holds the company's data: a file the open creates is its
  // owner's alone, however it is named (the VFS makes it: sqlite_wal_writes.h).
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (options.ForceCreate || memory || uri) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, WalBatchingVfsName());
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    RaiseSqliteError(rc, message);
  }
  // closes db on failure below
  auto driver = std::make_unique<TSqliteDriver>(db, options.BusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, options.BusyTimeoutMs);
  Exec(db, "PRAGMA foreign_keys = ON");
  // The server keeps one connection all day; SQLite's default 2 MB page cache
  // makes look-ups in a large catalogue and rebuilds of a long stock history
  // go to the file again and again. 64 MB keeps the hot indexes in memory.
  Exec(db, "PRAGMA cache_size = -65536");
  if (options.ExclusiveLocking) Exec(db, "PRAGMA locking_mode = EXCLUSIVE");
  // Every commit syncs the WAL before it is published: nothing committed is
  // lost, and the WAL writes gathered per commit (sqlite_wal_writes.h) are in
  // the file before any other connection may read them.
  Exec(db, "PRAGMA synchronous = FULL");
  // SQLite writes the WAL again from its beginning once all of it is written
  // back, but keeps the file as large as it ever grew: one large transaction
  // of the office program left tens of MiB behind for good. The first
  // commit of a WAL started again cuts the file back to this size.
  Exec(db, "PRAGMA journal_size_limit = 4194304");
  // A memory database answers "memory" and stays as it is; a read-only
  // file keeps its journal and can still be read.
  std::string journal;
  auto keepMode = [](void* out, int, char** values, char**) {
    if (values[0]) *static_cast<std::string*>(out) = values[0];
    return 0;
  };
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", keepMode, &journal, nullptr) != SQLITE_OK &&
      (sqlite3_errcode(db) & 0xff) != SQLITE_READONLY) {
    RaiseSqlite(db);
  }
  // The WAL is written back into the file on a thread of its own, not in the
  // commit of the request that passes 1,000 pages. A file locked for this
  // connection alone admits no second connection: it checkpoints in the
  // commit, as SQLite does.
  const char* file = sqlite3_db_filename(db, "main");
  if (journal == "wal" && !options.ExclusiveLocking && file && *file &&
      sqlite3_db_readonly(db, "main") == 0) {
    TSqliteCheckpointOptions checkpoint;
    checkpoint.Database = file;
    checkpoint.Vfs = WalBatchingVfsName();
    checkpoint.BusyTimeoutMs = options.BusyTimeoutMs;
    driver->CheckpointInBackground(std::move(checkpoint));
  }
  return driver;
}

}  // namespace trelvik
