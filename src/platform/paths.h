// Path text: joining, splitting and expanding file paths. Nothing here
// touches the disk except ExpandFileName, which reads the current folder.
//
// The path delimiter is "/". A path is joined with CombinePath, which
// refuses names holding characters that no path may contain.
#pragma once

#include <string>
#include <string_view>

namespace trelvik {

constexpr char kPathDelimiter = '/';

// The path with exactly one trailing delimiter ("" stays "").
std::string IncludeTrailingPathDelimiter(std::string_view path);
// The path without trailing delimiters; the root "/" stays "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// The part after the last delimiter ("/a/b.exe" -> "b.exe").
std::string ExtractFileName(std::string_view path);
// The part before the last delimiter, without it ("/a/b.exe" -> "/a",
// "/b.exe" -> "/", "b.exe" -> "").
std::string ExtractFileDir(std::string_view path);
// The file-name part without its extension (from its last "."):
// "/a/Kalvena.exe" -> "Kalvena", "/a/Trelvik" -> "Trelvik".
std::string FileNameWithoutExtension(std::string_view path);

// The path made absolute against the current folder, with "." and ".."
// parts and repeated delimiters removed; symbolic links are not resolved.
// The empty path stays empty.
std::string ExpandFileName(std::string_view path);

// True when the text holds a character that no path may contain.
bool HasInvalidPathChars(std::string_view path);

// `folder` joined with `name`; an absolute `name` or an empty `folder` gives
// `name`. Raises EArgumentException ("Nieprawidłowe znaki w ścieżce.") when
// either part holds a character no path may contain.
std::string CombinePath(std::string_view folder, std::string_view name);

}  // namespace trelvik
