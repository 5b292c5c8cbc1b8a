"use strict";
// Against the real server at 320x568: the header shows the company and the
// warehouse whole on every screen, the page scrolled or not (the user's name
// beside the title may be cut, they never). Then each way the office or
// another terminal ends the session: the terminal's next request shows the
// login with why, in the message and above the fields, and the operator logs
// in again.
const { sql, quoted, openThroughProxy, registerAndLogIn, logInAgain } = require("./steps");

const PLACE = "Hurtownia Demo / Magazyn wysokiego składowania";
const OPERATOR = "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'magazynier')";
const OTHER_DEVICE = "terminal-drugi-01";
const CHANGED = "Dane operatora zmieniono w programie (login, PIN albo karta) - zaloguj się ponownie.";

// The company and warehouse in the header: whole, inside the screen, not
// covered, above the screen's content.
async function placeShownWhole(t, where) {
  const seen = await t.page.evaluate(() => {
    const place = document.querySelector("#where .place");
    if (!place) return { text: null };
    const r = place.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + 2, r.top + r.height / 2);
    return {
      text: place.textContent,
      inside: r.left >= 0 && r.right <= window.innerWidth && r.top >= 0 && r.height > 0,
      notCut: place.scrollWidth <= place.clientWidth && place.scrollHeight <= place.clientHeight + 1,
      onTop: !!hit && place.contains(hit),
      pageWidth: document.documentElement.scrollWidth,
    };
  });
  t.equal(seen, { text: PLACE, inside: true, notCut: true, onTop: true, pageWidth: 320 }, "the header on " + where);
}

// The page scrolled to its end, the header checked there too.
async function placeAtBothEnds(t, where) {
  await placeShownWhole(t, where);
  await t.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await placeShownWhole(t, where + ", scrolled to its end");
  await t.page.evaluate(() => window.scrollTo(0, 0));
}

module.exports = async function (t) {
  await t.page.setViewport({ width: 320, height: 568, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  const proxy = await openThroughProxy(t);
  try {
    const device = await registerAndLogIn(t);
    await placeAtBothEnds(t, "the menu");
    await t.shot("menu-320");
    await t.click("Co tu leży?");
    await t.scan("A-02-02");
    await t.waitText("Inna lokalizacja");
    await placeAtBothEnds(t, "a location");
    await t.click("Menu");
    await t.click("Zadania");
    await t.waitText("Odśwież");
    await placeAtBothEnds(t, "the task list");
    await t.shot("tasks-320");
    await t.click("Menu");
    await t.click("Spis");
    await t.waitText("SPL ");
    await placeAtBothEnds(t, "the count sheets");
    await t.click("Menu");
    await t.click("Przesuń");
    await t.waitText("Przesuń: skąd?");
    await placeShownWhole(t, "a move");
    await t.click("Menu");

    sql("INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, wersja) VALUES (" +
        quoted(OTHER_DEVICE) + ", 'Drugi', 1, 0, 1)");
    const cases = [
      { name: "the card changed in the office",
        office: ["UPDATE wms_operator SET kod_karty = 'KARTA-NOWA-01' WHERE " + OPERATOR],
        text: CHANGED,
        undo: ["UPDATE wms_operator SET kod_karty = NULL WHERE " + OPERATOR] },
      { name: "the login renamed in the office",
        office: ["UPDATE uzytkownik SET login = 'magazynier2' WHERE login = 'magazynier'"],
        text: CHANGED,
        undo: ["UPDATE uzytkownik SET login = 'magazynier' WHERE login = 'magazynier2'"] },
      { name: "logged in on another terminal",
        other: true,
        text: "Operator zalogował się na innym terminalu - zaloguj się ponownie.",
        undo: [] },
      { name: "the operator switched off",
        office: ["UPDATE wms_operator SET aktywny = 0 WHERE " + OPERATOR],
        text: "Operatora wyłączono w programie - zaloguj się ponownie, gdy zostanie włączony.",
        undo: ["UPDATE wms_operator SET aktywny = 1 WHERE " + OPERATOR] },
      { name: "the account switched off",
        office: ["UPDATE uzytkownik SET aktywny = 0 WHERE login = 'magazynier'"],
        text: "Konto użytkownika jest nieaktywne - sesja zakończona.",
        undo: ["UPDATE uzytkownik SET aktywny = 1 WHERE login = 'magazynier'"] },
      { name: "the terminal blocked",
        office: ["UPDATE wms_terminal SET zablokowany = 1 WHERE identyfikator = " + quoted(device)],
        text: "Terminal zablokowano w programie - zaloguj się ponownie, gdy zostanie odblokowany.",
        undo: ["UPDATE wms_terminal SET zablokowany = 0 WHERE identyfikator = " + quoted(device)] },
      { name: "the session ended in the office's own way",
        office: ["UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND identyfikator_terminala = " + quoted(device)],
        text: "Sesję zakończono w programie - zaloguj się ponownie.",
        undo: [] },
      { name: "12 hours after the login",
        office: ["UPDATE wms_sesja SET utworzona = strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-13 hours') " +
                 "WHERE zakonczona = 0 AND identyfikator_terminala = " + quoted(device)],
        text: "Sesja wygasła 12 godzin po zalogowaniu - zaloguj się ponownie.",
        undo: [] },
    ];
    for (const c of cases) {
      for (const statement of c.office || []) sql(statement);
      if (c.other) {
        const answer = await fetch(t.url + "api/v1/logowanie", {
          method: "POST",
          headers: { "Content-Type": "application/json; charset=utf-8" },
          body: JSON.stringify({ urzadzenie: OTHER_DEVICE, login: "magazynier", pin: "1234" }),
        });
        t.equal(answer.status, 200, c.name + ": the other terminal's login");
      }
      await t.click("Zadania");
      await t.waitText("Logowanie");
      t.equal(await t.waitMessage(c.text), "error", c.name + ": the message");
      t.equal(await t.page.$eval("#screen .notice", (el) => el.textContent), c.text, c.name + ": above the login");
      t.equal(await t.page.$eval("#where", (el) => el.textContent), "", c.name + ": the header emptied");
      await t.shot("ended-" + c.name.replace(/\W+/g, "-"));
      for (const statement of c.undo) sql(statement);
      await logInAgain(t);
      await placeShownWhole(t, "the menu after " + c.name);
    }
  } finally {
    await proxy.close();
  }
};
