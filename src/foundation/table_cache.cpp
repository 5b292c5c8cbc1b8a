// The per-connection cache of table names and module marks.
//
// Every cache sits in one process-wide map keyed by its connection, and the
// map and every cache field are touched only under the map's lock. The
// database is queried with the lock released; a loader notes the cache's
// serial number and generation first and stores its result only when both
// are unchanged afterwards, so a list read while the connection reconnected
// or a schema step began is thrown away instead of stored.
#include "foundation/table_cache.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {
namespace {

struct TCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareTextAscii(a, b) < 0;
  }
};

class TDbTableCache {
 public:
  TDbTableCache(TUniConnection& connection, uint64_t serial);
  ~TDbTableCache();
  TDbTableCache(const TDbTableCache&) = delete;
  TDbTableCache& operator=(const TDbTableCache&) = delete;

  // Drops what the cache knows; callers hold the lock.
  void Forget() {
    FLoaded = false;
    FTables.clear();
    FModules.clear();
    ++FGeneration;
  }
  // The connection is going away: its listeners die with it, so only the
  // reference is dropped (unregistering from inside its own notification
  // would change the list the connection is walking).
  void ConnectionFreed() { FConnection = nullptr; }

  TUniConnection* FConnection;  // not owned
  std::set<std::string> FTables;  // normalised (upper-cased) names
  std::set<std::string, TCaseInsensitiveLess> FModules;
  bool FLoaded = false;
  uint32_t FGeneration = 0;
  int FChanging = 0;
  const uint64_t FSerial;  // tells a cache from a later one of a reused address

 private:
  int connectHandle_ = 0;
  int freeHandle_ = 0;
};

// The map of caches and its lock. Built on first use; when the process ends
// it frees every cache still in it, after which the entry points that may
// run during shutdown (a connection's notifications, ForgetMigrator) find
// `g_registryAlive` false and do nothing.
std::atomic<bool> g_registryAlive{false};

struct TCacheRegistry {
  std::mutex Lock;
  std::map<TUniConnection*, std::unique_ptr<TDbTableCache>> Caches;
  uint64_t NextSerial = 1;

  TCacheRegistry() { g_registryAlive = true; }
  ~TCacheRegistry() {
    std::lock_guard<std::mutex> guard(Lock);
    g_registryAlive = false;
    Caches.clear();
  }
};

TCacheRegistry& Registry() {
  static TCacheRegistry registry;
  return registry;
}

// The cache of a connection, created and registered when missing. Callers
// hold the lock.
TDbTableCache& CacheOf(TCacheRegistry& registry, TUniConnection& connection) {
  auto& slot = registry.Caches[&connection];
  if (!slot) slot = std::make_unique<TDbTableCache>(connection, registry.NextSerial++);
  return *slot;
}

// The cache of a connection or null; callers hold the lock.
TDbTableCache* FindCache(TCacheRegistry& registry, TUniConnection* connection) {
  auto it = registry.Caches.find(connection);
  return it == registry.Caches.end() ? nullptr : it->second.get();
}

void OnConnectChange(TUniConnection* connection) {
  if (!g_registryAlive) return;
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  if (TDbTableCache* cache = FindCache(registry, connection)) cache->Forget();
}

void OnConnectionFreed(TUniConnection* connection) {
  if (!g_registryAlive) return;
  TCacheRegistry& registry = Registry();
  std::unique_ptr<TDbTableCache> cache;
  {
    std::lock_guard<std::mutex> guard(registry.Lock);
    auto it = registry.Caches.find(connection);
    if (it == registry.Caches.end()) return;
    cache = std::move(it->second);
    registry.Caches.erase(it);
    cache->ConnectionFreed();
  }
}

TDbTableCache::TDbTableCache(TUniConnection& connection, uint64_t serial)
    : FConnection(&connection), FSerial(serial) {
  TUniConnection* key = &connection;
  freeHandle_ = connection.AddFreeListener([key] { OnConnectionFreed(key); });
  connectHandle_ = connection.AddConnectChangeListener([key] { OnConnectChange(key); });
}

TDbTableCache::~TDbTableCache() {
  if (FConnection) {
    FConnection->RemoveListener(connectHandle_);
    FConnection->RemoveListener(freeHandle_);
  }
}

// Every table and view name of the database, normalised.
std::set<std::string> LoadTableNames(TUniConnection& connection) {
  std::set<std::string> names;
  for (const std::string& name : connection.GetTableNames()) {
    names.insert(NormalizeTableName(name));
  }
  return names;
}

bool CountAboveZero(TUniConnection& connection, const char* sql, const std::string& key) {
  std::unique_ptr<TUniQuery> query = NewParamQuery(connection, sql, {"nazwa"}, {key});
  query->Open();
  return !query->Eof() && query->Field(0).AsInt64() > 0;
}

// Asks the database about one normalised name.
bool QueryTableExists(TUniConnection& connection, const std::string& key) {
  if (SameTextAscii(Trim(connection.ProviderName), "SQL Server")) {
    return CountAboveZero(
        connection, "SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE UPPER(TABLE_NAME) = :nazwa",
        key);
  }
  if (IsSQLiteConnection(connection)) {
    return CountAboveZero(connection,
                          "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') "
                          "AND UPPER(name) = :nazwa",
                          key);
  }
  return LoadTableNames(connection).count(key) > 0;
}

}  // namespace

std::string NormalizeTableName(std::string_view name) {
  std::string bare;
  bare.reserve(name.size());
  for (char c : name) {
    if (c != '"' && c != '[' && c != ']' && c != '`') bare += c;
  }
  size_t dot = bare.rfind('.');
  if (dot != std::string::npos) bare.erase(0, dot + 1);
  return UpperAscii(Trim(bare));
}

bool TableExists(TUniConnection* connection, const std::string& tableName) {
  if (connection == nullptr) {
    throw EArgumentNilException("Sprawdzenie tabeli wymaga połączenia z bazą danych.");
  }
  const std::string key = NormalizeTableName(tableName);
  TCacheRegistry& registry = Registry();

  bool loaded = false;
  bool changing = false;
  uint32_t generation = 0;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> guard(registry.Lock);
    TDbTableCache& cache = CacheOf(registry, *connection);
    loaded = cache.FLoaded;
    changing = cache.FChanging > 0;
    generation = cache.FGeneration;
    serial = cache.FSerial;
    if (loaded && !changing && cache.FTables.count(key)) return true;
  }
  auto unchanged = [&](TDbTableCache* cache) {
    return cache && cache->FSerial == serial && cache->FGeneration == generation;
  };

  if (changing) return QueryTableExists(*connection, key);

  if (loaded) {
    // A table created since the list was loaded (perhaps by another
    // program). A negative answer is not kept: it may change any time.
    bool exists = QueryTableExists(*connection, key);
    if (exists) {
      std::lock_guard<std::mutex> guard(registry.Lock);
      TDbTableCache* cache = FindCache(registry, connection);
      if (unchanged(cache) && cache->FLoaded) cache->FTables.insert(key);
    }
    return exists;
  }

  std::set<std::string> names = LoadTableNames(*connection);
  bool exists = names.count(key) > 0;
  std::lock_guard<std::mutex> guard(registry.Lock);
  TDbTableCache* cache = FindCache(registry, connection);
  if (unchanged(cache)) {
    cache->FTables = std::move(names);
    cache->FLoaded = true;
  }
  return exists;
}

void BeginSchemaChange(TUniConnection& connection) {
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  TDbTableCache& cache = CacheOf(registry, connection);
  ++cache.FChanging;
  cache.Forget();
}

void EndSchemaChange(TUniConnection& connection) {
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  if (TDbTableCache* cache = FindCache(registry, &connection)) {
    if (cache->FChanging > 0) --cache->FChanging;
    cache->Forget();
  }
}

bool IsModuleMigrated(TUniConnection& connection, const std::string& key) {
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  TDbTableCache* cache = FindCache(registry, &connection);
  return cache && cache->FChanging == 0 && cache->FModules.count(key) > 0;
}

void MarkModulesMigrated(TUniConnection& connection, const std::vector<std::string>& keys) {
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  TDbTableCache& cache = CacheOf(registry, connection);
  cache.FModules.insert(keys.begin(), keys.end());
}

void ForgetMigrator(const TDbMigrator& migrator) {
  if (!g_registryAlive) return;
  const std::string& prefix = migrator.ModuleMarkPrefix();
  TCacheRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  for (auto& entry : registry.Caches) {
    auto& modules = entry.second->FModules;
    for (auto it = modules.begin(); it != modules.end();) {
      it = StartsWithAscii(*it, prefix) ? modules.erase(it) : std::next(it);
    }
  }
}

}  // namespace trelvik
