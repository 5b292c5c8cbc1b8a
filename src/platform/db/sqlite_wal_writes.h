// Write-ahead log frames written to the file in one piece per commit.
//
// SQLite writes each frame of a commit to the WAL file as two writes (its
// 24-byte header, then the page), so a terminal move changing some twenty
// pages costs over forty system calls before its sync. The "trelvik-wal"
// VFS lies over the system's default VFS and passes everything through,
// except that writes to a WAL file that continue one another are gathered
// in memory and written as one, before anything that may read or publish
// them:
// - the WAL file's sync, read, size, truncation or close, and its own
//   control calls;
// - a write elsewhere in the file, or the batch passing 4 MiB;
// - any lock, barrier or unmapping of its database's shared memory (where
//   SQLite publishes new frames to other connections and processes).
// With synchronous FULL (set by the SQLite driver) every commit syncs the
// WAL before it publishes the commit, so a failed write surfaces as the
// commit's failed sync, as it would have without the batch. A write the
// barrier makes that fails is kept and reported by the WAL file's next call.
// The database file itself and every other file are written through as
// they come.
#pragma once

namespace trelvik {

// Registers the VFS once (thread-safe) and returns its name, for
// sqlite3_open_v2. Raises EDatabaseError when SQLite has no default VFS or
// refuses the registration.
const char* WalBatchingVfsName();

}  // namespace trelvik
