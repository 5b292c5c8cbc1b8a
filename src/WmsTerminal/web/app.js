"use strict";
// Vexo WMS terminal: the single-page client of the handheld terminals.
// It talks only to the JSON API of its own server under the relative base
// "api/v1" (so the server may sit under a path prefix). The scanner works as a
// keyboard and ends every code with Enter in the scan field, which keeps the
// focus. Every screen is drawn from the last answer the server returned.
(function () {
  const API_BASE = "api/v1";
  // How long one request may take before the connection counts as lost.
  const REQUEST_TIMEOUT_MS = 10000;
  // After this long without its answer a request's screen says what it
  // waits for; a probe of the server's status then may take this long.
  const WAIT_NOTICE_MS = 1000;
  const PROBE_TIMEOUT_MS = 3000;
  // A scanner types as a keyboard, far faster than a person: keys each
  // within SCAN_GAP_MS of the one before, SCAN_MIN_CHARS or more in a row,
  // closed by its suffix (Enter or Tab) at the same pace, are a scan. A PIN
  // is PIN_MIN_DIGITS to PIN_MAX_DIGITS digits, as the server's PIN rule.
  const SCAN_GAP_MS = 40;
  const SCAN_MIN_CHARS = 4;
  const PIN_MIN_DIGITS = 4;
  const PIN_MAX_DIGITS = 12;
  const $ = (id) => document.getElementById(id);

  const state = {
    device: "",
    token: "",
    user: "",
    where: "",
    companies: null,
    scan: null,
    actions: {},
    retry: null,
    offline: false,
    busy: false,
    scans: [],
    messageTimer: 0,
    audio: null,
  };

  // ---------------------------------------------------------------- helpers

  // n random bytes as lower-case hexadecimal, two characters per byte.
  function randomId(n) {
    const bytes = new Uint8Array(n);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function storageGet(storage, key) {
    try {
      return storage.getItem(key) || "";
    } catch (e) {
      return "";
    }
  }

  function storageSet(storage, key, value) {
    try {
      storage.setItem(key, value);
    } catch (e) {
      // private mode or full storage: the value lives in memory only
    }
  }

  function deviceId() {
    if (state.device) return state.device;
    let id = storageGet(localStorage, "wms.device");
    if (!id) {
      id = randomId(16);
      storageSet(localStorage, "wms.device", id);
    }
    state.device = id;
    return id;
  }

  const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  function esc(text) {
    return String(text == null ? "" : text).replace(/[&<>"']/g, (c) => ENTITIES[c]);
  }

  function qty(n) {
    return Number(n || 0).toLocaleString("pl-PL", { maximumFractionDigits: 4 });
  }

  function round4(n) {
    return Math.round(n * 10000) / 10000;
  }

  // A quantity as the text of an input field (decimal comma).
  function inputQty(n) {
    return String(round4(Number(n) || 0)).replace(".", ",");
  }

  // The number typed into a quantity field, "," read as "."; NaN when empty
  // or not a number.
  function parseQty(text) {
    const s = String(text == null ? "" : text).trim().replace(",", ".");
    if (s === "" || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(s)) return NaN;
    return round4(Number(s));
  }

  function batchText(batch, expiry) {
    const parts = [];
    if (batch) parts.push("partia " + batch);
    if (expiry) parts.push("ważna do " + expiry);
    return parts.join(", ");
  }

  // The quantity a scanned code carries, else 1.
  function codeQuantity(product) {
    return product && Number(product.ilosc) > 0 ? Number(product.ilosc) : 1;
  }

  function factorOf(product) {
    return product && Number(product.przelicznik) > 0 ? Number(product.przelicznik) : 1;
  }

  function enc(value) {
    return encodeURIComponent(String(value == null ? "" : value));
  }

  function beep(ok) {
    try {
      if (!ok && navigator.vibrate) navigator.vibrate([200, 100, 200]);
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      if (!state.audio) state.audio = new Ctx();
      const ctx = state.audio;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = ok ? 1200 : 300;
      gain.gain.value = 0.2;
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start();
      osc.stop(ctx.currentTime + (ok ? 0.08 : 0.4));
    } catch (e) {
      // the device cannot play: silently nothing
    }
  }

  function message(text, ok) {
    const box = $("message");
    box.textContent = text;
    box.className = ok ? "ok" : "error";
    keepClearOfMessage();
    beep(ok);
    clearTimeout(state.messageTimer);
    state.messageTimer = setTimeout(() => {
      box.className = "";
      box.textContent = "";
    }, ok ? 2500 : 6000);
  }

  // While a message shows, the main area keeps free at its bottom at least
  // the message box's height and the footer's (the box stands 70 px above
  // the bottom edge, above the footer, and grows with the message's lines),
  // and a little more, so that the last control can always be scrolled
  // clear of both. The free space only grows while a screen shows: a
  // message that hides, or a shorter one, leaves it as it is, so the page
  // never gets shorter under a view scrolled to its end and no control
  // moves under the finger. Each screen drawn anew (render, restoreScreen)
  // starts again from the style sheet's 120 px, or more while a message
  // still shows. The box itself takes no taps (app.css).
  const MESSAGE_GAP_PX = 12;

  function keepClearOfMessage() {
    const box = $("message");
    if (!box.className) return;
    const screen = $("screen");
    const free = parseFloat(getComputedStyle(screen).paddingBottom) || 0;
    const below = Math.max(parseFloat(getComputedStyle(box).bottom) || 0, $("bar").offsetHeight);
    const needed = Math.ceil(box.offsetHeight + below + MESSAGE_GAP_PX);
    if (needed > free) screen.style.paddingBottom = needed + "px";
  }

  // A screen drawn anew: the free space of the style sheet, grown again for
  // a message that still shows.
  function freshFreeSpace() {
    $("screen").style.paddingBottom = "";
    keepClearOfMessage();
  }

  function showError(err) {
    message(err && err.message ? err.message : String(err), false);
  }

  // While a request waits for its answer: a notice in the message box (no
  // beep, no timer) and the screen dimmed, its taps waiting too.
  function showWait(text) {
    const box = $("message");
    clearTimeout(state.messageTimer);
    box.textContent = text;
    box.className = "wait";
    keepClearOfMessage();
    $("screen").setAttribute("data-waiting", "");
  }

  function hideWait() {
    const box = $("message");
    if (box.className === "wait") {
      box.className = "";
      box.textContent = "";
    }
    $("screen").removeAttribute("data-waiting");
  }

  // The user's name and the company / warehouse, each a span of its own
  // (app.css puts the company and warehouse on a line of their own, whole),
  // joined with " · ".
  function refreshHeader() {
    const where = $("where");
    where.replaceChildren();
    const parts = [
      ["who", state.user],
      ["place", state.where],
    ].filter((part) => part[1]);
    parts.forEach((part, i) => {
      if (i) where.append(span("sep", " · "));
      where.append(span(part[0], part[1]));
    });
  }

  function span(className, text) {
    const el = document.createElement("span");
    el.className = className;
    el.textContent = text;
    return el;
  }

  function isTextField(el) {
    if (!el) return false;
    const tag = el.tagName;
    return (tag === "INPUT" && el.type !== "hidden") || tag === "TEXTAREA" || tag === "SELECT";
  }

  function focusScan() {
    const scan = $("scan");
    const active = document.activeElement;
    if (active !== scan && isTextField(active)) return;
    if (active !== scan) scan.focus({ preventScroll: true });
  }

  // ------------------------------------------------------------- tap pause

  // For TAP_PAUSE_MS after the screen changes a tap on it does nothing: the
  // second tap of a double tap lands on the next screen, often on another
  // button in the same place ("Wstrzymaj" where "Zatwierdź" was), and must
  // not act there. While the pause lasts the screen carries the attribute
  // data-tap-pause.
  const TAP_PAUSE_MS = 400;
  const tapPause = { until: 0, timer: 0 };

  function pauseTaps() {
    const screen = $("screen");
    tapPause.until = performance.now() + TAP_PAUSE_MS;
    screen.setAttribute("data-tap-pause", "");
    clearTimeout(tapPause.timer);
    tapPause.timer = setTimeout(() => screen.removeAttribute("data-tap-pause"), TAP_PAUSE_MS);
  }

  function tapsPaused() {
    return performance.now() < tapPause.until;
  }

  // ---------------------------------------------------------------- screens

  // Replaces the screen, sets the scan handler and the screen's actions.
  function render(html, scan, actions) {
    $("screen").innerHTML = html;
    freshFreeSpace();
    pauseTaps();
    state.scan = scan || null;
    state.actions = actions || {};
    refreshHeader();
    window.scrollTo(0, 0);
    $("scan").focus({ preventScroll: true });
  }

  // Runs one action or scan at a time; an error goes to the message box
  // (a request the operator left on the busy screen says nothing). A tap
  // while another runs is ignored; scans wait in their queue.
  async function guarded(fn) {
    if (state.busy) return;
    state.busy = true;
    try {
      await fn();
    } catch (err) {
      if (!(err instanceof Abandoned)) showError(err);
    } finally {
      state.busy = false;
    }
    nextScan();
  }

  // Scans are handled in the order they came, each once, by the handler of
  // the screen that is showing when its turn comes (a scan may change it).
  // A screen without a handler (the menu, a list to choose from) answers
  // with the error tone and says the code was not used.
  function queueScan(code) {
    state.scans.push(code);
    nextScan();
  }

  function nextScan() {
    if (state.busy || state.offline || !state.scans.length) return;
    const code = state.scans.shift();
    const handler = state.scan;
    if (handler) guarded(() => handler(code));
    else {
      message("Kod " + code + " nie został użyty - najpierw wybierz czynność.", false);
      nextScan();
    }
  }

  // ------------------------------------------------------ HTML of the screens

  const h1 = (text) => '<h1 class="title">' + esc(text) + "</h1>";
  const sub = (text) => '<p class="subtitle">' + esc(text) + "</p>";
  const stepHtml = (html) => '<p class="step">' + html + "</p>";
  const step = (text) => stepHtml(esc(text));
  const muted = (text) => '<p class="muted">' + esc(text) + "</p>";
  const para = (text) => "<p>" + esc(text) + "</p>";

  function btn(label, act, cls, index) {
    return (
      '<button type="button" class="btn' + (cls ? " " + cls : "") + '" data-act="' + act + '"' +
      (index == null ? "" : ' data-i="' + index + '"') + ">" + esc(label) + "</button>"
    );
  }

  function listBtn(html, act, index) {
    return '<button type="button" class="list" data-act="' + act + '" data-i="' + index + '">' + html + "</button>";
  }

  // A card: a text left, a quantity right, lines below.
  function card(leftHtml, rightHtml, belowHtml) {
    return (
      '<div class="card"><div class="row"><span class="text">' + leftHtml + "</span>" +
      (rightHtml ? '<span class="qty">' + rightHtml + "</span>" : "") + "</div>" + (belowHtml || "") + "</div>"
    );
  }

  function mutedDiv(text) {
    return text ? '<div class="muted">' + esc(text) + "</div>" : "";
  }

  function field(id, label, value, options) {
    const o = options || {};
    return (
      '<label class="field" for="' + id + '">' + esc(label) + "</label>" +
      '<input id="' + id + '" type="' + (o.type || "text") + '" value="' + esc(value) + '"' +
      (o.mode ? ' inputmode="' + o.mode + '"' : "") +
      (o.enter ? ' data-enter="' + o.enter + '"' : "") +
      ' autocomplete="off" autocapitalize="off" autocorrect="off" spellcheck="false">'
    );
  }

  const menuBtn = () => btn("Menu", "menu", "secondary");

  // ------------------------------------------------------------------ the API

  class ApiError extends Error {
    constructor(text, code, status) {
      super(text);
      this.code = code || "";
      this.status = status || 0;
    }
  }

  // A request the operator left on the busy screen (nothing of it was
  // written): its caller stops without a message.
  class Abandoned extends Error {}

  async function send(method, path, body, operationId, timeoutMs) {
    const headers = { "X-Wms-Terminal": deviceId() };
    if (state.token) headers["Authorization"] = "Bearer " + state.token;
    const init = { method: method, headers: headers, cache: "no-store" };
    if (body !== undefined && body !== null) {
      headers["Content-Type"] = "application/json; charset=utf-8";
      init.body = JSON.stringify(body);
    }
    if (operationId) headers["X-Wms-Operacja"] = operationId;
    // A request without an answer in time is given up like a lost connection.
    const abort = new AbortController();
    init.signal = abort.signal;
    const timer = setTimeout(() => abort.abort(), timeoutMs || REQUEST_TIMEOUT_MS);
    let response, text;
    try {
      response = await fetch(API_BASE + path, init);
      text = await response.text();
    } finally {
      clearTimeout(timer);
    }
    let json = null;
    try {
      json = JSON.parse(text);
    } catch (e) {
      json = null;
    }
    return { status: response.status, json: json && typeof json === "object" ? json : null };
  }

  // The screen as it was when the connection was lost, restored (with what was
  // typed into it) once a repeat got an answer.
  function saveScreen() {
    return {
      nodes: Array.from($("screen").childNodes),
      scan: state.scan,
      actions: state.actions,
    };
  }

  function restoreScreen(saved) {
    $("screen").replaceChildren(...saved.nodes);
    freshFreeSpace();
    pauseTaps();
    state.scan = saved.scan;
    state.actions = saved.actions;
    state.offline = false;
    state.retry = null;
    focusScan();
  }

  // Without a title and text: the connection was lost. The server's own
  // words when it could not say whether the request was saved, or could not
  // take it now; "Ponów" is the same either way. With `back` (a label and
  // an action) a way off the screen as well.
  function showOffline(retry, title, text, back) {
    state.offline = true;
    state.retry = retry;
    render(
      h1(title || "Brak połączenia") +
        (title ? (text ? para(text) : "") : para("Nie można połączyć się z serwerem WMS. Sprawdź Wi-Fi.")) +
        btn("Ponów", "retry") +
        (back ? btn(back.label, "back", "secondary") : ""),
      null,
      {
        retry: () => {
          const again = state.retry;
          state.retry = null;
          if (again) again();
        },
        back: back ? back.action : null,
      }
    );
    beep(false);
  }

  // The error of an answer that must be repeated as it was: 503 "zapis" (the
  // server cannot tell whether the operation was saved) or "zajeta" (the
  // server could not take it now: the database locked by another program,
  // too many logins at once); null for any other answer.
  function repeatable(answer) {
    const blad = answer.status === 503 && answer.json ? answer.json.blad : null;
    const code = blad && typeof blad === "object" ? String(blad.kod || "") : "";
    return code === "zapis" || code === "zajeta" ? blad : null;
  }

  // The server's message as the busy screen shows it: its first sentence as
  // the title, the rest below it.
  function titled(text) {
    const at = text.indexOf(". ");
    if (at < 0) return { title: text.replace(/\.$/, ""), text: "" };
    return { title: text.slice(0, at), text: text.slice(at + 2) };
  }

  // After WAIT_NOTICE_MS without an answer the screen says it waits (see
  // showWait). A POST the server holds while it answers its status at
  // once is held by the server itself: a write waits for the database
  // another program holds, a login for its check. Answers the means to stop
  // it when the answer comes.
  function waitNotice(method, path) {
    let done = false;
    const timer = setTimeout(() => {
      showWait("Czekam na odpowiedź serwera.");
      if (method !== "POST") return;
      send("GET", "/stan", null, "", PROBE_TIMEOUT_MS).then(
        (answer) => {
          if (done || !answer.json || answer.json.ok !== true) return;
          showWait(
            path === "/logowanie"
              ? "Serwer sprawdza logowanie - zaczekaj chwilę."
              : "Serwer czeka na bazę danych zajętą przez inny program - zaczekaj chwilę."
          );
        },
        () => {}
      );
    }, WAIT_NOTICE_MS);
    return () => {
      done = true;
      clearTimeout(timer);
      hideWait();
    };
  }

  // One API call: the "dane" of the answer, or an ApiError. A lost connection,
  // no answer within REQUEST_TIMEOUT_MS, or an answer that must be repeated
  // (see repeatable) shows the offline screen; its "Ponów" repeats the same
  // call (same method, path, body and operation id) and the answer goes to
  // the first caller. The busy screen (503 "zajeta": nothing was written)
  // also leads back: to the menu with a company chosen, else to the screen
  // it came from (while no attempt is under way); the caller then gets
  // Abandoned.
  // Every POST carries an operation id, a new one unless the caller gives one.
  function api(method, path, body, operationId) {
    if (method === "POST" && !operationId) operationId = randomId(16);
    return new Promise((resolve, reject) => {
      let saved = null;
      let pending = false;
      const leave = () => {
        if (pending || !saved) return;
        const screen = saved;
        saved = null;
        if (state.token && state.where) {
          state.offline = false;
          state.retry = null;
          showMenu();
        } else {
          restoreScreen(screen);
        }
        reject(new Abandoned());
      };
      const attempt = () => {
        pending = true;
        const stopWaiting = waitNotice(method, path);
        send(method, path, body, operationId).then(
          (answer) => {
            pending = false;
            stopWaiting();
            const again = repeatable(answer);
            if (again) {
              if (!saved) saved = saveScreen();
              const said = titled(String(again.komunikat || ""));
              let back = null;
              if (again.kod === "zajeta" && state.token && state.where) back = { label: "Menu", action: leave };
              else if (again.kod === "zajeta" && saved.nodes.length) back = { label: "Wróć", action: leave };
              showOffline(attempt, said.title || "Serwer zajęty", said.text, back);
              return;
            }
            if (saved) {
              restoreScreen(saved);
              saved = null;
            }
            settle(answer, resolve, reject);
          },
          () => {
            pending = false;
            stopWaiting();
            if (!saved) saved = saveScreen();
            showOffline(attempt);
          }
        );
      };
      attempt();
    });
  }

  // A lock's end ("do 14:47") by this device's clock: the server's time
  // zone need not be this one's, so the moment comes as the seconds left
  // and is told again here, rounded up to the minute as the server does.
  function ownClock(text, seconds) {
    if (typeof seconds !== "number" || !isFinite(seconds)) return text;
    const until = new Date(Date.now() + seconds * 1000 + 59999);
    const hhmm = String(until.getHours()).padStart(2, "0") + ":" + String(until.getMinutes()).padStart(2, "0");
    return text.replace(/ do [0-9]{2}:[0-9]{2}/, " do " + hhmm);
  }

  function settle(answer, resolve, reject) {
    const json = answer.json;
    if (!json) {
      reject(new ApiError("Nieprawidłowa odpowiedź serwera (" + answer.status + ")."));
      return;
    }
    if (json.ok === true) {
      resolve(json.dane);
      return;
    }
    const blad = json.blad && typeof json.blad === "object" ? json.blad : null;
    const err = blad
      ? new ApiError(ownClock(String(blad.komunikat || "Błąd serwera."), blad.sekundy), String(blad.kod || ""),
          answer.status)
      : new ApiError("Błąd serwera.", "", answer.status);
    if (answer.status === 401 && err.code === "sesja") {
      localLogout();
      showLogin(err.message);
    }
    reject(err);
  }

  const get = (path) => api("GET", path);
  const post = (path, body, operationId) => api("POST", path, body || {}, operationId);

  // ------------------------------------------------- start, login, companies

  function localLogout() {
    try {
      sessionStorage.clear();
    } catch (e) {
      // nothing stored
    }
    state.token = "";
    state.user = "";
    state.where = "";
    state.scans = [];
    refreshHeader();
  }

  async function start() {
    let terminal;
    try {
      terminal = await post("/terminal", {
        urzadzenie: deviceId(),
        nazwa: navigator.userAgent.substring(0, 60),
      });
    } catch (err) {
      if (err instanceof Abandoned) return;
      render(h1("Vexo WMS") + para(err.message) + btn("Spróbuj ponownie", "again"), null, { again: start });
      return;
    }
    if (terminal.stan !== "zatwierdzony") {
      const verb = terminal.stan === "zablokowany" ? "odblokowuje" : "zatwierdza";
      render(
        h1(terminal.nazwa) + para("Terminal: " + terminal.opis + ".") +
          muted("Administrator " + verb + " terminal w programie: Magazyn WMS → Terminale WMS.") +
          btn("Sprawdź ponownie", "again"),
        null,
        { again: start }
      );
      return;
    }
    if (state.token && state.where) showMenu();
    else if (state.token) await showCompanies();
    else showLogin();
  }

  // A card waits in the hidden field until a login is typed: the login
  // sent is the one on the screen, whatever was read before (a refused card
  // stays out of the next try). A card is read from what only a card can be:
  // a scan in the scan field, a scanner's run closed by its suffix that
  // makes up the whole login field, or in the PIN field a value no PIN can
  // be; a scanner's run of a PIN's shape in the PIN field is asked about
  // ("To karta czy PIN?"). Whatever else is typed, pasted or put in at once
  // is a login and a PIN. A card read shows with "To nie karta", which puts
  // the fields back as they were. `reason`: why the session before ended,
  // shown above the fields.
  function showLogin(reason) {
    // The fields as they were before the last card read, and the value
    // asked about.
    const screen = { before: null, asked: null };
    render(
      h1("Logowanie") +
        (reason ? '<p class="notice">' + esc(reason) + "</p>" : "") +
        field("login", "Login (albo zeskanuj kartę)", "", { enter: "next" }) +
        '<input id="card" type="hidden" value="">' +
        '<div id="cardShown" hidden><p id="cardText" class="step"></p>' + btn("To nie karta", "notCard", "secondary") +
        "</div>" +
        field("pin", "PIN", "", { type: "password", mode: "numeric", enter: "login" }) +
        '<div id="ask" hidden>' + step("To karta czy PIN?") + btn("Karta", "askCard") + btn("PIN", "askPin", "secondary") +
        "</div>" +
        btn("Zaloguj", "login"),
      (code) => cardRead(screen, code, "scan"),
      {
        login: () => loginWith(screen),
        next: () => {
          const card = scannerRun($("login"), true);
          if (card) cardRead(screen, card, "login");
          else $("pin").focus();
        },
        notCard: () => {
          const before = screen.before;
          showCard("");
          if (!before) return;
          $("login").value = before.login;
          $("pin").value = before.pin;
          $(before.from === "pin" ? "pin" : "login").focus();
        },
        askCard: () => {
          const asked = screen.asked;
          if (!asked) return;
          $("pin").value = asked.pin;
          cardRead(screen, asked.card, "pin");
        },
        askPin: () => {
          const asked = screen.asked;
          showAsk(screen, null);
          return asked ? sendLogin(asked.pin) : undefined;
        },
      }
    );
    watchTyping($("login"));
    watchTyping($("pin"));
    $("login").addEventListener("input", () => showCard(""));
    $("pin").addEventListener("input", () => showAsk(screen, null));
  }

  // The card held for the login, shown with "To nie karta" ("" for none).
  function showCard(code) {
    $("card").value = code;
    $("cardText").textContent = code ? "Karta: " + code : "";
    $("cardShown").hidden = !code;
  }

  // The question whether a scanner's run of a PIN's shape is a card or the
  // PIN (null: none asked). The PIN field is emptied meanwhile, so that a
  // scan again does not add to it.
  function showAsk(screen, asked) {
    screen.asked = asked;
    $("ask").hidden = !asked;
    if (asked) $("pin").value = "";
  }

  // A card read (from the scan field, the login field or the PIN field):
  // it replaces the login, and in the PIN field what the scanner typed.
  function cardRead(screen, code, from) {
    const loginField = $("login");
    const pin = $("pin");
    screen.before = { login: loginField.value, pin: pin.value, from: from };
    showAsk(screen, null);
    showCard(code);
    loginField.value = "";
    if (from === "pin") pin.value = "";
    forgetTyping();
    message("Karta odczytana - wpisz PIN.", true);
    pin.focus();
  }

  // Keys typed into a field of the login, to tell a scanner from a person:
  // the run of characters at the end of the value that came each within
  // SCAN_GAP_MS of the one before, by the key event's own time (an Android
  // keyboard's key 229 carries the time of the character it puts in), or a
  // text put in at once (a scanner that sends the whole code); and whether
  // Enter or Tab closed it at the same pace, as a scanner's suffix does (a
  // Tab that does is taken as Enter; a key whose time comes before the text
  // put in at once was sent with it). A paste, a deletion or any other
  // change ends the run: a person made it.
  function watchTyping(el) {
    const run = { text: "", last: -Infinity, keyAt: null, closed: false };
    el.scanRun = run;
    el.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === "Tab") {
        const gap = event.timeStamp - run.last;
        run.closed = run.text.length >= SCAN_MIN_CHARS && gap < SCAN_GAP_MS && el.value.endsWith(run.text);
        if (event.key === "Tab" && run.closed) {
          event.preventDefault();
          const fn = state.actions[el.getAttribute("data-enter")];
          if (fn) guarded(() => fn());
        }
        return;
      }
      run.closed = false;
      run.keyAt = event.timeStamp;
    });
    el.addEventListener("input", (event) => {
      const data = event.data || "";
      const at = run.keyAt !== null && data.length === 1 ? run.keyAt : event.timeStamp;
      run.keyAt = null;
      run.closed = false;
      if (!data || (event.inputType !== "insertText" && event.inputType !== "insertCompositionText")) {
        run.text = "";
        run.last = -Infinity;
        return;
      }
      const gap = at - run.last;
      if (data.length === 1 && gap < SCAN_GAP_MS && el.value.endsWith(run.text + data)) run.text += data;
      else run.text = data;
      run.last = at;
    });
  }

  function forgetTyping() {
    for (const id of ["login", "pin"]) {
      const run = $(id) && $(id).scanRun;
      if (!run) continue;
      run.text = "";
      run.last = -Infinity;
      run.closed = false;
    }
  }

  // What a scanner typed into the field, trimmed, when its suffix closed
  // the run just now (with `whole`, only when the run is the whole value);
  // else "". Either way the suffix is spent.
  function scannerRun(el, whole) {
    const run = el.scanRun;
    const closed = run.closed;
    run.closed = false;
    if (!closed || !el.value.endsWith(run.text)) return "";
    if (whole && el.value.trim() !== run.text.trim()) return "";
    return run.text.trim();
  }

  const isPinShaped = (text) => new RegExp("^[0-9]{" + PIN_MIN_DIGITS + "," + PIN_MAX_DIGITS + "}$").test(text);

  // "Zaloguj", or Enter in the PIN field: a scanner's run there is a card
  // when no PIN can be it, else asked about; a value no PIN can be is a
  // card; fewer digits than a PIN has are refused here; else the PIN
  // (trimmed) is sent.
  function loginWith(screen) {
    const pin = $("pin");
    const scanned = scannerRun(pin, false);
    const value = pin.value.trim();
    if (scanned) {
      if (isPinShaped(scanned)) showAsk(screen, { card: scanned, pin: value });
      else cardRead(screen, scanned, "pin");
      return undefined;
    }
    if (/^[0-9]*$/.test(value) && value.length && value.length < PIN_MIN_DIGITS) {
      message("PIN musi mieć od " + PIN_MIN_DIGITS + " do " + PIN_MAX_DIGITS + " cyfr.", false);
      return undefined;
    }
    if (value && !isPinShaped(value)) {
      cardRead(screen, value, "pin");
      return undefined;
    }
    return sendLogin(value);
  }

  async function sendLogin(pinValue) {
    const body = { urzadzenie: deviceId(), pin: pinValue };
    const card = $("card").value;
    if (card) body.karta = card;
    else body.login = $("login").value.trim();
    let answer;
    try {
      answer = await post("/logowanie", body);
    } catch (err) {
      const pin = $("pin");
      if (pin && !(err instanceof Abandoned)) {
        pin.value = "";
        forgetTyping();
      }
      // The terminal waits for its approval (again) or is blocked: the
      // approval screen, with "Sprawdź ponownie".
      if (err.code === "terminal") return start();
      throw err;
    }
    state.token = answer.token;
    state.user = answer.uzytkownik;
    state.companies = answer.firmy || [];
    storageSet(sessionStorage, "wms.token", state.token);
    storageSet(sessionStorage, "wms.user", state.user);
    await showCompanies();
  }

  async function showCompanies() {
    if (!state.companies) state.companies = await get("/firmy");
    const choices = [];
    let html = h1("Firma i magazyn");
    for (const company of state.companies) {
      for (const warehouse of company.magazyny || []) {
        html += listBtn(esc(company.nazwa + " - " + warehouse.nazwa), "choose", choices.length);
        choices.push({ firma: company.id, magazyn: warehouse.id });
      }
    }
    if (!choices.length) html += para("Brak firmy z włączonym WMS dostępnej dla Ciebie.");
    html += btn("Wyloguj", "logout", "secondary");
    render(html, null, {
      choose: async (i) => {
        const answer = await post("/firma", choices[i]);
        state.where = answer.firma.nazwa + " / " + answer.magazyn.nazwa;
        storageSet(sessionStorage, "wms.where", state.where);
        showMenu();
      },
      logout: logout,
    });
  }

  async function logout() {
    try {
      await post("/wylogowanie", {});
    } catch (err) {
      // the local session ends anyway, unless the operator went back
      if (err instanceof Abandoned) return;
    }
    localLogout();
    state.companies = null;
    showLogin();
  }

  function showMenu() {
    render(
      h1("Menu") +
        btn("Zadania", "tasks") +
        btn("Co tu leży?", "where") +
        btn("Gdzie jest towar?", "what") +
        btn("Przesuń", "move") +
        btn("Rozlokuj", "putaway") +
        btn("Zdejmij (wydania)", "takeout") +
        btn("Spis", "count") +
        btn("Zmień firmę / magazyn", "company", "secondary") +
        btn("Wyloguj", "logout", "secondary"),
      null,
      {
        tasks: showTasks,
        where: showLocationLookup,
        what: showProductLookup,
        move: () => startMove("przesuniecie", null, null, null),
        putaway: () => showList("rozlokowanie"),
        takeout: () => showList("zdjecie"),
        count: showSheets,
        company: () => {
          state.companies = null;
          return showCompanies();
        },
        logout: logout,
      }
    );
  }

  // ------------------------------------------------------------- look-ups

  // Stock rows: product code and name (location look-up) or location code
  // with the zone (product look-up), quantity and unit right, batch below.
  function stockRows(items, withLocation, unit) {
    if (!items || !items.length) return muted("Brak towaru.");
    return items
      .map((item) => {
        const left = withLocation
          ? "<b>" + esc(item.lokalizacja) + '</b> <span class="muted">' + esc(item.strefa) + "</span>"
          : "<b>" + esc(item.kod) + "</b> " + esc(item.nazwa);
        return card(left, esc(qty(item.ilosc) + " " + (unit || item.jednostka || "")), mutedDiv(batchText(item.partia, item.waznosc)));
      })
      .join("");
  }

  async function lookUpLocation(code) {
    const loc = await get("/lokalizacja?kod=" + enc(code));
    render(
      h1(loc.kod) + muted(loc.strefa + (loc.stan ? " · " + loc.stan : "")) + stockRows(loc.towary, false) +
        btn("Inna lokalizacja", "other") + menuBtn(),
      lookUpLocation,
      { other: showLocationLookup, menu: showMenu }
    );
  }

  function showLocationLookup() {
    render(h1("Co tu leży?") + step("Zeskanuj lokalizację.") + menuBtn(), lookUpLocation, { menu: showMenu });
  }

  async function lookUpProduct(code) {
    const p = await get("/towar?kod=" + enc(code));
    let note = "Stan " + qty(p.stanKsiegowy) + " " + p.jednostka + ", w lokalizacjach " + qty(p.wLokalizacjach);
    if (p.lokalizacjaStala) note += ", miejsce stałe " + p.lokalizacjaStala;
    render(
      h1(p.kod) + para(p.nazwa) + muted(note) + stockRows(p.lokalizacje, true, p.jednostka) +
        btn("Inny towar", "other") + menuBtn(),
      lookUpProduct,
      { other: showProductLookup, menu: showMenu }
    );
  }

  function showProductLookup() {
    render(h1("Gdzie jest towar?") + step("Zeskanuj towar.") + menuBtn(), lookUpProduct, { menu: showMenu });
  }

  // ---------------------------------------------------- lists and moves

  const LISTS = {
    rozlokowanie: { path: "/do-rozlokowania", title: "Do rozlokowania" },
    zdjecie: { path: "/do-zebrania", title: "Do zebrania (wydane)" },
  };

  async function showList(kind) {
    const list = LISTS[kind];
    const answer = await get(list.path);
    const rows = (answer.dokumenty || []).concat(answer.towary || []);
    const back = () => showList(kind);
    let html = h1(list.title) + step("Wybierz pozycję albo zeskanuj towar.");
    rows.forEach((row, i) => {
      let text = esc(row.kod + " " + row.nazwa + " - ") + "<b>" + esc(qty(row.ilosc) + " " + row.jednostka) + "</b>";
      if (row.dokument) text += "<br>" + esc(row.dokument);
      const batch = batchText(row.partia, row.waznosc);
      if (batch) text += "<br>" + esc(batch);
      html += listBtn(text, "row", i);
    });
    if (!rows.length) html += muted("Nic nie czeka.");
    html += menuBtn();
    render(
      html,
      async (code) => {
        const p = await get("/towar?kod=" + enc(code));
        const row = rows.find((r) => r.idTowaru === p.id);
        if (!row) {
          message("Towaru " + p.kod + " nie ma na liście.", false);
          return;
        }
        startMove(kind, row, p, back);
      },
      { row: (i) => startMove(kind, rows[i], null, back), menu: showMenu }
    );
  }

  const MOVE_STEPS = {
    przesuniecie: ["z", "towar", "ilosc", "do"],
    rozlokowanie: ["ilosc", "do"],
    zdjecie: ["z", "ilosc"],
  };
  const MOVE_TITLES = {
    przesuniecie: { z: "Przesuń: skąd?", do: "Przesuń: dokąd?" },
    rozlokowanie: { do: "Rozlokuj: dokąd?" },
    zdjecie: { z: "Zdejmij: skąd?" },
  };

  // One move flow; one operation id for the whole flow, so a repeated send
  // after an error or a lost connection records the move once.
  function startMove(kind, row, product, back) {
    const mv = {
      kind: kind,
      back: back,
      step: 0,
      operationId: randomId(16),
      productId: row ? row.idTowaru : 0,
      name: row ? row.kod + " " + row.nazwa : "",
      batch: row ? row.partia || "" : "",
      expiry: row ? row.waznosc || "" : "",
      document: row ? row.idDokumentu || 0 : 0,
      quantity: row ? Number(row.ilosc) || 0 : 0,
      listed: row ? Number(row.ilosc) || 0 : 0,
      unit: row ? row.jednostka || "" : "",
      factor: factorOf(product),
      from: "",
      to: "",
      source: null,
    };
    showMoveStep(mv);
  }

  function showMoveStep(mv) {
    const which = MOVE_STEPS[mv.kind][mv.step];
    if (which === "z" || which === "do") showMoveLocation(mv, which);
    else if (which === "towar") showMoveProduct(mv);
    else showMoveQuantity(mv);
  }

  // The next step, or the send after the last one; a failed send leaves the
  // flow on its last step.
  function advance(mv) {
    if (mv.step + 1 < MOVE_STEPS[mv.kind].length) {
      mv.step++;
      showMoveStep(mv);
      return undefined;
    }
    return sendMove(mv);
  }

  function moveSummary(mv) {
    const lines = [];
    if (mv.from) lines.push("z: " + mv.from);
    if (mv.to) lines.push("do: " + mv.to);
    const batch = batchText(mv.batch, mv.expiry);
    if (batch) lines.push(batch);
    if (!mv.name && !lines.length) return "";
    return card("<b>" + esc(mv.name) + "</b>", "", lines.map(mutedDiv).join(""));
  }

  function showMoveLocation(mv, which) {
    render(
      h1(MOVE_TITLES[mv.kind][which]) + moveSummary(mv) + step("Zeskanuj lokalizację.") + menuBtn(),
      async (code) => {
        const loc = await get("/lokalizacja?kod=" + enc(code));
        if (which === "z") {
          mv.from = loc.kod;
          mv.source = loc;
        } else {
          mv.to = loc.kod;
        }
        beep(true);
        await advance(mv);
      },
      { menu: showMenu }
    );
  }

  function takeItem(mv, item, baseQuantity) {
    mv.batch = item.partia || "";
    mv.expiry = item.waznosc || "";
    mv.quantity = Math.min(Number(item.ilosc) || 0, baseQuantity);
    return advance(mv);
  }

  function showMoveProduct(mv) {
    render(
      h1("Towar") + moveSummary(mv) + step("Zeskanuj towar.") + menuBtn(),
      async (code) => {
        const p = await get("/towar?kod=" + enc(code));
        const items = ((mv.source && mv.source.towary) || []).filter((item) => item.idTowaru === p.id);
        if (!items.length) {
          message("Towaru " + p.kod + " nie ma w lokalizacji " + mv.from + ".", false);
          return;
        }
        mv.productId = p.id;
        mv.name = p.kod + " " + p.nazwa;
        mv.unit = p.jednostka;
        mv.factor = factorOf(p);
        const base = round4(codeQuantity(p) * mv.factor);
        const sameBatch = items.filter((item) => (item.partia || "") === (p.partia || ""));
        const candidate = items.length === 1 ? items[0] : sameBatch.length === 1 ? sameBatch[0] : null;
        beep(true);
        if (candidate) {
          await takeItem(mv, candidate, base);
          return;
        }
        showMoveBatch(mv, items, base);
      },
      { menu: showMenu }
    );
  }

  function showMoveBatch(mv, items, baseQuantity) {
    let html = h1("Partia") + moveSummary(mv);
    items.forEach((item, i) => {
      html += listBtn(esc((batchText(item.partia, item.waznosc) || "bez partii") + " - " + qty(item.ilosc)), "pick", i);
    });
    render(html + menuBtn(), null, {
      pick: (i) => takeItem(mv, items[i], baseQuantity),
      menu: showMenu,
    });
  }

  // What the move can take at most, as the server counts it when it
  // records the move: the source location's quantity of the product in the
  // move's batch, else (a put-away from the list) what the row leaves to put
  // away; null when nothing says.
  function mostToMove(mv) {
    const batch = mv.batch.trim().toLowerCase();
    if (mv.source) {
      const here = (mv.source.towary || [])
        .filter((item) => item.idTowaru === mv.productId && (item.partia || "").trim().toLowerCase() === batch)
        .reduce((sum, item) => sum + (Number(item.ilosc) || 0), 0);
      return { quantity: round4(here), text: "W lokalizacji " + mv.from + " jest " + qty(here) + " " + mv.unit };
    }
    if (mv.kind === "rozlokowanie" && mv.listed > 0) {
      return { quantity: round4(mv.listed), text: "Do rozlokowania jest " + qty(mv.listed) + " " + mv.unit };
    }
    return null;
  }

  function showMoveQuantity(mv) {
    render(
      h1("Ilość") + moveSummary(mv) +
        field("qty", "Ilość (" + mv.unit + ")", inputQty(mv.quantity), { mode: "decimal", enter: "next" }) +
        muted("Kolejny skan tego samego towaru dodaje opakowanie (przelicznik " + qty(mv.factor) + ").") +
        btn("Dalej", "next") + menuBtn(),
      async (code) => {
        const p = await get("/towar?kod=" + enc(code));
        if (p.id !== mv.productId) {
          message("To inny towar: " + p.kod + ".", false);
          return;
        }
        const input = $("qty");
        input.value = inputQty((parseQty(input.value) || 0) + codeQuantity(p) * factorOf(p));
        beep(true);
      },
      {
        next: () => {
          const value = parseQty($("qty").value);
          if (!(value > 0)) {
            message("Podaj ilość większą od zera.", false);
            return undefined;
          }
          const most = mostToMove(mv);
          if (most && value > most.quantity) {
            message(most.text + " - podaj najwyżej tyle.", false);
            return undefined;
          }
          mv.quantity = value;
          return advance(mv);
        },
        menu: showMenu,
      }
    );
  }

  async function sendMove(mv) {
    const body = {
      rodzaj: mv.kind,
      towar: mv.productId,
      ilosc: round4(mv.quantity),
      partia: mv.batch,
      waznosc: mv.expiry,
      z: mv.from,
      do: mv.to,
    };
    if (mv.document) body.dokument = mv.document;
    const answer = await post("/ruch", body, mv.operationId);
    const move = answer.ruch || {};
    const unit = (move.towar && move.towar.jednostka) || mv.unit;
    message(move.rodzaj + ": " + qty(move.ilosc) + " " + unit + " - zapisano.", true);
    if (mv.kind === "przesuniecie" || !mv.back) startMove("przesuniecie", null, null, null);
    else await mv.back();
  }

  // ------------------------------------------------------- counts ("Spis")

  async function showSheets() {
    const sheets = await get("/spis/arkusze");
    let html = h1("Spis");
    if (!sheets.length) html += muted("Brak otwartych spisów w tym magazynie - arkusz tworzy się w programie.");
    sheets.forEach((sheet, i) => {
      const note = "spisane " + sheet.spisane + " z " + sheet.lokalizacje + (sheet.slepy ? ", spis ślepy" : "");
      html += listBtn(
        esc(sheet.numer + " - " + (sheet.zakres || sheet.opis)) + '<br><span class="muted">' + esc(note) + "</span>",
        "sheet",
        i
      );
    });
    render(html + menuBtn(), null, { sheet: (i) => showCountLocationStep(sheets[i]), menu: showMenu });
  }

  async function openCountLocation(sheetId, code) {
    const view = await get("/spis/lokalizacja?arkusz=" + enc(sheetId) + "&kod=" + enc(code));
    beep(true);
    showCountItems(view);
  }

  function showCountLocationStep(sheet) {
    render(
      h1(sheet.numer) + muted("Spisane lokalizacje: " + sheet.spisane + " z " + sheet.lokalizacje) +
        step("Zeskanuj lokalizację.") + btn("Lista lokalizacji", "list") + btn("Inny spis", "sheets", "secondary") +
        menuBtn(),
      (code) => openCountLocation(sheet.id, code),
      { list: () => showCountLocationList(sheet.id), sheets: showSheets, menu: showMenu }
    );
  }

  async function showCountLocationList(sheetId) {
    const answer = await get("/spis/lokalizacje?arkusz=" + enc(sheetId));
    const sheet = answer.arkusz;
    const locations = answer.lokalizacje || [];
    let html = h1(sheet.numer);
    locations.forEach((loc, i) => {
      html += listBtn(
        esc(loc.kod + (loc.spisana ? " ✔" : "")) + '<br><span class="muted">' +
          esc(loc.strefa + ", pozycje spisane: " + loc.pozycjeSpisane) + "</span>",
        "loc",
        i
      );
    });
    render(html + btn("Wróć", "back", "secondary"), (code) => openCountLocation(sheet.id, code), {
      loc: (i) => openCountLocation(sheet.id, locations[i].kod),
      back: () => showCountLocationStep(sheet),
    });
  }

  // The items step of one location view, as the server answered it.
  function showCountItems(view) {
    const sheet = view.arkusz;
    const lines = view.pozycje || [];
    let html =
      h1(view.kod + (view.spisana ? " ✔" : "")) + muted(sheet.numer + " · " + view.strefa) +
      step("Skanuj towary (każdy skan +1 opakowanie kodu).");
    lines.forEach((line, i) => {
      let below = mutedDiv(batchText(line.partia, line.waznosc));
      if (line.stanWms !== undefined && line.stanWms !== null) below += mutedDiv("stan WMS " + qty(line.stanWms));
      below +=
        '<div class="buttons">' + btn("Popraw", "fix", "secondary", i) +
        (line.spisana ? btn("Wyczyść", "clear", "secondary", i) : "") + "</div>";
      html += card(
        "<b>" + esc(line.kod) + "</b> " + esc(line.nazwa),
        esc((line.spisana ? qty(line.spisano) : "-") + " " + line.jednostka),
        below
      );
    });
    if (!lines.length) html += muted("Nic jeszcze nie spisano.");
    html += btn("Lokalizacja spisana", "done") + btn("Inna lokalizacja", "other", "secondary") + menuBtn();
    render(html, (code) => countScan(view, code), {
      fix: (i) => showCountCorrection(view, lines[i]),
      clear: async (i) => showCountItems(await post("/spis/wyczysc", { arkusz: sheet.id, pozycja: lines[i].id })),
      done: async () => {
        const answer = await post("/spis/spisana", { arkusz: sheet.id, lokalizacja: view.kod });
        message("Lokalizacja " + (answer.kod || view.kod) + " spisana.", true);
        showCountLocationStep(answer.arkusz);
      },
      other: () => showCountLocationStep(sheet),
      menu: showMenu,
    });
  }

  function afterCountScan(answer) {
    const s = answer.skan || {};
    message(s.kod + ": +" + qty(s.dodano) + " (razem " + qty(s.spisano) + " " + s.jednostka + ")", true);
    showCountItems(answer);
  }

  async function countScan(view, code) {
    const p = await get("/towar?kod=" + enc(code));
    if (p.partie) {
      showCountBatch(view, code, p);
      return;
    }
    afterCountScan(await post("/spis/skan", { arkusz: view.arkusz.id, lokalizacja: view.kod, kod: code }));
  }

  // Batch form of a batch-tracked product scanned during a count.
  function showCountBatch(view, code, p) {
    render(
      h1(p.kod) + para(p.nazwa) + field("batch", "Partia", p.partia || "") +
        field("expiry", "Ważna do", p.waznosc || "", { type: "date" }) +
        field("qty", "Ilość (" + (p.jednostkaKodu || p.jednostka) + ")", inputQty(codeQuantity(p)), {
          mode: "decimal",
          enter: "save",
        }) +
        btn("Zapisz", "save") + btn("Wróć", "back", "secondary"),
      null,
      {
        save: async () => {
          const value = parseQty($("qty").value);
          if (!(value > 0)) {
            message("Podaj ilość większą od zera.", false);
            return;
          }
          afterCountScan(
            await post("/spis/skan", {
              arkusz: view.arkusz.id,
              lokalizacja: view.kod,
              kod: code,
              ilosc: value,
              partia: $("batch").value.trim(),
              waznosc: $("expiry").value,
            })
          );
        },
        back: () => showCountItems(view),
      }
    );
    if (!p.partia) $("batch").focus();
  }

  // "Popraw": the counted quantity in the base unit, replacing what was counted.
  function showCountCorrection(view, line) {
    render(
      h1(line.kod) + para(line.nazwa) + muted(batchText(line.partia, line.waznosc)) +
        field("qty", "Spisana ilość (" + line.jednostka + ")", line.spisana ? inputQty(line.spisano) : "", {
          mode: "decimal",
          enter: "save",
        }) +
        btn("Zapisz", "save") + btn("Wróć", "back", "secondary"),
      null,
      {
        save: async () => {
          const value = parseQty($("qty").value);
          if (!(value >= 0)) {
            message("Podaj ilość (0 lub więcej).", false);
            return;
          }
          const answer = await post("/spis/ilosc", {
            arkusz: view.arkusz.id,
            lokalizacja: view.kod,
            towar: line.idTowaru,
            ilosc: value,
            partia: line.partia || "",
            waznosc: line.waznosc || "",
          });
          const s = answer.skan || {};
          const shown = s.spisano !== undefined && s.spisano !== null ? s.spisano : value;
          message((s.kod || line.kod) + ": " + qty(shown) + " " + (s.jednostka || line.jednostka) + " - zapisano.", true);
          showCountItems(answer);
        },
        back: () => showCountItems(view),
      }
    );
  }

  // ------------------------------------------------------ tasks ("Zadania")

  const isReceipt = (t) => t.rodzaj === "PRZ";
  const isPutAway = (t) => t.rodzaj === "ROZ";
  const has = (obj, key) => obj && obj[key] !== undefined && obj[key] !== null;

  async function showTasks() {
    const answer = await get("/zadania");
    const mine = answer.moje || [];
    const free = answer.doWziecia || [];
    const all = mine.concat(free);
    const taskBtn = (t, i) => {
      let note = [t.zrodlo, t.kontrahent, t.stan].filter((s) => s).join(" · ");
      if (has(t, "postep")) note += " · " + t.postep + "%";
      if (t.termin) note += " · termin " + t.termin;
      return listBtn(
        (t.priorytet === 1 ? "<b>PILNE</b> " : "") + esc(t.numer + " - " + t.rodzajOpis) +
          '<br><span class="muted">' + esc(note) + "</span>",
        "task",
        i
      );
    };
    let html = h1("Zadania");
    if (mine.length) html += sub("Moje") + mine.map((t, i) => taskBtn(t, i)).join("");
    if (free.length) html += sub("Do wzięcia") + free.map((t, i) => taskBtn(t, mine.length + i)).join("");
    if (!all.length) html += muted("Brak zadań w tym magazynie.");
    html += btn("Odśwież", "refresh", "secondary") + menuBtn();
    render(html, null, {
      task: async (i) => showCurrentStep(await post("/zadanie/start", { zadanie: all[i].id })),
      refresh: showTasks,
      menu: showMenu,
    });
  }

  function taskHeading(t) {
    let note = [t.rodzajOpis, t.zrodlo, t.kontrahent].filter((s) => s).join(" · ");
    if (has(t, "postep")) note += " · " + t.postep + "%";
    return h1(t.numer) + muted(note);
  }

  function lineCard(line) {
    const right = has(line, "pozostalo") ? esc(qty(line.pozostalo) + " " + line.jednostka) : "";
    const below =
      mutedDiv(batchText(line.partia, line.waznosc)) + (line.z ? mutedDiv("z: " + line.z) : "") +
      (line.do ? mutedDiv("do: " + line.do) : "") + mutedDiv(line.uwagi);
    return card("<b>" + esc(line.kod) + "</b> " + esc(line.nazwa), right, below);
  }

  const taskButtons = () =>
    btn("Pozycje", "lines", "secondary") + btn("Wstrzymaj", "pause", "secondary") +
    btn("Zakończ", "finish", "secondary") + btn("Lista zadań", "list", "secondary");

  function taskActions(t, extra) {
    return Object.assign(
      {
        lines: () => showTaskLines(t),
        pause: async () => {
          const answer = await post("/zadanie/wstrzymaj", { zadanie: t.id });
          message(answer.komunikat, true);
          await showTasks();
        },
        finish: () => showFinishConfirm(t),
        list: showTasks,
        menu: showMenu,
      },
      extra || {}
    );
  }

  // The current step of a task view, as the server answered it.
  function showCurrentStep(t) {
    if (isReceipt(t)) {
      showReceipt(t);
      return;
    }
    const line = (t.pozycje || []).find((l) => l.id === t.nastepna && t.nastepna);
    if (!line) {
      if (t.kontrolaPakowania) {
        showPacking(t);
        return;
      }
      render(
        taskHeading(t) + step("Wszystkie pozycje wykonane - zakończ zadanie.") + btn("Zakończ", "finishNow") +
          taskButtons(),
        null,
        taskActions(t, { finishNow: () => finishTask(t) })
      );
      return;
    }
    const putAway = isPutAway(t);
    const target = putAway ? line.do : line.z;
    let text;
    if (target) {
      text =
        esc(putAway ? "Odłóż do lokalizacji " : "Idź do lokalizacji ") + "<b>" + esc(target) + "</b>" +
        esc(" i zeskanuj jej etykietę.");
    } else {
      text = esc("Zeskanuj lokalizację" + (putAway ? " docelową." : ", z której pobierasz."));
    }
    let html = taskHeading(t) + lineCard(line) + stepHtml(text);
    if (target && !t.skanLokalizacji) html += btn("Jestem w " + target, "here");
    if (!putAway) html += btn("Brak w lokalizacji", "shortage", "secondary");
    html += taskButtons();
    render(
      html,
      (code) => taskLocationScan(t, line, target, code),
      taskActions(t, {
        here: () => showTaskProduct(t, line, ""),
        shortage: () => showShortage(t, line),
      })
    );
  }

  async function taskLocationScan(t, line, target, code) {
    const loc = await get("/lokalizacja?kod=" + enc(code));
    if (target && String(loc.kod).toLowerCase() !== String(target).toLowerCase()) {
      showOtherLocation(t, line, target, loc.kod);
      return;
    }
    beep(true);
    showTaskProduct(t, line, loc.kod);
  }

  function showOtherLocation(t, line, target, code) {
    render(
      taskHeading(t) + lineCard(line) + step("Zeskanowano " + code + ", a zadanie wskazuje " + target + ".") +
        btn("Użyj " + code, "use") + btn("Wróć do " + target, "back", "secondary"),
      (next) => taskLocationScan(t, line, target, next),
      { use: () => showTaskProduct(t, line, code), back: () => showCurrentStep(t) }
    );
    beep(false);
  }

  function showTaskProduct(t, line, location) {
    let html = taskHeading(t) + lineCard(line);
    if (location) html += muted("Lokalizacja: " + location);
    html += step("Zeskanuj towar " + line.kod + ".");
    if (!isPutAway(t)) html += btn("Brak w lokalizacji", "shortage", "secondary");
    html += btn("Wróć", "back", "secondary");
    render(
      html,
      async (code) => {
        const p = await get("/towar?kod=" + enc(code));
        if (p.id !== line.idTowaru) {
          message("To " + p.kod + " " + p.nazwa + ", a pozycja dotyczy " + line.kod + ".", false);
          return;
        }
        beep(true);
        showTaskQuantity(t, line, location, code, p);
      },
      { shortage: () => showShortage(t, line), back: () => showCurrentStep(t) }
    );
  }

  // The suggestion in the scanned code's unit: what the code carries, else
  // the remaining quantity in whole packages of the code (at least one).
  function suggestedQuantity(line, p) {
    if (Number(p.ilosc) > 0) return Number(p.ilosc);
    const factor = factorOf(p);
    if (line && Number(line.pozostalo) > 0) {
      const remaining = Number(line.pozostalo);
      return factor === 1 ? remaining : Math.max(1, Math.floor(round4(remaining / factor)));
    }
    return 1;
  }

  function showTaskQuantity(t, line, location, code, p) {
    const factor = factorOf(p);
    const codeUnit = p.jednostkaKodu || p.jednostka;
    const askBatch = !!p.partie && !isPutAway(t);
    let html = taskHeading(t) + (line ? lineCard(line) : "");
    if (askBatch) {
      html +=
        field("batch", "Partia", p.partia || (line && line.partia) || "") +
        field("expiry", "Ważna do", p.waznosc || (line && line.waznosc) || "", { type: "date" });
    }
    html += field("qty", "Ilość (" + codeUnit + ")", inputQty(suggestedQuantity(line, p)), {
      mode: "decimal",
      enter: "confirm",
    });
    if (factor !== 1) html += muted("1 " + codeUnit + " = " + qty(factor) + " " + p.jednostka);
    html += btn("Zatwierdź", "confirm") + btn("Wróć", "back", "secondary");
    render(
      html,
      (scanned) => {
        if (scanned !== code) {
          message("Zeskanuj ten sam kod albo wpisz ilość.", false);
          return;
        }
        const input = $("qty");
        input.value = inputQty((parseQty(input.value) || 0) + codeQuantity(p));
        beep(true);
      },
      {
        confirm: async () => {
          const value = parseQty($("qty").value);
          if (!(value > 0)) {
            message("Podaj ilość większą od zera.", false);
            return;
          }
          const body = { zadanie: t.id, lokalizacja: location || "", kod: code, ilosc: value };
          if (line) body.pozycja = line.id;
          if (askBatch) {
            body.partia = $("batch").value.trim();
            body.waznosc = $("expiry").value;
          }
          const answer = await post("/zadanie/krok", body);
          message(answer.komunikat, true);
          showCurrentStep(answer.zadanie);
        },
        back: () => showCurrentStep(t),
      }
    );
  }

  function showReceipt(t) {
    const lines = t.pozycje || [];
    let html = taskHeading(t) + step("Skanuj przyjmowane towary.");
    if (!t.iloscPlanowana) html += muted("Przyjęcie ślepe - policz towar bez ilości z dokumentu.");
    for (const line of lines) {
      const done = qty(line.wykonano) + (has(line, "plan") ? " / " + qty(line.plan) : "") + " " + line.jednostka;
      html += card("<b>" + esc(line.kod) + "</b> " + esc(line.nazwa), esc(done), mutedDiv(batchText(line.partia, line.waznosc)));
    }
    if (!lines.length) html += muted("Nic jeszcze nie przyjęto.");
    render(
      html + taskButtons(),
      async (code) => {
        const p = await get("/towar?kod=" + enc(code));
        const line = lines.find((l) => l.idTowaru === p.id && Number(l.pozostalo) > 0) || null;
        beep(true);
        showTaskQuantity(t, line, "", code, p);
      },
      taskActions(t)
    );
  }

  function showPacking(t) {
    const lines = t.pakowanie || [];
    const complete = lines.length > 0 && lines.every((l) => Number(l.spakowano) >= Number(l.zebrano));
    let html =
      taskHeading(t) + sub("Kontrola pakowania") +
      step(complete ? "Spakowano wszystko - zakończ zadanie." : "Skanuj pakowane towary.");
    for (const line of lines) {
      html += card(
        "<b>" + esc(line.kod) + "</b> " + esc(line.nazwa),
        esc(qty(line.spakowano) + " / " + qty(line.zebrano) + " " + line.jednostka)
      );
    }
    html +=
      field("packQty", "Ilość na skan", "1", { mode: "decimal" }) +
      btn("Zakończ", "finishNow", complete ? "" : "secondary") + btn("Pozycje", "lines", "secondary") +
      btn("Wstrzymaj", "pause", "secondary") + btn("Lista zadań", "list", "secondary");
    render(
      html,
      async (code) => {
        const value = parseQty($("packQty").value);
        const answer = await post("/zadanie/pakowanie", { zadanie: t.id, kod: code, ilosc: value > 0 ? value : 1 });
        message(answer.komunikat, true);
        showPacking(answer.zadanie);
      },
      taskActions(t, { finishNow: () => finishTask(t) })
    );
  }

  function showShortage(t, line) {
    render(
      taskHeading(t) + lineCard(line) + step("Zgłosić brak towaru w lokalizacji " + line.z + "?") +
        muted("Pozostała ilość zostanie przydzielona do innych lokalizacji.") +
        btn("Zgłoś brak", "confirm", "danger") + btn("Wróć", "back", "secondary"),
      null,
      {
        confirm: async () => {
          const answer = await post("/zadanie/brak", { zadanie: t.id, pozycja: line.id });
          message(answer.komunikat, true);
          showCurrentStep(answer.zadanie);
        },
        back: () => showCurrentStep(t),
      }
    );
  }

  function showTaskLines(t) {
    const lines = t.pozycje || [];
    let html = taskHeading(t);
    for (const line of lines) {
      const done = qty(line.wykonano) + (has(line, "plan") ? " / " + qty(line.plan) : "") + " " + line.jednostka;
      const note = [
        line.z ? "z: " + line.z : "",
        line.do ? "do: " + line.do : "",
        batchText(line.partia, line.waznosc),
        line.stan,
      ]
        .filter((s) => s)
        .join(" · ");
      html += card(esc(line.lp + ". " + line.kod + " " + line.nazwa), esc(done), mutedDiv(note));
    }
    if (!lines.length) html += muted("Brak pozycji.");
    render(html + btn("Wróć", "back", "secondary"), null, { back: () => showCurrentStep(t) });
  }

  function showFinishConfirm(t) {
    const open = !isReceipt(t) && !!t.nastepna;
    let html = taskHeading(t) + step(open ? "Zadanie ma niewykonane pozycje. Zakończyć mimo to?" : "Zakończyć zadanie?");
    if (isReceipt(t)) html += muted("Powstanie dokument przyjęcia.");
    html += btn("Zakończ", "confirm", open ? "danger" : "") + btn("Wróć", "back", "secondary");
    render(html, null, { confirm: () => finishTask(t), back: () => showCurrentStep(t) });
  }

  async function finishTask(t) {
    const answer = await post("/zadanie/zakoncz", { zadanie: t.id });
    beep(true);
    render(h1(t.numer) + step(answer.komunikat) + btn("Lista zadań", "list") + menuBtn(), null, {
      list: showTasks,
      menu: showMenu,
    });
  }

  // ----------------------------------------------------------- start-up

  function wireEvents() {
    const scan = $("scan");
    scan.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      const code = scan.value.trim();
      scan.value = "";
      if (!code) return;
      // Offline, scanning is off: the error beep says the code was not taken.
      if (state.offline) beep(false);
      else queueScan(code);
    });
    const screen = $("screen");
    screen.addEventListener("click", (event) => {
      if (tapsPaused()) return;
      const target = event.target.closest("[data-act]");
      if (!target || !screen.contains(target)) return;
      const fn = state.actions[target.getAttribute("data-act")];
      if (!fn) return;
      const index = target.hasAttribute("data-i") ? Number(target.getAttribute("data-i")) : undefined;
      if (state.offline) fn(index);
      else guarded(() => fn(index));
    });
    screen.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      const act = event.target.getAttribute && event.target.getAttribute("data-enter");
      const fn = act && state.actions[act];
      if (!fn) return;
      event.preventDefault();
      guarded(() => fn());
    });
    document.addEventListener("click", () => setTimeout(focusScan, 50));
    // a turned handheld wraps the message anew
    window.addEventListener("resize", keepClearOfMessage);
    setInterval(focusScan, 1500);
  }

  function boot() {
    state.device = deviceId();
    state.token = storageGet(sessionStorage, "wms.token");
    state.user = storageGet(sessionStorage, "wms.user");
    state.where = storageGet(sessionStorage, "wms.where");
    wireEvents();
    refreshHeader();
    guarded(start);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", boot);
  else boot();
})();
