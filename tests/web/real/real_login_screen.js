"use strict";
// Against the real server, the login screen and a handheld's scanner, which
// types into whatever field has the focus and ends with Enter. The operator's
// card scanned: the focus moves to the PIN; the card scanned again lands in
// the PIN field at a scanner's speed and is read as the card, never sent as a
// PIN (no try spent, nothing counted); the same in the login field; a card's
// text typed slowly into the PIN field is no PIN either. The PIN typed then
// logs in with the card. Then five wrong PINs lock the operator, and the
// answer says until when.
const { sql, quoted, openThroughProxy } = require("./steps");

const CARD = "KARTA-MAG-01";
const READ = "Karta odczytana - wpisz PIN.";
const OPERATOR = "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'magazynier')";

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  const logins = () => proxy.requests.filter((r) => r.path === "/api/v1/logowanie");
  const focused = () => t.page.evaluate(() => document.activeElement.id);
  // After `act`, the card read anew: the message shown again, the card in
  // its hidden field, the login and PIN fields empty, the focus on the PIN.
  const cardReadAgain = async (what, act) => {
    await t.page.evaluate(() => {
      document.getElementById("message").textContent = "";
    });
    await act();
    t.equal(await t.waitMessage(READ), "ok", what);
    t.equal([await t.value("card"), await t.value("login"), await t.value("pin"), await focused()],
      [CARD, "", "", "pin"], what + ": the fields");
  };
  try {
    sql("UPDATE wms_operator SET kod_karty = " + quoted(CARD) + " WHERE " + OPERATOR);
    await t.waitText("oczekuje na zatwierdzenie");
    const device = await t.page.evaluate(() => localStorage.getItem("wms.device"));
    sql("UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = 'Biuro', wersja = wersja + 1 WHERE identyfikator = " + quoted(device));
    await t.click("Sprawdź ponownie");
    await t.waitText("Logowanie");

    await cardReadAgain("the card scanned", () => t.scan(CARD, true));
    // Scanned again: the scanner types into the PIN field.
    await cardReadAgain("the card scanned into the PIN field", () => t.scanHere(CARD));
    await t.shot("card-scanned-into-the-pin");
    // Into the login field.
    await t.page.focus("#login");
    await cardReadAgain("the card scanned into the login field", () => t.scanHere(CARD));
    // A card's text typed slowly into the PIN field is no PIN.
    await cardReadAgain("a card's text typed into the PIN field", async () => {
      await t.fill("pin", CARD);
      await t.page.keyboard.press("Enter");
    });
    t.equal(logins().length, 0, "nothing was sent as a PIN");
    t.equal(sql("SELECT nieudane_proby FROM wms_operator WHERE " + OPERATOR), "0", "no try spent");

    // The PIN typed at a person's pace: logged in with the card.
    await t.fill("pin", "1234");
    await t.page.keyboard.press("Enter");
    await t.waitText("Firma i magazyn");
    t.equal(JSON.parse(logins().pop().body), { urzadzenie: device, pin: "1234", karta: CARD }, "the card's login");
    await t.click("Wyloguj");
    await t.waitText("Logowanie");

    // Five wrong PINs: the fifth locks the operator for 15 minutes, until a
    // quarter of an hour from now (the server's local time).
    const sentBefore = logins().length;
    for (let i = 1; i <= 5; i++) {
      await t.fill("login", "magazynier");
      await t.fill("pin", "0000");
      await t.page.keyboard.press("Enter");
      // Answered: the PIN field emptied after the refusal.
      await t.page.waitForFunction(() => document.getElementById("pin").value === "");
      t.equal(logins().length, sentBefore + i, "wrong PIN " + i + " sent");
    }
    await t.waitMessage("operator zablokowany do ");
    const text = await t.page.$eval("#message", (el) => el.textContent);
    const locked = /^Za dużo błędnych PIN-ów - operator zablokowany do (\d\d):(\d\d), jeszcze (15 min|14 min \d+ s) \(odblokowanie w programie\)\.$/.exec(text);
    t.ok(locked, "the lock's answer: " + text);
    const until = new Date(sql("SELECT zablokowany_do FROM wms_operator WHERE " + OPERATOR).replace(" ", "T"));
    until.setMilliseconds(until.getMilliseconds() + 59999);
    t.equal(locked[1] + ":" + locked[2], String(until.getHours()).padStart(2, "0") + ":" + String(until.getMinutes()).padStart(2, "0"),
      "until the lock's end, rounded up to the minute");
    await t.shot("locked-until");
    await t.noText("na chwilę");
  } finally {
    // The office unlocks the operator and takes the card back.
    sql("UPDATE wms_operator SET nieudane_proby = 0, zablokowany_do = NULL, kod_karty = NULL WHERE " + OPERATOR);
    await proxy.close();
  }
};
