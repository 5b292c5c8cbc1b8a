// TMemoryRegistry: a registry held in memory, installed in place of the
// system's for the life of a ScopedRegistry. Key paths and value names
// compare without regard to ASCII letter case, as in the system registry.
// It counts reads, and can be told to fail every read as a broken registry
// access would.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/registry.h"
#include "platform/text.h"

namespace trelvik::testing {

class TMemoryRegistry final : public IRegistrySource {
 public:
  void SetText(TRegistryRoot root, TRegistryView view, const std::string& key,
               const std::string& name, const std::string& text) {
    values_[{root, view, LowerAscii(key), LowerAscii(name)}] = {true, text};
  }
  void SetNonText(TRegistryRoot root, TRegistryView view, const std::string& key,
                  const std::string& name) {
    values_[{root, view, LowerAscii(key), LowerAscii(name)}] = {false, {}};
  }
  void FailReads() { fail_ = true; }
  int Reads() const { return reads_; }

  std::optional<TRegistryValue> ReadValue(TRegistryRoot root, TRegistryView view,
                                          const std::string& key,
                                          const std::string& name) const override {
    ++reads_;
    if (fail_) throw std::runtime_error("registry access failed");
    auto it = values_.find({root, view, LowerAscii(key), LowerAscii(name)});
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::tuple<TRegistryRoot, TRegistryView, std::string, std::string>, TRegistryValue>
      values_;
  bool fail_ = false;
  mutable int reads_ = 0;
};

// Installs a TMemoryRegistry for its lifetime and restores the previous
// source afterwards.
class ScopedRegistry {
 public:
  ScopedRegistry() {
    auto registry = std::make_unique<TMemoryRegistry>();
    registry_ = registry.get();
    previous_ = InstallRegistrySource(std::move(registry));
  }
  ~ScopedRegistry() { InstallRegistrySource(std::move(previous_)); }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  TMemoryRegistry& operator*() { return *registry_; }
  TMemoryRegistry* operator->() { return registry_; }

 private:
  TMemoryRegistry* registry_;
  std::unique_ptr<IRegistrySource> previous_;
};

}  // namespace trelvik::testing
