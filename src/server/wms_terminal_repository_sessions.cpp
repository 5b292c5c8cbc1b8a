// Sessions (wms_sesja) and the stored answers of modifying requests
// (wms_operacja).
//
// A session row is created open (company NULL, warehouse 0) with what it
// was opened on (the user's operator row, the user's login, the terminal's
// device id), gains a company and warehouse any number of times, has its
// activity and expiry moved by a successful FindSession (written once the
// activity has moved by kSessionActivityWriteSeconds; the expiry follows the
// last request, which the repository keeps, so the stored one may lag but
// never the rule), and is ended by logout, a new login on the same terminal,
// a login of the same user elsewhere, an office operation, or, by the
// database's triggers whoever writes the row (wms_terminal_schema.h),
// blocking its terminal or withdrawing its approval, a new PIN hash or
// card, clearing the PIN, deactivating the operator or the user, replacing
// the operator row or moving it to another user, writing a user or terminal
// row anew in such a state; or by the first read of its token (ReadSession, and its caller)
// once one of its rows is gone or no longer what it was opened on (deleted,
// replaced by another person's or device's, moved to another id), so a
// later row that takes the old id revives nothing; or it simply expires.
// It is live only while its terminal is approved and not blocked. Where it
// ends, the reason is written with it (powod_zakonczenia, TWmsSessionEnd),
// once: a session already ended keeps the reason it ended for.
// PurgeOld, or deleting its terminal, removes it. An ended session never
// reopens.
//
// Tokens: the terminal holds the plain token, the table only its SHA-256;
// a session is looked up by the hash and the stored hash is compared again in
// constant time. No token is ever logged.

#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"

namespace trelvik {

namespace {

constexpr const char* kSessionColumns =
    "SELECT s.id, s.id_uzytkownik, s.id_wms_terminal, s.id_firma, s.id_magazyn, s.utworzona, "
    "s.ostatnia_aktywnosc, s.wygasa, s.zakonczona, s.powod_zakonczenia, s.skrot_tokenu, u.login, "
    "u.imie_nazwisko, t.nazwa AS terminal_nazwa, f.nazwa_skrocona AS firma_nazwa";
// The lists: a session whose user or terminal row is gone is not listed.
constexpr const char* kSessionSelect =
    " FROM wms_sesja s INNER JOIN uzytkownik u ON u.id = s.id_uzytkownik INNER JOIN "
    "wms_terminal t ON t.id = s.id_wms_terminal LEFT JOIN firma f ON f.id = s.id_firma";
// A token's session with what it was opened on and what its rows hold now:
// its user row (NULL when gone) and its user's operator row.
constexpr const char* kTokenSelect =
    ", s.id_wms_operator, s.login_uzytkownika, s.identyfikator_terminala, u.id AS "
    "uzytkownik_teraz, o.id AS operator_teraz FROM wms_sesja s LEFT JOIN uzytkownik u ON u.id = "
    "s.id_uzytkownik LEFT JOIN wms_terminal t ON t.id = s.id_wms_terminal LEFT JOIN "
    "wms_operator o ON o.id_uzytkownik = s.id_uzytkownik LEFT JOIN firma f ON f.id = s.id_firma "
    "WHERE s.skrot_tokenu = :skrot_tokenu";

struct TSessionRow {
  TWmsTerminalSession Session;
  std::string TokenHash;
};

// What a session was opened on (its user's operator row, the user's login,
// the terminal's device id) and what its rows hold now.
struct TSessionBinding {
  int OperatorId = 0;  // 0: the user had no operator row
  std::string Login;
  std::string DeviceId;
  bool UserThere = false;
  int OperatorNow = 0;  // the user's operator row now; 0 for none
  std::string LoginNow;
};

TSessionBinding ReadSessionBinding(TUniQuery& query) {
  TStockRowReader row(query);
  TSessionBinding binding;
  binding.OperatorId = row.Int("id_wms_operator");
  binding.Login = row.Text("login_uzytkownika");
  binding.DeviceId = row.Text("identyfikator_terminala");
  binding.UserThere = !row.Field("uzytkownik_teraz").IsNull();
  binding.OperatorNow = row.Int("operator_teraz");
  binding.LoginNow = row.Text("login");
  return binding;
}

TSessionRow ReadTerminalSession(TUniQuery& query) {
  TStockRowReader row(query);
  TSessionRow read;
  TWmsTerminalSession& s = read.Session;
  s.Id = row.Int("id");
  s.UserId = row.Int("id_uzytkownik");
  s.TerminalId = row.Int("id_wms_terminal");
  s.CompanyId = row.Int("id_firma");
  s.WarehouseId = row.Int("id_magazyn");
  s.CreatedAt = row.Date("utworzona");
  s.LastActivityAt = row.Date("ostatnia_aktywnosc");
  s.ExpiresAt = row.Date("wygasa");
  s.Ended = row.NonZero("zakonczona");
  s.EndReason = SessionEndFromCode(row.Int("powod_zakonczenia"));
  read.TokenHash = row.Text("skrot_tokenu");
  const std::string login = row.Text("login");
  const std::string fullName = Trim(row.Text("imie_nazwisko"));
  s.UserName = fullName.empty() ? login : fullName + " (" + login + ")";
  s.TerminalName = row.Text("terminal_nazwa");
  s.CompanyName = row.Text("firma_nazwa");
  return read;
}

std::vector<TSessionRow> ReadSessionRows(TUniQuery& query) {
  std::vector<TSessionRow> rows;
  for (query.Open(); !query.Eof(); query.Next()) rows.push_back(ReadTerminalSession(query));
  return rows;
}

}  // namespace

std::vector<TWmsTerminalSession> TWmsTerminalRepository::ReadSessions(
    const std::string& where, const std::function<void(TUniQuery&)>& bind) {
  auto query = NewQuery(std::string(kSessionColumns) + kSessionSelect + where);
  if (bind) bind(*query);
  std::vector<TWmsTerminalSession> sessions;
  for (TSessionRow& row : ReadSessionRows(*query)) sessions.push_back(std::move(row.Session));
  return sessions;
}

bool TWmsTerminalRepository::FindSessionById(int id, TWmsTerminalSession& session) {
  session = TWmsTerminalSession();
  auto found = ReadSessions(" WHERE s.id = :id", [id](TUniQuery& q) {
    SetParam(q, "id", TDbValue(int32_t{id}));
  });
  if (found.empty()) return false;
  session = found.front();
  return true;
}

std::string TWmsTerminalRepository::CreateSession(int userId, int terminalId,
                                                  TWmsTerminalSession& session) {
  session = TWmsTerminalSession();
  std::string token = NewSessionToken();
  const TDateTime moment = Now();
  int id = 0;
  // The user, operator and terminal rows are read in the transaction that
  // opens the session on them, and what identifies each is stored with it.
  InTransaction([&] {
    auto user = NewQuery("SELECT login FROM uzytkownik WHERE id = :id");
    SetParam(*user, "id", TDbValue(int32_t{userId}));
    user->Open();
    if (user->Eof())
      throw EWmsTerminalError("Nie znaleziono użytkownika - mógł zostać usunięty.");
    const std::string login = user->Field(0).AsString();
    TWmsTerminalDevice terminal;
    if (!FindTerminal(terminalId, terminal)) throw EWmsTerminalError("Nie znaleziono terminala.");
    const int operatorId =
        ScalarInt("SELECT id FROM wms_operator WHERE id_uzytkownik = :id_uzytkownik",
                  {{"id_uzytkownik", userId}});
    ExecSql(
        "UPDATE wms_sesja SET zakonczona = 1, powod_zakonczenia = :powod WHERE id_wms_terminal = "
        ":id_wms_terminal AND zakonczona = 0",
        {{"id_wms_terminal", terminalId},
         {"powod", SessionEndCode(TWmsSessionEnd::wseNewLogin)}});
    auto insert = NewQuery(InsertSql(
        "INSERT INTO wms_sesja (skrot_tokenu, id_uzytkownik, id_wms_terminal, id_magazyn, "
        "utworzona, ostatnia_aktywnosc, wygasa, zakonczona, id_wms_operator, login_uzytkownika, "
        "identyfikator_terminala)",
        " VALUES (:skrot_tokenu, :id_uzytkownik, :id_wms_terminal, 0, :utworzona, :utworzona, "
        ":wygasa, 0, :id_wms_operator, :login_uzytkownika, :identyfikator_terminala)"));
    SetTextParam(*insert, "skrot_tokenu", HashSessionToken(token));
    SetParam(*insert, "id_uzytkownik", TDbValue(int32_t{userId}));
    SetParam(*insert, "id_wms_terminal", TDbValue(int32_t{terminalId}));
    SetDateParam(*insert, "utworzona", moment);
    SetDateParam(*insert, "wygasa", SessionExpiry(moment, moment));
    SetIdParam(*insert, "id_wms_operator", operatorId);
    SetTextParam(*insert, "login_uzytkownika", login);
    SetTextParam(*insert, "identyfikator_terminala", terminal.DeviceId);
    id = NewId(*insert);
    auto used = NewQuery("UPDATE wms_terminal SET ostatnie_uzycie = :ostatnie_uzycie WHERE id = :id");
    SetDateParam(*used, "ostatnie_uzycie", moment);
    SetParam(*used, "id", TDbValue(int32_t{terminalId}));
    used->Execute();
  });
  FindSessionById(id, session);
  return token;
}

bool TWmsTerminalRepository::FindSession(const std::string& token, TWmsTerminalSession& session) {
  session = TWmsTerminalSession();
  const std::string trimmed = Trim(token);
  if (trimmed.empty()) return false;
  TWmsTerminalSession found;
  TWmsTerminalDevice terminal;
  const TWmsSessionRead read = ReadSession(HashSessionToken(trimmed), found, terminal);
  if (read != TWmsSessionRead::wsrFound) {
    if (read != TWmsSessionRead::wsrNone && !found.Ended) EndSession(found.Id, SessionEndOf(read));
    return false;
  }
  if (!ContinueSession(found, terminal)) return false;
  session = found;
  return true;
}

TWmsSessionRead TWmsTerminalRepository::ReadSession(const std::string& tokenHash,
                                                    TWmsTerminalSession& session,
                                                    TWmsTerminalDevice& terminal) {
  session = TWmsTerminalSession();
  terminal = TWmsTerminalDevice();
  auto query = NewQuery(std::string(kSessionColumns) + kTokenSelect);
  SetTextParam(*query, "skrot_tokenu", tokenHash);
  query->Open();
  if (query->Eof()) return TWmsSessionRead::wsrNone;
  TSessionRow row = ReadTerminalSession(*query);
  const TSessionBinding binding = ReadSessionBinding(*query);
  if (!SameTokenHash(row.TokenHash, tokenHash)) return TWmsSessionRead::wsrNone;
  session = row.Session;
  // Bound to the rows it was opened on: a row deleted, written anew for
  // another person or device, or moved to another id ends it, whatever
  // wrote it.
  if (!binding.UserThere) return TWmsSessionRead::wsrUserGone;
  if (binding.LoginNow != binding.Login || binding.OperatorNow != binding.OperatorId)
    return TWmsSessionRead::wsrOperatorChanged;
  if (!FindTerminal(session.TerminalId, terminal) || terminal.DeviceId != binding.DeviceId) {
    terminal = TWmsTerminalDevice();
    return TWmsSessionRead::wsrTerminalChanged;
  }
  // The stored activity is what was last written (a skipped or undone write,
  // or another program's, leaves it older): the next write falls due by it.
  auto kept = FActivity.find(session.Id);
  if (kept != FActivity.end() && session.LastActivityAt.Value() < kept->second.Written.Value())
    kept->second.Written = session.LastActivityAt;
  return TWmsSessionRead::wsrFound;
}

bool TWmsTerminalRepository::ContinueSession(TWmsTerminalSession& session,
                                             const TWmsTerminalDevice& terminal) {
  const TDateTime now = Now();
  auto kept = FActivity.find(session.Id);
  // The expiry by the last request served here when it is later than the
  // stored one (whose write may still be due, or have been skipped).
  TDateTime written = session.LastActivityAt;
  if (kept != FActivity.end()) {
    written = kept->second.Written;
    if (kept->second.Last.Value() > session.LastActivityAt.Value())
      session.ExpiresAt = SessionExpiry(session.CreatedAt, kept->second.Last);
  }
  if (!session.IsActive(now) || !IsTerminalUsable(terminal)) {
    if (kept != FActivity.end()) FActivity.erase(kept);
    return false;
  }
  session.LastActivityAt = now;
  session.ExpiresAt = SessionExpiry(session.CreatedAt, now);
  if (!session.IsActive(now)) return false;  // the 12 hours after the login are over

  // Sessions idle for longer than the idle limit are dead whatever was kept.
  if (FActivity.size() >= 1024) {
    const double idle = now.Value() - kSessionIdleSeconds / 86400.0;
    std::erase_if(FActivity, [idle](const auto& entry) { return entry.second.Last.Value() < idle; });
  }
  TKeptActivity& activity = FActivity[session.Id];
  activity.Last = now;
  activity.Written = written;
  // A request answered without writing is a request without a commit (and
  // its fsync).
  if (!SessionActivityDue(written, now)) return true;
  // The due write never fails the request: while another program holds the
  // write lock it is left to a later request, at once. The rule above goes by
  // the last request kept here, so only the office's view of the session lags.
  const bool written_now = Connection().RunWithoutWaiting([&] {
    auto update = NewQuery(
        "UPDATE wms_sesja SET ostatnia_aktywnosc = :ostatnia_aktywnosc, wygasa = :wygasa WHERE "
        "id = :id");
    SetDateParam(*update, "ostatnia_aktywnosc", session.LastActivityAt);
    SetDateParam(*update, "wygasa", session.ExpiresAt);
    SetParam(*update, "id", TDbValue(int32_t{session.Id}));
    update->Execute();
  });
  if (written_now) activity.Written = now;
  return true;
}

void TWmsTerminalRepository::SetSessionCompany(int sessionId, int companyId, int warehouseId) {
  auto update =
      NewQuery("UPDATE wms_sesja SET id_firma = :id_firma, id_magazyn = :id_magazyn WHERE id = :id");
  SetIdParam(*update, "id_firma", companyId);
  SetParam(*update, "id_magazyn", TDbValue(int32_t{warehouseId}));
  SetParam(*update, "id", TDbValue(int32_t{sessionId}));
  update->Execute();
}

// The reason of a session that ended before stays: only an open one takes
// this one.
void TWmsTerminalRepository::EndSession(int sessionId, TWmsSessionEnd reason) {
  ExecSql(
      "UPDATE wms_sesja SET zakonczona = 1, powod_zakonczenia = :powod WHERE id = :id AND "
      "zakonczona = 0",
      {{"id", sessionId}, {"powod", SessionEndCode(reason)}});
}

void TWmsTerminalRepository::EndUserSessions(int userId, int exceptTerminalId,
                                             TWmsSessionEnd reason) {
  ExecSql(
      "UPDATE wms_sesja SET zakonczona = 1, powod_zakonczenia = :powod WHERE id_uzytkownik = "
      ":id_uzytkownik AND zakonczona = 0 AND id_wms_terminal <> :id_wms_terminal",
      {{"id_uzytkownik", userId},
       {"id_wms_terminal", exceptTerminalId},
       {"powod", SessionEndCode(reason)}});
}

std::vector<TWmsTerminalSession> TWmsTerminalRepository::GetActiveSessions() {
  const TDateTime now = Now();
  return ReadSessions(
      " WHERE s.zakonczona = 0 AND s.wygasa > :teraz ORDER BY s.ostatnia_aktywnosc DESC, s.id "
      "DESC",
      [now](TUniQuery& q) { SetDateParam(q, "teraz", now); });
}

bool TWmsTerminalRepository::FindOperation(const std::string& operationId, std::string& result) {
  int ownerUserId = 0;
  std::string requestHash;
  return FindOperation(operationId, result, ownerUserId, requestHash);
}

bool TWmsTerminalRepository::FindOperation(const std::string& operationId, std::string& result,
                                           int& ownerUserId, std::string& requestHash) {
  result.clear();
  ownerUserId = 0;
  requestHash.clear();
  auto query = NewQuery(
      "SELECT o.wynik, s.id_uzytkownik, o.skrot_zadania FROM wms_operacja o LEFT JOIN wms_sesja "
      "s ON s.id = o.id_wms_sesja WHERE o.id_operacji = :id_operacji");
  SetTextParam(*query, "id_operacji", operationId);
  query->Open();
  if (query->Eof()) return false;
  result = query->Field(0).AsString();
  if (!query->Field(1).IsNull()) ownerUserId = query->Field(1).AsInteger();
  if (!query->Field(2).IsNull()) requestHash = query->Field(2).AsString();
  return true;
}

void TWmsTerminalRepository::SaveOperation(const std::string& operationId, int sessionId,
                                           const std::string& result,
                                           const std::string& requestHash) {
  if (!IsValidOperationId(operationId))
    throw EWmsTerminalError("Nieprawidłowy identyfikator operacji terminala.");
  auto insert = NewQuery(
      "INSERT INTO wms_operacja (id_operacji, id_wms_sesja, data, wynik, skrot_zadania) VALUES "
      "(:id_operacji, :id_wms_sesja, :data, :wynik, :skrot_zadania)");
  SetTextParam(*insert, "id_operacji", operationId);
  SetIdParam(*insert, "id_wms_sesja", sessionId);
  SetDateParam(*insert, "data", Now());
  // The answer as it is, long text; an empty answer stays empty.
  SetParam(*insert, "wynik", TDbValue(result));
  SetParam(*insert, "skrot_zadania", requestHash.empty() ? TDbValue() : TDbValue(requestHash));
  insert->Execute();
}

std::unordered_set<std::string> TWmsTerminalRepository::OpenSessionTokenHashes() {
  std::unordered_set<std::string> hashes;
  // The stored expiry lags the one kept here by kSessionActivityWriteSeconds
  // at most: one past by more than twice that is past.
  auto query =
      NewQuery("SELECT skrot_tokenu FROM wms_sesja WHERE zakonczona = 0 AND wygasa > :od");
  SetDateParam(*query, "od",
               TDateTime(Now().Value() - 2.0 * kSessionActivityWriteSeconds / 86400));
  query->Open();
  for (; !query->Eof(); query->Next()) hashes.insert(query->Field(0).AsString());
  return hashes;
}

void TWmsTerminalRepository::PurgeOld() {
  InTransaction([&] {
    const TDateTime limit = TDateTime(Now().Value() - kTerminalPurgeHours / 24.0);
    auto answers = NewQuery("DELETE FROM wms_operacja WHERE data < :granica");
    SetDateParam(*answers, "granica", limit);
    answers->Execute();
    auto sessions = NewQuery(
        "DELETE FROM wms_sesja WHERE (zakonczona = 1 OR wygasa < :teraz) AND ostatnia_aktywnosc "
        "< :granica AND id NOT IN (SELECT id_wms_sesja FROM wms_operacja WHERE id_wms_sesja IS "
        "NOT NULL)");
    SetDateParam(*sessions, "teraz", Now());
    SetDateParam(*sessions, "granica", limit);
    sessions->Execute();
  });
}

}  // namespace trelvik
