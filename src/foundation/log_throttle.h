// TLogThrottle: keeps a flood of like entries from filling the log. Entries
// of one kind (a key) write at most one line every `interval`: the first at
// once, those after it within the interval are only counted, and their
// count is written with the kind's next line, which the first entry after
// the interval brings (of any kind: a look round, made at most once a
// second, writes every kind whose interval is over and forgets the quiet
// ones). At most `maxKinds` kinds are kept apart; a new kind beyond them is
// counted under the caller's overflow key.
//
// What a line says is the caller's: each entry brings its kind's payload up
// to date, and the line is made from the payload and the number of entries
// it stands for (the one that brought it and those left out since the
// kind's previous line; the look round's line stands for those left out).
//
// Thread-safe: one mutex, under which the line is made and written.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace trelvik {

template <typename TPayload>
class TLogThrottle {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;
  // The line for `count` entries of a kind.
  using TLine = std::function<std::string(const TPayload& payload, int count)>;
  using TWriter = std::function<void(const std::string& line)>;

  TLogThrottle(std::chrono::seconds interval, size_t maxKinds, TLine line, TWriter writer)
      : FInterval(interval), FMaxKinds(maxKinds), FLine(std::move(line)) {
    SetClock({});
    SetWriter(std::move(writer));
  }

  // The monotonic clock (an empty function restores the steady clock) and
  // the writer of the lines; set before use.
  void SetClock(TMomentClock clock) {
    std::lock_guard lock(FMutex);
    FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
  }
  void SetWriter(TWriter writer) {
    std::lock_guard lock(FMutex);
    FWriter = std::move(writer);
  }

  // `count` entries of the kind `key`; `update(payload, overflow)` brings
  // the kind's payload up to date, told whether the entries are counted
  // under `overflowKey` because too many kinds are kept. Never raises.
  template <typename TUpdate>
  void Note(const std::string& key, const std::string& overflowKey, int count, TUpdate update) {
    try {
      std::lock_guard lock(FMutex);
      const TMoment now = FClock();
      const std::string* kind = &key;
      bool overflow = false;
      if (FEntries.size() >= FMaxKinds && FEntries.find(key) == FEntries.end()) {
        Sweep(now);
        if (FEntries.size() >= FMaxKinds) {
          kind = &overflowKey;
          overflow = true;
        }
      }
      TEntry& entry = FEntries.try_emplace(*kind).first->second;
      update(entry.Payload, overflow);
      entry.Pending += count;
      if (!entry.Written || now - entry.LastLine >= FInterval) Write(entry, now);
      if (now - FSweptAt >= std::chrono::seconds(1)) Sweep(now);
    } catch (...) {
      // An entry is never refused for its line.
    }
  }

 private:
  struct TEntry {
    TPayload Payload{};
    int Pending = 0;  // entries not yet written
    bool Written = false;
    TMoment LastLine{};
  };

  void Write(TEntry& entry, TMoment now) {
    if (FWriter) FWriter(FLine(entry.Payload, entry.Pending));
    entry.Pending = 0;
    entry.Written = true;
    entry.LastLine = now;
  }

  void Sweep(TMoment now) {
    FSweptAt = now;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      TEntry& entry = it->second;
      if (now - entry.LastLine < FInterval) {
        ++it;
      } else if (entry.Pending > 0) {
        Write(entry, now);
        ++it;
      } else {
        it = FEntries.erase(it);
      }
    }
  }

  const std::chrono::seconds FInterval;
  const size_t FMaxKinds;
  const TLine FLine;
  std::mutex FMutex;
  TMomentClock FClock;
  TWriter FWriter;
  std::unordered_map<std::string, TEntry> FEntries;
  TMoment FSweptAt{};
};

}  // namespace trelvik
