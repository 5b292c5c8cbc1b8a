// The system registry as a replaceable source of values.
//
// This platform has no registry: the source installed at start finds
// nothing. A test (or a later port) installs its own IRegistrySource, and
// everything built on the registry (key names, the order of roots and views,
// de-duplication of what was read) runs unchanged on top of it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace trelvik {

enum class TRegistryRoot { rrLocalMachine, rrCurrentUser };
enum class TRegistryView { rv64Bit, rv32Bit };

// A value as stored: text values carry their text; other kinds (numbers,
// binary) only say that they are not text.
struct TRegistryValue {
  bool IsText = false;
  std::string Text;
};

class IRegistrySource {
 public:
  virtual ~IRegistrySource() = default;
  // The value `name` of key `keyPath` under `root` in `view`; nullopt when
  // the key or the value is missing. May raise when the access fails.
  virtual std::optional<TRegistryValue> ReadValue(TRegistryRoot root, TRegistryView view,
                                                  const std::string& keyPath,
                                                  const std::string& name) const = 0;
};

// The source in use; the one that finds nothing unless another is installed.
const IRegistrySource& RegistrySource();

// Installs `source` (null restores the one that finds nothing) and returns
// the previous one installed, if any. Not synchronised: install before
// threads read the registry.
std::unique_ptr<IRegistrySource> InstallRegistrySource(std::unique_ptr<IRegistrySource> source);

}  // namespace trelvik
