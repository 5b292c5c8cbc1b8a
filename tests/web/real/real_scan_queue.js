"use strict";
// Against the real server, a fast operator on a slow network, on the blind
// sheet's location A-02-01 where every scan counts one piece: five scans 40 ms
// apart while each answer takes 150 ms are all sent, in the order scanned,
// each once with its own operation id, and all counted. Then an answer that
// never comes (a dead Wi-Fi link): after the client's time limit the offline
// screen takes over, a scan there is not taken, and "Ponów" sends the same
// operation id, which the server counts once.
const { sql, gtin13, openThroughProxy, registerAndLogIn, checkOperationIds } = require("./steps");

const WATER = gtin13("590123400001");
const JUICE = gtin13("590123400002");
const SCAN = "/api/v1/spis/skan";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The counted quantity of the product in A-02-01 of the blind sheet (0 when no line).
function counted(code) {
  return Number(
    sql(
      "SELECT IFNULL(SUM(p.spisano), 0) FROM wms_spis_pozycja p JOIN towar t ON t.id = p.id_towar " +
        "JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja JOIN wms_spis s ON s.id = p.id_wms_spis " +
        "WHERE l.kod = 'A-02-01' AND s.slepy = 1 AND t.kod = '" + code + "'"
    )
  );
}

// Until `fn` holds; a failure when it never does (within a minute).
async function waitFor(t, what, fn) {
  for (let i = 0; i < 600; i++) {
    if (fn()) return;
    await sleep(100);
  }
  t.fail("never came: " + what);
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);
    await t.click("Spis");
    await t.click("SPL 2/", true);
    await t.scan("A-02-01");
    await t.waitText("Skanuj towary");
    const water = counted("T001");
    const juice = counted("T002");

    // Five scans 40 ms apart, every answer 150 ms late.
    proxy.delay(SCAN, 150);
    const order = [WATER, JUICE, WATER, JUICE, WATER];
    const first = proxy.requests.length;
    for (const code of order) {
      await t.scan(code);
      await sleep(40);
    }
    await waitFor(t, "five counted scans", () => counted("T001") === water + 3 && counted("T002") === juice + 2);
    await t.waitMessage("T001: +1 (razem " + (water + 3) + " ");
    const sent = proxy.requests.slice(first).filter((r) => r.path === SCAN);
    t.equal(sent.length, 5, "each scan sent once");
    t.equal(sent.map((r) => JSON.parse(r.body).kod), order, "scans sent in the order scanned");
    t.equal(new Set(sent.map((r) => r.operation)).size, 5, "an operation id of its own for each scan");
    await t.shot("five-scans-counted");
    proxy.delay(SCAN, 0);

    // An answer that never comes.
    proxy.hang(SCAN);
    const started = Date.now();
    await t.scan(JUICE);
    await t.waitText("Brak połączenia", 60000);
    const waited = Date.now() - started;
    t.ok(waited >= 9000, "offline only after the time limit, not after " + waited + " ms");
    await t.shot("no-answer-offline");
    await t.scan(WATER); // scanning is off on the offline screen
    await sleep(300);
    await t.click("Ponów");
    await t.waitMessage("T002: +1 (razem " + (juice + 3) + " ");
    await t.waitText("Skanuj towary");
    const tries = proxy.requests.filter((r) => r.path === SCAN).slice(-2);
    t.ok(tries[0].held && !tries[1].held && tries[0].operation === tries[1].operation, "Ponów repeats the held operation id");
    t.equal(counted("T002"), juice + 3, "the held scan counted once");
    t.equal(counted("T001"), water + 3, "the scan on the offline screen was not taken");
    t.equal(proxy.requests.slice(first).filter((r) => r.path === SCAN).length, 7, "no other scan sent");
    checkOperationIds(t, proxy);
  } finally {
    await proxy.close();
  }
};
