// Sessions (wms_sesja) and the stored answers of modifying requests
// (wms_operacja).
//
// A session row is created open (company NULL, warehouse 0), gains a company
// and warehouse any number of times, has its activity and expiry moved by
// a successful FindSession (written once the activity has moved by
// kSessionActivityWriteSeconds; the expiry follows the last request, which
// the repository keeps, so the stored one may lag but never the rule), and
// is ended by logout, a new login on the same terminal, a login of the same
// user elsewhere, or, by the database's triggers whoever writes the row
// (wms_terminal_schema.h), blocking its terminal or withdrawing its
// approval, a new PIN hash or card, clearing the PIN, deactivating the
// operator or the user, replacing the operator row or moving it to another
// user, writing a user or terminal row anew in such a state; or it simply
// expires. It is live only while its
// terminal is approved and not blocked. PurgeOld, or deleting its terminal,
// removes it. An ended session never reopens.
//
// Tokens: the terminal holds the plain token, the table only its SHA-256;
// a session is looked up by the hash and the stored hash is compared again in
// constant time. No token is ever logged.

#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"

namespace trelvik {

namespace {

constexpr const char* kSessionSelect =
    "SELECT s.id, s.id_uzytkownik, s.id_wms_terminal, s.id_firma, s.id_magazyn, s.utworzona, "
    "s.ostatnia_aktywnosc, s.wygasa, s.zakonczona, s.skrot_tokenu, u.login, u.imie_nazwisko, "
    "t.nazwa AS terminal_nazwa, f.nazwa_skrocona AS firma_nazwa FROM wms_sesja s INNER JOIN "
    "uzytkownik u ON u.id = s.id_uzytkownik INNER JOIN wms_terminal t ON t.id = "
    "s.id_wms_terminal LEFT JOIN firma f ON f.id = s.id_firma";

struct TSessionRow {
  TWmsTerminalSession Session;
  std::string TokenHash;
};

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
  auto query = NewQuery(std::string(kSessionSelect) + where);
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
  // The user and terminal are looked up in the transaction that opens the
  // session on them.
  InTransaction([&] {
    if (ScalarInt("SELECT COUNT(*) FROM uzytkownik WHERE id = :id", {{"id", userId}}) <= 0)
      throw EWmsTerminalError("Nie znaleziono użytkownika - mógł zostać usunięty.");
    TWmsTerminalDevice terminal;
    if (!FindTerminal(terminalId, terminal)) throw EWmsTerminalError("Nie znaleziono terminala.");
    ExecSql(
        "UPDATE wms_sesja SET zakonczona = 1 WHERE id_wms_terminal = :id_wms_terminal AND "
        "zakonczona = 0",
        {{"id_wms_terminal", terminalId}});
    auto insert = NewQuery(InsertSql(
        "INSERT INTO wms_sesja (skrot_tokenu, id_uzytkownik, id_wms_terminal, id_magazyn, "
        "utworzona, ostatnia_aktywnosc, wygasa, zakonczona)",
        " VALUES (:skrot_tokenu, :id_uzytkownik, :id_wms_terminal, 0, :utworzona, :utworzona, "
        ":wygasa, 0)"));
    SetTextParam(*insert, "skrot_tokenu", HashSessionToken(token));
    SetParam(*insert, "id_uzytkownik", TDbValue(int32_t{userId}));
    SetParam(*insert, "id_wms_terminal", TDbValue(int32_t{terminalId}));
    SetDateParam(*insert, "utworzona", moment);
    SetDateParam(*insert, "wygasa", SessionExpiry(moment, moment));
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
  if (!ReadSession(HashSessionToken(trimmed), found, terminal) ||
      !ContinueSession(found, terminal))
    return false;
  session = found;
  return true;
}

bool TWmsTerminalRepository::ReadSession(const std::string& tokenHash,
                                         TWmsTerminalSession& session,
                                         TWmsTerminalDevice& terminal) {
  session = TWmsTerminalSession();
  terminal = TWmsTerminalDevice();
  auto query = NewQuery(std::string(kSessionSelect) + " WHERE s.skrot_tokenu = :skrot_tokenu");
  SetTextParam(*query, "skrot_tokenu", tokenHash);
  std::vector<TSessionRow> rows = ReadSessionRows(*query);
  if (rows.empty() || !SameTokenHash(rows.front().TokenHash, tokenHash)) return false;
  if (!FindTerminal(rows.front().Session.TerminalId, terminal)) return false;
  session = rows.front().Session;
  // The stored activity is what was last written (a skipped or undone write,
  // or another program's, leaves it older): the next write falls due by it.
  auto kept = FActivity.find(session.Id);
  if (kept != FActivity.end() && session.LastActivityAt.Value() < kept->second.Written.Value())
    kept->second.Written = session.LastActivityAt;
  return true;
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

void TWmsTerminalRepository::EndSession(int sessionId) {
  ExecSql("UPDATE wms_sesja SET zakonczona = 1 WHERE id = :id", {{"id", sessionId}});
}

void TWmsTerminalRepository::EndUserSessions(int userId, int exceptTerminalId) {
  ExecSql(
      "UPDATE wms_sesja SET zakonczona = 1 WHERE id_uzytkownik = :id_uzytkownik AND zakonczona = "
      "0 AND id_wms_terminal <> :id_wms_terminal",
      {{"id_uzytkownik", userId}, {"id_wms_terminal", exceptTerminalId}});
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
