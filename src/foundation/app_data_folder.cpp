/*
 * Chooses where an executable's data files live: beside it, or in a per-program folder under the
 * common data root. The path helpers expand the executable path, UsesDataDirectory picks the side,
 * and DataDirectory, ResolveDataFile and FindExistingDataFile build their paths on that answer.
 * The cached decision for the running executable is the one piece of shared state, so its folder
 * is probed by early calls and later calls reuse the result. The registry functions at the end
 * list install folders from uninstall entries and take no part in the choice.
 */
#include "foundation/app_data_folder.h"

#include <atomic>

#include "platform/case_fold.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// The decision for the running executable: 0 not yet decided, 1 no data
// folder, 2 data folder. Threads deciding together compute the same answer,
// so a plain atomic store is enough.
std::atomic<int> g_runningDecision{0};

// A 32-bit process on 64-bit Windows sees the x86 folder in "ProgramFiles", and "ProgramW6432"
// then still names the 64-bit one, so the names together cover both kinds of process.
constexpr const char* kProgramFilesVariables[] = {"ProgramFiles", "ProgramW6432",
                                                  "ProgramFiles(x86)"};

}  // namespace

std::string ExeFileNameOf(const std::string& exeFileName) {
  if (exeFileName.empty()) return RunningExecutablePath();
  return ExpandFileName(exeFileName);
}

std::string ExeDirectoryOf(const std::string& exeFileName) {
  return ExcludeTrailingPathDelimiter(ExtractFileDir(ExeFileNameOf(exeFileName)));
}

std::string ExeBaseNameOf(const std::string& exeFileName) {
  return FileNameWithoutExtension(exeFileName.empty() ? RunningExecutablePath() : exeFileName);
}

std::string NormalizeDirectory(const std::string& folder) {
  return IncludeTrailingPathDelimiter(ExpandFileName(folder));
}

std::string CommonDataRoot() {
  std::string root;
  // A shell call that succeeds but leaves the root empty counts as a failure, so the later
  // fallbacks still get their turn.
  if (!ShellCommonAppDataFolder(root) || root.empty()) root = EnvironmentVariable("ProgramData");
  if (root.empty()) root = TemporaryDirectory();
  return CombinePath(root, kMakerFolderName);
}

std::string AppDataDirectoryOf(const std::string& exeFileName) {
  return CombinePath(CommonDataRoot(), ExeBaseNameOf(exeFileName));
}

bool IsUnderProgramFiles(const std::string& folder) {
  if (Trim(folder).empty()) return false;
  // Both sides end with a delimiter, so "/opt/Program Files Extra/" does not
  // lie under "/opt/Program Files/".
  std::string normalized = NormalizeDirectory(folder);
  for (const char* variable : kProgramFilesVariables) {
    std::string value = EnvironmentVariable(variable);
    // An unset or blank variable must be skipped, because an empty prefix would match every
    // folder.
    if (Trim(value).empty()) continue;
    if (StartsWithFolded(normalized, NormalizeDirectory(value))) return true;
  }
  return false;
}

bool IsDirectoryWritable(const std::string& folder) {
  if (Trim(folder).empty() || !DirectoryExists(folder)) return false;
  try {
    // The new GUID in the name keeps two probes running at once from meeting on the same file, and
    // keeps the probe from touching a file that already exists.
    return TryCreateAndRemoveFile(CombinePath(folder, "~vexo-zapis-" + NewGuidText() + ".tmp"));
  } catch (const TrelvikError&) {
    return false;
  }
}

// The probe comes last because it writes to the disk; an uninstaller or a Program Files location
// settles the matter without it. A folder that does not exist gives false, so its data path stays
// beside the executable.
bool ShouldUseDataDirectory(const std::string& folder) {
  if (FolderHasMatch(folder, "unins*.exe")) return true;
  if (IsUnderProgramFiles(folder)) return true;
  return DirectoryExists(folder) && !IsDirectoryWritable(folder);
}

bool UsesDataDirectory(const std::string& exeFileName, const std::string& exeFolder) {
  // A named executable bypasses the cache even when it happens to be the running one. On the
  // cached path below, `exeFolder` matters only while the decision is still 0.
  if (!exeFileName.empty()) return ShouldUseDataDirectory(exeFolder);
  int decision = g_runningDecision.load(std::memory_order_relaxed);
  if (decision == 0) {
    decision = ShouldUseDataDirectory(exeFolder) ? 2 : 1;
    g_runningDecision.store(decision, std::memory_order_relaxed);
  }
  return decision == 2;
}

void ResetDataDirectoryDecisionForTesting() { g_runningDecision.store(0); }

std::string DataDirectory(const std::string& exeFileName) {
  std::string exeFolder = ExeDirectoryOf(exeFileName);
  return UsesDataDirectory(exeFileName, exeFolder) ? AppDataDirectoryOf(exeFileName) : exeFolder;
}

std::string ResolveDataFile(const std::string& name, const std::string& exeFileName) {
  std::string exeFolder = ExeDirectoryOf(exeFileName);
  std::string legacy = CombinePath(exeFolder, name);
  if (!UsesDataDirectory(exeFileName, exeFolder)) return legacy;
  std::string dataFolder = AppDataDirectoryOf(exeFileName);
  std::string target = CombinePath(dataFolder, name);
  // The copy happens at most while the data folder lacks the file. Once the target exists it wins,
  // and later changes to the file beside the executable are not carried over.
  if (!FileExists(target) && FileExists(legacy)) {
    try {
      ForceDataDirectories(dataFolder);
      CopyFileNoReplace(legacy, target);
    } catch (const TrelvikError&) {
      // The target is looked for again after a failure, since another process may have put it
      // there in the meantime; the old path is returned only if the target is still missing.
      if (!FileExists(target)) return legacy;
    }
  }
  return target;
}

std::string FindExistingDataFile(const std::string& name, const std::string& exeFileName) {
  std::string exeFolder = ExeDirectoryOf(exeFileName);
  std::string legacy = CombinePath(exeFolder, name);
  std::string target = CombinePath(AppDataDirectoryOf(exeFileName), name);
  // A file in the data folder counts only if the program uses that folder. Otherwise, or when it
  // has not been copied there yet, the search goes on beside the executable; nothing is copied
  // here.
  if (UsesDataDirectory(exeFileName, exeFolder) && FileExists(target)) return target;
  if (FileExists(legacy)) return legacy;
  return {};
}

std::string InnoUninstallKey(const std::string& appId) {
  std::string id = Trim(appId);
  // Only the opening brace is tested: "ABC" becomes "{ABC}", while "{ABC}" stays as it is. The
  // empty test must come first, because front() on an empty string is undefined.
  if (id.empty() || id.front() != '{') id = "{" + id + "}";
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + id + "_is1";
}

std::vector<std::string> InnoInstallDirectories(const std::string& appId) {
  static constexpr TRegistryRoot kRoots[] = {TRegistryRoot::rrLocalMachine,
                                             TRegistryRoot::rrCurrentUser};
  static constexpr TRegistryView kViews[] = {TRegistryView::rv64Bit, TRegistryView::rv32Bit};
  static constexpr const char* kValueNames[] = {"InstallLocation", "Inno Setup: App Path"};
  std::string key = InnoUninstallKey(appId);
  std::vector<std::string> folders;
  for (TRegistryRoot root : kRoots) {
    for (TRegistryView view : kViews) {
      for (const char* valueName : kValueNames) {
        std::string value;
        if (!ReadRegistryString(root, view, key, valueName, value)) continue;
        std::string folder = ExcludeTrailingPathDelimiter(Trim(value));
        if (folder.empty()) continue;
        bool listed = false;
        // One installation can show up through both registry views or under both value names, so
        // each folder is compared with those already found, which also keeps the order of
        // discovery.
        for (const std::string& known : folders) listed = listed || SameTextAscii(known, folder);
        if (!listed) folders.push_back(std::move(folder));
      }
    }
  }
  return folders;
}

bool ReadRegistryString(TRegistryRoot root, TRegistryView view, const std::string& keyPath,
                        const std::string& name, std::string& value) {
  // Cleared before the look-up, so that every false return leaves the caller an empty text and not
  // a leftover from an earlier call.
  value.clear();
  try {
    std::optional<TRegistryValue> found = RegistrySource().ReadValue(root, view, keyPath, name);
    if (!found || !found->IsText) return false;
    value = found->Text;
    return true;
  } catch (...) {
    // Whatever the registry access raised, the value counts as not found.
    return false;
  }
}

}  // namespace trelvik
