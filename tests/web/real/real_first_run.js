"use strict";
// A new user's first visit, following only what the README and the console
// of trelvik_demo (which scripts/run shows) say: a fresh browser profile opens
// the server and waits for approval; the approval command the console
// printed is run as printed; "Sprawdź ponownie", the login and PIN the
// console names, the demonstration company: the menu.
const fs = require("fs");
const path = require("path");
const { execSync } = require("child_process");

module.exports = async function (t) {
  const readme = fs.readFileSync(path.join(__dirname, "../../../README.md"), "utf8").replace(/\s+/g, " ");
  for (const words of ["/zatwierdz-terminale", "Sprawdź ponownie", "oczekuje na zatwierdzenie"]) {
    t.ok(readme.includes(words), "the README says " + JSON.stringify(words));
  }
  const consoleText = fs.readFileSync(process.env.TRELVIK_DEMO_LOG, "utf8");
  const lines = consoleText.split("\n");
  const at = lines.findIndex((l) => l.includes("zatwierdź go poleceniem:"));
  t.ok(at >= 0, "the console names the approval command:\n" + consoleText);
  const command = lines[at + 1].trim();
  t.ok(command.endsWith(" /zatwierdz-terminale"), "command: " + command);
  const login = /Logowanie na terminalu: login (\S+), PIN (\S+) /.exec(consoleText);
  t.ok(login, "the console names the login and PIN");
  const company = /Zapisano dane demonstracyjne: firma (.+), magazyn /.exec(consoleText);
  t.ok(company, "the console names the company");

  await t.waitText("oczekuje na zatwierdzenie");
  await t.shot("waiting");
  const output = execSync(command, { shell: "/bin/sh", encoding: "utf8", env: { PATH: process.env.PATH } });
  t.ok(output.includes("Zatwierdzono terminal: "), "approval output:\n" + output);
  await t.click("Sprawdź ponownie");
  await t.waitText("Logowanie");
  await t.fill("login", login[1]);
  await t.fill("pin", login[2]);
  await t.page.keyboard.press("Enter");
  await t.waitText("Firma i magazyn");
  await t.click(company[1], true);
  await t.waitText("Zmień firmę / magazyn");
  await t.shot("menu");
  // Run again, it finds nothing more to approve.
  const again = execSync(command, { shell: "/bin/sh", encoding: "utf8", env: { PATH: process.env.PATH } });
  t.ok(again.includes("Żaden terminal nie czeka na zatwierdzenie."), "second approval:\n" + again);
};
