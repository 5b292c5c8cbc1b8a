"use strict";
// Steps the scenarios against the real server share. The runner's
// environment names the server's SQLite database (TRELVIK_DB), which the
// scenarios read and, for the office's part (approving a terminal), write
// through the sqlite3 command-line tool.
const fs = require("fs");
const { execFileSync, execSync, spawn } = require("child_process");
const { startProxy } = require("./proxy");

const HEX32 = /^[0-9a-f]{32}$/;

function sql(statement) {
  const db = process.env.TRELVIK_DB;
  if (!db) throw new Error("TRELVIK_DB does not name the server's database");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, statement], { encoding: "utf8" }).trim();
}

function quoted(text) {
  return "'" + String(text).replace(/'/g, "''") + "'";
}

// The GTIN-13 of a 12-digit body with its check digit, as the demo data makes them.
function gtin13(body) {
  let sum = 0;
  for (let i = 0; i < body.length; i++) sum += (i % 2 === 0 ? 1 : 3) * Number(body[i]);
  return body + String((10 - (sum % 10)) % 10);
}

// The browser opens the client through a proxy that can lose one answer;
// the scenario's first screen is the registration.
async function openThroughProxy(t) {
  const proxy = await startProxy(t.url);
  await t.page.goto(proxy.url, { waitUntil: "domcontentloaded" });
  return proxy;
}

// Registration waiting for approval, approval as the office makes it (in the
// database), login by name and PIN and the choice of company and warehouse:
// ends on the menu.
async function registerAndLogIn(t, options) {
  const o = options || {};
  await t.waitText("oczekuje na zatwierdzenie");
  if (o.shots) await t.shot("waiting-for-approval");
  const device = await t.page.evaluate(() => localStorage.getItem("wms.device"));
  t.ok(HEX32.test(device), "device id " + device);
  t.equal(sql("SELECT zatwierdzony FROM wms_terminal WHERE identyfikator = " + quoted(device)), "0", "registered, not approved");
  sql("UPDATE wms_terminal SET zatwierdzony = 1, zatwierdzil = 'Biuro', wersja = wersja + 1 WHERE identyfikator = " + quoted(device));
  await t.click("Sprawdź ponownie");
  await t.waitText("Logowanie");
  if (o.shots) await t.shot("login");
  await t.fill("login", "magazynier");
  await t.fill("pin", "1234");
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  if (o.shots) await t.shot("company-choice");
  await t.click("Hurtownia Demo", true);
  await t.waitText("Zmień firmę / magazyn");
  const where = await t.page.$eval("#where", (el) => el.textContent);
  t.ok(where.startsWith("Jan Magazynier (magazynier) · Hurtownia Demo / "), "header: " + where);
  return device;
}

// From the menu: the urgent picking task of the demo data picked whole (T004
// from K-01; K-02 short, so T005 from A-02-03) up to its packing check with
// nothing packed. Answers the task's number.
async function pickUrgentToPacking(t) {
  await t.click("Zadania");
  await t.click("PILNE KOM ", true);
  await t.waitText("Idź do lokalizacji K-01 i zeskanuj jej etykietę.");
  const number = await t.page.$eval("#screen h1", (el) => el.textContent);
  await t.scan("K-01");
  await t.waitText("Zeskanuj towar T004.");
  await t.scan(gtin13("590123400004"));
  await t.page.waitForSelector("#qty");
  await t.click("Zatwierdź");
  await t.waitText("Idź do lokalizacji K-02 i zeskanuj jej etykietę.");
  await t.click("Brak w lokalizacji");
  await t.click("Zgłoś brak");
  await t.waitText("Idź do lokalizacji A-02-03 i zeskanuj jej etykietę.");
  await t.scan("A-02-03");
  await t.waitText("Zeskanuj towar T005.");
  await t.scan(gtin13("590123400005"));
  await t.page.waitForSelector("#qty");
  await t.click("Zatwierdź");
  await t.waitText("Skanuj pakowane towary.");
  await t.waitText("0 / 2 szt");
  return number;
}

// On "Przesuń: skąd?": the source location and the product scanned, the
// quantity taken as offered: the move's destination step.
async function transferUpToDestination(t, from, code) {
  await t.scan(from);
  await t.waitText("Zeskanuj towar.");
  await t.scan(code);
  await t.page.waitForSelector("#qty");
  await t.click("Dalej");
  await t.waitText("Przesuń: dokąd?");
}

// The packing check's refusal of "Zakończ" before anything was packed, as
// the demo's urgent task gets it.
const PACKING_ERROR =
  "Kontrola pakowania - zebrane i spakowane towary różnią się: T004 Cukier biały 1 kg: zebrano 4, " +
  "spakowano 0; T005 Kawa ziarnista 500 g: zebrano 2, spakowano 0.";

// What the console of trelvik_demo (which scripts/run shows) printed: the
// approval command, the login and PIN, the company.
function demoConsole(t) {
  const text = fs.readFileSync(process.env.TRELVIK_DEMO_LOG, "utf8");
  const lines = text.split("\n");
  const at = lines.findIndex((l) => l.includes("zatwierdź go poleceniem:"));
  t.ok(at >= 0, "the console names the approval command:\n" + text);
  const command = lines[at + 1].trim();
  t.ok(command.endsWith(" /zatwierdz-terminale"), "command: " + command);
  const login = /Logowanie na terminalu: login (\S+), PIN (\S+) /.exec(text);
  t.ok(login, "the console names the login and PIN");
  const company = /Zapisano dane demonstracyjne: firma (.+), magazyn /.exec(text);
  t.ok(company, "the console names the company");
  return { text, command, login: login[1], pin: login[2], company: company[1] };
}

// The approval command run in a shell as printed; its output.
function runPrinted(command) {
  return execSync(command, { shell: "/bin/sh", encoding: "utf8", env: { PATH: process.env.PATH } });
}

// After the approval: "Sprawdź ponownie", the login and PIN the console
// named, its company: the menu.
async function logInAsPrinted(t, demo) {
  await t.click("Sprawdź ponownie");
  await t.waitText("Logowanie");
  await t.fill("login", demo.login);
  await t.fill("pin", demo.pin);
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  await t.click(demo.company, true);
  await t.waitText("Zmień firmę / magazyn");
}

// From the login screen: the demo's login and PIN typed, its company chosen:
// the menu.
async function logInAgain(t) {
  await t.fill("login", "magazynier");
  await t.fill("pin", "1234");
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  await t.click("Hurtownia Demo", true);
  await t.waitText("Zmień firmę / magazyn");
}

// The office holding the database's write lock: an open write transaction
// of the sqlite3 tool, until `release` commits it.
async function holdWriteLock() {
  const db = process.env.TRELVIK_DB;
  const child = spawn("sqlite3", ["-cmd", ".timeout 5000", db], { stdio: ["pipe", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  child.stdin.write("BEGIN IMMEDIATE;\nSELECT 'trzymam';\n");
  for (let i = 0; i < 1200 && !out.includes("trzymam"); i++) await new Promise((r) => setTimeout(r, 50));
  if (!out.includes("trzymam")) throw new Error("the office never took the write lock");
  return {
    release() {
      return new Promise((resolve) => {
        child.once("exit", resolve);
        child.stdin.end("COMMIT;\n");
      });
    },
  };
}

// Records in the page every notice of a request that waits (the message
// box's class "wait"), as it comes (window.waitNotices), and counts the
// screens drawn (window.screens).
async function recordWaitNotices(t) {
  await t.page.evaluate(() => {
    window.waitNotices = [];
    window.screens = 0;
    const box = document.getElementById("message");
    new MutationObserver(() => {
      if (box.className === "wait" && window.waitNotices[window.waitNotices.length - 1] !== box.textContent)
        window.waitNotices.push(box.textContent);
    }).observe(box, { attributes: true, childList: true, characterData: true, subtree: true });
    new MutationObserver(() => window.screens++).observe(document.getElementById("screen"), { childList: true });
  });
}

// Every POST the client sent through the proxy carried a 32-hex operation id.
function checkOperationIds(t, proxy) {
  for (const r of proxy.requests.filter((x) => x.method === "POST")) {
    t.ok(HEX32.test(r.operation), "POST " + r.path + " without a 32-hex operation id: " + JSON.stringify(r.operation));
  }
}

module.exports = {
  sql,
  quoted,
  gtin13,
  openThroughProxy,
  registerAndLogIn,
  pickUrgentToPacking,
  transferUpToDestination,
  PACKING_ERROR,
  checkOperationIds,
  demoConsole,
  runPrinted,
  logInAsPrinted,
  logInAgain,
  holdWriteLock,
  recordWaitNotices,
  HEX32,
};
