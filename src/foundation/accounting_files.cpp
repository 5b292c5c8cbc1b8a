/*
 * Gathers the candidate paths in order of preference and passes each through one filter, which
 * drops empty, missing and repeated ones, so the callers need not check what a look-up found.
 */
#include "foundation/accounting_files.h"

#include "foundation/app_data_folder.h"
#include "foundation/connection_config.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Compares expanded paths, so two spellings of one file count once and the earlier place in the
// order wins.
void AddCandidate(std::vector<std::string>& list, const std::string& path) {
  if (path.empty() || !FileExists(path)) return;
  std::string full = ExpandFileName(path);
  for (const std::string& listed : list)
    if (SameTextAscii(listed, full)) return;
  list.push_back(std::move(full));
}

}  // namespace

std::vector<std::string> CandidateConnectionFiles(const std::string& folder) {
  const std::string fileName = TDbConnectionConfig::FileNameOf(kAccountingExeName);
  std::vector<std::string> list;
  if (!folder.empty()) {
    AddCandidate(list, CombinePath(folder, fileName));
    return list;
  }
  // The accounting program's name is joined to the server's own folder, so the look-up runs as if
  // that program stood there.
  std::string besideServer = CombinePath(ExeDirectoryOf(""), kAccountingExeName);
  AddCandidate(list, FindExistingDataFile(fileName, besideServer));
  AddCandidate(list, CombinePath(AppDataDirectoryOf(kAccountingExeName), fileName));
  for (const std::string& installed : InnoInstallDirectories(kAccountingInstallerAppId)) {
    AddCandidate(list, FindExistingDataFile(fileName, CombinePath(installed, kAccountingExeName)));
  }
  return list;
}

}  // namespace trelvik
