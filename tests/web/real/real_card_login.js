"use strict";
// Against the real server, the login screen after a card nobody holds: the
// card is scanned and a wrong PIN refused; the operator then types the login
// and PIN and taps "Zaloguj", and is logged in (the typed login is sent, the
// card no longer). A login typed and then a card scanned again: the card
// replaces the typed login, and the login field is emptied.
const { sql, quoted, openThroughProxy } = require("./steps");

const UNKNOWN_CARD = "KARTA-NIEZNANA-01";
const OTHER_CARD = "KARTA-NIEZNANA-02";
const REFUSED = "Nieprawidłowy login albo PIN.";

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  // The body of the last login the client sent.
  const lastLogin = () => JSON.parse(proxy.requests.filter((r) => r.path === "/api/v1/logowanie").pop().body);
  try {
    await t.waitText("oczekuje na zatwierdzenie");
    const device = await t.page.evaluate(() => localStorage.getItem("wms.device"));
    sql("UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = 'Biuro', wersja = wersja + 1 WHERE identyfikator = " + quoted(device));
    await t.click("Sprawdź ponownie");
    await t.waitText("Logowanie");

    // The unknown card and a wrong PIN: refused.
    await t.scan(UNKNOWN_CARD, true);
    t.equal(await t.waitMessage("Karta odczytana - wpisz PIN."), "ok", "the card read");
    await t.fill("pin", "9999");
    await t.page.keyboard.press("Enter");
    t.equal(await t.waitMessage(REFUSED), "error", "the card with a wrong PIN");
    t.equal(lastLogin(), { urzadzenie: device, pin: "9999", karta: UNKNOWN_CARD }, "the card's login");
    t.equal(await t.value("pin"), "", "the PIN emptied after the refusal");
    await t.shot("card-refused");

    // A login typed, then another card scanned: the card replaces the login.
    await t.fill("login", "magazynier");
    t.equal(await t.value("card"), "", "typing a login clears the card");
    await t.scan(OTHER_CARD, true);
    await t.waitMessage("Karta odczytana - wpisz PIN.");
    t.equal(await t.value("login"), "", "the scan empties the login");
    t.equal(await t.value("card"), OTHER_CARD, "the scan replaces the card");
    await t.fill("pin", "9999");
    await t.page.keyboard.press("Enter");
    t.equal(await t.waitMessage(REFUSED), "error", "the other card with a wrong PIN");
    t.equal(lastLogin(), { urzadzenie: device, pin: "9999", karta: OTHER_CARD }, "the other card's login");

    // The login and PIN typed and "Zaloguj": the typed login is sent.
    await t.fill("login", "magazynier");
    await t.fill("pin", "1234");
    await t.shot("login-typed-after-a-card");
    await t.click("Zaloguj");
    await t.waitText("Firma i magazyn");
    t.equal(lastLogin(), { urzadzenie: device, pin: "1234", login: "magazynier" }, "the typed login");
    await t.shot("logged-in");
  } finally {
    await proxy.close();
  }
};
