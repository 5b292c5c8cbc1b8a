"use strict";
// "Spis": a location counted by scans (one a GS1 code of a batch-tracked
// product with a GS1 separator), a line corrected to 0 (an empty field
// refused), a line cleared, the location marked counted; a blind sheet shows
// no "stan WMS".
const { registerAndLogIn, checkOperationIds } = require("../steps");

const GS1 = "0105901234000011" + "10L123\u001d17251231";
const GS1_WEIGHT = "0105901234000011" + "10L777\u001d172612313102000150";

module.exports = async function (t) {
  await registerAndLogIn(t);
  await t.click("Spis");
  await t.waitText("SPL 1/2025 - A-01");
  await t.waitText("spisane 0 z 2");
  await t.waitText("spisane 0 z 1, spis ślepy");
  await t.shot("sheets");
  await t.click("SPL 1/2025 - A-01");
  await t.waitText("Spisane lokalizacje: 0 z 2");
  await t.scan("A-01-01");
  await t.waitText("Skanuj towary (każdy skan +1 opakowanie kodu).");
  await t.waitText("stan WMS 12");
  await t.shot("items");

  // a plain product: one scan, then a carton
  await t.scan("5901234123457");
  await t.waitMessage("MLEKO: +1 (razem 1 szt)");
  await t.scan("15901234123454");
  await t.waitMessage("MLEKO: +6 (razem 7 szt)");

  // a GS1 code of a batch-tracked product opens the batch form, pre-filled
  await t.scan(GS1);
  await t.page.waitForSelector("#batch");
  await t.waitText("Ser żółty");
  t.equal(await t.value("batch"), "L123", "batch from the code");
  t.equal(await t.value("expiry"), "2025-12-31", "expiry from the code");
  t.equal(await t.value("qty"), "1", "quantity of one code");
  await t.shot("batch-form");
  await t.click("Zapisz");
  await t.waitMessage("SER: +1 (razem 1 kg)");
  await t.waitText("1 kg");

  // a GS1 code carrying its quantity: pre-filled with it, "," accepted
  await t.scan(GS1_WEIGHT);
  await t.page.waitForSelector("#batch");
  t.equal(await t.value("qty"), "1,5", "quantity carried by the code");
  await t.fill("qty", "0");
  await t.click("Zapisz");
  await t.waitMessage("Podaj ilość większą od zera.");
  await t.fill("qty", "2,25");
  await t.click("Zapisz");
  await t.waitMessage("SER: +2,25 (razem 2,25 kg)");
  await t.waitText("partia L777, ważna do 2026-12-31");

  let log = await t.control("log");
  const lookups = t.requestsTo(log, "/towar").map((r) => r.params.kod);
  t.ok(lookups.includes(GS1), "GS1 code with its separator reached the server: " + JSON.stringify(lookups));
  const scans = t.requestsTo(log, "/spis/skan");
  t.equal(scans[2].body, { arkusz: 1, lokalizacja: "A-01-01", kod: GS1, ilosc: 1, partia: "L123", waznosc: "2025-12-31" }, "batch scan");
  t.equal(scans[3].body.ilosc, 2.25, "quantity with a comma");

  // "Popraw" of the first line: an empty field is refused, 0 is accepted
  await t.settled();
  await t.page.evaluate(() => {
    const fix = Array.from(document.querySelectorAll("#screen button")).find((b) => b.textContent === "Popraw");
    fix.click();
  });
  await t.waitText("Spisana ilość (szt)");
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "7", "counted quantity pre-filled");
  await t.fill("qty", "");
  await t.click("Zapisz");
  await t.waitMessage("Podaj ilość (0 lub więcej).");
  await t.fill("qty", "0");
  await t.page.keyboard.press("Enter");
  await t.waitMessage("MLEKO: 0 szt - zapisano.");
  await t.waitText("Skanuj towary");
  await t.shot("corrected-to-zero");
  log = await t.control("log");
  t.equal(t.requestsTo(log, "/spis/ilosc")[0].body, { arkusz: 1, lokalizacja: "A-01-01", towar: 10, ilosc: 0, partia: "", waznosc: "" }, "correction");

  // "Wyczyść" on the L123 line (the second counted line)
  const before = (await t.control("state")).countLines.find((l) => l.id === 2);
  t.equal(before.counted, 1, "L123 counted");
  await t.settled();
  await t.page.evaluate(() => {
    const cards = Array.from(document.querySelectorAll("#screen .card"));
    const card = cards.find((c) => c.innerText.includes("partia L123"));
    Array.from(card.querySelectorAll("button")).find((b) => b.textContent === "Wyczyść").click();
  });
  await t.page.waitForFunction(() => {
    const card = Array.from(document.querySelectorAll("#screen .card")).find((c) => c.innerText.includes("partia L123"));
    return card && !card.innerText.includes("Wyczyść");
  });
  const after = (await t.control("state")).countLines.find((l) => l.id === 2);
  t.equal(after.counted, null, "L123 cleared");

  await t.click("Lokalizacja spisana");
  await t.waitMessage("Lokalizacja A-01-01 spisana.");
  await t.waitText("Spisane lokalizacje: 1 z 2");
  await t.click("Lista lokalizacji");
  await t.waitText("A-01-01 ✔");
  await t.waitText("Strefa A, pozycje spisane: 2");
  await t.shot("location-list");
  await t.click("Wróć");
  await t.click("Inny spis");

  // the blind sheet: no "stan WMS", lines only once counted
  await t.click("SPL 2/2025 - Hala B");
  await t.scan("B-02-01");
  await t.waitText("Nic jeszcze nie spisano.");
  await t.scan("MLEKO");
  await t.waitMessage("MLEKO: +1 (razem 1 szt)");
  await t.waitText("Mleko 1L");
  await t.noText("stan WMS");
  await t.shot("blind-sheet");

  // a location that is not on the sheet
  await t.click("Inna lokalizacja");
  await t.scan("A-01-01");
  await t.waitMessage("Lokalizacja A-01-01 nie należy do spisu SPL 2/2025.");
  checkOperationIds(t, await t.control("log"));
  const ids = (await t.control("log")).filter((r) => r.method === "POST" && r.path.startsWith("/api/v1/spis/")).map((r) => r.operation);
  t.equal(new Set(ids).size, ids.length, "a new operation id for every count POST");
};
