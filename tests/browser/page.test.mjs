// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's page in Chromium, against a fake plug-in that speaks JUCE's bridge protocol.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { boxStatistics, compareImages, launchChromium, openPage, useBrowser, waitForEditor } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const referenceImage = join(here, "reference", "editor.png");
const screenshotDir = process.env.VCHORUS_SCREENSHOT_DIR ?? join(here, "../../build/screenshots");

// The controls as the page first shows them, one node a line, without whitespace, comments
// and the attributes that only assistive technology reads. First written from the hand-written
// knob blocks; VCHORUS_UPDATE_REFERENCE=1 writes it again from the page as it is.
const referenceMarkup = join(here, "reference", "controls.txt");

const session = useBrowser();

async function editor(settings = {}) {
  const opened = await openPage(session.browser, session.baseUrl, settings);
  await waitForEditor(opened.page);
  return opened;
}

const knobCentre = async (page, id) => {
  const box = await page.locator(`.knob[data-param="${id}"] .knob-visual`).boundingBox();
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
};

const normalised = (page, id) => page.evaluate((id) => window.__plugin.normalised(id), id);
const plain = (page, id) => page.evaluate((id) => window.__plugin.value(id), id);
const valueText = (page, id) => page.locator(`[data-value="${id}"]`).textContent();
const gestureEvents = (page, id) => page.evaluate((id) =>
  window.__plugin.sliderEvents.filter(([knob, type]) => knob === id && type !== "requestInitialUpdate").map(([, type]) => type), id);
const clearSliderEvents = (page) => page.evaluate(() => { window.__plugin.sliderEvents.length = 0; });

// Element, attributes in name order, children indented below; text as a JSON string.
const controlsMarkup = (page) => page.evaluate(() => {
  const lines = [];
  const visit = (node, depth) => {
    const indent = "  ".repeat(depth);
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.data.trim() !== "") lines.push(indent + JSON.stringify(node.data));
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const attributes = [...node.attributes].filter(({ name }) => name !== "role" && !name.startsWith("aria-"))
      .map(({ name, value }) => `${name}="${value}"`).sort();
    lines.push(`${indent}<${[node.localName, ...attributes].join(" ")}>`);
    for (const child of node.childNodes) visit(child, depth + 1);
  };
  visit(document.querySelector(".controls"), 0);
  return lines.join("\n") + "\n";
});

// Resolves after one more task of the page, once the fake plug-in holds what the page sent
// and has answered. A message port, because a stopped clock holds back every timer.
const settled = (page) => page.evaluate(() => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
}));

describe("knob drag", () => {
  test("a drag up raises the value, clamps at the ends and counts from the mouse-down", async () => {
    const { page, close } = await editor({ values: { depth: 0 } });
    const { x, y } = await knobCentre(page, "depth");
    await page.mouse.move(x, y);
    await page.mouse.down();

    for (const [offset, expected] of [[-100, 0.5], [-250, 1], [-200, 1], [-198, 0.99], [0, 0], [40, 0]]) {
      await page.mouse.move(x, y + offset);
      await settled(page);
      assert.equal(await normalised(page, "depth"), expected, `at ${offset} px`);
    }
    await page.mouse.up();
    await close();
  });

  test("Shift rescales the whole distance travelled, in both directions", async () => {
    const { page, close } = await editor({ values: { depth: 0 } });
    const { x, y } = await knobCentre(page, "depth");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.keyboard.down("Shift");
    await page.mouse.move(x, y - 100);
    await settled(page);
    assert.equal(await normalised(page, "depth"), 0.1);
    await page.keyboard.up("Shift");
    await page.mouse.move(x, y - 110);
    await settled(page);
    assert.equal(await normalised(page, "depth"), 0.55);
    await page.keyboard.down("Shift");
    await page.mouse.move(x, y - 111);
    await settled(page);
    assert.equal(await normalised(page, "depth"), 0.11);
    await page.keyboard.up("Shift");
    await page.mouse.up();
    await close();
  });

  test("the voices knob moves in whole voices: the first after 14.3 px, then every 28.6 px", async () => {
    const { page, close } = await editor({ values: { voices: 1 } });
    const { x, y } = await knobCentre(page, "voices");
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (const [up, voices] of [[14, 1], [15, 2], [42, 2], [43, 3], [186, 8], [400, 8], [0, 1]]) {
      await page.mouse.move(x, y - up);
      await settled(page);
      assert.equal(await plain(page, "voices"), voices, `${up} px up`);
      assert.equal(await valueText(page, "voices"), `${voices}`);
    }
    await page.mouse.up();
    await close();
  });

  test("a drag is one gesture, ended by a mouse-up anywhere on the page", async () => {
    const { page, close } = await editor();
    const { x, y } = await knobCentre(page, "mix");
    await clearSliderEvents(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 10);
    await page.mouse.move(600, 5);
    await page.mouse.up();
    await settled(page);
    assert.deepEqual(await gestureEvents(page, "mix"), ["sliderDragStarted", "valueChanged", "valueChanged", "sliderDragEnded"]);

    // Labels and value texts do not take the mouse.
    await page.locator('[data-value="mix"]').click();
    await page.locator('.knob[data-param="mix"] .knob-label').click();
    await settled(page);
    assert.equal((await gestureEvents(page, "mix")).length, 4);
    await close();
  });
});

// Playwright's own wheel waits for a scroll that a stopped clock never finishes, so
// the tests on a stopped clock hand the visual the event a wheel would.
const wheel = (page, id, deltaY) => page.locator(`.knob[data-param="${id}"] .knob-visual`).dispatchEvent("wheel", { deltaY, bubbles: true, cancelable: true });

describe("knob wheel", () => {
  test("fifty steps up cover a linear knob; further steps stay at the end and still make a gesture", async () => {
    const { page, close } = await editor({ values: { depth: 0 }, clock: "stopped" });
    await clearSliderEvents(page);
    for (let step = 0; step < 53; ++step) await wheel(page, "depth", -100);
    await settled(page);
    assert.equal(await normalised(page, "depth"), 1);
    assert.deepEqual((await gestureEvents(page, "depth")).filter((type) => type !== "valueChanged"), ["sliderDragStarted"]);

    await page.clock.runFor(199);
    assert.deepEqual((await gestureEvents(page, "depth")).filter((type) => type !== "valueChanged"), ["sliderDragStarted"]);
    await page.clock.runFor(2);
    assert.deepEqual((await gestureEvents(page, "depth")).filter((type) => type !== "valueChanged"), ["sliderDragStarted", "sliderDragEnded"]);

    // A step after the burst has ended is a gesture of its own; down lowers the value.
    await wheel(page, "depth", 100);
    await page.clock.runFor(250);
    assert.equal(await normalised(page, "depth"), 0.98);
    assert.deepEqual((await gestureEvents(page, "depth")).filter((type) => type !== "valueChanged"),
      ["sliderDragStarted", "sliderDragEnded", "sliderDragStarted", "sliderDragEnded"]);
    await close();
  });

  test("one wheel step moves the voices knob by one voice, within 1 to 8", async () => {
    const { page, close } = await editor({ values: { voices: 7 } });
    const { x, y } = await knobCentre(page, "voices");
    await page.mouse.move(x, y);
    for (const [deltaY, voices] of [[-100, 8], [-100, 8], [100, 7], [100, 6]]) {
      await page.mouse.wheel(0, deltaY);
      await settled(page);
      assert.equal(await plain(page, "voices"), voices);
      assert.equal(await valueText(page, "voices"), `${voices}`);
    }
    await close();
  });

  test("the wheel does not scroll the page", async () => {
    const { page, close } = await editor();
    const { x, y } = await knobCentre(page, "tone");
    const prevented = await page.evaluate(([x, y]) => {
      const event = new WheelEvent("wheel", { deltaY: -100, clientX: x, clientY: y, bubbles: true, cancelable: true });
      document.elementFromPoint(x, y).dispatchEvent(event);
      return event.defaultPrevented;
    }, [x, y]);
    assert.equal(prevented, true);
    await close();
  });
});

describe("double-click reset", () => {
  const cases = [
    { id: "tone", from: 0.8, value: 0, text: "0%" },
    { id: "voices", from: 8, value: 4, text: "4" },
    { id: "rate", from: 3.2, value: 1.0, text: "1.0 Hz" },
    { id: "width", from: 0.1, value: 0.7, text: "70%" },
    { id: "drive", from: 1, value: 0.3, text: "30%" },
  ];
  for (const { id, from, value, text } of cases) {
    test(`${id} returns to its default as one gesture after the two empty presses`, async () => {
      const { page, close } = await editor({ values: { [id]: from } });
      await clearSliderEvents(page);
      await page.locator(`.knob[data-param="${id}"] .knob-visual`).dblclick();
      await settled(page);
      assert.ok(Math.abs((await plain(page, id)) - value) < 1e-9, `${id} = ${await plain(page, id)}`);
      assert.equal(await valueText(page, id), text);
      assert.deepEqual(await gestureEvents(page, id), [
        "sliderDragStarted", "sliderDragEnded", "sliderDragStarted", "sliderDragEnded",
        "sliderDragStarted", "valueChanged", "sliderDragEnded"]);
      await close();
    });
  }
});

describe("knob drawing", () => {
  test("value texts and vines follow the parameter's reports", async () => {
    const { page, close } = await editor();
    const cases = [
      ["rate", 0.5, "0.73 Hz"], ["rate", 1, "5.0 Hz"], ["rate", 0, "0.05 Hz"],
      ["tone", 0.75, "+50%"], ["tone", 0.25, "-50%"], ["tone", 0.5, "0%"], ["tone", 1, "+100%"], ["tone", 0, "-100%"],
      ["voices", 0, "1"], ["voices", 1, "8"], ["voices", 3 / 7, "4"],
      ["depth", 0.5, "50%"], ["spread", 0.004, "0%"], ["mix", 1, "100%"], ["width", 0.333, "33%"],
    ];
    for (const [id, n, text] of cases) {
      await page.evaluate(([id, n]) => window.__plugin.setFromHost(id, window.__plugin.plainFromNormalised(id, n)), [id, n]);
      assert.equal(await valueText(page, id), text, `${id} at ${n}`);
      const offset = await page.evaluate((id) => parseFloat(document.getElementById(`vine-${id}`).style.strokeDashoffset), id);
      assert.ok(Math.abs(offset - (103.67 - 103.67 * n)) < 1e-3, `${id} vine offset ${offset} at ${n}`);
    }
    await close();
  });

  test("rate texts switch from two decimals to one at 1 Hz", async () => {
    const { page, close } = await editor();
    for (const [hz, text] of [[0.999, "1.00 Hz"], [1.0, "1.0 Hz"], [0.734, "0.73 Hz"], [4.96, "5.0 Hz"]]) {
      await page.evaluate((hz) => window.__plugin.setFromHost("rate", hz), hz);
      assert.equal(await valueText(page, "rate"), text);
    }
    await close();
  });

  test("until the page's script reaches the plug-in the knobs show their placeholders and no vine", async () => {
    const { page, releaseLibrary, close } = await openPage(session.browser, session.baseUrl, { holdLibrary: true, values: { depth: 0.9 } });
    await page.waitForFunction(() => document.querySelectorAll(".knob-value").length === 8);
    const texts = await page.locator(".knob-value").allTextContents();
    assert.deepEqual(texts, ["1.00 Hz", "50%", "4", "0%", "70%", "0%", "50%", "30%"]);
    const offsets = await page.locator(".knob-vine").evaluateAll((vines) => vines.map((vine) => getComputedStyle(vine).strokeDashoffset));
    assert.deepEqual(offsets, Array(8).fill("138.23px"));

    // Only the held library kept the plug-in's values out.
    releaseLibrary();
    await waitForEditor(page);
    assert.equal(await valueText(page, "depth"), "90%");
    await close();
  });

  test("the knobs and the LFO ring stand in the markup the stylesheet and the tests were written for", async () => {
    const { page, close } = await openPage(session.browser, session.baseUrl, { holdLibrary: true });
    await page.waitForFunction(() => document.querySelectorAll(".knob-value").length === 8);
    const markup = await controlsMarkup(page);
    if (process.env.VCHORUS_UPDATE_REFERENCE === "1") await writeFile(referenceMarkup, markup);
    assert.equal(markup, await readFile(referenceMarkup, "utf8"));
    await close();
  });
});

// Chromium's own accessibility tree, as a screen reader is given it: its slider nodes in tree
// order. Chromium's DevTools protocol leaves valuetext empty for ARIA sliders (as of Chromium
// 156), so the value text is read from the element that each slider node stands for.
async function accessibleSliders(page) {
  const client = await page.context().newCDPSession(page);
  await client.send("Accessibility.enable");
  return async () => {
    const { nodes } = await client.send("Accessibility.getFullAXTree");
    const sliders = nodes.filter((node) => !node.ignored && node.role?.value === "slider");
    return Promise.all(sliders.map(async (node) => {
      const property = (name) => node.properties?.find((entry) => entry.name === name)?.value.value;
      const { object } = await client.send("DOM.resolveNode", { backendNodeId: node.backendDOMNodeId });
      const { result } = await client.send("Runtime.callFunctionOn", {
        objectId: object.objectId,
        functionDeclaration: "function () { return [this.dataset.param, this.getAttribute('aria-valuetext')]; }",
        returnByValue: true,
      });
      const [param, text] = result.value;
      return { param, name: node.name?.value, value: node.value?.value, min: property("valuemin"), max: property("valuemax"), text };
    }));
  };
}

const shownTexts = (page) => page.evaluate(() =>
  Object.fromEntries([...document.querySelectorAll(".knob-value")].map((element) => [element.dataset.value, element.textContent])));

// Every slider says what its knob shows and holds the parameter's normalised value.
async function assertSlidersMatchKnobs(page, sliders, context) {
  const shown = await shownTexts(page);
  for (const slider of sliders) {
    assert.equal(slider.text, shown[slider.param], `${context}: ${slider.name} reads out what it shows`);
    const expected = await normalised(page, slider.param);
    assert.ok(Math.abs(slider.value - expected) < 1e-6, `${context}: ${slider.name} is ${slider.value}, the parameter ${expected}`);
  }
}

describe("knobs to assistive technology", () => {
  const LABELS = ["Rate", "Depth", "Voices", "Spread", "Width", "Tone", "Mix", "Drive"];

  test("each knob is a slider named by its label, valued 0 to 1, read out as the text it shows", async () => {
    const { page, releaseLibrary, close } = await openPage(session.browser, session.baseUrl, {
      holdLibrary: true,
      values: { rate: 0.2, depth: 0.9, voices: 6, spread: 0.25, width: 0.7, tone: 0.2, mix: 1, drive: 0 },
    });
    await page.waitForFunction(() => document.querySelectorAll(".knob-value").length === 8);
    const read = await accessibleSliders(page);

    // Before the plug-in answers: the placeholders, which are the defaults' texts.
    let sliders = await read();
    assert.deepEqual(sliders.map(({ name }) => name), LABELS);
    assert.deepEqual(sliders.map(({ text }) => text), ["1.00 Hz", "50%", "4", "0%", "70%", "0%", "50%", "30%"]);
    const defaults = [Math.pow(0.95 / 4.95, 0.35), 0.5, 3 / 7, 0, 0.7, 0.5, 0.5, 0.3];
    sliders.forEach(({ name, value }, i) => assert.ok(Math.abs(value - defaults[i]) < 1e-6, `${name} starts at ${value}`));

    releaseLibrary();
    await waitForEditor(page);
    sliders = await read();
    assert.deepEqual(sliders.map(({ name }) => name), LABELS);
    assert.deepEqual(sliders.map(({ param }) => param), LABELS.map((label) => label.toLowerCase()));
    assert.deepEqual(sliders.map(({ text }) => text), ["0.20 Hz", "90%", "6", "25%", "70%", "+20%", "100%", "0%"]);
    assert.deepEqual(sliders.map(({ min, max }) => [min, max]), Array(8).fill([0, 1]));
    await assertSlidersMatchKnobs(page, sliders, "after loading");
    await close();
  });

  test("a slider follows its knob whoever moves it: a drag, the wheel, a double-click, the plug-in", async () => {
    const { page, close } = await editor({ values: { tone: 0.6 } });
    const read = await accessibleSliders(page);
    const dragUp = async (id, pixels) => {
      const { x, y } = await knobCentre(page, id);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - pixels);
    };
    const cases = [
      // Read while the mouse is still down: the slider moves with the drag, not after it.
      { how: "a drag 40 px up", id: "depth", act: () => dragUp("depth", 40), text: "70%", value: 0.7 },
      { how: "the mouse let go", id: "depth", act: () => page.mouse.up(), text: "70%", value: 0.7 },
      { how: "a wheel step up", id: "voices", act: () => wheel(page, "voices", -100), text: "5", value: 4 / 7 },
      { how: "a double-click", id: "tone", act: () => page.locator('.knob[data-param="tone"] .knob-visual').dblclick(), text: "0%", value: 0.5 },
      { how: "the plug-in", id: "rate", act: () => page.evaluate(() => window.__plugin.setFromHost("rate", 2.0)), text: "2.0 Hz", value: Math.pow(1.95 / 4.95, 0.35) },
      { how: "the plug-in", id: "tone", act: () => page.evaluate(() => window.__plugin.setFromHost("tone", -0.5)), text: "-50%", value: 0.25 },
      { how: "the plug-in", id: "voices", act: () => page.evaluate(() => window.__plugin.setFromHost("voices", 8)), text: "8", value: 1 },
    ];
    for (const { how, id, act, text, value } of cases) {
      await act();
      await settled(page);
      const sliders = await read();
      const slider = sliders.find(({ param }) => param === id);
      assert.equal(slider.text, text, `${id} after ${how}`);
      assert.ok(Math.abs(slider.value - value) < 1e-6, `${id} after ${how}: ${slider.value}, expected ${value}`);
      await assertSlidersMatchKnobs(page, sliders, `after ${how} on ${id}`);
    }
    await close();
  });
});

describe("page", () => {
  test("no context menu anywhere", async () => {
    const { page, close } = await editor();
    await page.evaluate(() => {
      window.__menus = [];
      window.addEventListener("contextmenu", (event) => window.__menus.push(event.defaultPrevented));
    });
    for (const [x, y] of [[50, 15], [100, 60], [350, 70], [650, 110]]) await page.mouse.click(x, y, { button: "right" });
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true, true]);
    await close();
  });

  test("the LFO dot runs clockwise at the rate, and resumes where it stopped after a long gap", async () => {
    // The first frame on the stopped clock comes after a long gap, so the dot starts from the top.
    const { page, close } = await editor({ values: { rate: 1.0 }, clock: "stopped" });
    const angle = () => page.evaluate(() => {
      const dot = document.getElementById("lfo-dot");
      const x = parseFloat(dot.getAttribute("cx")) - 45;
      const y = 45 - parseFloat(dot.getAttribute("cy"));
      if (Math.abs(Math.hypot(x, y) - 36) > 1e-6) throw new Error("dot left the ring");
      return Math.atan2(x, y);
    });
    const turned = (from, to) => ((to - from) % (2 * Math.PI) + 2 * Math.PI) % (2 * Math.PI);

    const start = await angle();
    await page.clock.runFor(250);
    const quarter = await angle();
    assert.ok(Math.abs(turned(start, quarter) - Math.PI / 2) < 0.15, `turned ${turned(start, quarter)}`);

    await page.clock.fastForward(5000);
    await page.clock.runFor(20);
    const afterGap = await angle();
    assert.ok(turned(quarter, afterGap) < 0.15, `jumped ${turned(quarter, afterGap)} after the gap`);

    await page.evaluate(() => window.__plugin.setFromHost("rate", 2.0));
    await page.clock.runFor(250);
    assert.ok(Math.abs(turned(afterGap, await angle()) - Math.PI) < 0.25);
    await close();
  });

  test("a view larger by a host's scale shows the whole page at that scale", async () => {
    for (const scale of [1, 1.5, 2]) {
      const { page, close } = await editor({ scale });
      const hit = (x, y) => page.evaluate(([x, y]) => {
        const element = document.elementFromPoint(x, y);
        return element?.closest(".knob")?.dataset.param ?? element?.className ?? null;
      }, [x * scale, y * scale]);
      // The depth knob's centre and the Drive knob's, and the far corner, where they stand at scale 1.
      assert.equal(await hit(135, 52), "depth", `scale ${scale}`);
      assert.equal(await hit(632, 52), "drive", `scale ${scale}`);
      assert.notEqual(await hit(695, 122), null, `scale ${scale}: nothing of the page in the far corner`);
      const overflow = await page.evaluate(() => [document.documentElement.scrollWidth - innerWidth, document.documentElement.scrollHeight - innerHeight]);
      assert.deepEqual(overflow, [0, 0], `scale ${scale}: the page scrolls`);
      await close();
    }
  });

  test("looks as it should at 700 x 125", async () => {
    // No frame runs on a stopped clock, so the LFO dot stays at the top of its ring.
    const { page, console, close } = await editor({ clock: "stopped" });
    await page.evaluate(() => document.fonts.ready);

    const size = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
    assert.deepEqual(size, [700, 125]);
    assert.equal(await page.title(), "Velmaran Chorus");

    const shot = await page.screenshot();
    await mkdir(screenshotDir, { recursive: true });
    await writeFile(join(screenshotDir, "page.png"), shot);
    if (process.env.VCHORUS_UPDATE_REFERENCE === "1") {
      await mkdir(dirname(referenceImage), { recursive: true });
      await writeFile(referenceImage, shot);
    }
    const difference = await compareImages(page, shot, await readFile(referenceImage));
    assert.ok(difference.sameSize, "screenshot and reference differ in size");
    assert.ok(difference.meanDifference < 1.5 && difference.changedShare < 0.002,
      `page differs from tests/browser/reference/editor.png: mean ${difference.meanDifference.toFixed(2)}, `
      + `${(100 * difference.changedShare).toFixed(2)}% of pixels changed; see ${join(screenshotDir, "page.png")}`);
    assert.deepEqual(console.filter((line) => line.type === "error" || line.type === "pageerror"), []);
    await close();
  });

  test("nothing but plain paper lies behind the knob labels, the value texts and the LFO label", async () => {
    const { page, close } = await editor({ clock: "stopped" });
    await page.evaluate(() => document.fonts.ready);
    // Flat colour would pass, so both images must be there: the plate and the paper behind it.
    const loaded = await page.evaluate(async () => {
      const plate = document.querySelector(".illustration img");
      const paper = new Image();
      paper.src = getComputedStyle(document.querySelector(".paper")).backgroundImage.replace(/^url\("?|"?\)$/g, "");
      await paper.decode().catch(() => {});
      return { plate: plate?.complete ? plate.naturalWidth : 0, paper: paper.naturalWidth };
    });
    assert.ok(loaded.plate > 0 && loaded.paper > 0, `images not loaded: ${JSON.stringify(loaded)}`);

    // Transparent text keeps every box where the text puts it, with only the background showing.
    await page.addStyleTag({ content: "*, *::before, *::after { color: transparent !important; text-shadow: none !important; }" });
    const boxes = await page.locator(".knob-label, .knob-value, .lfo-label").evaluateAll((elements) => elements.map((element) => {
      const { x, y, width, height } = element.getBoundingClientRect();
      const knob = element.closest(".knob")?.dataset.param ?? "lfo";
      return { name: `${knob} ${element.className}`, x, y, width, height };
    }));
    assert.equal(boxes.length, 17, "eight labels, eight values and the LFO label");
    for (const box of boxes) assert.ok(box.width >= 8 && box.height >= 7, `${box.name} is only ${box.width} x ${box.height} px`);

    // Standard deviation per channel (R, G, B separately), so a speck of ink in any one counts.
    const shown = await boxStatistics(page, await page.screenshot(), boxes);
    const busy = boxes.map((box, i) => `${box.name}: ${Math.max(...shown[i].deviation).toFixed(2)}`)
      .filter((_, i) => Math.max(...shown[i].deviation) >= 4);
    assert.deepEqual(busy, [], "boxes whose background varies by 4/255 or more (largest standard deviation of R, G, B)");

    // A wing or body wider than a box would darken it evenly and pass the test above, so the
    // plate must leave every box as the paper alone has it.
    await page.addStyleTag({ content: ".illustration { visibility: hidden !important; }" });
    const paperAlone = await boxStatistics(page, await page.screenshot(), boxes);
    const inked = boxes.map((box, i) => ({ name: box.name, shift: Math.max(...shown[i].mean.map((m, c) => Math.abs(m - paperAlone[i].mean[c]))) }))
      .filter(({ shift }) => shift >= 1).map(({ name, shift }) => `${name}: ${shift.toFixed(2)}`);
    assert.deepEqual(inked, [], "boxes whose mean colour the insect plate changes by 1/255 or more");
    await close();
  });
});

describe("preset dropdown", () => {
  const dropdownState = (page) => page.evaluate(() => ({
    open: document.getElementById("preset-dropdown").classList.contains("show"),
    raised: getComputedStyle(document.querySelector(".header")).zIndex === "9999",
    items: [...document.querySelectorAll(".preset-dropdown-item")].map((item) => item.textContent),
    active: [...document.querySelectorAll(".preset-dropdown-item.active")].map((item) => item.textContent),
    display: document.getElementById("preset-display").textContent,
  }));

  test("lists the plug-in's presets unchanged, the current one active, and loads a choice", async () => {
    const { page, close } = await editor({ presets: ["Classic", "Lush", "my take", "Café Über 合唱"], current: "my take" });
    let state = await dropdownState(page);
    assert.equal(state.open, false, "closed when the page loads");
    assert.deepEqual(state.items, ["Classic", "Lush", "my take", "Café Über 合唱"]);
    assert.deepEqual(state.active, ["my take"]);
    assert.equal(state.display, "my take");

    await page.locator("#preset-display").click();
    state = await dropdownState(page);
    assert.equal(state.open, true);
    assert.equal(state.raised, true, "the open dropdown covers the knobs");
    assert.equal(await page.locator(".preset-dropdown-item", { hasText: "Lush" }).isVisible(), true);

    await page.locator(".preset-dropdown-item", { hasText: "Café" }).click();
    state = await dropdownState(page);
    assert.equal(state.open, false, "an item closes the dropdown at once");
    await page.waitForFunction(() => document.getElementById("preset-display").textContent === "Café Über 合唱");
    state = await dropdownState(page);
    assert.deepEqual(state.active, ["Café Über 合唱"]);
    assert.deepEqual(await page.evaluate(() => window.__plugin.calls.filter(([name]) => name === "loadPreset")), [["loadPreset", ["Café Über 合唱"]]]);
    await close();
  });

  test("opens and closes by the rules: name toggles, outside closes, bar buttons keep it open", async () => {
    const { page, close } = await editor();
    const open = async () => (await dropdownState(page)).open;
    const steps = [
      ["#preset-display", true],
      ["#preset-save", true],
      ["#preset-load", true],
      [".controls", false],
      ["#preset-display", true],
      ["#preset-display", false],
      ["#preset-display", true],
      [".title", false],
    ];
    for (const [target, expected] of steps) {
      await page.locator(target).first().click({ position: target === ".controls" ? { x: 100, y: 60 } : undefined });
      assert.equal(await open(), expected, `after a click on ${target}`);
    }
    await close();
  });

  test("next and previous step from the plug-in's current preset and mark it", async () => {
    const { page, close } = await editor({ current: "Lush" });
    for (const [button, expected] of [["#preset-next", "Shimmer"], ["#preset-next", "Vibrato"], ["#preset-prev", "Shimmer"], ["#preset-prev", "Lush"]]) {
      await page.locator(button).click();
      await page.waitForFunction((name) => document.getElementById("preset-display").textContent === name, expected);
      assert.deepEqual((await dropdownState(page)).active, [expected]);
    }
    await close();
  });

  test("Save through the dialog shows the new name, lists it and marks it; a cancelled dialog changes nothing", async () => {
    const { page, console, close } = await editor();
    await page.locator("#preset-save").click();
    await page.waitForFunction(() => window.__plugin.callNames().includes("savePresetWithDialog"));
    await settled(page);
    let state = await dropdownState(page);
    assert.equal(state.display, "Default");
    assert.deepEqual(state.items, ["Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm"]);

    await page.evaluate(() => window.__plugin.dialogAnswers.push({ success: true, name: "Evening" }));
    await page.locator("#preset-save").click();
    await page.waitForFunction(() => document.querySelectorAll(".preset-dropdown-item").length === 7);
    state = await dropdownState(page);
    assert.equal(state.display, "Evening");
    assert.deepEqual(state.active, ["Evening"]);

    await page.evaluate(() => window.__plugin.dialogAnswers.push({ success: true, name: "From Elsewhere" }));
    await page.locator("#preset-load").click();
    await page.waitForFunction(() => document.getElementById("preset-display").textContent === "From Elsewhere");
    assert.deepEqual((await dropdownState(page)).active, []);
    assert.deepEqual(console.filter((line) => line.type === "error" || line.type === "warning"), []);
    await close();
  });

  test("with no plug-in behind the bridge the preset bar keeps its initial text and does nothing", async () => {
    const { page, close } = await openPage(session.browser, session.baseUrl, { bridge: false });
    await page.waitForFunction(() => document.getElementById("vine-rate").style.strokeDashoffset !== "");
    await page.locator("#preset-next").click();
    await settled(page);
    assert.equal(await page.locator("#preset-display").textContent(), "Default");
    assert.deepEqual(await page.evaluate(() => window.__plugin.calls), []);
    await close();
  });
});

// The page is 700 x 125 and clips whatever leaves it, so the open dropdown must keep its list
// inside the page and let every preset be scrolled to, however long the list.
const FACTORY_PRESETS = ["Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm"];
const manyPresets = (count) => [...FACTORY_PRESETS, ...Array.from({ length: count - FACTORY_PRESETS.length }, (_, i) => `Take ${i + 1}`)];
const THREE_HUNDRED = manyPresets(300);

// In view pixels: the item named, the part of the dropdown that shows its list (inside the
// border and any scroll bar), the dropdown's box and the view; whether the item's centre
// takes a click; and how far the list is scrolled.
const dropdownGeometry = (page, name) => page.evaluate((name) => {
  const dropdown = document.getElementById("preset-dropdown");
  const item = [...dropdown.querySelectorAll(".preset-dropdown-item")].find((element) => element.textContent === name);
  const box = (rect) => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });
  const outer = dropdown.getBoundingClientRect();
  const zoom = outer.height / dropdown.offsetHeight; // client sizes are in the page's own pixels
  const shown = { left: outer.left + zoom * dropdown.clientLeft, top: outer.top + zoom * dropdown.clientTop };
  Object.assign(shown, { right: shown.left + zoom * dropdown.clientWidth, bottom: shown.top + zoom * dropdown.clientHeight });
  const itemBox = item ? box(item.getBoundingClientRect()) : null;
  const hit = item ? document.elementFromPoint((itemBox.left + itemBox.right) / 2, (itemBox.top + itemBox.bottom) / 2) === item : false;
  return {
    open: dropdown.classList.contains("show"),
    item: itemBox, shown, dropdown: box(outer), view: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
    hit, scrollTop: dropdown.scrollTop, scrollRange: dropdown.scrollHeight - dropdown.clientHeight,
  };
}, name);

const SUBPIXEL = 0.5;
const inside = (inner, outer) => inner.left >= outer.left - SUBPIXEL && inner.top >= outer.top - SUBPIXEL
  && inner.right <= outer.right + SUBPIXEL && inner.bottom <= outer.bottom + SUBPIXEL;
const described = (g) => `item ${JSON.stringify(g.item)}, list shown in ${JSON.stringify(g.shown)}, view ${g.view.right} x ${g.view.bottom}`;

// Every item within reach stands wholly in the list's visible part, wholly in the page, and
// takes a click at its centre.
function assertInReach(g, name) {
  assert.ok(g.item, `${name} is not in the list`);
  assert.ok(inside(g.item, g.shown), `${name} is not wholly in the list's visible part: ${described(g)}`);
  assert.ok(inside(g.item, g.view), `${name} is not wholly in the page: ${described(g)}`);
  assert.ok(g.hit, `${name} does not take a click at its centre: ${described(g)}`);
}

// Once a scroll from the offset `from` has run its course: the list's scroll offset, two frames
// after it last moved, or still `from` after ten frames without a move.
const scrollSettled = (page, from) => page.evaluate((from) => new Promise((resolve) => {
  const dropdown = document.getElementById("preset-dropdown");
  let last = dropdown.scrollTop;
  let still = 0;
  const look = () => {
    if (dropdown.scrollTop === last) ++still;
    else [last, still] = [dropdown.scrollTop, 0];
    if (still >= (last === from ? 10 : 2)) resolve(last);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}), from);

// Turns the wheel over the open dropdown, as a user does, until the item stands wholly in the
// list's visible part inside the page. No step goes further than the item needs, so none can
// jump past it; a step that no longer moves the list means the item is out of reach.
async function wheelIntoReach(page, name) {
  const start = await dropdownGeometry(page, name);
  await page.mouse.move((start.shown.left + start.shown.right) / 2, (start.shown.top + Math.min(start.shown.bottom, start.view.bottom)) / 2);
  for (let steps = 0; ; ++steps) {
    const g = await dropdownGeometry(page, name);
    const above = g.shown.top - g.item.top;
    const below = g.item.bottom - Math.min(g.shown.bottom, g.view.bottom);
    if (above <= SUBPIXEL && below <= SUBPIXEL) return steps;
    assert.ok(steps < 300, `${name} still out of reach after 300 wheel steps: ${described(g)}`);
    await page.mouse.wheel(0, above > SUBPIXEL ? -Math.min(100, Math.ceil(above)) : Math.min(100, Math.ceil(below)));
    assert.notEqual(await scrollSettled(page, g.scrollTop), g.scrollTop, `${name} is out of reach and the wheel does not move the list: ${described(g)}`);
  }
}

const loadPresetCalls = (page) => page.evaluate(() => window.__plugin.calls.filter(([name]) => name === "loadPreset"));

// Opens the dropdown, brings the item into reach by `reach`, clicks its centre with the mouse
// and checks that the plug-in was asked to load exactly that preset.
async function chooseByMouse(page, name, reach) {
  await page.locator("#preset-display").click();
  assert.equal((await dropdownGeometry(page, name)).open, true, `the dropdown opens to choose ${name}`);
  await reach(page, name);
  const g = await dropdownGeometry(page, name);
  assertInReach(g, name);
  const before = await loadPresetCalls(page);
  await page.mouse.click((g.item.left + g.item.right) / 2, (g.item.top + g.item.bottom) / 2);
  // A click that missed shows in the calls below, not as a bare timeout.
  await page.waitForFunction((name) => document.getElementById("preset-display").textContent === name, name, { timeout: 5000 }).catch(() => {});
  assert.deepEqual(await loadPresetCalls(page), [...before, ["loadPreset", [name]]], `one loadPreset for ${name}`);
  assert.equal((await dropdownGeometry(page, name)).open, false, `choosing ${name} closes the dropdown`);
}

describe("preset dropdown inside the page", () => {
  const lists = [
    { list: "the six factory presets", presets: FACTORY_PRESETS, current: "Default", choose: FACTORY_PRESETS },
    // The first choice is the active one; each later one starts from the one chosen before it.
    { list: "300 presets", presets: THREE_HUNDRED, current: THREE_HUNDRED[249],
      choose: [249, 0, 1, 150, 298, 299].map((i) => THREE_HUNDRED[i]) },
  ];

  for (const { list, presets, current, choose } of lists) {
    test(`with ${list}, the wheel brings every preset into the page and a click on it loads it`, async () => {
      const { page, close } = await editor({ presets, current });
      for (const name of choose) await chooseByMouse(page, name, wheelIntoReach);
      await close();
    });
  }

  const openings = [
    { list: "the six factory presets", presets: FACTORY_PRESETS, current: "Warm", scale: 1 },
    { list: "the six factory presets", presets: FACTORY_PRESETS, current: "Warm", scale: 1.5 },
    { list: "the six factory presets", presets: FACTORY_PRESETS, current: "Vibrato", scale: 2 },
    { list: "300 presets", presets: THREE_HUNDRED, current: THREE_HUNDRED[249], scale: 1 },
    { list: "300 presets", presets: THREE_HUNDRED, current: THREE_HUNDRED[299], scale: 1.5 },
    { list: "300 presets", presets: THREE_HUNDRED, current: THREE_HUNDRED[0], scale: 2 },
    { list: "300 presets", presets: THREE_HUNDRED, current: THREE_HUNDRED[249], scale: 1, resizedTo: 2 },
  ];

  for (const { list, presets, current, scale, resizedTo } of openings) {
    const view = resizedTo ? `opened at scale ${scale}, then the view scaled to ${resizedTo}` : `at scale ${scale}`;
    test(`with ${list} ${view}, the dropdown opens inside the page with ${current} in reach`, async () => {
      const { page, close } = await editor({ presets, current, scale });
      await page.locator("#preset-display").click();
      if (resizedTo) {
        await page.setViewportSize({ width: 700 * resizedTo, height: 125 * resizedTo });
        await page.waitForFunction((zoom) => document.documentElement.style.zoom === `${zoom}`, resizedTo);
      }
      const g = await dropdownGeometry(page, current);
      assert.equal(g.open, true);
      assert.ok(g.dropdown.bottom <= g.view.bottom + SUBPIXEL, `the dropdown's bottom at ${g.dropdown.bottom} leaves the ${g.view.bottom} px view`);
      assert.ok(g.dropdown.top >= g.view.top && g.dropdown.right <= g.view.right + SUBPIXEL, `the dropdown leaves the view: ${JSON.stringify(g.dropdown)}`);
      assertInReach(g, current);
      await close();
    });
  }

  for (const { list, presets } of lists) {
    test(`with ${list}, a wheel over the open dropdown scrolls its list and turns no knob beneath it`, async () => {
      const { page, close } = await editor({ presets, current: presets[0] });
      await page.locator("#preset-display").click();
      // The Drive knob lies under the open dropdown.
      const { x, y } = await knobCentre(page, "drive");
      const under = await page.evaluate(([x, y]) => ({
        top: document.elementFromPoint(x, y)?.closest("#preset-dropdown") !== null,
        knob: document.elementsFromPoint(x, y).some((element) => element.closest('.knob[data-param="drive"]')),
      }), [x, y]);
      assert.deepEqual(under, { top: true, knob: true }, "the open dropdown covers the Drive knob's centre");

      const values = await page.evaluate(() => ({ ...window.__plugin.values }));
      await clearSliderEvents(page);
      await page.mouse.move(x, y);
      await page.mouse.wheel(0, 40);
      const down = await scrollSettled(page, 0);
      assert.ok(down > 0, `a wheel step down left the list at ${down}`);
      await page.mouse.wheel(0, -20);
      const up = await scrollSettled(page, down);
      assert.ok(up < down, `a wheel step up took the list from ${down} to ${up}`);

      await settled(page);
      assert.deepEqual(await page.evaluate(() => window.__plugin.sliderEvents), [], "no knob heard the wheel");
      assert.deepEqual(await page.evaluate(() => ({ ...window.__plugin.values })), values);
      assert.equal((await dropdownGeometry(page, presets[0])).open, true, "the wheel leaves the dropdown open");
      await close();
    });
  }

  describe("with scroll bars shown, as a desktop browser shows them", () => {
    let browser;
    before(async () => { browser = await launchChromium({ scrollBars: true }); });
    after(async () => { await browser?.close(); });

    // Presses the scroll bar's thumb, at the top of its track while the list is at its top,
    // and drags it past the track's end, as far down as the page goes.
    const dragThumbToEnd = async (page, name) => {
      const g = await dropdownGeometry(page, name);
      assert.equal(g.scrollTop, 0, "the list starts at its top");
      assert.ok(g.dropdown.right - g.shown.right >= 8, `no scroll bar beside the list: ${JSON.stringify(g)}`);
      const x = (g.shown.right + g.dropdown.right - 1) / 2;
      // Below the scroll bar's up arrow, as tall as its width.
      await page.mouse.move(x, g.shown.top + (g.dropdown.right - g.shown.right) + 3);
      await page.mouse.down();
      await page.mouse.move(x, g.view.bottom - 1, { steps: 8 });
      await page.mouse.up();
      const end = await dropdownGeometry(page, name);
      assert.equal(await scrollSettled(page, g.scrollTop), end.scrollRange, "the thumb at the track's end shows the list's end");
    };

    for (const { list, presets } of lists) {
      test(`with ${list}, dragging the scroll bar's thumb down brings the last preset into the page and a click loads it`, async () => {
        const { page, close } = await openPage(browser, session.baseUrl, { presets, current: presets[0] });
        await waitForEditor(page);
        await chooseByMouse(page, presets.at(-1), dragThumbToEnd);
        await close();
      });
    }
  });
});

describe("preset changed by the host", () => {
  const barState = (page) => page.evaluate(() => ({
    open: document.getElementById("preset-dropdown").classList.contains("show"),
    display: document.getElementById("preset-display").textContent,
    items: [...document.querySelectorAll(".preset-dropdown-item")].map((item) => item.textContent),
    active: [...document.querySelectorAll(".preset-dropdown-item.active")].map((item) => item.textContent),
  }));

  const cases = [
    { what: "a restored state with a preset saved elsewhere",
      before: { presets: FACTORY_PRESETS, current: "Lush" },
      after: { presets: [...FACTORY_PRESETS, "Dawn", "Nightfall"], current: "Nightfall" }, active: ["Nightfall"] },
    { what: "a program chosen by the host while the dropdown is open",
      before: { presets: THREE_HUNDRED, current: THREE_HUNDRED[10] },
      after: { current: THREE_HUNDRED[280] }, active: [THREE_HUNDRED[280]], open: true },
    { what: "a restored state naming a preset no longer listed",
      before: { presets: [...FACTORY_PRESETS, "Old Take"], current: "Old Take" },
      after: { presets: FACTORY_PRESETS, current: "Gone Take" }, active: [] },
  ];

  for (const { what, before: start, after: change, active, open = false } of cases) {
    test(`after ${what}, the plug-in's presetChanged event brings the bar up to date`, async () => {
      const { page, console, close } = await editor(start);
      if (open) await page.locator("#preset-display").click();
      const old = await barState(page);
      assert.equal(old.display, start.current);

      await page.evaluate((change) => {
        window.__plugin.changePresetsBehindPage(change);
        window.__plugin.calls.length = 0;
      }, change);
      await settled(page);
      await page.waitForTimeout(200);
      assert.deepEqual(await barState(page), old, "the page shows the old preset until the plug-in says it changed");
      assert.deepEqual(await page.evaluate(() => window.__plugin.callNames()), [], "the page does not ask unprompted");

      await page.evaluate(() => window.__plugin.presetChangedByHost());
      const presets = change.presets ?? start.presets;
      await page.waitForFunction(([current, count]) => document.getElementById("preset-display").textContent === current
        && document.querySelectorAll(".preset-dropdown-item").length === count, [change.current, presets.length], { timeout: 5000 })
        .catch(() => {}); // a bar that stayed behind shows in the comparison below

      const now = await barState(page);
      assert.deepEqual(now, { open, display: change.current, items: presets, active });
      assert.deepEqual(await page.evaluate(() => window.__plugin.callNames()), ["getCurrentPreset", "getPresetList"]);
      if (open) assertInReach(await dropdownGeometry(page, change.current), change.current);
      assert.deepEqual(console.filter((line) => line.type === "error" || line.type === "warning"), []);
      await close();
    });
  }
});
