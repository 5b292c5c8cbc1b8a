"use strict";
// Registration, login, company choice, look-ups by scanned codes, a transfer
// whose answer is lost (the stand-in cuts the connection after acting) and
// "Ponów", a put-away from the list, and a move that asks for the batch.
const { registerAndLogIn, checkOperationIds, HEX32 } = require("../steps");

module.exports = async function (t) {
  await registerAndLogIn(t, { shots: true });
  const device = await t.page.evaluate(() => localStorage.getItem("wms.device"));
  t.ok(HEX32.test(device), "device id " + device);
  await t.shot("menu");

  // product look-up: a GTIN typed into the scan field key by key, then Enter
  await t.click("Gdzie jest towar?");
  await t.waitText("Zeskanuj towar.");
  await t.scan("5901234123457", true);
  await t.waitText("Stan 20 szt, w lokalizacjach 27, miejsce stałe A-01-02");
  await t.waitText("Mleko 1L");
  await t.shot("product-lookup");

  // a code holding "&", "+" and "#" reaches the server unchanged
  await t.scan("A&B+C#1");
  await t.waitText("Złączka A&B");
  await t.waitText("Brak towaru.");
  let log = await t.control("log");
  const lookups = t.requestsTo(log, "/towar");
  t.equal(lookups.map((r) => r.params.kod), ["5901234123457", "A&B+C#1"], "codes received");
  t.ok(lookups.every((r) => r.terminal === device), "X-Wms-Terminal on every request");

  // location look-up
  await t.click("Menu");
  await t.click("Co tu leży?");
  await t.scan("A-01-01");
  await t.waitText("Strefa A");
  await t.waitText("partia L123, ważna do 2025-12-31");
  await t.shot("location-lookup");

  // transfer: source, product, quantity (a carton adds 6, "," accepted), destination
  await t.click("Menu");
  await t.click("Przesuń");
  await t.waitText("Przesuń: skąd?");
  await t.scan("A-01-01");
  await t.waitText("Zeskanuj towar.");
  await t.scan("5901234123457");
  await t.waitText("Kolejny skan tego samego towaru dodaje opakowanie (przelicznik 1).");
  t.equal(await t.value("qty"), "1", "quantity from one piece");
  await t.scan("15901234123454");
  await t.page.waitForFunction(() => document.getElementById("qty").value === "7");
  await t.scan("SER");
  await t.waitMessage("To inny towar: SER.");
  await t.fill("qty", "2,5");
  await t.shot("move-quantity");
  await t.click("Dalej");
  await t.waitText("Przesuń: dokąd?");
  await t.waitText("z: A-01-01");
  await t.control("drop?path=/api/v1/ruch", "POST");
  await t.scan("A-01-02");
  await t.waitText("Brak połączenia");
  await t.waitText("Nie można połączyć się z serwerem WMS. Sprawdź Wi-Fi.");
  await t.shot("offline");
  await t.click("Ponów");
  await t.waitMessage("Przesunięcie: 2,5 szt - zapisano.");
  await t.waitText("Przesuń: skąd?");
  log = await t.control("log");
  const moves = t.requestsTo(log, "/ruch");
  t.equal(moves.length, 2, "the move was sent twice");
  t.ok(HEX32.test(moves[0].operation) && moves[0].operation === moves[1].operation, "Ponów repeats the operation id");
  t.equal(moves[1].body, { rodzaj: "przesuniecie", towar: 10, ilosc: 2.5, partia: "", waznosc: "", z: "A-01-01", do: "A-01-02" }, "move body");
  let state = await t.control("state");
  t.equal(state.moves.length, 1, "one move recorded");

  // the focus comes back to the scan field
  await t.page.waitForFunction(() => document.activeElement === document.getElementById("scan"), { timeout: 30000 });

  // a product with two batches in the source and a code without a batch
  await t.scan("A-01-01");
  await t.scan("SER");
  await t.waitText("Partia");
  await t.waitText("partia L124, ważna do 2026-01-31 - 3");
  await t.shot("move-batch");
  await t.click("partia L124, ważna do 2026-01-31 - 3");
  await t.waitText("Ilość");
  t.equal(await t.value("qty"), "1", "one piece of the chosen batch");
  await t.click("Menu");

  // put-away from the list: the document row
  await t.click("Rozlokuj");
  await t.waitText("Do rozlokowania");
  await t.waitText("PZ 7/2025");
  await t.shot("put-away-list");
  await t.click("MLEKO Mleko 1L - 24 szt", true);
  await t.waitText("Ilość");
  t.equal(await t.value("qty"), "24", "quantity of the row");
  await t.click("Dalej");
  await t.waitText("Rozlokuj: dokąd?");
  await t.scan("A-01-02");
  await t.waitMessage("Rozlokowanie: 24 szt - zapisano.");
  await t.waitText("Do rozlokowania");
  log = await t.control("log");
  const putAway = t.requestsTo(log, "/ruch").pop();
  t.equal(putAway.body.dokument, 501, "document of the row");
  t.ok(putAway.operation !== moves[0].operation, "a new flow draws a new operation id");

  // a scanned product that the list does not hold
  await t.scan("A&B+C#1");
  await t.waitMessage("Towaru A&B+C#1 nie ma na liście.");
  checkOperationIds(t, log);
  state = await t.control("state");
  t.equal(state.moves.length, 2, "two moves recorded");

  // a reload keeps the session and the device id
  await t.page.reload({ waitUntil: "domcontentloaded" });
  await t.waitText("Zmień firmę / magazyn");
  t.equal(await t.page.evaluate(() => localStorage.getItem("wms.device")), device, "device id after reload");

  // a session the server ended: login screen, session storage emptied
  await t.control("expire", "POST");
  await t.click("Co tu leży?");
  await t.scan("A-01-01");
  await t.waitMessage("Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.");
  await t.waitText("Logowanie");
  t.equal(await t.page.evaluate(() => sessionStorage.length), 0, "session storage cleared");
  t.equal(await t.page.$eval("#where", (el) => el.textContent), "", "header emptied");
  log = await t.control("log");
  t.ok(log.every((r) => r.terminal === device), "one device id on every request");

  // a wrong PIN empties the PIN field; a scanned card logs in with "karta"
  await t.fill("login", "jan");
  await t.fill("pin", "9999");
  await t.click("Zaloguj");
  await t.waitMessage("Nieprawidłowy login albo PIN.");
  t.equal(await t.value("pin"), "", "PIN emptied");
  await t.scan("OP-0007");
  await t.waitMessage("Karta odczytana - wpisz PIN.");
  t.equal(await t.value("login"), "", "login emptied by the card");
  t.ok(await t.page.evaluate(() => document.activeElement.id === "pin"), "focus on the PIN");
  await t.fill("pin", "1234");
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  log = await t.control("log");
  const logins = t.requestsTo(log, "/logowanie");
  t.equal(logins.pop().body, { urzadzenie: device, pin: "1234", karta: "OP-0007" }, "card login");
};
