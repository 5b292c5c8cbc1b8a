// The web client's files built into the executable (generated at build time
// from src/WmsTerminal/web by cmake/embed_web.cmake).
#pragma once

#include <string_view>

namespace trelvik {

// The bytes of the built-in resource of that name ("WMSWEB_INDEX",
// "WMSWEB_APPJS", "WMSWEB_APPCSS"), as stored (with their byte-order mark);
// false when there is none. The bytes live as long as the program.
bool BuiltInWebResource(std::string_view name, std::string_view& bytes);

}  // namespace trelvik
