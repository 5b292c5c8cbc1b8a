"use strict";
// Against the real server, every scan gets an answer and a quantity that
// cannot move is refused where it is typed. A product scanned on the menu:
// the error tone's message says the code was not used and to choose an
// action first, and the menu stays. "Co tu leży?" given a product's GTIN
// names it as the product, as "Gdzie jest towar?" names a location's code as
// a location. A transfer of more water than A-01-01 holds is refused at
// "Dalej" with what the location holds; that quantity goes on to the
// destination step.
const { sql, gtin13, openThroughProxy, registerAndLogIn } = require("./steps");

const WATER = gtin13("590123400001");

// The water located in A-01-01 now, from the journal of moves.
function waterInA0101() {
  return Number(
    sql(
      "SELECT IFNULL(SUM(CASE WHEN r.id_wms_lokalizacja_do = l.id THEN r.ilosc ELSE 0 END) - " +
        "SUM(CASE WHEN r.id_wms_lokalizacja_z = l.id THEN r.ilosc ELSE 0 END), 0) FROM wms_ruch r " +
        "JOIN wms_lokalizacja l ON l.kod = 'A-01-01' JOIN towar t ON t.id = r.id_towar AND t.kod = 'T001'"
    )
  );
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);

    // A product scanned on the menu.
    const before = proxy.requests.length;
    await t.scan(WATER);
    t.equal(await t.waitMessage("Kod " + WATER + " nie został użyty - najpierw wybierz czynność."), "error",
      "the scan on the menu answered");
    await t.shot("scan-on-the-menu");
    await t.waitText("Zmień firmę / magazyn");
    t.equal(proxy.requests.slice(before).filter((r) => r.path.startsWith("/api/")).map((r) => r.path), [], "no request for the scan on the menu");

    // A product's code where a location is asked for, and the other way round.
    await t.click("Co tu leży?");
    await t.waitText("Zeskanuj lokalizację.");
    await t.scan(WATER);
    t.equal(await t.waitMessage("Kod " + WATER + " to towar T001 Woda mineralna 1,5 l, a nie lokalizacja."), "error",
      "the location look-up names the product");
    await t.click("Menu");
    await t.click("Gdzie jest towar?");
    await t.waitText("Zeskanuj towar.");
    await t.scan("A-01-01");
    t.equal(await t.waitMessage("Kod A-01-01 to lokalizacja A-01-01, a nie towar."), "error",
      "the product look-up names the location");

    // More water than A-01-01 holds: refused at "Dalej" with what it holds.
    await t.click("Menu");
    await t.click("Przesuń");
    await t.waitText("Przesuń: skąd?");
    await t.scan("A-01-01");
    await t.waitText("Zeskanuj towar.");
    await t.scan(WATER);
    await t.page.waitForSelector("#qty");
    const held = waterInA0101();
    t.ok(held > 0, "water in A-01-01: " + held);
    await t.fill("qty", String(held + 979));
    await t.click("Dalej");
    const shown = held.toLocaleString("pl-PL", { maximumFractionDigits: 4 });
    t.equal(await t.waitMessage("W lokalizacji A-01-01 jest " + shown + " szt - podaj najwyżej tyle."), "error",
      "the quantity above what A-01-01 holds");
    await t.shot("quantity-above-what-can-move");
    await t.waitText("Ilość");
    await t.noText("Przesuń: dokąd?");
    await t.fill("qty", String(held));
    await t.click("Dalej");
    await t.waitText("Przesuń: dokąd?");
    await t.click("Menu");
    await t.waitText("Zmień firmę / magazyn");
  } finally {
    await proxy.close();
  }
};
