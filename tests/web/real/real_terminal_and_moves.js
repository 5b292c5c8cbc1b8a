"use strict";
// Against the real server: registration, approval in the database as the
// office makes it, login, company choice, the product look-up by a GTIN typed
// into the scan field with Enter, and a transfer whose answer is lost on the
// way back (the proxy breaks the connection after the server acted): "Ponów"
// repeats the same operation id and wms_ruch holds one move. The same holds
// when the server answers 503 "zapis" (it cannot tell whether the move was
// saved) or 503 "zajeta" (the database was locked): a screen titled with
// the answer's first sentence and its rest below, and "Ponów" with the same
// operation id.
const { sql, gtin13, openThroughProxy, registerAndLogIn, checkOperationIds, transferUpToDestination, HEX32 } =
  require("./steps");

const WATER = gtin13("590123400001");

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t, { shots: true });
    await t.shot("menu");

    await t.click("Gdzie jest towar?");
    await t.waitText("Zeskanuj towar.");
    await t.scan(WATER, true);
    await t.waitText("Woda mineralna 1,5 l");
    await t.waitText("A-01-01");
    await t.shot("product-lookup");

    // a code holding "&", "+" and "#" travels URL-encoded and reaches the server unchanged
    await t.scan("A&B+C#1");
    const shown = await t.waitMessage("A&B+C#1");
    t.ok(shown.length > 0, "message for the unknown code");
    const lookup = proxy.requests.filter((r) => r.path === "/api/v1/towar").pop();
    t.ok(lookup.url.includes("kod=A%26B%2BC%231"), "encoded code in " + lookup.url);

    const movesBefore = Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3"));
    await t.click("Menu");
    await t.click("Przesuń");
    await t.waitText("Przesuń: skąd?");
    await t.scan("A-01-01");
    await t.waitText("Zeskanuj towar.");
    await t.scan(WATER);
    await t.page.waitForSelector("#qty");
    t.equal(await t.value("qty"), "1", "quantity from one piece");
    await t.fill("qty", "2");
    await t.shot("move-quantity");
    await t.click("Dalej");
    await t.waitText("Przesuń: dokąd?");
    proxy.drop("/api/v1/ruch");
    await t.scan("A-02-02");
    await t.waitText("Brak połączenia");
    await t.shot("offline");
    t.equal(Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3")), movesBefore + 1, "the server recorded the move whose answer was lost");
    await t.click("Ponów");
    await t.waitMessage("Przesunięcie: 2 szt - zapisano.");
    await t.waitText("Przesuń: skąd?");
    await t.shot("move-saved");

    const sent = proxy.requests.filter((r) => r.path === "/api/v1/ruch");
    t.equal(sent.length, 2, "the move was sent twice");
    t.ok(sent[0].dropped && HEX32.test(sent[0].operation) && sent[0].operation === sent[1].operation, "Ponów repeats the operation id");
    t.equal(Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3")), movesBefore + 1, "one move in wms_ruch");
    t.equal(
      sql("SELECT z.kod || '>' || d.kod || ' ' || CAST(r.ilosc AS INTEGER) FROM wms_ruch r JOIN wms_lokalizacja z ON z.id = r.id_wms_lokalizacja_z " +
          "JOIN wms_lokalizacja d ON d.id = r.id_wms_lokalizacja_do WHERE r.rodzaj = 3 ORDER BY r.id DESC LIMIT 1"),
      "A-01-01>A-02-02 2",
      "the recorded move"
    );

    // One move per answer the terminal must repeat: "zapis" after the server
    // acted (the move is saved, the repeat gets its stored answer), "zajeta"
    // before it did (the repeat makes the move).
    // The screen's title is the answer's first sentence, its text the rest.
    const repeatable = [
      { kod: "zapis", forward: true,
        title: "Błąd zapisu bazy danych - nie wiadomo, czy operacja została zapisana",
        text: "Ponów ją z tym samym identyfikatorem operacji." },
      { kod: "zajeta", forward: false, title: "Baza danych jest zajęta przez inny program",
        text: "Spróbuj ponownie za chwilę." },
    ];
    for (const r of repeatable) {
      const before = Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3"));
      await transferUpToDestination(t, "A-01-01", WATER);
      proxy.answer("/api/v1/ruch", 503, { ok: false, blad: { kod: r.kod, komunikat: r.title + ". " + r.text } }, r.forward);
      await t.scan("A-02-02");
      await t.waitText(r.text);
      t.equal(await t.page.$eval("#screen h1", (el) => el.textContent), r.title, r.kod + ": the title");
      await t.shot("repeat-" + r.kod);
      t.equal(Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3")), before + (r.forward ? 1 : 0), r.kod + ": the server acted only when the request reached it");
      await t.click("Ponów");
      await t.waitMessage("Przesunięcie: 1 szt - zapisano.");
      await t.waitText("Przesuń: skąd?");
      const tries = proxy.requests.filter((x) => x.path === "/api/v1/ruch").slice(-2);
      t.ok(tries[0].replaced && !tries[1].replaced && tries[0].operation === tries[1].operation, r.kod + ": Ponów repeats the operation id");
      t.equal(Number(sql("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 3")), before + 1, r.kod + ": one move");
    }
    checkOperationIds(t, proxy);
  } finally {
    await proxy.close();
  }
};
