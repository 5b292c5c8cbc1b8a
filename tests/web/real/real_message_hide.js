"use strict";
// Against the real server at two handheld sizes (360x640, 320x568): a
// message that hides moves nothing, and a long code breaks inside the box.
// The urgent picking task is picked up to its packing check; "Zakończ"
// before packing gets the packing check's long error. At each size the page
// is scrolled to its end and the place of every button recorded; the error
// is left to hide on its timer; the page's height, the scroll and every
// button stay where they were, and a tap right after the hide where "Lista
// zadań" lay opens the task list (nothing paused). At 320x568 a press held
// on "Pozycje" across the hide and released after it opens the lines; then
// three messages carrying a long code (the packing check's unknown code of
// 74 characters, "Co tu leży?" of a GS1 scan that is no location, an
// unknown code on the look-up of a product named by one long word) stay
// inside the box, the box inside the screen and the page no wider than it.
const { sql, quoted, gtin13, openThroughProxy, registerAndLogIn, pickUrgentToPacking, PACKING_ERROR } = require("./steps");

const SIZES = [
  { width: 360, height: 640 },
  { width: 320, height: 568 },
];
// Far longer than the message's 6 s: the wait ends when it hides, and
// fails only when it never does.
const HIDDEN_WITHIN_MS = 60000;
const UNKNOWN_CODE = "ZX" + "0123456789".repeat(7) + "AB";
const NOT_A_LOCATION = "0105901234999999102024ABC17301231";
// A product the office named by one long word, as an article number.
const WATER = gtin13("590123400001");
const LONG_NAME = "WODAMINERALNANIEGAZOWANA15LX6ZGRZEWKAPALETAEURO";

// Messages carrying a long code: the screen each is scanned on, from the
// screen before it, and the message in full.
const LONG_CODES = [
  {
    what: "the unknown code in the packing check",
    shot: "unknown-code",
    reach: async () => {},
    code: UNKNOWN_CODE,
    message: "Nie znaleziono towaru o kodzie " + UNKNOWN_CODE + ".",
  },
  {
    what: "Co tu leży? of a scan that is no location",
    shot: "not-a-location",
    reach: async (t) => {
      await t.click("Lista zadań");
      await t.click("Menu");
      await t.click("Co tu leży?");
      await t.waitText("Zeskanuj lokalizację.");
    },
    code: NOT_A_LOCATION,
    message: "Nie ma lokalizacji " + NOT_A_LOCATION + " w tym magazynie (skan).",
  },
  {
    what: "the unknown code on the look-up of a product named by one long word",
    shot: "long-name",
    reach: async (t) => {
      sql("UPDATE towar SET nazwa = " + quoted(LONG_NAME) + " WHERE kod = 'T001'");
      await t.click("Menu");
      await t.click("Gdzie jest towar?");
      await t.waitText("Zeskanuj towar.");
      await t.scan(WATER);
      await t.waitText(LONG_NAME);
      const width = await t.page.evaluate(() => document.documentElement.scrollWidth);
      t.ok(width <= SIZES[1].width, "the page of the long name " + width + " px wide");
    },
    code: UNKNOWN_CODE,
    message: "Nieznany kod " + UNKNOWN_CODE + " - nie pasuje do żadnego schematu, lokalizacji ani towaru.",
  },
];

// Page-side helpers: the places of the screen's buttons and the page's
// height and scroll as they are now; the times of the message's last hide
// and of the last press and tap.
function installProbes() {
  window.placesNow = () => ({
    scrollY: window.scrollY,
    height: document.documentElement.scrollHeight,
    buttons: Array.from(document.querySelectorAll("#screen button"), (b) => {
      const r = b.getBoundingClientRect();
      return { label: b.textContent, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    }),
  });
  const box = document.getElementById("message");
  new MutationObserver(() => {
    if (!box.className) window.hidAt = performance.now();
  }).observe(box, { attributes: true, attributeFilter: ["class"] });
  document.addEventListener("mousedown", () => { window.pressedAt = performance.now(); }, true);
  document.addEventListener("click", () => { window.tappedAt = performance.now(); }, true);
}

function messageBox(t) {
  return t.page.evaluate(() => {
    const box = document.getElementById("message");
    const r = box.getBoundingClientRect();
    return {
      className: box.className,
      text: box.textContent,
      left: r.left,
      right: r.right,
      scrollWidth: box.scrollWidth,
      clientWidth: box.clientWidth,
      pageWidth: document.documentElement.scrollWidth,
      free: parseFloat(getComputedStyle(document.getElementById("screen")).paddingBottom),
    };
  });
}

function hidden(t) {
  return t.page.waitForFunction(() => !document.getElementById("message").className, { timeout: HIDDEN_WITHIN_MS });
}

// The packing check's error on the screen, the page scrolled to its end;
// answers the places recorded there.
async function scrolledUnderError(t, what) {
  await t.click("Zakończ");
  t.equal(await t.waitMessage(PACKING_ERROR), "error", what);
  const box = await messageBox(t);
  t.ok(box.free > 120, what + ": the error grew the free space: " + box.free);
  const at = await t.page.evaluate(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    return {
      places: window.placesNow(),
      end: document.documentElement.scrollHeight - window.innerHeight,
      shows: document.getElementById("message").className,
    };
  });
  t.equal(at.shows, "error", what + ": the error shows at the end of the page");
  t.ok(at.end > 0 && at.places.scrollY === at.end, what + ": scrolled to the end " + at.end + ", at " + at.places.scrollY);
  return at.places;
}

// Until the message hid; the places as they are when the hide is seen.
async function placesAfterHide(t) {
  await t.page.waitForFunction(
    () => !document.getElementById("message").className && (window.seen = window.placesNow()),
    { timeout: HIDDEN_WITHIN_MS }
  );
  return t.page.evaluate(() => window.seen);
}

// The order of the last press, the message's hide and the last tap.
function times(t) {
  return t.page.evaluate(() => ({ pressed: window.pressedAt, hid: window.hidAt, tapped: window.tappedAt }));
}

function centre(t, places, label) {
  const b = places.buttons.find((x) => x.label === label);
  if (!b) t.fail("no button " + label + " among " + JSON.stringify(places.buttons.map((x) => x.label)));
  return { x: Math.round((b.left + b.right) / 2), y: Math.round((b.top + b.bottom) / 2) };
}

// The message shows the text whole, inside the box, and the box inside the
// screen.
async function fits(t, size, text, what) {
  t.equal(await t.waitMessage(text), "error", what);
  const box = await messageBox(t);
  t.equal(box.text, text, what + ": the message");
  t.ok(box.scrollWidth <= box.clientWidth, what + ": the text " + box.scrollWidth + " px wide in a box of " + box.clientWidth);
  t.ok(box.left >= 0 && box.right <= size.width, what + ": the box from " + box.left + " to " + box.right + " on a screen of " + size.width);
  t.ok(box.pageWidth <= size.width, what + ": the page " + box.pageWidth + " px wide on a screen of " + size.width);
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  const sent = (path) => proxy.requests.filter((r) => r.path === "/api/v1" + path).length;
  try {
    await registerAndLogIn(t);
    const picking = await pickUrgentToPacking(t);
    await t.page.evaluate(installProbes);
    await hidden(t);

    for (const size of SIZES) {
      const at = size.width + "x" + size.height;
      if (size !== SIZES[0]) {
        await t.page.setViewport({ width: size.width, height: size.height, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
        await t.click("PILNE " + picking, true);
        await t.waitText("Skanuj pakowane towary.");
      }
      const before = await scrolledUnderError(t, at);
      await t.shot("scrolled-under-the-error-" + at);
      const tap = centre(t, before, "Lista zadań");
      const paused = sent("/zadanie/wstrzymaj");
      const after = await placesAfterHide(t);
      await t.page.mouseClick(tap.x, tap.y);
      t.equal(after, before, at + ": the page and its buttons once the error hid");
      const when = await times(t);
      t.ok(when.hid < when.pressed && when.pressed <= when.tapped, at + ": the tap after the hide " + JSON.stringify(when));
      await t.waitText("Moje");
      await t.shot("task-list-" + at);
      t.equal(sent("/zadanie/wstrzymaj"), paused, at + ": the tap paused nothing");
    }

    // A press held on "Pozycje" across the hide, released after it.
    const size = SIZES[1];
    await t.click("PILNE " + picking, true);
    await t.waitText("Skanuj pakowane towary.");
    const before = await scrolledUnderError(t, "held press");
    const press = centre(t, before, "Pozycje");
    const mouse = (type, buttons) =>
      t.page.send("Input.dispatchMouseEvent", { type, x: press.x, y: press.y, button: "left", buttons, clickCount: 1 });
    await t.page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: press.x, y: press.y });
    await mouse("mousePressed", 1);
    t.equal(await placesAfterHide(t), before, "held press: the page and its buttons once the error hid");
    await mouse("mouseReleased", 0);
    await t.waitText("z: A-02-03 · do: WYD-01 · wykonana");
    const when = await times(t);
    t.ok(when.pressed < when.hid && when.hid < when.tapped, "held press: pressed before the hide, released after " + JSON.stringify(when));
    await t.click("Wróć");
    await t.waitText("Skanuj pakowane towary.");

    // Long codes at the narrow size, each scanned on the screen named.
    for (const c of LONG_CODES) {
      await c.reach(t);
      await t.scan(c.code);
      await fits(t, size, c.message, c.what);
      await t.shot(c.shot);
    }
  } finally {
    await proxy.close();
  }
};
