// The accounting program's connection files on this machine.
//
// When the server's settings name no connection file, it opens the database
// that the accounting program (Kalvena.exe) names in its own connection file.
// CandidateConnectionFiles lists the copies of that file that exist, in the
// order the server tries them: beside the server, in the accounting
// program's data folder, then in every folder where its installer says it
// installed it.
#pragma once

#include <string>
#include <vector>

namespace trelvik {

// The accounting program's executable name.
inline constexpr char kAccountingExeName[] = "Kalvena.exe";
// The id under which the accounting program's installer registers its
// uninstall entry.
inline constexpr char kAccountingInstallerAppId[] = "{7C3E94A1-5B2D-4F86-9E0A-D14B6C28F375}";

// Full paths of existing accounting connection files, without duplicates
// (ASCII letter case ignored), in the order to try them. With a non-empty
// `folder` only that folder is looked at (no registry look-up). Missing
// files, registry entries and unreadable folders only leave candidates out.
// Raises EArgumentException only for an install folder from the registry
// that holds characters no path may contain.
std::vector<std::string> CandidateConnectionFiles(const std::string& folder);

}  // namespace trelvik
