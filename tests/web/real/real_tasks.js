"use strict";
// Against the real server, "Zadania" in a warehouse that requires location
// scans and checks packing: a put-away task worked through (a wrong location
// scanned first) and finished; an urgent picking task whose first step's
// answer is lost ("Ponów" repeats the operation id: one execution in
// wms_zadanie_wykonanie), with a shortage at one location re-allocated to
// another, then packed and finished into a WZ.
const { sql, quoted, gtin13, openThroughProxy, registerAndLogIn, checkOperationIds, HEX32 } = require("./steps");

const FLOUR = gtin13("590123400003"); // T003, put away
const SUGAR = gtin13("590123400004"); // T004, picked from K-01
const COFFEE = gtin13("590123400005"); // T005, short in K-02, picked from A-02-03

// The state code (5 finished) of the task whose number text is shown, e.g. "KOM 1/2026".
function taskState(number) {
  const [kind, sequenceYear] = number.split(" ");
  const [sequence, year] = sequenceYear.split("/");
  const code = { PRZ: 1, ROZ: 2, KOM: 3 }[kind];
  return sql(
    "SELECT stan FROM wms_zadanie WHERE rodzaj = " + code + " AND numer_kolejny = " + Number(sequence) + " AND rok = " + Number(year)
  );
}

async function title(t) {
  return t.page.$eval("#screen h1", (el) => el.textContent);
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);
    await t.click("Zadania");
    await t.waitText("Do wzięcia");
    await t.noText("Moje");
    await t.waitText("Sklep Pod Lipą · Nowe · 0%");
    const bold = await t.page.evaluate(() =>
      Array.from(document.querySelectorAll("#screen .list b")).map((b) => b.textContent)
    );
    t.equal(bold, ["PILNE"], "the urgent task marked in bold");
    await t.shot("task-list");

    // put-away: location scans are required, so no "Jestem w"
    await t.click("ROZ ", true);
    await t.waitText("Odłóż do lokalizacji A-01-03 i zeskanuj jej etykietę.");
    const putAway = await title(t);
    await t.waitText("Rozlokowanie · PZ ");
    await t.noText("Jestem w");
    await t.noText("Brak w lokalizacji");
    await t.shot("put-away-step");
    await t.click("Zakończ");
    await t.waitText("Zadanie ma niewykonane pozycje. Zakończyć mimo to?");
    t.equal(await t.buttonClass("Zakończ"), "btn danger", "danger while lines are open");
    await t.click("Wróć");
    await t.waitText("Odłóż do lokalizacji A-01-03");
    // a code holding "&", "+" and "#" reaches the location look-up unchanged
    await t.scan("A&B+C#1");
    t.equal(await t.waitMessage("A&B+C#1"), "error", "the unknown location refused");
    const lookup = proxy.requests.filter((r) => r.path === "/api/v1/lokalizacja").pop();
    t.ok(lookup.url.endsWith("?kod=A%26B%2BC%231"), "encoded code in " + lookup.url);
    await t.scan("A-02-03");
    await t.waitText("Zeskanowano A-02-03, a zadanie wskazuje A-01-03.");
    await t.shot("other-location");
    await t.click("Wróć do A-01-03");
    await t.waitText("Odłóż do lokalizacji A-01-03");
    await t.scan("A-01-03");
    await t.waitText("Zeskanuj towar T003.");
    await t.waitText("Lokalizacja: A-01-03");
    await t.scan(SUGAR);
    await t.waitMessage("To T004 Cukier biały 1 kg, a pozycja dotyczy T003.");
    await t.scan(FLOUR, true);
    await t.page.waitForSelector("#qty");
    t.equal(await t.value("qty"), "12", "the remaining quantity suggested");
    await t.page.focus("#qty");
    await t.page.keyboard.press("Enter");
    await t.waitMessage("Rozlokowano 12 szt: Mąka pszenna 1 kg do A-01-03.");
    await t.waitText("Wszystkie pozycje wykonane - zakończ zadanie.");
    await t.shot("put-away-done");
    await t.click("Zakończ");
    await t.waitText("Zakończono zadanie " + putAway + ".");
    await t.shot("put-away-finished");
    t.equal(taskState(putAway), "5", "the put-away task finished");
    t.equal(
      sql(
        "SELECT l.kod || ' ' || CAST(r.ilosc AS INTEGER) FROM wms_ruch r JOIN wms_lokalizacja l ON l.id = r.id_wms_lokalizacja_do " +
          "JOIN towar t ON t.id = r.id_towar WHERE t.kod = 'T003' AND r.id_wms_zadanie IS NOT NULL"
      ),
      "A-01-03 12",
      "one put-away move of the flour by the task"
    );

    // picking: the task list without the finished put-away
    await t.click("Lista zadań");
    await t.waitText("Do wzięcia");
    await t.noText(putAway);
    await t.click("PILNE KOM ", true);
    await t.waitText("Idź do lokalizacji K-01 i zeskanuj jej etykietę.");
    const picking = await title(t);
    await t.waitText("Kompletacja · ZK ");
    await t.waitText("Brak w lokalizacji");
    await t.noText("Jestem w");
    await t.shot("pick-step");
    await t.scan("K-01");
    await t.waitText("Zeskanuj towar T004.");
    await t.scan(SUGAR);
    await t.page.waitForSelector("#qty");
    t.equal(await t.value("qty"), "4", "the remaining quantity suggested");
    await t.shot("pick-quantity");

    // the step's answer is lost on the way back
    proxy.drop("/api/v1/zadanie/krok");
    await t.click("Zatwierdź");
    await t.waitText("Brak połączenia");
    await t.shot("offline");
    const lost = proxy.requests.filter((r) => r.path === "/api/v1/zadanie/krok").pop();
    t.ok(lost.dropped && HEX32.test(lost.operation), "the lost step carried an operation id");
    const executionsOfLost = () => sql("SELECT COUNT(*) FROM wms_zadanie_wykonanie WHERE id_operacji = " + quoted(lost.operation));
    t.equal(executionsOfLost(), "1", "the server recorded the step whose answer was lost");
    await t.click("Ponów");
    await t.waitMessage("Pobrano 4 szt: Cukier biały 1 kg.");
    await t.waitText("Idź do lokalizacji K-02 i zeskanuj jej etykietę.");
    const steps = proxy.requests.filter((r) => r.path === "/api/v1/zadanie/krok");
    t.equal(steps.length, 3, "the put-away step, then the picking step sent twice");
    t.ok(steps[2] !== lost && steps[2].operation === lost.operation, "Ponów repeats the operation id");
    t.ok(steps[0].operation !== lost.operation, "a new operation id for another step");
    t.equal(executionsOfLost(), "1", "one execution of the step");
    t.equal(
      sql(
        "SELECT COUNT(*) || ' ' || CAST(SUM(e.ilosc) AS INTEGER) FROM wms_zadanie_wykonanie e JOIN towar t ON t.id = e.id_towar " +
          "WHERE t.kod = 'T004' AND e.rodzaj = 1"
      ),
      "1 4",
      "one execution of the sugar in wms_zadanie_wykonanie"
    );

    // nothing in K-02: the shortage moves the line to another location
    await t.click("Brak w lokalizacji");
    await t.waitText("Zgłosić brak towaru w lokalizacji K-02?");
    await t.waitText("Pozostała ilość zostanie przydzielona do innych lokalizacji.");
    t.equal(await t.buttonClass("Zgłoś brak"), "btn danger", "danger button");
    await t.shot("shortage");
    await t.click("Zgłoś brak");
    await t.waitMessage("Brak w lokalizacji K-02 - nowe pozycje zbiórki z innych lokalizacji: 1.");
    await t.waitText("Idź do lokalizacji A-02-03 i zeskanuj jej etykietę.");
    await t.waitText("Zamiast lokalizacji K-02 (brak)");
    await t.scan("A-02-03");
    await t.waitText("Zeskanuj towar T005.");
    await t.scan(COFFEE);
    await t.page.waitForSelector("#qty");
    t.equal(await t.value("qty"), "2", "the re-allocated quantity suggested");
    await t.click("Zatwierdź");
    await t.waitMessage("Pobrano 2 szt: Kawa ziarnista 500 g.");

    // every line done and the packing check on: the packing step
    await t.waitText("Kontrola pakowania");
    await t.waitText("Skanuj pakowane towary.");
    await t.waitText("0 / 4 szt");
    await t.waitText("0 / 2 szt");
    t.equal(await t.buttonClass("Zakończ"), "btn secondary", "finish not primary before packing");
    await t.fill("packQty", "4");
    await t.scan(SUGAR);
    await t.waitMessage("Spakowano 4 szt: T004 Cukier biały 1 kg (razem 4 z 4).");
    await t.waitText("4 / 4 szt");
    await t.scan(COFFEE);
    await t.waitMessage("Spakowano 1 szt: T005 Kawa ziarnista 500 g (razem 1 z 2).");
    await t.waitText("1 / 2 szt");
    await t.scan(COFFEE, true);
    await t.waitMessage("Spakowano 1 szt: T005 Kawa ziarnista 500 g (razem 2 z 2).");
    await t.waitText("Spakowano wszystko - zakończ zadanie.");
    await t.waitText("2 / 2 szt");
    t.equal(await t.buttonClass("Zakończ"), "btn", "finish primary once packed");
    await t.shot("packing");
    t.equal(
      proxy.requests.filter((r) => r.path === "/api/v1/zadanie/pakowanie").length,
      3,
      "three packing scans"
    );

    await t.click("Pozycje");
    await t.waitText("T004 Cukier biały 1 kg");
    await t.waitText("z: K-01 · do: WYD-01 · wykonana");
    await t.waitText("z: K-02 · do: WYD-01 · brak");
    await t.waitText("z: A-02-03 · do: WYD-01 · wykonana");
    await t.shot("lines");
    await t.click("Wróć");
    await t.waitText("Kontrola pakowania");
    await t.click("Zakończ");
    await t.waitText("Zakończono zadanie " + picking + ". Dokumenty: WZ ");
    await t.shot("picking-finished");

    t.equal(taskState(picking), "5", "the picking task finished");
    t.equal(
      sql(
        "SELECT e.rodzaj || ':' || t.kod || ':' || CAST(SUM(e.ilosc) AS INTEGER) FROM wms_zadanie_wykonanie e " +
          "JOIN towar t ON t.id = e.id_towar WHERE t.kod IN ('T004', 'T005') GROUP BY e.rodzaj, t.kod ORDER BY e.rodzaj, t.kod"
      ),
      "1:T004:4\n1:T005:2\n2:T004:4\n2:T005:2\n3:T005:2",
      "picks, packing and the shortage in wms_zadanie_wykonanie"
    );
    checkOperationIds(t, proxy);
  } finally {
    await proxy.close();
  }
};
