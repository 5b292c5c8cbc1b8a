"use strict";
// Against the real server, "Spis": a location counted by scans, one of them a
// GS1 code (with its group separator) of a batch-tracked product opening the
// pre-filled batch form; a line corrected to 0; the location marked counted;
// the blind sheet shows no "stan WMS".
const { sql, gtin13, openThroughProxy, registerAndLogIn, checkOperationIds } = require("./steps");

const WATER = gtin13("590123400001");
const CHEESE_GS1 = "010" + gtin13("590123400021") + "10L123\u001d17301231";

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);
    await t.click("Spis");
    await t.waitText("SPL 1/");
    await t.waitText("spis ślepy");
    await t.shot("sheets");
    await t.click("SPL 1/", true);
    await t.waitText("Spisane lokalizacje: 0 z 2");
    await t.scan("A-01-01");
    await t.waitText("Skanuj towary");
    await t.waitText("stan WMS 20");
    await t.shot("items");

    await t.scan(WATER);
    await t.waitMessage("T001: +1 (razem 1 szt)");
    await t.scan(WATER, true);
    await t.waitMessage("T001: +1 (razem 2 szt)");

    // the batch-tracked product, counted in this location where it does not lie
    await t.scan(CHEESE_GS1);
    await t.page.waitForSelector("#batch");
    await t.waitText("Ser żółty");
    t.equal(await t.value("batch"), "L123", "batch from the code");
    t.equal(await t.value("expiry"), "2030-12-31", "expiry from the code");
    t.equal(await t.value("qty"), "1", "quantity of one code");
    await t.shot("batch-form");
    await t.fill("qty", "1,5");
    await t.click("Zapisz");
    await t.waitMessage("T021: +1,5 (razem 1,5 kg)");
    await t.waitText("partia L123");

    // "Popraw" of the water line: 0 accepted
    await t.settled();
    await t.page.evaluate(() => {
      const card = Array.from(document.querySelectorAll("#screen .card")).find((c) => c.innerText.includes("Woda mineralna"));
      Array.from(card.querySelectorAll("button")).find((b) => b.textContent === "Popraw").click();
    });
    await t.page.waitForSelector("#qty");
    t.equal(await t.value("qty"), "2", "counted quantity pre-filled");
    await t.fill("qty", "");
    await t.click("Zapisz");
    await t.waitMessage("Podaj ilość (0 lub więcej).");
    await t.fill("qty", "0");
    await t.page.keyboard.press("Enter");
    await t.waitMessage("T001: 0 szt - zapisano.");
    await t.waitText("Skanuj towary");
    await t.shot("corrected-to-zero");

    await t.click("Lokalizacja spisana");
    await t.waitMessage("Lokalizacja A-01-01 spisana.");
    await t.waitText("Spisane lokalizacje: 1 z 2");
    await t.shot("location-counted");

    const lines = sql(
      "SELECT t.kod || ':' || IFNULL(p.partia, '') || ':' || CAST(p.spisano AS TEXT) FROM wms_spis_pozycja p JOIN towar t ON t.id = p.id_towar " +
        "JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja WHERE l.kod = 'A-01-01' AND p.spisano IS NOT NULL ORDER BY t.kod"
    );
    t.ok(/^T001::0(\.0+)?\nT021:L123:1\.5/.test(lines), "counted lines in the database:\n" + lines);
    t.equal(sql("SELECT s.spisana FROM wms_spis_lokalizacja s JOIN wms_lokalizacja l ON l.id = s.id_wms_lokalizacja WHERE l.kod = 'A-01-01'"), "1", "location counted");

    // the blind sheet
    await t.click("Inny spis");
    await t.click("SPL 2/", true);
    await t.scan("A-02-01");
    await t.waitText("Nic jeszcze nie spisano.");
    await t.scan(WATER);
    await t.waitMessage("T001: +1 (razem 1 szt)");
    await t.waitText("Woda mineralna");
    await t.noText("stan WMS");
    await t.shot("blind-sheet");
    checkOperationIds(t, proxy);
  } finally {
    await proxy.close();
  }
};
