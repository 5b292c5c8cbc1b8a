// KillWriterBeforeReplace: runs `write` in a child process and kills it
// with SIGKILL at the moment the atomic replace has written and flushed its
// temporary file but not yet renamed it over the target: the worst moment
// for a writer to die. Returns true when the child was caught there and
// killed; false when it ended some other way.
#pragma once

#include <functional>

namespace trelvik::testing {

bool KillWriterBeforeReplace(const std::function<void()>& write);

}  // namespace trelvik::testing
