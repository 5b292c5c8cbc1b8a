/*
 * Keeps one process-wide registry source that callers can swap, and answers lookups from a
 * stateless source that finds nothing while the slot is null.
 */
#include "platform/registry.h"

namespace trelvik {
namespace {

class TNoRegistry final : public IRegistrySource {
 public:
  std::optional<TRegistryValue> ReadValue(TRegistryRoot, TRegistryView, const std::string&,
                                          const std::string&) const override {
    return std::nullopt;
  }
};

std::unique_ptr<IRegistrySource>& Installed() {
  static std::unique_ptr<IRegistrySource> source;
  return source;
}

}  // namespace

const IRegistrySource& RegistrySource() {
  static const TNoRegistry none;
  // A reference to an installed source is valid only while its owner lives, so do not hold one
  // across InstallRegistrySource.
  return Installed() ? *Installed() : static_cast<const IRegistrySource&>(none);
}

std::unique_ptr<IRegistrySource> InstallRegistrySource(std::unique_ptr<IRegistrySource> source) {
  std::unique_ptr<IRegistrySource> previous = std::move(Installed());
  Installed() = std::move(source);
  return previous;
}

}  // namespace trelvik
