"use strict";
// Against the real server, what the terminal is told while the server cannot
// take its request now. A login answered 503 "zajeta" for too many logins at
// once: the screen is titled with what the answer says, and "Wróć" leads back
// to the login. A move while the office holds the database's write lock:
// after a moment the screen says the server waits for the database (it
// answers its status meanwhile), the busy screen follows with "Ponów" and
// "Menu"; "Ponów" waits again, says so again, and writes the move once the
// lock is free. Another move answered "zajeta": "Menu" leads back to the
// menu, which works, and nothing was written.
const { sql, gtin13, openThroughProxy, registerAndLogIn, holdWriteLock, recordWaitNotices, transferUpToDestination } =
  require("./steps");

const WATER = gtin13("590123400001");
const MOVE = "/api/v1/ruch";
const AGAIN = "Spróbuj ponownie za chwilę.";
const DB_BUSY = "Baza danych jest zajęta przez inny program";
const DB_WAIT = "Serwer czeka na bazę danych zajętą przez inny program - zaczekaj chwilę.";
const moves = () => Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3"));
const title = (t) => t.page.$eval("#screen h1", (el) => el.textContent);
const buttons = (t) => t.page.evaluate(() => Array.from(document.querySelectorAll("#screen button"), (b) => b.textContent));
const told = (t) => t.page.waitForFunction((s) => window.waitNotices.includes(s), {}, DB_WAIT);

// From the menu, "Przesuń" from A-01-01 up to its destination step.
async function moveUpToDestination(t) {
  await t.click("Przesuń");
  await transferUpToDestination(t, "A-01-01", WATER);
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);
    await recordWaitNotices(t);

    // Logged out: a login the hash pool could not take.
    await t.click("Wyloguj");
    await t.waitText("Logowanie");
    proxy.answer("/api/v1/logowanie", 503, {
      ok: false,
      blad: { kod: "zajeta", komunikat: "Serwer sprawdza teraz zbyt wiele logowań naraz. " + AGAIN },
    }, false);
    await t.fill("login", "magazynier");
    await t.fill("pin", "1234");
    await t.page.keyboard.press("Enter");
    await t.waitText(AGAIN);
    t.equal(await title(t), "Serwer sprawdza teraz zbyt wiele logowań naraz", "the pool's answer as the title");
    t.equal(await buttons(t), ["Ponów", "Wróć"], "the busy login's buttons");
    await t.shot("login-pool-full");
    await t.click("Wróć");
    await t.waitText("Logowanie");
    t.equal(await t.value("login"), "magazynier", "the login screen as it was");
    await t.fill("pin", "1234");
    await t.click("Zaloguj");
    await t.waitText("Firma i magazyn");
    await t.click("Hurtownia Demo", true);
    await t.waitText("Zmień firmę / magazyn");

    // The office holds the write lock while a move is sent: the wait is
    // told, then the busy screen.
    await moveUpToDestination(t);
    const before = moves();
    const lock = await holdWriteLock();
    let screens = 0;
    try {
      await t.scan("A-02-02");
      await told(t);
      await t.shot("waiting-for-the-database");
      await t.waitText(AGAIN);
      t.equal(await title(t), DB_BUSY, "the busy screen's title");
      t.equal(await buttons(t), ["Ponów", "Menu"], "the busy screen's buttons");
      t.equal(moves(), before, "nothing written behind the lock");
      await t.shot("busy-screen");
      // "Ponów" while the lock is still held: the wait is told again.
      await t.page.evaluate(() => { window.waitNotices = []; });
      screens = await t.page.evaluate(() => window.screens);
      await t.click("Ponów");
      await told(t);
    } finally {
      await lock.release();
    }
    // The lock freed: the move is written, once (on a machine so slow that
    // the repeat ran out of time first, after one more "Ponów").
    await t.page.waitForFunction((n) => /zapisano/.test(document.getElementById("message").textContent) || window.screens > n, {}, screens);
    if (!/zapisano/.test(await t.page.$eval("#message", (el) => el.textContent))) {
      await t.waitText(AGAIN);
      await t.click("Ponów");
    }
    await t.waitMessage("Przesunięcie: 1 szt - zapisano.");
    await t.waitText("Przesuń: skąd?");
    t.equal(moves(), before + 1, "the move written once");
    const sent = proxy.requests.filter((r) => r.path === MOVE);
    t.ok(sent.length >= 2 && new Set(sent.map((r) => r.operation)).size === 1, "Ponów repeats the operation id");

    // Another move answered "zajeta": "Menu" leads back, nothing written.
    await t.click("Menu");
    await moveUpToDestination(t);
    proxy.answer(MOVE, 503, { ok: false, blad: { kod: "zajeta", komunikat: DB_BUSY + ". " + AGAIN } }, false);
    await t.scan("A-02-02");
    await t.waitText(AGAIN);
    await t.click("Menu");
    await t.waitText("Zmień firmę / magazyn");
    await t.click("Co tu leży?");
    await t.waitText("Zeskanuj lokalizację.");
    await t.scan("A-02-02");
    await t.waitText("Inna lokalizacja");
    t.equal(moves(), before + 1, "the move left on the busy screen was not written");
    await t.shot("back-to-work");
  } finally {
    await proxy.close();
  }
};
