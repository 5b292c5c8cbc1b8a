#include "platform/db/sqlite_wal_writes.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "platform/diagnostics.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

constexpr const char* kVfsName = "trelvik-wal";
constexpr size_t kMaxBatch = 4 << 20;
// The default VFS writes at most 128 KiB less a byte per call (a larger
// amount comes back short, as a full disk): a batch goes in pieces of this.
constexpr size_t kMaxWrite = 120 << 10;

sqlite3_vfs* Base(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// What a database file's connection said of its syncs, in the order
// "PRAGMA synchronous" statements were parsed on it.
enum class TCommitSync {
  Unsaid,   // nothing: the WAL is written through
  Every,    // FULL or EXTRA, and nothing weaker before
  Weaker,   // some other setting was parsed once: written through for good
};

// One open file: ours first, the default VFS's file after it.
struct TBatchFile {
  sqlite3_file Base;  // must stay first: SQLite hands us this address
  sqlite3_file* Real = nullptr;
  bool IsWal = false;
  std::string Name;           // a WAL file's path, for the report at close
  TBatchFile* Wal = nullptr;  // a database file's WAL file while it is open
  TBatchFile* Db = nullptr;   // a WAL file's database file
  TCommitSync CommitSync = TCommitSync::Unsaid;  // a database file's
  std::string Batch;          // writes gathered, from offset Start on
  sqlite3_int64 Start = 0;
  // A write that failed in a flush made where no error could go. Every
  // later call on the file answers it, up to the close: the frames it lost
  // may already be published to other connections.
  int Deferred = SQLITE_OK;

  // A WAL file's writes are gathered only while its connection syncs the
  // WAL at every commit: the commit's sync then flushes them and answers a
  // failed write before the commit is published. Without that sync the
  // commit is published at a shared-memory barrier, where a failed write
  // could only be dropped.
  bool Gathers() const { return Db && Db->CommitSync == TCommitSync::Every; }

  int Flush() {
    int rc = SQLITE_OK;
    for (size_t done = 0; done < Batch.size() && rc == SQLITE_OK; done += kMaxWrite) {
      const size_t amount = std::min(kMaxWrite, Batch.size() - done);
      rc = Real->pMethods->xWrite(Real, Batch.data() + done, static_cast<int>(amount),
                                  Start + static_cast<sqlite3_int64>(done));
    }
    Batch.clear();
    return rc;
  }
  // Before a call that may read the gathered writes: flushes, or answers
  // the error a flush made earlier.
  int Settle() { return Deferred != SQLITE_OK ? Deferred : Flush(); }
  // Flushes where the caller cannot take an error.
  void FlushLater() {
    if (Deferred != SQLITE_OK) return;
    Deferred = Flush();
  }
};

constexpr size_t kRealOffset =
    (sizeof(TBatchFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

TBatchFile* Me(sqlite3_file* file) { return reinterpret_cast<TBatchFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Me(file)->Real; }
const sqlite3_io_methods& RealMethods(sqlite3_file* file) { return *Real(file)->pMethods; }

// The database's WAL, flushed before its shared memory changes hands.
void FlushWalOf(sqlite3_file* db) {
  if (TBatchFile* wal = Me(db)->Wal) wal->FlushLater();
}

// A WAL file's gathered writes flushed (or its deferred error answered)
// before a call that may read them; SQLITE_OK for any other file.
int SettleWal(sqlite3_file* file) { return Me(file)->IsWal ? Me(file)->Settle() : SQLITE_OK; }

// The synchronous setting a pragma parsed on a database file names: only
// FULL and EXTRA (by name or number) sync the WAL at every commit. SQLite
// sends the pragma when it parses the statement, not when it runs it, so
// any other value ends the gathering for as long as the file is open.
void NoteSynchronousPragma(TBatchFile* db, const char* const* pragma) {
  if (!pragma[1] || !pragma[2] || sqlite3_stricmp(pragma[1], "synchronous") != 0) return;
  const std::string value = Trim(pragma[2]);
  const bool every = value == "2" || value == "3" || SameTextAscii(value, "full") ||
                     SameTextAscii(value, "extra");
  if (!every) {
    db->CommitSync = TCommitSync::Weaker;
  } else if (db->CommitSync == TCommitSync::Unsaid) {
    db->CommitSync = TCommitSync::Every;
  }
  // Writes gathered before a weaker setting go out before the next one.
  if (db->Wal && db->CommitSync != TCommitSync::Every) db->Wal->FlushLater();
}

int Close(sqlite3_file* file) {
  TBatchFile* me = Me(file);
  const int rc = SettleWal(file);
  // SQLite drops what a WAL file's close answers: the failure goes to the
  // diagnostics as well.
  if (rc != SQLITE_OK) {
    ReportDiagnostic(Format("Zapis pliku WAL %s nie powiódł się: %s", me->Name,
                            std::string(sqlite3_errstr(rc))));
  }
  if (me->Db && me->Db->Wal == me) me->Db->Wal = nullptr;
  if (me->Wal && me->Wal->Db == me) me->Wal->Db = nullptr;
  const int closed = me->Real->pMethods ? me->Real->pMethods->xClose(me->Real) : SQLITE_OK;
  me->~TBatchFile();
  return rc != SQLITE_OK ? rc : closed;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (int rc = SettleWal(file); rc != SQLITE_OK) return rc;
  return RealMethods(file).xRead(Real(file), buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  TBatchFile* me = Me(file);
  if (!me->IsWal) return RealMethods(file).xWrite(Real(file), data, amount, offset);
  if (!me->Gathers()) {
    if (int rc = me->Settle(); rc != SQLITE_OK) return rc;
    return RealMethods(file).xWrite(Real(file), data, amount, offset);
  }
  if (me->Deferred != SQLITE_OK || (!me->Batch.empty() && offset != me->Start +
                                        static_cast<sqlite3_int64>(me->Batch.size()))) {
    if (int rc = me->Settle(); rc != SQLITE_OK) return rc;
  }
  if (me->Batch.empty()) me->Start = offset;
  me->Batch.append(static_cast<const char*>(data), static_cast<size_t>(amount));
  return me->Batch.size() >= kMaxBatch ? me->Flush() : SQLITE_OK;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (int rc = SettleWal(file); rc != SQLITE_OK) return rc;
  return RealMethods(file).xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags) {
  if (int rc = SettleWal(file); rc != SQLITE_OK) return rc;
  return RealMethods(file).xSync(Real(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  if (int rc = SettleWal(file); rc != SQLITE_OK) return rc;
  return RealMethods(file).xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level) { return RealMethods(file).xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return RealMethods(file).xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return RealMethods(file).xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  if (op == SQLITE_FCNTL_PRAGMA && !Me(file)->IsWal) {
    NoteSynchronousPragma(Me(file), static_cast<const char* const*>(arg));
  }
  if (int rc = SettleWal(file); rc != SQLITE_OK) return rc;
  return RealMethods(file).xFileControl(Real(file), op, arg);
}

int SectorSize(sqlite3_file* file) { return RealMethods(file).xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return RealMethods(file).xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** out) {
  FlushWalOf(file);
  return RealMethods(file).xShmMap(Real(file), page, pageSize, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  FlushWalOf(file);
  return RealMethods(file).xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
  FlushWalOf(file);
  RealMethods(file).xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  FlushWalOf(file);
  return RealMethods(file).xShmUnmap(Real(file), deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return RealMethods(file).xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return RealMethods(file).xUnfetch(Real(file), offset, page);
}

// The methods for a file whose own methods have the given version (the
// shared-memory and memory-map ones exist only from versions 2 and 3).
const sqlite3_io_methods* MethodsFor(int version) {
  static const sqlite3_io_methods v1 = {1,        Close,    Read,           Write,
                                        Truncate, Sync,     FileSize,       Lock,
                                        Unlock,   CheckReservedLock, FileControl, SectorSize,
                                        DeviceCharacteristics, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr};
  static const sqlite3_io_methods v2 = {
      2,      Close,  Read,   Write,      Truncate,    Sync,       FileSize,
      Lock,   Unlock, CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics,
      ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr};
  static const sqlite3_io_methods v3 = {
      3,      Close,   Read,       Write,    Truncate,    Sync,       FileSize,
      Lock,   Unlock,  CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics,
      ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch,       Unfetch};
  return version >= 3 ? &v3 : version == 2 ? &v2 : &v1;
}

// A database file that opening may create is made first, empty and its
// owner's alone, so that SQLite opens that one (an existing file is left as
// it is). SQLite gives the WAL and shared-memory files the database file's
// mode.
void CreateOwnerOnlyDatabase(const char* name, int flags) {
  if (!name || (flags & SQLITE_OPEN_MAIN_DB) == 0 || (flags & SQLITE_OPEN_CREATE) == 0) return;
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);  // whatever the umask took away
  ::close(fd);
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  CreateOwnerOnlyDatabase(name, flags);
  TBatchFile* me = new (file) TBatchFile();
  me->Real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  std::memset(me->Real, 0, static_cast<size_t>(Base(vfs)->szOsFile));
  const int rc = Base(vfs)->xOpen(Base(vfs), name, me->Real, flags, outFlags);
  if (rc != SQLITE_OK || !me->Real->pMethods) {
    const bool opened = me->Real->pMethods != nullptr;
    if (opened) me->Real->pMethods->xClose(me->Real);
    me->~TBatchFile();
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  me->Base.pMethods = MethodsFor(me->Real->pMethods->iVersion);
  if ((flags & SQLITE_OPEN_WAL) && name) {
    me->IsWal = true;
    me->Name = name;
    // The database file a WAL belongs to was opened through this VFS too.
    sqlite3_file* db = sqlite3_database_file_object(name);
    if (db && db->pMethods && db->pMethods->xClose == &Close) {
      me->Db = Me(db);
      me->Db->Wal = me;
    }
  }
  return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return Base(vfs)->xDelete(Base(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Base(vfs)->xAccess(Base(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Base(vfs)->xFullPathname(Base(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Base(vfs)->xDlOpen(Base(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { Base(vfs)->xDlError(Base(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return Base(vfs)->xDlSym(Base(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { Base(vfs)->xDlClose(Base(vfs), handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Base(vfs)->xRandomness(Base(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int micros) { return Base(vfs)->xSleep(Base(vfs), micros); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return Base(vfs)->xCurrentTime(Base(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return Base(vfs)->xGetLastError ? Base(vfs)->xGetLastError(Base(vfs), size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return Base(vfs)->xCurrentTimeInt64(Base(vfs), out);
}
int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return Base(vfs)->xSetSystemCall(Base(vfs), name, call);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Base(vfs)->xGetSystemCall(Base(vfs), name);
}
const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Base(vfs)->xNextSystemCall(Base(vfs), name);
}

sqlite3_vfs* Register() {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (!base) throw EDatabaseError("Biblioteka SQLite nie ma systemu plików (VFS).");
  static sqlite3_vfs vfs{};
  vfs.iVersion = base->iVersion < 3 ? base->iVersion : 3;
  vfs.szOsFile = static_cast<int>(kRealOffset) + base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = kVfsName;
  vfs.pAppData = base;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xDlOpen = base->xDlOpen ? DlOpen : nullptr;
  vfs.xDlError = base->xDlError ? DlError : nullptr;
  vfs.xDlSym = base->xDlSym ? DlSym : nullptr;
  vfs.xDlClose = base->xDlClose ? DlClose : nullptr;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  if (vfs.iVersion >= 2) vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = base->xSetSystemCall ? SetSystemCall : nullptr;
    vfs.xGetSystemCall = base->xGetSystemCall ? GetSystemCall : nullptr;
    vfs.xNextSystemCall = base->xNextSystemCall ? NextSystemCall : nullptr;
  }
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
    throw EDatabaseError("Nie udało się zarejestrować systemu plików bazy SQLite.");
  return &vfs;
}

}  // namespace

const char* WalBatchingVfsName() {
  static sqlite3_vfs* vfs = Register();
  return vfs->zName;
}

}  // namespace trelvik
