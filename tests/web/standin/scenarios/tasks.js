"use strict";
// "Zadania": a picking task with another location scanned first, a carton
// suggested as 1, a step whose answer is lost and "Ponów" (one execution),
// "Brak w lokalizacji", the packing check and the finish; then a put-away
// task worked through "Jestem w" and finished from the all-done step.
const { registerAndLogIn, checkOperationIds, HEX32 } = require("../steps");

module.exports = async function (t) {
  await registerAndLogIn(t);
  await t.click("Zadania");
  await t.waitText("Do wzięcia");
  await t.waitText("PILNE KOM 3/2025 - Kompletacja");
  await t.waitText("ZK 12/2025 · Sklep Pod Lipą · Nowe · 0% · termin 2025-05-07");
  const bold = await t.page.evaluate(() => Array.from(document.querySelectorAll("#screen .list b")).map((b) => b.textContent));
  t.equal(bold, ["PILNE"], "urgent task marked in bold");
  await t.shot("task-list");

  // picking: start, then the first line's source location
  await t.click("PILNE KOM 3/2025 - Kompletacja");
  await t.waitText("Idź do lokalizacji A-01-01 i zeskanuj jej etykietę.");
  await t.waitText("Jestem w A-01-01");
  await t.waitText("Brak w lokalizacji");
  await t.shot("pick-step");
  await t.scan("B-02-01");
  await t.waitText("Zeskanowano B-02-01, a zadanie wskazuje A-01-01.");
  await t.shot("other-location");
  await t.click("Wróć do A-01-01");
  await t.scan("a-01-01");
  await t.waitText("Zeskanuj towar MLEKO.");
  await t.waitText("Lokalizacja: A-01-01");
  await t.scan("SER");
  await t.waitMessage("To SER Ser żółty, a pozycja dotyczy MLEKO.");
  await t.scan("15901234123454");
  await t.page.waitForSelector("#qty");
  await t.waitText("1 karton = 6 szt");
  t.equal(await t.value("qty"), "1", "6 remaining, carton of 6: one carton");
  await t.scan("5901234123457");
  await t.waitMessage("Zeskanuj ten sam kod albo wpisz ilość.");
  await t.shot("pick-quantity");

  // the answer of the step is lost: "Ponów" repeats the same operation id
  await t.control("drop?path=/api/v1/zadanie/krok", "POST");
  await t.click("Zatwierdź");
  await t.waitText("Brak połączenia");
  await t.click("Ponów");
  await t.waitMessage("Zapisano MLEKO: 6 szt.");
  await t.waitText("Idź do lokalizacji B-02-01 i zeskanuj jej etykietę.");
  let log = await t.control("log");
  const steps = t.requestsTo(log, "/zadanie/krok");
  t.equal(steps.length, 2, "the step was sent twice");
  t.ok(HEX32.test(steps[0].operation) && steps[0].operation === steps[1].operation, "same operation id");
  t.equal(steps[1].body, { zadanie: 2, lokalizacja: "A-01-01", kod: "15901234123454", ilosc: 1, pozycja: 201 }, "step body");
  let state = await t.control("state");
  t.equal(state.executions.filter((e) => e.kind === "done").length, 1, "one execution");

  // the second line: nothing there
  await t.waitText("ostrożnie");
  await t.click("Brak w lokalizacji");
  await t.waitText("Zgłosić brak towaru w lokalizacji B-02-01?");
  await t.waitText("Pozostała ilość zostanie przydzielona do innych lokalizacji.");
  t.equal(await t.buttonClass("Zgłoś brak"), "btn danger", "danger button");
  await t.shot("shortage");
  await t.click("Zgłoś brak");
  await t.waitMessage("Zgłoszono brak w lokalizacji B-02-01.");

  // every line done and a packing check: the packing step
  await t.waitText("Kontrola pakowania");
  await t.waitText("Skanuj pakowane towary.");
  await t.waitText("0 / 6 szt");
  t.equal(await t.buttonClass("Zakończ"), "btn secondary", "finish not yet primary");
  await t.page.$eval("#packQty", (el) => { el.value = "5"; });
  await t.scan("MLEKO");
  await t.waitText("5 / 6 szt");
  await t.page.$eval("#packQty", (el) => { el.value = ""; });
  await t.scan("MLEKO");
  await t.waitText("Spakowano wszystko - zakończ zadanie.");
  await t.waitText("6 / 6 szt");
  t.equal(await t.buttonClass("Zakończ"), "btn", "finish primary once packed");
  await t.shot("packing");
  log = await t.control("log");
  t.equal(t.requestsTo(log, "/zadanie/pakowanie").map((r) => r.body.ilosc), [5, 1], "packing quantities");
  await t.click("Pozycje");
  await t.waitText("1. MLEKO Mleko 1L");
  await t.waitText("z: A-01-01 · Wykonana");
  await t.waitText("z: B-02-01 · partia L123, ważna do 2025-12-31 · Brak");
  await t.shot("lines");
  await t.click("Wróć");
  await t.click("Zakończ");
  await t.waitText("Zakończono zadanie KOM 3/2025.");
  await t.shot("finished");

  // put-away: the finish confirmation on an open task, then "Jestem w"
  await t.click("Lista zadań");
  await t.waitText("ROZ 1/2025 - Rozlokowanie");
  await t.noText("KOM 3/2025");
  await t.click("ROZ 1/2025 - Rozlokowanie");
  await t.waitText("Odłóż do lokalizacji A-01-02 i zeskanuj jej etykietę.");
  await t.noText("Brak w lokalizacji");
  await t.click("Zakończ");
  await t.waitText("Zadanie ma niewykonane pozycje. Zakończyć mimo to?");
  t.equal(await t.buttonClass("Zakończ"), "btn danger", "danger when open");
  await t.click("Wróć");
  await t.click("Jestem w A-01-02");
  await t.waitText("Zeskanuj towar MLEKO.");
  await t.scan("5901234123457");
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "12", "remaining quantity suggested");
  await t.page.focus("#qty");
  await t.page.keyboard.press("Enter");
  await t.waitMessage("Zapisano MLEKO: 12 szt.");
  await t.waitText("Wszystkie pozycje wykonane - zakończ zadanie.");
  await t.shot("all-done");
  await t.click("Zakończ");
  await t.waitText("Zakończono zadanie ROZ 1/2025.");
  log = await t.control("log");
  t.equal(t.requestsTo(log, "/zadanie/krok").pop().body, { zadanie: 1, lokalizacja: "", kod: "5901234123457", ilosc: 12, pozycja: 101 }, "put-away step");

  // a blind receipt: no planned quantities, batch fields from a GS1 code
  await t.click("Lista zadań");
  await t.click("PRZ 2/2025 - Przyjęcie");
  await t.waitText("Skanuj przyjmowane towary.");
  await t.waitText("Przyjęcie ślepe - policz towar bez ilości z dokumentu.");
  await t.waitText("Nic jeszcze nie przyjęto.");
  await t.noText("%");
  await t.scan("0105901234000011" + "10L123\u001d17251231");
  await t.page.waitForSelector("#batch");
  t.equal(await t.value("batch"), "L123", "batch from the code");
  t.equal(await t.value("expiry"), "2025-12-31", "expiry from the code");
  t.equal(await t.value("qty"), "1", "no plan to suggest from");
  await t.fill("qty", "3,5");
  await t.shot("receipt-quantity");
  await t.click("Zatwierdź");
  await t.waitMessage("Zapisano SER: 3.5 kg.");
  await t.waitText("3,5 kg");
  await t.noText(" / ");
  await t.shot("receipt");
  await t.click("Zakończ");
  await t.waitText("Zakończyć zadanie?");
  await t.waitText("Powstanie dokument przyjęcia.");
  t.equal(await t.buttonClass("Zakończ"), "btn", "not a danger button for a receipt");
  await t.click("Zakończ");
  await t.waitText("Zakończono zadanie PRZ 2/2025.");
  log = await t.control("log");
  const receiptStep = t.requestsTo(log, "/zadanie/krok").pop().body;
  t.equal(receiptStep, { zadanie: 3, lokalizacja: "", kod: "0105901234000011" + "10L123\u001d17251231", ilosc: 3.5, partia: "L123", waznosc: "2025-12-31" }, "receipt step");

  checkOperationIds(t, log);
  state = await t.control("state");
  t.equal(state.tasks.map((x) => x.stan), ["Zakończone", "Zakończone", "Zakończone"], "all tasks finished");
};
