// Files and folders on disk: existence tests, folder creation, whole-file
// reads, a create-and-remove probe, a copy that never overwrites, a folder
// search by wildcard and the system's text for an error code.
//
// Operations named Try... and the existence tests answer false on any
// failure; the others raise EFileError with a Polish message naming the path
// and the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace trelvik {

TRELVIK_DECLARE_ERROR(EFileError, TrelvikError);

// True for an existing regular file (symbolic links followed); a folder is
// not a file.
bool FileExists(const std::string& path);
// True for an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; true when the folder exists
// afterwards. The folder, when created here, gets `mode` and each parent
// created here `parentMode`, whatever the process's umask; folders that
// exist keep theirs.
bool ForceDirectories(const std::string& path, unsigned mode = 0755, unsigned parentMode = 0755);
// A program's data folder (its log, settings, connection file, database):
// created its owner's alone (0700); a missing parent (the maker's folder
// that the family's programs share, and any above it) readable by all
// (0755).
inline bool ForceDataDirectories(const std::string& path) {
  return ForceDirectories(path, 0700, 0755);
}

// The whole content of a file. Raises EFileError when it cannot be opened or
// read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Creates `path` exclusively (failing when anything of that name exists),
// then closes and removes it. True when the creation succeeded; used to learn
// whether a folder accepts new files without leaving anything behind.
bool TryCreateAndRemoveFile(const std::string& path);

// Copies `source` to `target` unless `target` exists. The copy is written
// under a temporary name in the target's folder and linked to the target
// name only when complete, so a reader never sees a partial copy and an
// existing target is never replaced. The copy is readable and writable by
// its owner only (0600), whatever the source's mode. Raises EFileError on any failure, also
// when the target already exists.
void CopyFileNoReplace(const std::string& source, const std::string& target);

// Removes a file; true when it is gone afterwards.
bool TryDeleteFile(const std::string& path);

// True when the folder holds an entry whose name matches `pattern` ("*" and
// "?" wildcards, letter case ignored as on the systems the pattern comes
// from). Hidden entries count; an unreadable folder holds nothing.
bool FolderHasMatch(const std::string& folder, std::string_view pattern);

// The system's text for an errno value.
std::string SystemErrorMessage(int code);

}  // namespace trelvik
