// The web client's three files, served for GET and HEAD requests outside
// "/api/": built into the executable, and read from a folder on disk only
// when the executable lacks one.
//
//   "/" (also "/index.html")  index.html  WMSWEB_INDEX   text/html
//   "/app.js"                  app.js      WMSWEB_APPJS   text/javascript
//   "/app.css"                 app.css     WMSWEB_APPCSS  text/css
//
// Paths compare without regard to the case of A to Z. Answers never begin
// with a byte-order mark and carry "Cache-Control" "no-cache" and
// "X-Content-Type-Options" "nosniff" (FileResponse).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_types.h"

namespace trelvik {

struct TWmsWebFile {
  std::string Path;
  std::string FileName;
  std::string ResourceName;
  std::string ContentType;
};

// The table above, in look-up order.
const std::vector<TWmsWebFile>& WebFiles();

// True and the answer for a web file's path: the built-in resource, else
// the file in WebFolder(); false for any other path or when neither exists.
// Raises EFileError when the file exists but cannot be read.
bool ServeWebFile(std::string_view path, TWmsHttpResponse& response);

// The folder of the files on disk: "web" beside the executable when it
// exists; else the first of "Base/WmsTerminal/web" and "WmsTerminal/web"
// found in the executable's folder or one of its four nearest ancestors;
// else "web" beside the executable.
std::string WebFolder();

// The built-in resource's bytes; false when the executable has none of that
// name.
bool LoadResourceBytes(std::string_view resourceName, std::string& bytes);

// The bytes without a leading UTF-8 byte-order mark (only when there are
// more than two bytes).
std::string StripBom(std::string bytes);

// Tests only: replaces the built-in resources by `resources` (an empty map:
// none at all); nullopt restores them. Set it before threads start.
void SetWebResourcesForTesting(std::optional<std::map<std::string, std::string>> resources);

}  // namespace trelvik
