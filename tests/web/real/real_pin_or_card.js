"use strict";
// Against the real server, the login screen tells a person's PIN from a
// card by what only a card read can be, never by typing speed alone. The
// login "magazynier" filled, a PIN typed at any pace (by the key events' own
// times), on an Android keyboard, corrected, with a key held, with blanks
// around it, pasted or put in at once is sent as the PIN, never as a card;
// so is a login whose last keys came fast. A scanner's run of a PIN's shape
// closed by its Enter in the PIN field is asked about ("To karta czy PIN?").
// A digit card scanned twice by a keyboard-wedge scanner (the second time
// into the PIN field) is read as the card with no PIN try spent; a card
// read from a login typed at a scanner's pace is undone with "To nie karta",
// and the PIN then goes with the login, never with that card. Last, a
// blocked terminal is told the office unblocks it.
const { sql, quoted, openThroughProxy } = require("./steps");

const OPERATOR = "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'magazynier')";
// A card of digits only: of a PIN's shape.
const DIGIT_CARD = "20240517";
// A card of more digits than a PIN has.
const LONG_CARD = "5900000000017";
const READ = "Karta odczytana - wpisz PIN.";
const ASKED = "To karta czy PIN?";
const REFUSED = "Nieprawidłowy login albo PIN.";
// A person's pause before a key that is no part of a run.
const PAUSE = { pauseMs: 400 };

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  const logins = () => proxy.requests.filter((r) => r.path === "/api/v1/logowanie");
  const lastLogin = () => JSON.parse(logins().pop().body);
  const tries = () => sql("SELECT IFNULL(nieudane_proby, 0) FROM wms_operator WHERE " + OPERATOR);
  const keyboard = t.page.keyboard;
  // The field emptied, focused, and the text typed with the options.
  const typeInto = async (id, text, options) => {
    await t.page.$eval("#" + id, (el) => { el.value = ""; });
    await t.page.focus("#" + id);
    await keyboard.type(text, Object.assign({ pauseMs: 500 }, options));
  };
  const fields = async () => [await t.value("login"), await t.value("pin"), await t.value("card")];
  let device;
  try {
    sql("UPDATE wms_operator SET kod_karty = " + quoted(DIGIT_CARD) + " WHERE " + OPERATOR);
    await t.waitText("oczekuje na zatwierdzenie");
    device = await t.page.evaluate(() => localStorage.getItem("wms.device"));
    sql("UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = 'Biuro', wersja = wersja + 1 WHERE identyfikator = " + quoted(device));
    await t.click("Sprawdź ponownie");
    await t.waitText("Logowanie");

    // Every way a person puts the PIN in: sent as the PIN with the login.
    const people = [
      ...[150, 80, 50, 41, 39, 35, 30].map((gapMs) => ({
        what: "typed at " + gapMs + " ms a key",
        put: () => typeInto("pin", "1234", { gapMs }),
      })),
      { what: "on an Android keyboard at 30 ms a key", put: () => typeInto("pin", "1234", { gapMs: 30, android: true }) },
      {
        what: "a wrong digit taken back with Backspace",
        put: async () => {
          await typeInto("pin", "125", { gapMs: 30 });
          await keyboard.press("Backspace", PAUSE);
          await keyboard.type("34", { gapMs: 30, pauseMs: 400 });
        },
      },
      {
        what: "its last digits at 35 ms a key",
        put: async () => {
          await typeInto("pin", "1", { gapMs: 150 });
          await keyboard.type("234", { gapMs: 35, pauseMs: 150 });
        },
      },
      { what: "after a blank typed first", put: () => typeInto("pin", " 1234", { gapMs: 150 }), sent: "1234" },
      { what: "with blanks around it at 35 ms a key", put: () => typeInto("pin", " 1234 ", { gapMs: 35 }), sent: "1234" },
      {
        what: "pasted",
        put: async () => {
          await typeInto("pin", "", {});
          await keyboard.paste("1234");
        },
      },
      {
        what: "put in at once",
        put: async () => {
          await typeInto("pin", "", {});
          await keyboard.insertText("1234");
        },
      },
      {
        what: "after a login whose last keys came at 35 ms, its Enter with them",
        login: async () => {
          await typeInto("login", "magaz", { gapMs: 150 });
          await keyboard.type("ynier", { gapMs: 35, pauseMs: 150 });
          await keyboard.press("Enter", { gapMs: 35 });
        },
        put: () => typeInto("pin", "1234", { gapMs: 150 }),
      },
    ];
    for (const p of people) {
      if (p.login) await p.login();
      else await t.fill("login", "magazynier");
      await p.put();
      await keyboard.press("Enter", PAUSE);
      await t.waitText("Firma i magazyn");
      t.equal(lastLogin(), { urzadzenie: device, pin: p.sent || "1234", login: "magazynier" }, "the PIN " + p.what);
      await t.click("Wyloguj");
      await t.waitText("Logowanie");
    }
    // Wrong PINs a person puts in fast: refused as PINs, each a try.
    const wrong = [
      { what: "a key held (33 ms repeats)", put: () => typeInto("pin", "111111", { gapMs: 33 }), sent: "111111" },
      {
        what: "its last four keys at 35 ms a key",
        put: async () => {
          await typeInto("pin", "12", { gapMs: 150 });
          await keyboard.type("3456", { gapMs: 35, pauseMs: 150 });
        },
        sent: "123456",
      },
    ];
    for (const [i, w] of wrong.entries()) {
      await t.page.evaluate(() => { document.getElementById("message").textContent = ""; });
      await t.fill("login", "magazynier");
      await w.put();
      await keyboard.press("Enter", PAUSE);
      t.equal(await t.waitMessage(REFUSED), "error", "refused: " + w.what);
      t.equal(lastLogin(), { urzadzenie: device, pin: w.sent, login: "magazynier" }, "sent as a PIN: " + w.what);
      t.equal(tries(), String(i + 1), "counted as a try: " + w.what);
    }

    // The PIN and its Enter all at 30 ms: asked, and "PIN" sends it as one.
    const before = logins().length;
    await t.fill("login", "magazynier");
    await typeInto("pin", "1234", { gapMs: 30 });
    await keyboard.press("Enter", { gapMs: 30 });
    await t.waitText(ASKED);
    await t.shot("asked-card-or-pin");
    t.equal(logins().length, before, "nothing sent while asked");
    await t.click("PIN");
    await t.waitText("Firma i magazyn");
    t.equal(lastLogin(), { urzadzenie: device, pin: "1234", login: "magazynier" }, "the PIN asked about");
    t.equal(tries(), "0", "the good PIN cleared the count");
    await t.click("Wyloguj");
    await t.waitText("Logowanie");

    // A keyboard-wedge scanner's digit card: scanned, then scanned again
    // into the PIN field it moved to; asked, "Karta": the card again.
    const sentBefore = logins().length;
    await t.scan(DIGIT_CARD, true);
    t.equal(await t.waitMessage(READ), "ok", "the digit card read");
    t.equal(await t.page.evaluate(() => document.activeElement.id), "pin", "the focus on the PIN");
    await t.scanHere(DIGIT_CARD);
    await t.waitText(ASKED);
    await t.click("Karta");
    await t.waitText("Karta: " + DIGIT_CARD);
    t.equal(await fields(), ["", "", DIGIT_CARD], "the card read again");
    // A card longer than any PIN, scanned into the PIN field: no question.
    await t.page.focus("#pin");
    await t.scanHere(LONG_CARD);
    await t.waitText("Karta: " + LONG_CARD);
    // Into the login field, closed by Tab.
    await t.page.focus("#login");
    await t.scanHere(DIGIT_CARD, "Tab");
    await t.waitText("Karta: " + DIGIT_CARD);
    t.equal(await fields(), ["", "", DIGIT_CARD], "the card scanned into the login with Tab");
    t.equal(logins().length, sentBefore, "no scan sent as a PIN");
    t.equal(tries(), "0", "no try spent");
    await t.fill("pin", "1234");
    await keyboard.press("Enter", PAUSE);
    await t.waitText("Firma i magazyn");
    t.equal(lastLogin(), { urzadzenie: device, pin: "1234", karta: DIGIT_CARD }, "the card's login");
    await t.click("Wyloguj");
    await t.waitText("Logowanie");

    // The login typed all at a scanner's pace, Enter too: read as a card,
    // then undone; the PIN goes with the login.
    await typeInto("login", "magazynier", { gapMs: 30 });
    await keyboard.press("Enter", { gapMs: 30 });
    await t.waitText("Karta: magazynier");
    await t.shot("misread-as-a-card");
    await t.click("To nie karta");
    t.equal(await fields(), ["magazynier", "", ""], "the login back, no card");
    await t.noText("Karta: ");
    // A value no PIN can be, typed into the PIN field: a card, undone too.
    await typeInto("pin", "12 34", { gapMs: 150 });
    await keyboard.press("Enter", PAUSE);
    await t.waitText("Karta: 12 34");
    await t.click("To nie karta");
    t.equal(await fields(), ["magazynier", "12 34", ""], "the fields as typed");
    await typeInto("pin", "1234", { gapMs: 150 });
    await keyboard.press("Enter", PAUSE);
    await t.waitText("Firma i magazyn");
    t.equal(lastLogin(), { urzadzenie: device, pin: "1234", login: "magazynier" }, "the login after the undo");
    t.equal(logins().filter((r) => JSON.parse(r.body).karta && JSON.parse(r.body).karta !== DIGIT_CARD).length, 0,
      "no PIN ever sent with a card nobody scanned");
    await t.click("Wyloguj");
    await t.waitText("Logowanie");

    // Fewer digits than a PIN has: refused here, nothing sent.
    const sentShort = logins().length;
    await typeInto("pin", "123", { gapMs: 150 });
    await keyboard.press("Enter", PAUSE);
    t.equal(await t.waitMessage("PIN musi mieć od 4 do 12 cyfr."), "error", "a short PIN");
    t.equal(logins().length, sentShort, "a short PIN not sent");

    // The office blocks the terminal: the office unblocks it, it says.
    sql("UPDATE wms_terminal SET zablokowany = 1, wersja = wersja + 1 WHERE identyfikator = " + quoted(device));
    await t.page.reload({ waitUntil: "domcontentloaded" });
    await t.waitText("Terminal: zablokowany.");
    await t.waitText("Administrator odblokowuje terminal w programie: Magazyn WMS → Terminale WMS.");
    await t.shot("blocked");
  } finally {
    sql("UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL, kod_karty = NULL WHERE " + OPERATOR);
    if (device) sql("UPDATE wms_terminal SET zablokowany = 0 WHERE identyfikator = " + quoted(device));
    await proxy.close();
  }
};
