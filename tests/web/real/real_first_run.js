"use strict";
// A new user's first visit, following only what the README and the console
// of trelvik_demo (which scripts/run shows) say: a fresh browser profile opens
// the server and waits for approval; the approval command the console
// printed is run as printed; "Sprawdź ponownie", the login and PIN the
// console names, the demonstration company: the menu.
const fs = require("fs");
const path = require("path");
const { demoConsole, runPrinted, logInAsPrinted } = require("./steps");

module.exports = async function (t) {
  const readme = fs.readFileSync(path.join(__dirname, "../../../README.md"), "utf8").replace(/\s+/g, " ");
  for (const words of ["/zatwierdz-terminale", "Sprawdź ponownie", "oczekuje na zatwierdzenie"]) {
    t.ok(readme.includes(words), "the README says " + JSON.stringify(words));
  }
  const demo = demoConsole(t);

  await t.waitText("oczekuje na zatwierdzenie");
  await t.shot("waiting");
  const output = runPrinted(demo.command);
  t.ok(output.includes("Zatwierdzono terminal: "), "approval output:\n" + output);
  await logInAsPrinted(t, demo);
  await t.shot("menu");
  // Run again, it finds nothing more to approve.
  const again = runPrinted(demo.command);
  t.ok(again.includes("Żaden terminal nie czeka na zatwierdzenie."), "second approval:\n" + again);
};
