// Where a program of the family keeps its data files.
//
// A copy installed by its setup program (an "unins*.exe" beside it), one
// under a Program Files folder, or one whose folder cannot be written keeps
// its files in its data folder: the common data root joined with the
// executable's base name (".../Vexo Software/Kalvena" for Kalvena.exe). A
// portable copy in a writable folder keeps them beside the executable.
//
// Every operation that takes an executable path accepts a path that need not
// exist; an empty path stands for the running executable. The decision for
// the running executable is made once per process and cached; for any other
// executable it is made on every call.
//
// Nothing here raises, except the path joining (EArgumentException) for a
// folder or file name holding characters no path may contain, raised before
// anything is touched. Failed look-ups fall back as each operation says.
// All operations may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace trelvik {

// The maker's folder under the common application data folder.
inline constexpr char kMakerFolderName[] = "Vexo Software";

// The executable path expanded to a full path; the running executable for
// an empty argument.
std::string ExeFileNameOf(const std::string& exeFileName);
// The folder of ExeFileNameOf, without a trailing delimiter.
std::string ExeDirectoryOf(const std::string& exeFileName);
// The file-name part without its extension, not expanded (of the running
// executable for an empty argument).
std::string ExeBaseNameOf(const std::string& exeFileName);
// The folder expanded to a full path, with a trailing delimiter ("" stays "").
std::string NormalizeDirectory(const std::string& folder);

// The machine's common application data folder joined with the maker's
// folder: the shell's folder, else $ProgramData, else the temporary folder.
std::string CommonDataRoot();
// CommonDataRoot joined with ExeBaseNameOf.
std::string AppDataDirectoryOf(const std::string& exeFileName);

// Whether the folder lies under a folder named by "ProgramFiles",
// "ProgramW6432" or "ProgramFiles(x86)" (letter case ignored, whole folder
// names only).
bool IsUnderProgramFiles(const std::string& folder);
// Whether a new file can be created in the existing folder; the probe file
// is removed at once.
bool IsDirectoryWritable(const std::string& folder);
// Whether a program in that folder keeps its data in its data folder.
bool ShouldUseDataDirectory(const std::string& folder);
// ShouldUseDataDirectory(exeFolder); for the running executable (empty
// `exeFileName`) decided by the first call and cached for the process.
bool UsesDataDirectory(const std::string& exeFileName, const std::string& exeFolder);
// Tests only: forgets the cached decision for the running executable.
void ResetDataDirectoryDecisionForTesting();
// AppDataDirectoryOf when the program uses a data folder, else
// ExeDirectoryOf.
std::string DataDirectory(const std::string& exeFileName);

// The full path where the program keeps the data file `name` (a bare file
// name). When the program uses a data folder that lacks the file and the
// file lies beside the executable, it is copied into the data folder first
// (never overwriting; the original stays); when that copy fails the path
// beside the executable is the answer.
std::string ResolveDataFile(const std::string& name, const std::string& exeFileName);
// The full path of the existing file `name`: in the data folder when the
// program uses one, else beside the executable; empty when neither exists.
std::string FindExistingDataFile(const std::string& name, const std::string& exeFileName);

// The registry key of an Inno Setup uninstall entry: the id (braces added
// when missing) under "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\",
// followed by "_is1".
std::string InnoUninstallKey(const std::string& appId);
// The install folders named in the program's uninstall entries, searched in
// HKEY_LOCAL_MACHINE then HKEY_CURRENT_USER, each in the 64-bit then the
// 32-bit view, each under "InstallLocation" then "Inno Setup: App Path";
// trimmed, without a trailing delimiter, without duplicates (ASCII letter
// case ignored), in the order found.
std::vector<std::string> InnoInstallDirectories(const std::string& appId);
// The text value `name` of `keyPath`; false with an empty `value` when the
// key or value is missing, the value is not text, or the access fails.
bool ReadRegistryString(TRegistryRoot root, TRegistryView view, const std::string& keyPath,
                        const std::string& name, std::string& value);

}  // namespace trelvik
