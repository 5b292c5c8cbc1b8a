// Locations: listing with located quantities, finding by id and by scanned
// code, saving with the uniqueness rules, adding in bulk, deleting one that
// nothing refers to, and blocking.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/case_prefixes.h"
#include "platform/db/change_watch.h"
#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

constexpr const char* kLocationChanged =
    "Lokalizację zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.";

constexpr const char* kLocationSelect =
    "SELECT l.id, l.id_firma, l.id_magazyn, l.id_wms_strefa, l.kod, l.regal, l.kolumna, "
    "l.poziom, l.miejsce, l.kod_kreskowy, l.kolejnosc, l.jeden_towar, l.zablokowana, "
    "l.powod_blokady, l.aktywna, l.opis, l.utworzyl, l.data_utworzenia, l.zmienil, "
    "l.data_modyfikacji, l.wersja, z.kod AS strefa_kod, z.nazwa AS strefa_nazwa, ";

constexpr const char* kNoQuantities = "0.0 AS ilosc, 0 AS liczba_towarow";

// Located quantities of the company and warehouse per location and product,
// from the balances the journal's triggers keep.
#define WMS_LOCATED_BY_PRODUCT                                                                 \
  "SELECT s.id_wms_lokalizacja AS id_lokalizacja, s.id_towar, ROUND(SUM(s.ilosc), 4) AS "      \
  "ilosc FROM wms_saldo_lokalizacji s WHERE s.id_firma = :id_firma AND s.id_magazyn = "        \
  ":id_magazyn GROUP BY s.id_wms_lokalizacja, s.id_towar"

// The two columns of every location from one grouping of the balances
// joined by location.
constexpr const char* kQuantities =
    "(COALESCE(q.ilosc, 0) + 0.0) AS ilosc, COALESCE(q.liczba_towarow, 0) AS liczba_towarow";
constexpr const char* kQuantitiesJoin =
    " LEFT JOIN (SELECT s.id_lokalizacja, SUM(s.ilosc) AS ilosc, SUM(CASE WHEN s.ilosc <> 0 THEN "
    "1 ELSE 0 END) AS liczba_towarow FROM (" WMS_LOCATED_BY_PRODUCT
    ") s GROUP BY s.id_lokalizacja) q ON q.id_lokalizacja = l.id";

#undef WMS_LOCATED_BY_PRODUCT

constexpr const char* kLocationTables =
    " FROM wms_lokalizacja l LEFT JOIN wms_strefa z ON z.id = l.id_wms_strefa";
const std::string kLocationFrom = std::string(kLocationTables) + " WHERE ";

constexpr const char* kLocationUpdate =
    "UPDATE wms_lokalizacja SET id_wms_strefa = :id_wms_strefa, kod = :kod, regal = :regal, "
    "kolumna = :kolumna, poziom = :poziom, miejsce = :miejsce, kod_kreskowy = :kod_kreskowy, "
    "kolejnosc = :kolejnosc, jeden_towar = :jeden_towar, zablokowana = :zablokowana, "
    "powod_blokady = :powod_blokady, aktywna = :aktywna, opis = :opis, zmienil = :zmienil, "
    "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = "
    ":wersja";

constexpr const char* kLocationInsertHead =
    "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, id_wms_strefa, kod, regal, kolumna, "
    "poziom, miejsce, kod_kreskowy, kolejnosc, jeden_towar, zablokowana, powod_blokady, aktywna, "
    "opis, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)";
constexpr const char* kLocationInsertValues =
    " VALUES (:id_firma, :id_magazyn, :id_wms_strefa, :kod, :regal, :kolumna, :poziom, "
    ":miejsce, :kod_kreskowy, :kolejnosc, :jeden_towar, :zablokowana, :powod_blokady, :aktywna, "
    ":opis, :utworzyl, :data_utworzenia, :utworzyl, :data_utworzenia, 1)";

// A location added in bulk is active and not blocked whatever the record says.
constexpr const char* kLocationBulkInsert =
    "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, id_wms_strefa, kod, regal, kolumna, "
    "poziom, miejsce, kod_kreskowy, kolejnosc, jeden_towar, zablokowana, aktywna, opis, "
    "utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja) VALUES (:id_firma, "
    ":id_magazyn, :id_wms_strefa, :kod, :regal, :kolumna, :poziom, :miejsce, :kod_kreskowy, "
    ":kolejnosc, :jeden_towar, 0, 1, :opis, :utworzyl, :data_utworzenia, :utworzyl, "
    ":data_utworzenia, 1)";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Case variants of a scanned code read as index ranges at most (as many as
// the product code search reads).
constexpr size_t kLocationCodePrefixLimit = 16;

void TrimLocation(TWmsLocation& l) {
  l.Code = Trim(l.Code);
  l.Rack = Trim(l.Rack);
  l.Column = Trim(l.Column);
  l.Level = Trim(l.Level);
  l.Place = Trim(l.Place);
  l.Barcode = Trim(l.Barcode);
  l.Description = Trim(l.Description);
  l.BlockReason = l.Blocked ? Trim(l.BlockReason) : std::string();
}

// The columns a location statement shares with the others.
void SetLocationParams(TUniQuery& query, const TWmsLocation& l) {
  TStockRepositoryFrame::SetParam(query, "id_firma", Int(l.CompanyId));
  TStockRepositoryFrame::SetParam(query, "id_magazyn", Int(l.WarehouseId));
  TStockRepositoryFrame::SetIdParam(query, "id_wms_strefa", l.ZoneId);
  TStockRepositoryFrame::SetTextParam(query, "kod", l.Code);
  TStockRepositoryFrame::SetTextParam(query, "regal", l.Rack);
  TStockRepositoryFrame::SetTextParam(query, "kolumna", l.Column);
  TStockRepositoryFrame::SetTextParam(query, "poziom", l.Level);
  TStockRepositoryFrame::SetTextParam(query, "miejsce", l.Place);
  TStockRepositoryFrame::SetTextParam(query, "kod_kreskowy", l.Barcode);
  TStockRepositoryFrame::SetParam(query, "kolejnosc", Int(l.PickOrder));
  TStockRepositoryFrame::SetParam(query, "jeden_towar",
                                  Int(TStockRepositoryFrame::BoolToInt(l.SingleProduct)));
  TStockRepositoryFrame::SetTextParam(query, "opis", l.Description);
}

// The statement of LocationCandidates for `ranges` ranges (":od<i>" to
// ":do<i>"): the ids from every range, addresses through the unique index
// (id_firma, id_magazyn, kod), barcodes through their own index (the
// warehouse tested on the rows), and the flags of the texts equal to ":kod"
// byte for byte. The LIMIT keeps the ranges one co-routine that hands its ids
// to a single join (flattened, each range would open its own cursors on the
// locations and the zones); no set of ids is built. Built once per number of
// ranges.
const std::string& LocationCandidatesSql(size_t ranges) {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> list(kLocationCodePrefixLimit + 2);
    for (size_t count = 1; count < list.size(); ++count) {
      std::string ids;
      for (size_t i = 0; i < count; ++i) {
        const std::string from = ":od" + std::to_string(i), to = ":do" + std::to_string(i);
        ids += std::string(i == 0 ? "" : " UNION ALL ") +
               "SELECT a.id FROM wms_lokalizacja a WHERE a.id_firma = :id_firma AND "
               "a.id_magazyn = :id_magazyn AND a.kod >= " + from + " AND a.kod < " + to +
               " UNION ALL SELECT b.id FROM wms_lokalizacja b WHERE b.kod_kreskowy >= " + from +
               " AND b.kod_kreskowy < " + to;
      }
      list[count] =
          kLocationSelect + std::string(kNoQuantities) +
          ", CASE WHEN l.kod_kreskowy = :kod THEN 1 ELSE 0 END AS rowny_kod_kreskowy, CASE WHEN "
          "l.kod = :kod THEN 1 ELSE 0 END AS rowny_kod FROM (" + ids +
          " LIMIT -1) c CROSS JOIN wms_lokalizacja l ON l.id = c.id LEFT JOIN wms_strefa z ON "
          "z.id = l.id_wms_strefa WHERE +l.id_firma = :id_firma AND +l.id_magazyn = :id_magazyn";
    }
    return list;
  }();
  return statements.at(ranges);
}

}  // namespace

TWmsLocation TWmsRepository::ReadWmsLocation(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsLocation l;
  l.Id = row.Int("id");
  l.CompanyId = row.Int("id_firma");
  l.WarehouseId = row.Int("id_magazyn");
  l.ZoneId = row.Int("id_wms_strefa");
  l.Code = row.Text("kod");
  l.Rack = row.Text("regal");
  l.Column = row.Text("kolumna");
  l.Level = row.Text("poziom");
  l.Place = row.Text("miejsce");
  l.Barcode = row.Text("kod_kreskowy");
  l.PickOrder = row.Int("kolejnosc");
  l.SingleProduct = row.NonZero("jeden_towar");
  l.Blocked = row.NonZero("zablokowana");
  l.BlockReason = row.Text("powod_blokady");
  l.Active = row.NonZero("aktywna");
  l.Description = row.Text("opis");
  l.CreatedBy = row.Text("utworzyl");
  l.CreatedAt = row.Date("data_utworzenia");
  l.ModifiedBy = row.Text("zmienil");
  l.ModifiedAt = row.Date("data_modyfikacji");
  l.Version = row.Int("wersja");
  l.ZoneCode = row.Text("strefa_kod");
  l.ZoneName = row.Text("strefa_nazwa");
  l.Quantity = row.Money("ilosc");
  l.ProductCount = row.Int("liczba_towarow");
  return l;
}

std::vector<TWmsLocation> TWmsRepository::LocationQuery(const std::string& condition,
                                                        std::initializer_list<TIntParam> params,
                                                        const std::string& code) {
  auto query = NewQuery(kLocationSelect + std::string(kNoQuantities) + kLocationFrom + condition);
  for (const TIntParam& p : params) SetParam(*query, p.Name, Int(p.Value));
  SetTextParam(*query, "kod", code);
  std::vector<TWmsLocation> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsLocation(list, ReadWmsLocation(*query));
  return list;
}

std::vector<TWmsLocation> TWmsRepository::GetLocations(int companyId, int warehouseId,
                                                       bool includeInactive) {
  std::string sql = kLocationSelect + std::string(kQuantities) + kLocationTables +
                    kQuantitiesJoin + " WHERE l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn";
  if (!includeInactive) sql += " AND l.aktywna = 1";
  sql += " ORDER BY l.kolejnosc, l.kod, l.id";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  std::vector<TWmsLocation> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsLocation(list, ReadWmsLocation(*query));
  return list;
}

std::vector<TWmsLocation> TWmsRepository::GetLocationRows(int companyId, int warehouseId,
                                                          bool includeInactive) {
  return LocationQuery(std::string("l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn") +
                           (includeInactive ? "" : " AND l.aktywna = 1") +
                           " ORDER BY l.kolejnosc, l.kod, l.id",
                       {{"id_firma", companyId}, {"id_magazyn", warehouseId}});
}

std::vector<TWmsLocation> TWmsRepository::LocationList(int companyId, int warehouseId) {
  return LocationQuery("l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn ORDER BY l.id",
                       {{"id_firma", companyId}, {"id_magazyn", warehouseId}});
}

bool TWmsRepository::FindLocation(int id, TWmsLocation& location) {
  location = TWmsLocation();
  if (id == 0) return false;
  std::vector<TWmsLocation> rows = LocationQuery("l.id = :id", {{"id", id}});
  if (rows.empty()) return false;
  location = rows.front();
  return true;
}

struct TWmsRepository::TFoundLocations {
  // Bounds of each map; a full one starts again empty. The locations found
  // are a warehouse's few thousand; the codes that are no location (every
  // product code a terminal scans comes here first) are many more.
  static constexpr size_t kMaxFound = 16384;
  static constexpr size_t kMaxMissing = 4096;
  using TKey = std::tuple<int, int, std::string>;  // company, warehouse, trimmed code
  TDbChangeWatch Watch{{"wms_lokalizacja", "wms_strefa"}};
  std::map<TKey, TWmsLocation> Found;
  std::set<TKey> Missing;
};

bool TWmsRepository::FindLocationByCode(int companyId, int warehouseId, const std::string& code,
                                        TWmsLocation& location) {
  location = TWmsLocation();
  std::string wanted = Trim(code);
  if (wanted.empty()) return false;
  if (!FFoundLocations) FFoundLocations = std::make_shared<TFoundLocations>();
  TFoundLocations& kept = *FFoundLocations;
  if (!kept.Watch.Unchanged(Connection())) {
    kept.Found.clear();
    kept.Missing.clear();
  }
  TFoundLocations::TKey key{companyId, warehouseId, std::move(wanted)};
  if (auto found = kept.Found.find(key); found != kept.Found.end()) {
    location = found->second;
    return true;
  }
  if (kept.Missing.count(key)) return false;
  const bool found = ReadLocationByCode(companyId, warehouseId, std::get<2>(key), location);
  if (kept.Watch.Usable()) {
    if (found) {
      if (kept.Found.size() >= TFoundLocations::kMaxFound) kept.Found.clear();
      kept.Found.emplace(std::move(key), location);
    } else {
      if (kept.Missing.size() >= TFoundLocations::kMaxMissing) kept.Missing.clear();
      kept.Missing.insert(std::move(key));
    }
  }
  return found;
}

bool TWmsRepository::ReadLocationByCode(int companyId, int warehouseId, const std::string& wanted,
                                        TWmsLocation& location) {
  std::vector<TWmsLocation> rows;
  // SQLite: one read of the index ranges gives the exact matches and the
  // case variants together. SQL Server orders the indexes by the columns'
  // collation, in which a byte range does not bound the case variants; its
  // usual case-insensitive collation answers the exact probe already.
  if (!IsSqlServer()) {
    int exact = -1;
    if (LocationCandidates(companyId, warehouseId, wanted, rows, exact)) {
      const int index = exact >= 0 ? exact : FindWmsLocationInList(rows, wanted);
      if (index < 0) return false;
      location = rows[static_cast<size_t>(index)];
      return true;
    }
  }
  // The barcode and the address each through their own index (an OR of the
  // two made the planner read the whole warehouse through the address
  // index); the unary plus keeps it on the ids found.
  rows = LocationQuery(
      "l.id IN (SELECT b.id FROM wms_lokalizacja b WHERE b.kod_kreskowy = :kod UNION ALL SELECT "
      "a.id FROM wms_lokalizacja a WHERE a.id_firma = :id_firma AND a.id_magazyn = :id_magazyn "
      "AND a.kod = :kod) AND +l.id_firma = :id_firma AND +l.id_magazyn = :id_magazyn ORDER BY "
      "CASE WHEN l.kod_kreskowy = :kod THEN 0 ELSE 1 END, l.id",
      {{"id_firma", companyId}, {"id_magazyn", warehouseId}}, wanted);
  if (rows.empty()) {
    rows = LocationList(companyId, warehouseId);
    const int index = FindWmsLocationInList(rows, wanted);
    if (index < 0) return false;
    location = rows[static_cast<size_t>(index)];
    return true;
  }
  location = rows.front();
  return true;
}

bool TWmsRepository::LocationCandidates(int companyId, int warehouseId, const std::string& wanted,
                                        std::vector<TWmsLocation>& candidates, int& exact) {
  candidates.clear();
  exact = -1;
  std::vector<std::string> prefixes =
      CaseInsensitivePrefixes(wanted, kLocationCodePrefixLimit);
  if (prefixes.empty()) return false;
  // A stored text with leading blanks (the bytes Trim drops) lies from
  // "\x01" to "!"; the empty text stays out. A text equal to `wanted` byte
  // for byte lies in a range too: `wanted` starts with one of its prefixes.
  prefixes.emplace_back("\x01");
  if (prefixes.size() > kLocationCodePrefixLimit + 1) return false;
  auto query = NewQuery(LocationCandidatesSql(prefixes.size()));
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetTextParam(*query, "kod", wanted);
  for (size_t i = 0; i < prefixes.size(); ++i) {
    const bool blanks = i + 1 == prefixes.size();
    SetTextParam(*query, "od" + std::to_string(i), prefixes[i]);
    SetTextParam(*query, "do" + std::to_string(i), blanks ? "!" : PrefixUpperBound(prefixes[i]));
  }
  // A location found through both its address and its barcode comes twice.
  struct TFound {
    TWmsLocation Location;
    bool Barcode;  // the stored barcode is `wanted`
    bool Address;  // the stored address is `wanted`
  };
  std::vector<TFound> found;
  for (query->Open(); !query->Eof(); query->Next()) {
    TStockRowReader row(*query);
    found.push_back({ReadWmsLocation(*query), row.Int("rowny_kod_kreskowy") != 0,
                     row.Int("rowny_kod") != 0});
  }
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return a.Location.Id < b.Location.Id;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const TFound& a, const TFound& b) {
                            return a.Location.Id == b.Location.Id;
                          }),
              found.end());
  // As the exact probe orders: a barcode before an address, the lower id
  // first.
  int address = -1;
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i].Barcode && exact < 0) exact = static_cast<int>(i);
    if (found[i].Address && address < 0) address = static_cast<int>(i);
    candidates.push_back(std::move(found[i].Location));
  }
  if (exact < 0) exact = address;
  return true;
}

struct TWmsRepository::TLocationCodes {
  TLocationCodes(int companyId, int warehouseId, std::vector<TWmsLocation> locations)
      : CompanyId(companyId), WarehouseId(warehouseId), List(std::move(locations)) {
    for (size_t i = 0; i < List.size(); ++i) {
      CodeKeys.push_back(Compare.EqualityKey(Trim(List[i].Code)));
      Codes[CodeKeys.back()].push_back(i);
      ScanCodes[Compare.EqualityKey(WmsLocationScanCode(List[i]))].push_back(i);
    }
  }

  // The first index, in list order, of a location other than `id` among
  // `indexes` (ascending); List.size() for none.
  size_t FirstOther(const std::vector<size_t>* indexes, int id) const {
    if (indexes)
      for (size_t i : *indexes)
        if (List[i].Id != id) return i;
    return List.size();
  }

  static const std::vector<size_t>* Find(
      const std::unordered_map<std::string, std::vector<size_t>>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  int CompanyId;
  int WarehouseId;
  std::vector<TWmsLocation> List;
  TUserLocaleComparer Compare{true};  // as SameTextUser compares
  std::vector<std::string> CodeKeys;  // per list index
  std::unordered_map<std::string, std::vector<size_t>> Codes;      // key -> ascending indexes
  std::unordered_map<std::string, std::vector<size_t>> ScanCodes;  // key -> ascending indexes
};

void TWmsRepository::CheckLocationUnique(const TWmsLocation& location,
                                         const TLocationCodes& codes) {
  // The pass over the list stops at the first other location whose address
  // or scan code matches, and names the address when that one matches: the
  // smaller of the first address match and the first scan code match.
  const std::string code = Trim(location.Code);
  const std::string scanCode = WmsLocationScanCode(location);
  const std::string codeKey = codes.Compare.EqualityKey(code);
  const size_t byCode = codes.FirstOther(TLocationCodes::Find(codes.Codes, codeKey), location.Id);
  const size_t byScan = codes.FirstOther(
      TLocationCodes::Find(codes.ScanCodes, codes.Compare.EqualityKey(scanCode)), location.Id);
  const size_t first = std::min(byCode, byScan);
  if (first == codes.List.size()) return;
  if (codes.CodeKeys[first] == codeKey)
    throw EWmsError(Format("Lokalizacja %s już jest w tym magazynie.", code));
  throw EWmsError(
      Format("Kod kreskowy %s ma już lokalizacja %s.", scanCode, codes.List[first].Code));
}

void TWmsRepository::CheckLocationUnique(const TWmsLocation& location,
                                         const std::vector<TWmsLocation>& list) {
  const std::string code = Trim(location.Code);
  const std::string scanCode = WmsLocationScanCode(location);
  for (const TWmsLocation& other : list) {
    if (other.Id == location.Id) continue;
    if (SameTextUser(Trim(other.Code), code))
      throw EWmsError(Format("Lokalizacja %s już jest w tym magazynie.", code));
    if (SameTextUser(WmsLocationScanCode(other), scanCode))
      throw EWmsError(Format("Kod kreskowy %s ma już lokalizacja %s.", scanCode, other.Code));
  }
}

void TWmsRepository::SaveLocation(TWmsLocation& location, const std::string& user) {
  SaveLocationAgainst(location, user, nullptr);
}

void TWmsRepository::SaveLocationAgainst(TWmsLocation& location, const std::string& user,
                                         const TLocationCodes* codes) {
  TrimLocation(location);
  const std::string message = ValidateWmsLocation(location);
  if (!message.empty()) throw EWmsError(message);
  const TDateTime now = ClockNow();
  int id = location.Id;
  // The checks run in the save's transaction: nothing committed between
  // them and the write can make the write wrong.
  InTransaction([&] {
    CheckWarehouse(location.CompanyId, location.WarehouseId);
    if (location.Id != 0) {
      TWmsLocation stored;
      if (!FindLocation(location.Id, stored))
        throw EWmsError("Nie znaleziono lokalizacji - mogła zostać usunięta.");
      // The update goes by id: a row of another company is not this one.
      if (stored.CompanyId != location.CompanyId) throw EWmsConflictError(kLocationChanged);
      if (stored.WarehouseId != location.WarehouseId)
        throw EWmsError("Lokalizacji nie przenosi się do innego magazynu.");
    }
    if (location.ZoneId != 0) {
      TWmsZone zone;
      if (!FindZone(location.ZoneId, zone) || zone.CompanyId != location.CompanyId ||
          zone.WarehouseId != location.WarehouseId)
        throw EWmsError("Strefa lokalizacji musi być strefą tego magazynu.");
    }
    if (codes)
      CheckLocationUnique(location, *codes);
    else
      CheckLocationUnique(location, LocationList(location.CompanyId, location.WarehouseId));

    const bool update = location.Id != 0;
    auto query = NewQuery(update ? std::string(kLocationUpdate)
                                 : InsertSql(kLocationInsertHead, kLocationInsertValues));
    SetLocationParams(*query, location);
    SetParam(*query, "zablokowana", Int(BoolToInt(location.Blocked)));
    SetTextParam(*query, "powod_blokady", location.BlockReason);
    SetParam(*query, "aktywna", Int(BoolToInt(location.Active)));
    SetStampParams(*query, user, now, location.Id, location.Version);
    if (!StoreRow(*query, update, id)) throw EWmsConflictError(kLocationChanged);
  });
  if (!FindLocation(id, location)) throw EWmsError("Nie znaleziono zapisanej lokalizacji.");
}

void TWmsRepository::InsertLocation(const TWmsLocation& location, const std::string& user,
                                    TDateTime now) {
  auto query = NewQuery(kLocationBulkInsert);
  SetLocationParams(*query, location);
  SetTextParam(*query, "utworzyl", user);
  SetDateParam(*query, "data_utworzenia", now);
  query->Execute();
}

int TWmsRepository::AddLocations(int companyId, int warehouseId,
                                 const std::vector<TWmsLocation>& locations,
                                 const std::string& user, std::vector<std::string>& skipped) {
  skipped.clear();
  // The warehouse, its addresses and codes are read in the transaction that
  // inserts: a location another connection adds meanwhile is seen.
  int added = 0;
  InTransaction([&] {
    CheckWarehouse(companyId, warehouseId);
    // The equality keys of every address and barcode of the warehouse and of
    // the locations taken so far: each check is a look-up (as
    // FindWmsLocationInList would answer over both lists).
    const TUserLocaleComparer compare(true);
    std::unordered_set<std::string> codes;
    auto keep = [&](const TWmsLocation& location) {
      codes.insert(compare.EqualityKey(Trim(location.Code)));
      const std::string barcode = Trim(location.Barcode);
      if (!barcode.empty()) codes.insert(compare.EqualityKey(barcode));
    };
    auto known = [&](const std::string& code) {
      const std::string wanted = Trim(code);
      return !wanted.empty() && codes.count(compare.EqualityKey(wanted)) > 0;
    };
    for (const TWmsLocation& location : LocationList(companyId, warehouseId)) keep(location);
    std::unordered_set<int> zones;
    for (const TWmsZone& zone : GetZones(companyId, warehouseId, true)) zones.insert(zone.Id);
    std::vector<TWmsLocation> toAdd;
    for (TWmsLocation location : locations) {
      location.CompanyId = companyId;
      location.WarehouseId = warehouseId;
      TrimLocation(location);
      const std::string message = ValidateWmsLocation(location);
      if (!message.empty()) throw EWmsError(Format("Lokalizacja %s: %s", location.Code, message));
      if (location.ZoneId != 0 && zones.count(location.ZoneId) == 0)
        throw EWmsError("Strefa lokalizacji musi być strefą tego magazynu.");
      if (known(location.Code)) {
        skipped.push_back(location.Code);
        continue;
      }
      if (!location.Barcode.empty() && known(location.Barcode))
        throw EWmsError(Format("Kod kreskowy %s (lokalizacja %s) ma już inna lokalizacja.",
                               location.Barcode, location.Code));
      toAdd.push_back(location);
      keep(location);
    }
    const TDateTime now = ClockNow();
    for (const TWmsLocation& location : toAdd) InsertLocation(location, user, now);
    added = static_cast<int>(toAdd.size());
  });
  return added;
}

void TWmsRepository::DeleteLocation(int companyId, int warehouseId, int id) {
  InTransaction([&] {
    TWmsLocation location;
    if (!FindLocation(id, location)) return;
    // The delete goes by id: a location of another company or warehouse is
    // not the caller's to delete.
    if (location.CompanyId != companyId || location.WarehouseId != warehouseId)
      throw EWmsConflictError(kLocationChanged);
    if (ScalarInt("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_lokalizacja_z = :id OR "
                  "id_wms_lokalizacja_do = :id",
                  {{"id", id}}) > 0)
      throw EWmsError(Format(
          "Lokalizacja %s ma ruchy WMS - nie usuwa się jej, oznacz ją jako nieaktywną.",
          location.Code));
    if (ScalarInt("SELECT COUNT(*) FROM wms_towar WHERE id_wms_lokalizacja = :id",
                  {{"id", id}}) > 0)
      throw EWmsError(Format(
          "Lokalizacja %s jest lokalizacją stałą towaru - najpierw zmień lokalizację stałą.",
          location.Code));
    if (ScalarInt("SELECT COUNT(*) FROM wms_magazyn WHERE id_wms_lokalizacja_przyjec = :id OR "
                  "id_wms_lokalizacja_wydan = :id",
                  {{"id", id}}) > 0)
      throw EWmsError(Format(
          "Lokalizacja %s jest lokalizacją przyjęć albo wydań w ustawieniach WMS magazynu.",
          location.Code));
    ExecSql("DELETE FROM wms_lokalizacja WHERE id = :id", {{"id", id}});
  });
}

void TWmsRepository::SetLocationBlocked(int companyId, int warehouseId, int id, bool blocked,
                                        const std::string& reason, const std::string& user) {
  SetLocationsBlocked(companyId, warehouseId, {id}, blocked, reason, user);
}

void TWmsRepository::SetLocationsBlocked(int companyId, int warehouseId,
                                         const std::vector<int>& ids, bool blocked,
                                         const std::string& reason, const std::string& user) {
  InTransaction([&] {
    std::unique_ptr<TLocationCodes> codes;
    for (int id : ids) {
      TWmsLocation location;
      if (!FindLocation(id, location))
        throw EWmsError("Nie znaleziono lokalizacji - mogła zostać usunięta.");
      // The change goes by id: a location of another company or warehouse
      // is not the caller's to change.
      if (location.CompanyId != companyId || location.WarehouseId != warehouseId)
        throw EWmsConflictError(kLocationChanged);
      if (!codes)
        codes = std::make_unique<TLocationCodes>(companyId, warehouseId,
                                                 LocationList(companyId, warehouseId));
      location.Blocked = blocked;
      location.BlockReason = reason;
      SaveLocationAgainst(location, user, codes.get());
    }
  });
}

TWmsLocation TWmsRepository::RequireWarehouseLocation(int id, int companyId, int warehouseId) {
  TWmsLocation location;
  if (!FindLocation(id, location) || location.CompanyId != companyId ||
      location.WarehouseId != warehouseId)
    throw EWmsError("Nie znaleziono lokalizacji w tym magazynie - mogła zostać usunięta.");
  return location;
}

}  // namespace trelvik
