// Replacing a file that other programs read, so that a reader (or a crash)
// sees either the old content or the new, never a partial file.
//
// ReplaceFileAtomically writes the content to "<target>.tmp" (created or
// truncated), flushes it to disk, renames it over the target and flushes the
// folder. The rename is the commit. The new file keeps the mode and owner of
// the file it replaces (the owner as far as the process may set it); a file
// that did not exist is created readable and writable by its owner only
// (0600), as the files written this way hold secrets.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace trelvik {

// Writes `bytes` to `target` through "<target>.tmp".
// Returns true when the target holds the new content. Returns false with the
// errno value in `errorCode` when the rename failed; the temporary file is
// then removed and the target is untouched. Raises EFileError when the
// temporary file cannot be written (it is removed as well).
bool ReplaceFileAtomically(const std::string& target, std::span<const uint8_t> bytes,
                           int& errorCode);

// Tests only: a function called with the temporary file's path after it has
// been written and flushed and before the rename. An empty function removes
// the hook. Not synchronised: set it before any thread writes.
void SetBeforeReplaceHookForTesting(std::function<void(const std::string& tempPath)> hook);

}  // namespace trelvik
