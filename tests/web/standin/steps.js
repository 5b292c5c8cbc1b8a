"use strict";
// Steps that several stand-in scenarios share.

const HEX32 = /^[0-9a-f]{32}$/;

// Registration (waiting for approval), approval through the stand-in, login
// by name and PIN and the choice of company and warehouse: ends on the menu.
async function registerAndLogIn(t, options) {
  const o = options || {};
  await t.waitText("oczekuje na zatwierdzenie");
  await t.waitText("Administrator zatwierdza terminal w programie: Magazyn WMS → Terminale WMS.");
  if (o.shots) await t.shot("waiting-for-approval");
  await t.control("approve", "POST");
  await t.click("Sprawdź ponownie");
  await t.waitText("Logowanie");
  if (o.shots) await t.shot("login");
  await t.fill("login", "jan");
  await t.fill("pin", "1234");
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  if (o.shots) await t.shot("company-choice");
  await t.click("Hurtownia Testowa - Magazyn główny");
  await t.waitText("Zmień firmę / magazyn");
  const where = await t.page.$eval("#where", (el) => el.textContent);
  t.equal(where, "Jan Kowalski (jan) · Hurtownia Testowa / Magazyn główny", "header");
}

// Every POST the client sent carried an operation id of 32 hexadecimal characters.
function checkOperationIds(t, log) {
  for (const r of log.filter((x) => x.method === "POST")) {
    t.ok(HEX32.test(r.operation), "POST " + r.path + " without a 32-hex operation id: " + JSON.stringify(r.operation));
  }
}

module.exports = { registerAndLogIn, checkOperationIds, HEX32 };
