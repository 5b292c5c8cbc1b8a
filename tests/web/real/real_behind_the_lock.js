"use strict";
// Against the real server, with the browser in a time zone of its own
// (Pacific/Chatham, +13:45 in December: no whole-hour zone's minutes). A
// login while the office holds the database's write lock: the wait is told,
// the busy screen follows with "Ponów" and "Wróć", no session is written,
// and "Ponów" logs in once the lock is free; the company choice behind the
// lock alike. The operator locked after five wrong PINs: the lock's end by
// the handheld's own clock. The office changes the terminal's device id: the
// session's end says the terminal must be approved again, and the next
// login leads to the approval screen with "Sprawdź ponownie".
const { sql, quoted, openThroughProxy, registerAndLogIn, holdWriteLock, recordWaitNotices, logInAgain } =
  require("./steps");

const ZONE = "Pacific/Chatham";
const OPERATOR = "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'magazynier')";
const AGAIN = "Spróbuj ponownie za chwilę.";
const DB_BUSY = "Baza danych jest zajęta przez inny program";
const DB_WAIT = "Serwer czeka na bazę danych zajętą przez inny program - zaczekaj chwilę.";
const LOGIN_WAIT = "Serwer sprawdza logowanie - zaczekaj chwilę.";
const APPROVE_AGAIN = "Terminal zmieniono albo usunięto w programie - musi go ponownie zatwierdzić administrator.";
const title = (t) => t.page.$eval("#screen h1", (el) => el.textContent);
const buttons = (t) => t.page.evaluate(() => Array.from(document.querySelectorAll("#screen button"), (b) => b.textContent));
const told = (t, text) => t.page.waitForFunction((s) => window.waitNotices.includes(s), {}, text);

module.exports = async function (t) {
  await t.page.send("Emulation.setTimezoneOverride", { timezoneId: ZONE });
  const proxy = await openThroughProxy(t);
  try {
    const device = await registerAndLogIn(t);
    const sessions = () => Number(sql("SELECT COUNT(*) FROM wms_sesja WHERE identyfikator_terminala = " + quoted(device)));
    await recordWaitNotices(t);
    await t.click("Wyloguj");
    await t.waitText("Logowanie");

    // The login behind the office's lock.
    const before = sessions();
    let lock = await holdWriteLock();
    try {
      await t.fill("login", "magazynier");
      await t.fill("pin", "1234");
      await t.page.keyboard.press("Enter");
      await told(t, LOGIN_WAIT);
      await t.waitText(AGAIN);
      t.equal(await title(t), DB_BUSY, "the busy login's title");
      t.equal(await buttons(t), ["Ponów", "Wróć"], "the busy login's buttons");
      t.equal(sessions(), before, "no session written behind the lock");
      await t.shot("login-behind-the-lock");
    } finally {
      await lock.release();
    }
    await t.click("Ponów");
    await t.waitText("Firma i magazyn");
    t.equal(sessions(), before + 1, "the session written with the login");

    // The company choice behind the lock.
    lock = await holdWriteLock();
    try {
      await t.click("Hurtownia Demo", true);
      await told(t, DB_WAIT);
      await t.waitText(AGAIN);
      t.equal(await title(t), DB_BUSY, "the busy choice's title");
      t.equal(await buttons(t), ["Ponów", "Wróć"], "the busy choice's buttons");
    } finally {
      await lock.release();
    }
    await t.click("Ponów");
    await t.waitText("Zmień firmę / magazyn");

    // Five wrong PINs: locked until a quarter of an hour from now by this
    // browser's clock, whatever the server's zone.
    await t.click("Wyloguj");
    await t.waitText("Logowanie");
    try {
      for (let i = 1; i <= 5; i++) {
        await t.fill("login", "magazynier");
        await t.fill("pin", "0000");
        await t.page.keyboard.press("Enter");
        await t.page.waitForFunction(() => document.getElementById("pin").value === "");
      }
      await t.waitMessage("operator zablokowany do ");
      const text = await t.page.$eval("#message", (el) => el.textContent);
      const locked = /operator zablokowany do (\d\d:\d\d), jeszcze (15 min|14 min \d+ s)/.exec(text);
      t.ok(locked, "the lock's answer: " + text);
      const own = await t.page.evaluate(() =>
        [0, 1].map((late) => {
          const d = new Date(Date.now() + 15 * 60000 + 59999 - late * 60000);
          return String(d.getHours()).padStart(2, "0") + ":" + String(d.getMinutes()).padStart(2, "0");
        }));
      t.ok(locked && own.includes(locked[1]), "the lock's end " + (locked && locked[1]) + " by the browser's clock " + own);
      const server = sql("SELECT strftime('%H:%M', zablokowany_do, '+59.999 seconds') FROM wms_operator WHERE " + OPERATOR);
      t.ok(locked && locked[1] !== server, "not the server's clock " + server);
      await t.shot("locked-until-own-clock");
    } finally {
      sql("UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL WHERE " + OPERATOR);
    }

    // The office gives the terminal's row another device id.
    await logInAgain(t);
    sql("UPDATE wms_terminal SET identyfikator = 'inny-terminal-77' WHERE identyfikator = " + quoted(device));
    await t.click("Zadania");
    await t.waitText("Logowanie");
    t.equal(await t.waitMessage(APPROVE_AGAIN), "error", "the session's end");
    t.equal(await t.page.$eval("#screen .notice", (el) => el.textContent), APPROVE_AGAIN, "above the login");
    await t.fill("login", "magazynier");
    await t.fill("pin", "1234");
    await t.page.keyboard.press("Enter");
    await t.waitText("oczekuje na zatwierdzenie");
    t.ok((await buttons(t)).includes("Sprawdź ponownie"), "the approval screen");
    await t.shot("approve-again");
    sql("UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = 'Biuro', wersja = wersja + 1 WHERE identyfikator = " +
        quoted(device));
    await t.click("Sprawdź ponownie");
    await t.waitText("Logowanie");
    await logInAgain(t);
  } finally {
    await proxy.close();
  }
};
