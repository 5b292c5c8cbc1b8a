# Writes a C++ source holding the web client's files as byte arrays, so the
# executable serves them without reading the disk.
#   cmake -DWEB_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_web.cmake
set(entries "WMSWEB_INDEX=index.html" "WMSWEB_APPJS=app.js" "WMSWEB_APPCSS=app.css")
set(arrays "")
set(table "")
foreach(entry ${entries})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ ${WEB_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char k${name}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(k${name}), ${size}}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${WEB_DIR} by cmake/embed_web.cmake; do not edit.
#include \"server/web_resources.h\"

#include <utility>

namespace trelvik {
namespace {
${arrays}
}  // namespace

bool BuiltInWebResource(std::string_view name, std::string_view& bytes) {
  static const std::pair<std::string_view, std::string_view> kResources[] = {
${table}  };
  for (const auto& [resource, data] : kResources) {
    if (resource == name) {
      bytes = data;
      return true;
    }
  }
  return false;
}

}  // namespace trelvik
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
