"use strict";
// Drives the web client in headless Chromium (the Debian browser, through
// the DevTools pipe driver of cdp.js) and runs scenario files against a server already listening
// at --url. Each scenario gets a fresh browser profile (so a fresh device id)
// and a 360x640 handheld viewport; screenshots go to --artefacts/<scenario>/.
//
//   node tests/web/runner.js --url http://127.0.0.1:PORT/ [--artefacts DIR] [--reset PATH] scenario.js...
//
// With --reset, PATH (relative to the URL) is POSTed before each scenario.
//
// A scenario file exports `async function (t)`; `t` is built by makeHelpers.
// The runner ends with the line "N passed, N failed" and exits non-zero when a
// scenario failed.
const fs = require("fs");
const os = require("os");
const path = require("path");
const cdp = require("./cdp");

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
// How long a wait for what the page is to show lasts before it counts as
// never: far beyond a loaded machine's delay; a wait ends as soon as the
// page shows it.
const WAIT_MS = 30000;
// The pace of keys as the page sees it (cdp.js stamps each key event): a
// person's, and a scanner's (the client takes 4 keys within 40 ms of each
// other for a scan), each run starting after a pause.
const PERSON_KEY_MS = 150;
const SCANNER_KEY_MS = 5;
const PAUSE_MS = 500;

function parseArgs(argv) {
  const args = { url: "", artefacts: path.resolve("build/web-artefacts"), reset: "", scenarios: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--url") args.url = argv[++i];
    else if (argv[i] === "--reset") args.reset = argv[++i];
    else if (argv[i] === "--artefacts") args.artefacts = path.resolve(argv[++i]);
    else args.scenarios.push(path.resolve(argv[i]));
  }
  if (!args.url || !args.scenarios.length) {
    console.error("usage: runner.js --url URL [--artefacts DIR] scenario.js...");
    process.exit(2);
  }
  const u = new URL(args.url);
  if (!["127.0.0.1", "localhost", "[::1]"].includes(u.hostname)) {
    console.error("the server must listen on loopback: " + args.url);
    process.exit(2);
  }
  if (!args.url.endsWith("/")) args.url += "/";
  return args;
}

class Failure extends Error {}

function makeHelpers(page, url, shotDir, name) {
  let shots = 0;
  // The button of the screen whose text is `label` (or starts with it when
  // `prefix`); the list buttons of two lines compare by first line.
  async function findButton(label, prefix) {
    return page.waitForFunction(
      (l, p) => {
        const buttons = Array.from(document.querySelectorAll("#screen button"));
        return buttons.find((b) => {
          const first = b.innerText.split("\n")[0].trim();
          return p ? first.startsWith(l) : first === l || b.innerText.trim() === l;
        }) || null;
      },
      { timeout: WAIT_MS },
      label,
      !!prefix
    ).catch(async () => {
      await t.shot("failed-click");
      throw new Failure("no button " + JSON.stringify(label) + " on the screen:\n" + (await t.screenText()));
    });
  }
  const t = {
    page,
    url,
    name,
    fail(text) {
      throw new Failure(text);
    },
    ok(cond, text) {
      if (!cond) throw new Failure(text);
    },
    equal(actual, expected, text) {
      const a = JSON.stringify(actual);
      const e = JSON.stringify(expected);
      if (a !== e) throw new Failure((text ? text + ": " : "") + "expected " + e + ", got " + a);
    },
    async shot(label) {
      shots++;
      const file = path.join(shotDir, String(shots).padStart(2, "0") + "-" + label + ".png");
      await page.screenshot({ path: file });
      return file;
    },
    screenText() {
      return page.$eval("#screen", (el) => el.innerText);
    },
    screenHtml() {
      return page.$eval("#screen", (el) => el.innerHTML);
    },
    async waitText(text, timeout) {
      try {
        await page.waitForFunction((s) => document.getElementById("screen").innerText.includes(s), { timeout: timeout || WAIT_MS }, text);
      } catch (e) {
        await t.shot("failed-wait");
        throw new Failure("screen never showed " + JSON.stringify(text) + "; it shows:\n" + (await t.screenText()));
      }
    },
    async waitMessage(text, timeout) {
      try {
        await page.waitForFunction((s) => document.getElementById("message").textContent.includes(s), { timeout: timeout || WAIT_MS }, text);
      } catch (e) {
        await t.shot("failed-message");
        const shown = await page.$eval("#message", (el) => el.className + ": " + el.textContent);
        throw new Failure("message box never showed " + JSON.stringify(text) + "; it shows " + JSON.stringify(shown));
      }
      return page.$eval("#message", (el) => el.className);
    },
    async noText(text) {
      const shown = await t.screenText();
      if (shown.includes(text)) throw new Failure("screen shows " + JSON.stringify(text) + " but should not:\n" + shown);
    },
    // A code into the scan field, ended by Enter. `typed` sends it key by key
    // like the scanner's keyboard; otherwise the value is set whole (for codes
    // holding control characters such as the GS1 separator).
    async scan(code, typed) {
      await page.focus("#scan");
      if (typed) await page.type("#scan", code, { gapMs: SCANNER_KEY_MS, pauseMs: PAUSE_MS });
      else await page.$eval("#scan", (el, v) => { el.value = v; }, code);
      await page.keyboard.press("Enter");
    },
    // A scanner's code and its suffix (Enter unless told, at the scanner's
    // pace) typed into the field that has the focus, whichever it is (the
    // scanner does not choose).
    async scanHere(code, suffix) {
      await page.keyboard.type(code, { gapMs: SCANNER_KEY_MS, pauseMs: PAUSE_MS });
      await page.keyboard.press(suffix || "Enter", { gapMs: SCANNER_KEY_MS });
    },
    // Clicks the button of the screen whose text is `label` (or starts with
    // it when `prefix`); the list buttons of two lines compare by first line.
    // Waits first for the client's tap pause after a screen change to end,
    // as a person would.
    async click(label, prefix) {
      const handle = await findButton(label, prefix);
      await t.settled();
      await handle.asElement().click();
    },
    // Until the client's tap pause after the last screen change has ended.
    async settled() {
      await page.waitForFunction(() => !document.getElementById("screen").hasAttribute("data-tap-pause"), { timeout: WAIT_MS });
    },
    // The same click at once, within the tap pause of a screen just shown.
    async tapNow(label, prefix) {
      await (await findButton(label, prefix)).asElement().click();
    },
    // The field emptied and the value typed into it at a person's pace.
    async fill(id, value) {
      await page.$eval("#" + id, (el) => { el.value = ""; });
      await page.focus("#" + id);
      await page.type("#" + id, value, { gapMs: PERSON_KEY_MS, pauseMs: PAUSE_MS });
    },
    value(id) {
      return page.$eval("#" + id, (el) => el.value);
    },
    async buttonClass(label) {
      return page.evaluate((l) => {
        const b = Array.from(document.querySelectorAll("#screen button")).find((x) => x.innerText.trim() === l);
        return b ? b.className : null;
      }, label);
    },
    async control(what, method) {
      const res = await fetch(url + "__standin/" + what, { method: method || "GET" });
      return res.json();
    },
    requestsTo(log, apiPath) {
      return log.filter((r) => r.path === "/api/v1" + apiPath);
    },
  };
  return t;
}

async function runScenario(file, args) {
  const name = path.basename(file, ".js");
  const shotDir = path.join(args.artefacts, name);
  fs.rmSync(shotDir, { recursive: true, force: true });
  fs.mkdirSync(shotDir, { recursive: true });
  if (args.reset) {
    const res = await fetch(args.url + args.reset, { method: "POST" });
    if (!res.ok) throw new Error("reset failed: " + res.status);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "trelvik-web-"));
  const browser = await cdp.launch({
    executablePath: CHROMIUM,
    userDataDir: profile,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--lang=pl-PL",
    ],
  });
  const consoleLines = [];
  try {
    const page = await browser.newPage();
    page.on("console", (m) => consoleLines.push(m.type() + ": " + m.text()));
    page.on("pageerror", (e) => consoleLines.push("pageerror: " + e.message));
    await page.setViewport({ width: 360, height: 640, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
    const t = makeHelpers(page, args.url, shotDir, name);
    await page.goto(args.url, { waitUntil: "domcontentloaded" });
    await require(file)(t);
    const errors = consoleLines.filter((l) => l.startsWith("pageerror"));
    if (errors.length) throw new Failure("script errors in the page:\n" + errors.join("\n"));
    await t.shot("end");
  } catch (err) {
    if (consoleLines.length) err.message += "\n--- browser console ---\n" + consoleLines.join("\n");
    throw err;
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  let passed = 0;
  let failed = 0;
  for (const file of args.scenarios) {
    const name = path.basename(file, ".js");
    const started = Date.now();
    try {
      await runScenario(file, args);
      passed++;
      console.log("[  PASS  ] " + name + " (" + (Date.now() - started) + " ms)");
    } catch (err) {
      failed++;
      console.log("[  FAIL  ] " + name + ": " + (err instanceof Failure ? err.message : err.stack));
    }
  }
  console.log("Screenshots: " + args.artefacts);
  console.log(passed + " passed, " + failed + " failed");
  process.exit(failed ? 1 : 0);
}

main();
