// Replays every input kept under fuzz/corpus/<name>/ through the entry
// function of fuzz target <name>: the inputs fuzzing once found faults with
// must keep passing in the ordinary test run (under ASan and UBSan).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz_entries.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Replay(const TFuzzEntry& entry, const std::string& input) {
  return entry.Run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(FuzzCorpus, EveryKeptInputPassesThroughItsTarget) {
  const fs::path root = TRELVIK_FUZZ_CORPUS_DIR;
  for (const TFuzzEntry& entry : FuzzEntries()) {
    SCOPED_TRACE(entry.Name);
    EXPECT_EQ(Replay(entry, ""), 0);
    const fs::path folder = root / entry.Name;
    if (!fs::is_directory(folder)) continue;
    for (const auto& file : fs::directory_iterator(folder)) {
      if (!file.is_regular_file()) continue;
      SCOPED_TRACE(file.path().filename().string());
      EXPECT_EQ(Replay(entry, ReadAll(file.path())), 0);
    }
  }
}

TEST(FuzzCorpus, EveryCorpusFolderBelongsToATarget) {
  std::set<std::string> names;
  for (const TFuzzEntry& entry : FuzzEntries()) names.insert(entry.Name);
  for (const auto& folder : fs::directory_iterator(TRELVIK_FUZZ_CORPUS_DIR))
    if (folder.is_directory()) {
      EXPECT_TRUE(names.count(folder.path().filename().string())) << folder.path();
    }
}

}  // namespace
}  // namespace trelvik
