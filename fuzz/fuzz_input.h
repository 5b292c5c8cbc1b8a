// Helpers the fuzz targets share: the input as text or split into fields,
// and the check that stops a run when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every `separator` byte, at most `maxParts` parts (the last
// one keeps the rest).
inline std::vector<std::string> Split(std::string_view text, char separator, size_t maxParts) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < maxParts) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.emplace_back(text);
  return parts;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace trelvik::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::trelvik::fuzz::Fail(#condition, __FILE__, __LINE__))
