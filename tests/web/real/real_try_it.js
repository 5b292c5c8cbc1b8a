"use strict";
// The README's "Try it" walk on a fresh data folder, as a newcomer follows
// it with the codes of its table: the approval the console printed, the
// login and company, then a look-up, a move (by a weight code), a put-away
// from a list of what the README says waits, a take-out of the WZ, the
// picking task to its packing check and its end, and the count of A-01-01
// and of the cheese in A-01-02; each checked in the database. The picking step's "Zatwierdź" is tapped twice: the second
// tap lands on "Wstrzymaj" of the next screen while the screen is new, and
// does nothing.
const fs = require("fs");
const path = require("path");
const { sql, demoConsole, runPrinted, logInAsPrinted } = require("./steps");

const WATER = "5901234000017"; // T001, 20 in A-01-01
const JUICE = "5901234000024"; // T002, waits to be put away
const SUGAR = "5901234000048"; // T004, the picking task's first line
const COFFEE = "5901234000055"; // T005, its second line
const GS1_CHEESE = "(01)05901234000215(10)L123(17)301231";
const WEIGHT_SAUSAGE = "2801001012508"; // 1001, 1,25 kg

// The README's "Try it" section, white space collapsed.
function tryItSection() {
  const readme = fs.readFileSync(path.join(__dirname, "../../../README.md"), "utf8");
  const start = readme.indexOf("\n## Try it\n");
  if (start < 0) return "";
  const end = readme.indexOf("\n## ", start + 1);
  return readme.slice(start, end < 0 ? undefined : end).replace(/\s+/g, " ");
}

// The last move of a kind as "from>to product quantity".
function lastMove(kind) {
  return sql(
    "SELECT IFNULL(z.kod, '') || '>' || IFNULL(d.kod, '') || ' ' || t.kod || ' ' || r.ilosc FROM wms_ruch r " +
      "JOIN towar t ON t.id = r.id_towar LEFT JOIN wms_lokalizacja z ON z.id = r.id_wms_lokalizacja_z " +
      "LEFT JOIN wms_lokalizacja d ON d.id = r.id_wms_lokalizacja_do WHERE r.rodzaj = " + kind + " ORDER BY r.id DESC LIMIT 1"
  );
}

module.exports = async function (t) {
  const section = tryItSection();
  t.ok(section.length > 0, "the README has a \"Try it\" section");
  for (const words of [
    WATER, JUICE, SUGAR, COFFEE, GS1_CHEESE, WEIGHT_SAUSAGE, "A-01-01", "A-01-02", "A-01-03", "A-02-01", "A-02-02",
    "K-01", "K-02", "Terminal: oczekuje na zatwierdzenie.", "Sprawdź ponownie", "Gdzie jest towar?", "Co tu leży?",
    "Przesuń", "Rozlokuj", "Zdejmij (wydania)", "Zadania", "Spis", "Zatwierdź", "Dalej", "Serwer WMS zatrzymany.",
    "Kontrola pakowania", "Ilość na skan", "Spakowano wszystko - zakończ zadanie.", "Zakończ", "Zapisz",
    "Lokalizacja spisana", "T001 100 and T002 80",
  ]) {
    t.ok(section.includes(words), "the Try it section says " + JSON.stringify(words));
  }
  const demo = demoConsole(t);

  // The approval: the title is the browser's user-agent text.
  await t.waitText("Terminal: oczekuje na zatwierdzenie.");
  const title = await t.page.$eval("#screen h1", (el) => el.textContent);
  t.equal(title, await t.page.evaluate(() => navigator.userAgent.substring(0, 60)), "the title is the user agent");
  await t.shot("approval");
  t.ok(runPrinted(demo.command).includes("Zatwierdzono terminal: "), "approved as printed");
  await logInAsPrinted(t, demo);

  // Look-ups: the GS1 label of the batch, the weight code, a location.
  await t.click("Gdzie jest towar?");
  await t.scan(GS1_CHEESE, true);
  await t.waitText("Ser żółty");
  await t.waitText("A-01-02");
  await t.waitText("L123");
  await t.shot("gs1-lookup");
  await t.scan(WEIGHT_SAUSAGE, true);
  await t.waitText("Kiełbasa krakowska sucha");
  await t.waitText("K-02");
  await t.click("Menu");
  await t.click("Co tu leży?");
  await t.scan("A-02-02", true);
  await t.waitText("L2405");
  await t.waitText("L2406");
  await t.waitText("Herbata czarna");
  await t.shot("location-lookup");

  // A move by the weight code: its weight is the quantity.
  await t.click("Menu");
  await t.click("Przesuń");
  await t.scan("K-02", true);
  await t.waitText("Zeskanuj towar.");
  await t.scan(WEIGHT_SAUSAGE, true);
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "1,25", "the weight of the code");
  await t.click("Dalej");
  await t.waitText("Przesuń: dokąd?");
  await t.scan("A-02-01", true);
  await t.waitMessage("Przesunięcie: 1,25 kg - zapisano.");
  t.equal(lastMove(3), "K-02>A-02-01 1001 1.25", "the move stored");

  // A put-away of the juice of the first PW.
  await t.click("Menu");
  await t.click("Rozlokuj");
  await t.waitText("Do rozlokowania");
  // What waits, as the README says: the water's 100 and the juice of the
  // first PW, the flour of the PZ; each a document's row and a product row.
  const rows = await t.page.evaluate(() =>
    Array.from(document.querySelectorAll("#screen button"))
      .map((b) => b.innerText.replace(/\s+/g, " ").trim())
      .filter((text) => /^T0/.test(text))
  );
  t.equal(
    rows.map((text) => text.replace(/ \d+\/\d+$/, "")).join("; "),
    "T001 Woda mineralna 1,5 l - 100 szt PW; T002 Sok jabłkowy 1 l - 80 szt PW; T003 Mąka pszenna 1 kg - 12 szt PZ; " +
      "T001 Woda mineralna 1,5 l - 100 szt; T002 Sok jabłkowy 1 l - 80 szt; T003 Mąka pszenna 1 kg - 12 szt",
    "the put-away list"
  );
  await t.scan(JUICE, true);
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "80", "the quantity waiting");
  await t.fill("qty", "10");
  await t.click("Dalej");
  await t.waitText("Rozlokuj: dokąd?");
  await t.scan("A-01-03", true);
  await t.waitMessage("Rozlokowanie: 10 szt - zapisano.");
  t.equal(lastMove(1), ">A-01-03 T002 10", "the put-away stored");

  // The take-out of the WZ of tea.
  await t.click("Menu");
  await t.click("Zdejmij (wydania)");
  await t.waitText("Do zebrania (wydane)");
  await t.waitText("WZ ");
  await t.shot("take-out-list");
  await t.click("T006 Herbata czarna", true);
  await t.waitText("Zdejmij: skąd?");
  await t.scan("A-02-02", true);
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "6", "the quantity issued");
  await t.click("Dalej");
  await t.waitMessage("Zdjęcie (wydanie): 6 szt - zapisano.");
  await t.waitText("Nic nie czeka.");
  t.equal(lastMove(2), "A-02-02> T006 6", "the take-out stored");

  // A picking task step, "Zatwierdź" tapped twice.
  await t.click("Menu");
  await t.click("Zadania");
  await t.waitText("Do wzięcia");
  await t.click("PILNE KOM ", true);
  await t.waitText("Idź do lokalizacji K-01 i zeskanuj jej etykietę.");
  await t.scan("K-01", true);
  await t.waitText("Zeskanuj towar T004.");
  await t.scan(SUGAR, true);
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "4", "the line's quantity");
  const state = () => sql("SELECT stan FROM wms_zadanie WHERE rodzaj = 3");
  const working = state();
  await t.settled();
  // What the client sends, seen where it calls fetch: a tap that acts
  // sends its request there at once, before the network is involved.
  await t.page.evaluate(() => {
    const fetchBefore = window.fetch;
    window.sentPaths = [];
    window.fetch = (input, init) => {
      window.sentPaths.push(String(input));
      return fetchBefore(input, init);
    };
  });
  const pausesSent = () => t.page.evaluate(() => window.sentPaths.filter((p) => p.endsWith("/zadanie/wstrzymaj")).length);
  const secondTapInPause = await t.page.evaluate(async () => {
    const screen = document.getElementById("screen");
    const button = (label) => Array.from(screen.querySelectorAll("button")).find((b) => b.innerText.trim() === label);
    const next = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!screen.innerText.includes("Idź do lokalizacji K-02")) return;
        observer.disconnect();
        resolve(button("Wstrzymaj"));
      });
      observer.observe(screen, { childList: true, subtree: true, characterData: true });
    });
    button("Zatwierdź").click();
    const pause = await next;
    const inPause = screen.hasAttribute("data-tap-pause");
    pause.click();
    return inPause;
  });
  t.ok(secondTapInPause, "the second tap came while the next screen was new");
  await t.waitMessage("Pobrano 4 szt: Cukier biały 1 kg.");
  await t.waitText("Idź do lokalizacji K-02 i zeskanuj jej etykietę.");
  t.equal(await pausesSent(), 0, "the second tap sent no pause");
  await t.noText("Do wzięcia");
  t.equal(state(), working, "the task was not paused");
  t.equal(sql("SELECT COUNT(*) FROM wms_zadanie_wykonanie e JOIN towar t ON t.id = e.id_towar WHERE t.kod = 'T004'"), "1", "one step stored");
  await t.shot("next-step-after-double-tap");
  // once the screen has settled, the same button acts
  await t.click("Wstrzymaj");
  await t.waitText("Do wzięcia");
  t.equal(await pausesSent(), 1, "the tap after the pause sent the pause");
  t.ok(state() !== working, "paused by a tap after the pause");

  // The rest of the picking, as the README goes on: the coffee in K-02, then
  // the packing check scans every item again before "Zakończ".
  await t.click("PILNE KOM ", true);
  await t.waitText("Idź do lokalizacji K-02 i zeskanuj jej etykietę.");
  await t.scan("K-02", true);
  await t.waitText("Zeskanuj towar T005.");
  await t.scan(COFFEE, true);
  await t.page.waitForSelector("#qty");
  t.equal(await t.value("qty"), "2", "the second line's quantity");
  await t.click("Zatwierdź");
  await t.waitMessage("Pobrano 2 szt: Kawa ziarnista 500 g.");
  await t.waitText("Kontrola pakowania");
  await t.fill("packQty", "4");
  await t.scan(SUGAR, true);
  await t.waitMessage("Spakowano 4 szt: T004 Cukier biały 1 kg (razem 4 z 4).");
  await t.scan(COFFEE, true);
  await t.waitMessage("(razem 1 z 2)");
  await t.scan(COFFEE, true);
  await t.waitMessage("(razem 2 z 2)");
  await t.waitText("Spakowano wszystko - zakończ zadanie.");
  await t.click("Zakończ");
  await t.waitText("Dokumenty: WZ ");
  await t.shot("picking-finished");
  t.equal(sql("SELECT stan FROM wms_zadanie WHERE rodzaj = 3"), "5", "the picking task finished");

  // A count scan on the open sheet.
  await t.click("Menu");
  await t.click("Spis");
  await t.click("SPL 1/", true);
  await t.waitText("Spisane lokalizacje: 0 z 2");
  await t.scan("A-01-01", true);
  await t.waitText("stan WMS 20");
  await t.scan(WATER, true);
  await t.waitMessage("T001: +1 (razem 1 szt)");
  await t.shot("count-scan");
  t.equal(
    sql(
      "SELECT CAST(p.spisano AS INTEGER) FROM wms_spis_pozycja p JOIN towar t ON t.id = p.id_towar JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja " +
        "WHERE l.kod = 'A-01-01' AND t.kod = 'T001'"
    ),
    "1",
    "the count stored"
  );
  await t.click("Lokalizacja spisana");
  await t.waitMessage("Lokalizacja A-01-01 spisana.");
  // The cheese where it lies: its label fills the batch form.
  await t.scan("A-01-02", true);
  await t.waitText("stan WMS 4");
  await t.scan(GS1_CHEESE, true);
  await t.page.waitForSelector("#batch");
  t.equal(await t.value("batch"), "L123", "the label's batch");
  await t.click("Zapisz");
  await t.waitMessage("T021: +1 (razem 1 kg)");
  await t.click("Lokalizacja spisana");
  await t.waitMessage("Lokalizacja A-01-02 spisana.");
  await t.waitText("Spisane lokalizacje: 2 z 2");
  t.equal(
    sql(
      "SELECT t.kod || ' ' || p.partia || ' ' || CAST(p.spisano AS INTEGER) FROM wms_spis_pozycja p JOIN towar t ON t.id = p.id_towar " +
        "JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja WHERE l.kod = 'A-01-02' AND p.spisano IS NOT NULL"
    ),
    "T021 L123 1",
    "the cheese counted where it lies"
  );
};
