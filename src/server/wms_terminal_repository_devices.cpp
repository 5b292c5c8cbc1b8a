// Terminal devices: registration by the device, look-ups, and the office's
// approval, block, rename and delete.
//
// States of a device (flags zatwierdzony, zablokowany):
//   (none)   --RegisterTerminal--> waiting, unless a limit of registration
//            refuses it (or it takes another client's place in a full queue)
//   waiting  --RegisterTerminal--> waiting, nothing changed
//   waiting  (0, 0) --ApproveTerminal--> approved (1, 0)
//   any      --BlockTerminal(true)--> blocked (any, 1), its sessions ended
//   blocked  --BlockTerminal(false)--> approved or waiting, by the approval
// Only an approved, unblocked device logs in. No operation withdraws an
// approval; DeleteTerminal removes a device in any state.

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/db/query.h"
#include "platform/http/client_address.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"

namespace trelvik {

namespace {

// Counted in UTF-16 units. RegisterTerminal cuts a longer name to this length, while
// RenameTerminal refuses it.
constexpr int kTerminalNameMax = 100;
constexpr int kTerminalAddressMax = 64;
constexpr int kDefaultNameIdChars = 8;

// Every statement built on this text must bind :teraz, which the session count compares with
// wygasa: sessions neither ended nor expired at that moment are counted.
constexpr const char* kTerminalSelect =
    "SELECT t.id, t.identyfikator, t.nazwa, t.zatwierdzony, t.zablokowany, t.zarejestrowany, "
    "t.zatwierdzil, t.ostatnie_uzycie, t.ostatni_adres, t.wersja, (SELECT COUNT(*) FROM "
    "wms_sesja s WHERE s.id_wms_terminal = t.id AND s.zakonczona = 0 AND s.wygasa > :teraz) AS "
    "sesje FROM wms_terminal t";

constexpr const char* kMissingTerminal = "Nie znaleziono terminala - mógł zostać usunięty.";

TWmsTerminalDevice ReadTerminalDevice(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsTerminalDevice t;
  t.Id = row.Int("id");
  t.DeviceId = row.Text("identyfikator");
  t.Name = row.Text("nazwa");
  t.Approved = row.NonZero("zatwierdzony");
  t.Blocked = row.NonZero("zablokowany");
  t.RegisteredAt = row.Date("zarejestrowany");
  t.ApprovedBy = row.Text("zatwierdzil");
  t.LastUsedAt = row.Date("ostatnie_uzycie");
  t.LastAddress = row.Text("ostatni_adres");
  t.Version = row.Int("wersja");
  t.ActiveSessions = row.Int("sesje");
  return t;
}

// What a character of a name becomes: kept, a blank, or nothing.
enum class TNameChar { Keep, Blank, Drop };

// The general category decides first, the default ignorable property only for what is left. A tab
// or a no-break space (U+00A0) becomes a blank, a zero width space (U+200B) is a format character
// and goes, and the grapheme joiner (U+034F), by category a mark, goes by the property.
TNameChar ClassifyNameChar(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  switch (u_charType(code)) {
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return TNameChar::Blank;
    case U_FORMAT_CHAR:
      return TNameChar::Drop;
    default:
      // Invisible all the same: the grapheme joiner, fillers, variation
      // selectors.
      return u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? TNameChar::Drop
                                                                           : TNameChar::Keep;
  }
}

// The name as stored, so that no name can pass for another by what does
// not show: control characters, separators and other spaces become a blank,
// format characters and the other invisible ones go, a run of blanks
// becomes one, the ends are trimmed.
std::string CleanTerminalName(const std::string& name) {
  // Works on code points, so that no UTF-8 sequence is split. "A", tab, U+200B, space, "B" gives
  // "A B": the tab adds a blank, U+200B adds nothing, and the space finds a blank already at the
  // end.
  std::u32string out;
  for (char32_t c : Utf8ToUtf32(name)) {
    switch (ClassifyNameChar(c)) {
      case TNameChar::Drop:
        break;
      case TNameChar::Blank:
        // Looks at what was written, not at the previous input character, so blanks on both sides
        // of a dropped character still merge.
        if (out.empty() || out.back() != U' ') out.push_back(U' ');
        break;
      case TNameChar::Keep:
        if (c == U' ' && !out.empty() && out.back() == U' ') break;
        out.push_back(c);
        break;
    }
  }
  // A name of nothing but blanks and invisible characters ends up empty here. RegisterTerminal
  // then takes the default name, RenameTerminal raises.
  return Trim(Utf32ToUtf8(out));
}

// The error for a new terminal refused while too many wait.
EWmsRegistrationLimit WaitingLimitError() {
  return EWmsRegistrationLimit(
      TWmsRegistrationLimit::wrlWaiting,
      Format("Na zatwierdzenie czeka już %d terminali - nowy terminal zarejestruje się, gdy "
             "administrator zatwierdzi albo usunie oczekujące terminale w oknie „Terminale WMS” "
             "programu.",
             kMaxWaitingTerminals));
}

}  // namespace

// The one reader behind the look-ups and the limit check. `tail` is appended to the SELECT as it
// stands, so it must begin with a blank, and its values go in as parameters through `bind`, which
// may be empty.
std::vector<TWmsTerminalDevice> TWmsTerminalRepository::ReadTerminals(
    const std::string& tail, const std::function<void(TUniQuery&)>& bind) {
  auto query = NewQuery(std::string(kTerminalSelect) + tail);
  // The moment comes from the repository's clock, not the database's, so a replaced clock also
  // governs the session counts.
  SetDateParam(*query, "teraz", Now());
  if (bind) bind(*query);
  std::vector<TWmsTerminalDevice> terminals;
  for (query->Open(); !query->Eof(); query->Next()) terminals.push_back(ReadTerminalDevice(*query));
  return terminals;
}

std::vector<TWmsTerminalDevice> TWmsTerminalRepository::GetTerminals() {
  return ReadTerminals(" ORDER BY t.nazwa, t.id", {});
}

bool TWmsTerminalRepository::FindTerminal(int id, TWmsTerminalDevice& terminal) {
  terminal = TWmsTerminalDevice();
  auto found = ReadTerminals(" WHERE t.id = :id", [id](TUniQuery& q) {
    SetParam(q, "id", TDbValue(int32_t{id}));
  });
  if (found.empty()) return false;
  terminal = found.front();
  return true;
}

bool TWmsTerminalRepository::FindTerminalByDevice(const std::string& deviceId,
                                                  TWmsTerminalDevice& terminal) {
  terminal = TWmsTerminalDevice();
  const std::string id = Trim(deviceId);
  if (id.empty()) return false;
  auto found = ReadTerminals(" WHERE t.identyfikator = :identyfikator", [&id](TUniQuery& q) {
    SetTextParam(q, "identyfikator", id);
  });
  if (found.empty()) return false;
  terminal = found.front();
  return true;
}

// The identifier is validated before the transaction opens. Inside, a waiting terminal is left
// alone, an approved or blocked one gets its last use and address, and an unknown one passes the
// limits and is inserted. Each path sets rowId, by which the record is read back for the result.
TWmsTerminalDevice TWmsTerminalRepository::RegisterTerminal(const std::string& deviceId,
                                                            const std::string& name,
                                                            const std::string& address,
                                                            TWmsDisplacedTerminal* displaced) {
  const std::string id = Trim(deviceId);
  const std::string message = ValidateTerminalId(id);
  if (!message.empty()) throw EWmsTerminalError(message);
  // Trimmed again because the cut may fall just behind a blank: 99 letters, a blank and more text
  // are cut to 100 units and stored as the 99 letters.
  const std::string cutName = Trim(Utf16Left(CleanTerminalName(name), kTerminalNameMax));
  const std::string cutAddress = Utf16Left(Trim(address), kTerminalAddressMax);
  // The key is made from the address as cut for storage, since CheckNewTerminalAllowed makes the
  // keys of waiting terminals from their stored addresses and the two must match.
  const std::string client = ClientShareKey(cutAddress);
  // Cleared before the limits are checked, so a refused registration leaves no earlier content in
  // it.
  if (displaced) *displaced = TWmsDisplacedTerminal();

  int rowId = 0;
  bool created = false;
  TWmsTerminalDevice gone;
  InTransaction([&] {
    const TDateTime now = Now();
    TWmsTerminalDevice known;
    if (FindTerminalByDevice(id, known)) {
      rowId = known.Id;
      // A waiting terminal keeps what it was registered with.
      if (!known.Approved && !known.Blocked) return;
      // wersja stays as it is: the office's changes raise it, a mere contact does not.
      auto update = NewQuery(
          "UPDATE wms_terminal SET ostatnie_uzycie = :ostatnie_uzycie, ostatni_adres = "
          ":ostatni_adres WHERE id = :id");
      SetDateParam(*update, "ostatnie_uzycie", now);
      SetTextParam(*update, "ostatni_adres", cutAddress);
      SetParam(*update, "id", TDbValue(int32_t{rowId}));
      update->Execute();
      return;
    }
    // The check raises before anything is written. Removing the displaced terminal shares the
    // transaction with the insert, so a failed insert does not cost the other client its place.
    gone = CheckNewTerminalAllowed(client, now);
    if (gone.Id != 0) DeleteTerminalRows(gone.Id);
    // :zarejestrowany serves two columns, so the last use starts equal to the registration.
    auto insert = NewQuery(InsertSql(
        "INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, "
        "zarejestrowany, ostatnie_uzycie, ostatni_adres, wersja)",
        " VALUES (:identyfikator, :nazwa, 0, 0, :zarejestrowany, :zarejestrowany, "
        ":ostatni_adres, 1)"));
    SetTextParam(*insert, "identyfikator", id);
    SetTextParam(*insert, "nazwa",
                 cutName.empty() ? "Terminal " + id.substr(0, kDefaultNameIdChars) : cutName);
    SetDateParam(*insert, "zarejestrowany", now);
    SetTextParam(*insert, "ostatni_adres", cutAddress);
    rowId = NewId(*insert);
    created = true;
  });
  // Counted only after the transaction block has returned without an exception. Refused
  // registrations and repeated contacts do not use up the client's allowance.
  if (created) FNewTerminals[client].push_back(Now());
  if (displaced && gone.Id != 0) *displaced = {gone.DeviceId, gone.LastAddress};

  TWmsTerminalDevice terminal;
  if (!FindTerminal(rowId, terminal))
    throw EWmsTerminalError("Nie znaleziono zarejestrowanego terminala.");
  return terminal;
}

// The window kept in memory is checked first, before the table is read; then the client's own
// waiting terminals, then the whole queue. A client at its own limit is therefore refused even
// when the queue has room, and cannot displace another's terminal.
TWmsTerminalDevice TWmsTerminalRepository::CheckNewTerminalAllowed(const std::string& client,
                                                                   TDateTime now) {
  // Forget what left the window, for every client, so that the map holds
  // only the last minutes' registrations. Moments compare in milliseconds.
  constexpr int64_t kWindowMs = int64_t{kNewTerminalWindowSeconds} * 1000;
  // TDateTime counts days, hence 86400000 milliseconds to the unit. Rounding keeps the fractions
  // of a double from shifting the edge: a registration exactly 600 seconds old gives 600000 and
  // has left the window.
  auto elapsedMs = [now](TDateTime then) {
    return std::llround((now.Value() - then.Value()) * 86400000.0);
  };
  for (auto it = FNewTerminals.begin(); it != FNewTerminals.end();) {
    std::vector<TDateTime>& times = it->second;
    size_t gone = 0;
    while (gone < times.size() && elapsedMs(times[gone]) >= kWindowMs) ++gone;
    times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(gone));
    // erase returns the next valid iterator. Clients without recent registrations leave the map,
    // so a list found below has at least one entry.
    it = times.empty() ? FNewTerminals.erase(it) : std::next(it);
  }
  auto mine = FNewTerminals.find(client);
  if (mine != FNewTerminals.end() &&
      mine->second.size() >= static_cast<size_t>(kNewTerminalsPerAddress)) {
    // Whole minutes, rounded up, until the oldest of them leaves the window.
    const int64_t leftMs = kWindowMs - elapsedMs(mine->second.front());
    // With the oldest 130 seconds old, 470000 ms are left, and (470000 + 59999) / 60000 gives 8
    // minutes.
    const int64_t minutes = std::max<int64_t>(1, (leftMs + 59999) / 60000);
    throw EWmsRegistrationLimit(
        TWmsRegistrationLimit::wrlAddress,
        Format("Za dużo nowych terminali z tego adresu - spróbuj ponownie za %d min.",
               static_cast<int>(minutes)));
  }

  // The waiting terminals by client, each client's oldest first.
  std::map<std::string, std::vector<TWmsTerminalDevice>> waiting;
  size_t total = 0;
  for (const TWmsTerminalDevice& t :
       ReadTerminals(" WHERE t.zatwierdzony = 0 AND t.zablokowany = 0", {})) {
    waiting[ClientShareKey(t.LastAddress)].push_back(t);
    ++total;
  }
  // The id settles equal registration times, so the order, and with it the terminal displaced,
  // does not depend on the order of the rows read.
  auto older = [](const TWmsTerminalDevice& a, const TWmsTerminalDevice& b) {
    return a.RegisteredAt.Value() != b.RegisteredAt.Value()
               ? a.RegisteredAt.Value() < b.RegisteredAt.Value()
               : a.Id < b.Id;
  };
  for (auto& [key, terminals] : waiting) std::sort(terminals.begin(), terminals.end(), older);
  // Asks count first, because operator[] alone would add an empty list for a client with nothing
  // waiting.
  const size_t held = waiting.count(client) ? waiting[client].size() : 0;
  if (held >= static_cast<size_t>(kWaitingTerminalsPerAddress)) {
    throw EWmsRegistrationLimit(
        TWmsRegistrationLimit::wrlAddressWaiting,
        Format("Z tego adresu czeka już na zatwierdzenie %d terminali - nowy terminal "
               "zarejestruje się, gdy administrator zatwierdzi albo usunie oczekujące terminale "
               "w oknie „Terminale WMS” programu.",
               kWaitingTerminalsPerAddress));
  }
  // The empty record has Id 0, by which RegisterTerminal knows that nothing has to go.
  if (total < static_cast<size_t>(kMaxWaitingTerminals)) return {};
  // The queue is full: the client holding the most gives up its oldest,
  // when it holds more than this one.
  const std::vector<TWmsTerminalDevice>* richest = nullptr;
  for (const auto& [key, terminals] : waiting) {
    if (key == client) continue;
    if (!richest || terminals.size() > richest->size() ||
        (terminals.size() == richest->size() && older(terminals.front(), richest->front())))
      richest = &terminals;
  }
  // Equal holdings are refused too: a client holding 4 gives way to one holding 3, but not to
  // another holding 4.
  if (!richest || richest->size() <= held) throw WaitingLimitError();
  // Returned as a copy, since `richest` points into the local map.
  return richest->front();
}

// Repeating it on an approved terminal replaces the recorded user and raises wersja again.
void TWmsTerminalRepository::ApproveTerminal(int id, const std::string& user) {
  TWmsTerminalDevice terminal;
  // Without this look-up the UPDATE would match no row and a missing terminal would pass
  // unnoticed.
  if (!FindTerminal(id, terminal)) throw EWmsTerminalError(kMissingTerminal);
  auto update = NewQuery(
      "UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = :zatwierdzil, wersja = wersja + 1 "
      "WHERE id = :id");
  SetTextParam(*update, "zatwierdzil", user);
  SetParam(*update, "id", TDbValue(int32_t{id}));
  update->Execute();
}

void TWmsTerminalRepository::BlockTerminal(int id, bool blocked, const std::string& /*user*/) {
  // The look-up and the change are one transaction's.
  InTransaction([&] {
    TWmsTerminalDevice terminal;
    if (!FindTerminal(id, terminal)) throw EWmsTerminalError(kMissingTerminal);
    ExecSql("UPDATE wms_terminal SET zablokowany = :zablokowany, wersja = wersja + 1 WHERE id = :id",
            {{"zablokowany", BoolToInt(blocked)}, {"id", id}});
    if (blocked) {
      // Only open sessions are touched, so those already ended keep their reason. Unblocking does
      // not reopen any: the operators log in anew.
      ExecSql(
          "UPDATE wms_sesja SET zakonczona = 1, powod_zakonczenia = :powod WHERE id_wms_terminal "
          "= :id AND zakonczona = 0",
          {{"id", id}, {"powod", SessionEndCode(TWmsSessionEnd::wseTerminalBlocked)}});
    }
  });
}

void TWmsTerminalRepository::RenameTerminal(int id, const std::string& name) {
  const std::string trimmed = CleanTerminalName(name);
  if (trimmed.empty()) throw EWmsTerminalError("Podaj nazwę terminala.");
  // Measured after cleaning, so removed characters do not count; a character outside the basic
  // plane counts as two.
  if (Utf16Length(trimmed) > static_cast<size_t>(kTerminalNameMax)) {
    throw EWmsTerminalError(
        Format("Nazwa terminala może mieć najwyżej %d znaków.", kTerminalNameMax));
  }
  auto update = NewQuery("UPDATE wms_terminal SET nazwa = :nazwa, wersja = wersja + 1 WHERE id = :id");
  SetTextParam(*update, "nazwa", trimmed);
  SetParam(*update, "id", TDbValue(int32_t{id}));
  update->Execute();
}

void TWmsTerminalRepository::DeleteTerminal(int id) {
  InTransaction([&] { DeleteTerminalRows(id); });
}

// The order matters: the answers are found through their sessions, so they must go while the
// session rows still exist. The caller provides the transaction that keeps the three deletions
// together.
void TWmsTerminalRepository::DeleteTerminalRows(int id) {
  ExecSql(
      "DELETE FROM wms_operacja WHERE id_wms_sesja IN (SELECT id FROM wms_sesja WHERE "
      "id_wms_terminal = :id)",
      {{"id", id}});
  ExecSql("DELETE FROM wms_sesja WHERE id_wms_terminal = :id", {{"id", id}});
  ExecSql("DELETE FROM wms_terminal WHERE id = :id", {{"id", id}});
}

void TWmsTerminalRepository::PurgeWaitingTerminals() {
  InTransaction([&] {
    // The ids are collected first and the query ends with its block, so no result set is being
    // read while the rows are deleted.
    std::vector<int> ids;
    {
      auto query = NewQuery(
          "SELECT id FROM wms_terminal WHERE zatwierdzony = 0 AND zablokowany = 0 AND "
          "COALESCE(ostatnie_uzycie, zarejestrowany) <= :granica");
      // A day is 1 in TDateTime, so the limit is a plain subtraction: at noon on the 15th it is
      // noon on the 8th, and a terminal last used exactly then goes as well.
      SetDateParam(*query, "granica", TDateTime(Now().Value() - kWaitingTerminalDays));
      for (query->Open(); !query->Eof(); query->Next())
        ids.push_back(TStockRowReader(*query).Int("id"));
    }
    for (int id : ids) DeleteTerminalRows(id);
  });
}

}  // namespace trelvik
