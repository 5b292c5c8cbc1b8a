/*
 * Answers requests for the web client's files. ServeWebFile finds the path in the WebFiles table,
 * asks LoadResourceBytes for the content and turns to WebFolder only when that fails; both routes
 * pass through StripBom.
 */
#include "server/web_content.h"

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "server/web_resources.h"

namespace trelvik {
namespace {

std::optional<std::map<std::string, std::string>>& TestResources() {
  static std::optional<std::map<std::string, std::string>> resources;
  return resources;
}

}  // namespace

const std::vector<TWmsWebFile>& WebFiles() {
  static const std::vector<TWmsWebFile> kFiles = {
      {"/", "index.html", "WMSWEB_INDEX", "text/html; charset=utf-8"},
      {"/app.js", "app.js", "WMSWEB_APPJS", "text/javascript; charset=utf-8"},
      {"/app.css", "app.css", "WMSWEB_APPCSS", "text/css; charset=utf-8"},
  };
  return kFiles;
}

bool LoadResourceBytes(std::string_view resourceName, std::string& bytes) {
  // Once a test map is set, a name it lacks is reported as missing and the built-in resources are
  // not consulted, which lets tests reach the disk route.
  if (const auto& test = TestResources()) {
    auto it = test->find(std::string(resourceName));
    if (it == test->end()) return false;
    bytes = it->second;
    return true;
  }
  std::string_view data;
  if (!BuiltInWebResource(resourceName, data)) return false;
  bytes = std::string(data);
  return true;
}

std::string StripBom(std::string bytes) {
  if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

std::string WebFolder() {
  std::string exeFolder = ExtractFileDir(RunningExecutablePath());
  std::string beside = CombinePath(exeFolder, "web");
  if (DirectoryExists(beside)) return beside;
  std::string folder = exeFolder;
  // Level 0 is the executable's own folder: from /a/b/bin the search tries /a/b/bin, /a/b, /a and
  // the root, then ends because there is no further parent.
  for (int level = 0; level < 5; ++level) {
    for (const char* candidate : {"Base/WmsTerminal/web", "WmsTerminal/web"}) {
      std::string path = CombinePath(folder, candidate);
      if (DirectoryExists(path)) return path;
    }
    std::string parent = ExtractFileDir(folder);
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  // This folder does not exist at this point; ServeWebFile then finds no file in it and answers
  // false.
  return beside;
}

bool ServeWebFile(std::string_view path, TWmsHttpResponse& response) {
  // Both spellings of the start page share one table entry.
  std::string_view wanted = SameTextAscii(path, "/index.html") ? std::string_view("/") : path;
  for (const TWmsWebFile& file : WebFiles()) {
    if (!SameTextAscii(file.Path, wanted)) continue;
    std::string bytes;
    if (LoadResourceBytes(file.ResourceName, bytes)) {
      response = FileResponse(file.ContentType, StripBom(std::move(bytes)));
      return true;
    }
    std::string fileName = CombinePath(WebFolder(), file.FileName);
    if (!FileExists(fileName)) return false;
    std::vector<uint8_t> data = ReadFileBytes(fileName);
    response = FileResponse(file.ContentType, StripBom(std::string(data.begin(), data.end())));
    return true;
  }
  return false;
}

void SetWebResourcesForTesting(std::optional<std::map<std::string, std::string>> resources) {
  TestResources() = std::move(resources);
}

}  // namespace trelvik
