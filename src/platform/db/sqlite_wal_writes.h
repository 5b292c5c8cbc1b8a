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
// Writes are gathered only while the connection syncs the WAL at every
// commit: its database file has seen "PRAGMA synchronous" FULL or EXTRA
// (as the SQLite driver sets it) and no other value before. Every commit
// then syncs the WAL before it publishes the commit, so a failed write
// surfaces as the commit's failed sync, as it would have without the batch.
// Without such a pragma, and for good after any other value, every WAL
// write goes through as it comes: a commit that is not synced would be
// published at a shared-memory barrier, where a failed write could only be
// dropped.
// A write a shared-memory call flushes that fails makes every later call on
// the WAL file answer that error until the file is closed; the close
// answers it too, and reports it to the platform diagnostics (SQLite drops
// what a close answers).
// The database file itself and every other file are written through as
// they come.
//
// A database file that an open may create and that does not exist yet is
// created by the VFS, empty and readable and writable by its owner only
// (0600), before SQLite opens it, whatever named it (a path or a "file:"
// URI); SQLite gives the WAL and shared-memory files the database file's
// mode, so they are the owner's alone as well. (A URI that names another
// VFS with "vfs=" passes this VFS by.)
#pragma once

namespace trelvik {

// Registers the VFS once (thread-safe) and returns its name, for
// sqlite3_open_v2. Raises EDatabaseError when SQLite has no default VFS or
// refuses the registration.
const char* WalBatchingVfsName();

}  // namespace trelvik
