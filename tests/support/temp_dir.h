// TempDir: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes away. Tests put their database files,
// logs and connection files here.
#pragma once

#include <filesystem>
#include <string>

namespace trelvik::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of a file name inside the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace trelvik::testing
