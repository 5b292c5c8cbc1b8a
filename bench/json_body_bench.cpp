// Reading a request body of the largest size the API takes (1 MiB), by its
// shape: a flat array of numbers (the yardstick), one object of many
// members, one object of member names that all share one value of the
// standard library's string hash, long strings, nesting (refused past 64
// levels), against nlohmann's own parse of the same text into its ordered
// value and the standard library's hash set filled with those names.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/keyed_hash.h"
#include "server/json_text.h"
#include "support/std_hash_collisions.h"

namespace {

constexpr size_t kBody = 1000000;  // about the API's limit of 1,048,576 bytes

std::string FlatNumbers() {
  std::string text = "[";
  for (int i = 0; text.size() < kBody; ++i) text += std::to_string(100000 + i) + ",";
  text.back() = ']';
  return text;
}

std::string ManyMembers() {
  std::string text = "{";
  for (int i = 0; text.size() < kBody; ++i) text += "\"k" + std::to_string(i) + "\":1,";
  text.back() = '}';
  return text;
}

std::string LongStrings() {
  std::string text = "{\"a\":\"" + std::string(kBody / 2, 'x') + "\",\"b\":[";
  while (text.size() < kBody) text += "\"" + std::string(1000, 'y') + "\",";
  text.back() = ']';
  return text + "}";
}

// The object, then `arrays` arrays inside it.
std::string Nested(size_t arrays) {
  return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

void Parse(benchmark::State& state, const std::string& text, bool parses) {
  for (auto _ : state) {
    trelvik::TJson value;
    if (trelvik::TryParseJson(text, value) != parses) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Flat_Numbers(benchmark::State& state) { Parse(state, FlatNumbers(), true); }
void BM_Many_Members(benchmark::State& state) { Parse(state, ManyMembers(), true); }
void BM_Long_Strings(benchmark::State& state) { Parse(state, LongStrings(), true); }

// About 47,600 names of 16 characters, made once (some seconds).
const std::string& CollidingObject() {
  static const std::string text = trelvik::testing::StdHashCollidingObject(kBody);
  return text;
}
void BM_Colliding_Keys(benchmark::State& state) { Parse(state, CollidingObject(), true); }
void BM_Nested_64_Levels(benchmark::State& state) {
  // Levels 1-64, repeated side by side up to the size.
  std::string text = "{\"a\":[";
  const std::string one = std::string(62, '[') + std::string(62, ']');
  while (text.size() < kBody) text += one + ",";
  text.back() = ']';
  Parse(state, text + "}", true);
}
void BM_Nested_Too_Deep(benchmark::State& state) { Parse(state, Nested(kBody / 2 - 4), false); }

// The library alone, into nlohmann's ordered value (its own member look-up
// on every key).
void BM_Raw_Nlohmann_Flat_Numbers(benchmark::State& state) {
  const std::string text = FlatNumbers();
  for (auto _ : state) benchmark::DoNotOptimize(trelvik::TJson::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same names into a hash set by the standard library's hash (the
// reader's index before it was keyed), and by the process's keyed hash.
template <typename Hash>
void FillSet(benchmark::State& state) {
  trelvik::TJson value;
  trelvik::TryParseJson(CollidingObject(), value);
  std::vector<std::string> names;
  for (const auto& [name, item] : value.items()) names.push_back(name);
  for (auto _ : state) {
    std::unordered_set<std::string, Hash> set;
    for (const std::string& name : names) set.insert(name);
    benchmark::DoNotOptimize(set);
  }
  state.counters["names"] = static_cast<double>(names.size());
}
void BM_Raw_Std_Hash_Set_Colliding_Keys(benchmark::State& state) {
  FillSet<std::hash<std::string>>(state);
}
void BM_Raw_Keyed_Hash_Set_Colliding_Keys(benchmark::State& state) {
  FillSet<trelvik::TKeyedTextHash>(state);
}

BENCHMARK(BM_Flat_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Many_Members)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colliding_Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Long_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nested_64_Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nested_Too_Deep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Nlohmann_Flat_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Std_Hash_Set_Colliding_Keys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Raw_Keyed_Hash_Set_Colliding_Keys)->Unit(benchmark::kMillisecond);

}  // namespace
