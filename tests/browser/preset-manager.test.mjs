// SPDX-License-Identifier: AGPL-3.0-or-later
// The preset bar module on its own page, with native functions served by the fake plug-in
// directly, so calls can also fail (JUCE's bridge itself never rejects a call).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { openPage, useBrowser } from "./harness.mjs";

const session = useBrowser();

// A page with the module loaded and window.__make(options) building a manager over the
// preset bar's elements; callbacks and requested handle names are recorded.
async function modulePage(settings = {}, { nativeReady = true } = {}) {
  const opened = await openPage(session.browser, session.baseUrl, { bridge: false, path: "empty.html", ...settings });
  await opened.page.evaluate(async (nativeReady) => {
    window.__module = await import("/modules/preset-manager.js");
    if (nativeReady) window.__JUCE__ = { backend: {} };
    window.__events = { changed: [], lists: [], requested: [] };
    window.__make = (options = {}) => {
      const bar = document.getElementById("bar");
      const elements = Object.fromEntries(["display", "prev", "next", "save", "load"].map((name) => {
        const element = document.createElement(name === "display" ? "span" : "button");
        element.id = name;
        bar.append(element);
        return [name, element];
      }));
      const factory = window.__plugin.nativeFunctionFactory();
      window.__manager = new window.__module.PresetManager({
        displayElement: elements.display, prevButton: elements.prev, nextButton: elements.next,
        saveButton: elements.save, loadButton: elements.load,
        getNativeFunction: (name) => { window.__events.requested.push(name); return factory(name); },
        onPresetChanged: (name) => window.__events.changed.push(name),
        onPresetListUpdated: (list) => window.__events.lists.push(list),
        ...options,
      });
      return window.__manager;
    };
  }, nativeReady);
  return opened;
}

async function initialised(settings) {
  const opened = await modulePage(settings);
  await opened.page.evaluate(() => window.__make().initialize());
  await opened.page.evaluate(() => { window.__plugin.calls.length = 0; window.__events.lists.length = 0; });
  return opened;
}

const snapshot = (page) => page.evaluate(() => ({
  display: document.getElementById("display").textContent,
  current: window.__manager.getCurrentPreset(),
  list: window.__manager.getPresetList(),
  changed: window.__events.changed,
  lists: window.__events.lists.length,
  calls: window.__plugin.calls,
}));

const logged = (consoleLines) => consoleLines.filter((line) => line.type === "error" || line.type === "warning").map((line) => `${line.type}: ${line.text}`);

describe("initialise", () => {
  test("waits for the native integration, then takes the ten handles in order and refreshes", async () => {
    const { page, close } = await modulePage({ current: "" }, { nativeReady: false });
    await page.evaluate(() => { window.__pending = window.__make().initialize(); });
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => [window.__plugin.calls.length, window.__manager.isInitialized]), [0, false]);

    await page.evaluate(() => { window.__JUCE__ = { backend: {} }; });
    await page.evaluate(() => window.__pending);
    const state = await page.evaluate(() => ({
      initialised: window.__manager.isInitialized,
      requested: window.__events.requested,
      display: document.getElementById("display").textContent,
      lists: window.__events.lists,
      calls: window.__plugin.callNames(),
    }));
    assert.equal(state.initialised, true);
    assert.deepEqual(state.requested, ["savePreset", "savePresetWithDialog", "loadPreset", "loadPresetFromFile", "getPresetList",
      "getCurrentPreset", "selectNextPreset", "selectPreviousPreset", "deletePreset", "isFactoryPreset"]);
    assert.equal(state.display, "Default", "an empty current name shows as Default");
    assert.deepEqual(state.lists, [["Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm"]]);
    assert.deepEqual(state.calls, ["getCurrentPreset", "getPresetList"]);

    await page.evaluate(() => window.__manager.initialize());
    assert.equal((await page.evaluate(() => window.__plugin.calls.length)), 2, "a second initialise does nothing");
    await close();
  });

  test("without getNativeFunction it says so, stays uninitialised and its buttons do nothing", async () => {
    const { page, console, close } = await modulePage();
    await page.evaluate(() => window.__make({ getNativeFunction: undefined }).initialize());
    await page.click("#next");
    await page.click("#save");
    assert.equal(await page.evaluate(() => window.__manager.isInitialized), false);
    assert.deepEqual(await page.evaluate(() => window.__plugin.calls), []);
    assert.deepEqual(logged(console), ["error: [PresetManager] getNativeFunction not provided - native functions unavailable"]);
    await close();
  });

  test("buttons are bound: previous, next, save and load reach their native functions", async () => {
    const { page, close } = await initialised({ current: "Lush" });
    for (const [button, native] of [["#prev", "selectPreviousPreset"], ["#next", "selectNextPreset"], ["#save", "savePresetWithDialog"], ["#load", "loadPresetFromFile"]]) {
      await page.click(button);
      await page.waitForFunction((native) => window.__plugin.callNames().includes(native), native);
    }
    await close();
  });
});

describe("operations", () => {
  const presets = ["Classic", "Ensemble", "Lush", "Mine", "Shimmer", "Vibrato", "Warm"];

  // Each case: what the page runs, its result, and the state afterwards.
  const cases = [
    { name: "loadPreset of a listed name shows it and reports the change, without a refresh",
      run: "window.__manager.loadPreset('Warm')", result: true,
      display: "Warm", changed: ["Warm"], lists: 0, calls: [["loadPreset", ["Warm"]]] },
    { name: "loadPreset the plug-in refuses changes nothing",
      run: "window.__manager.loadPreset('Gone')", result: false,
      display: "Lush", changed: [], lists: 0, calls: [["loadPreset", ["Gone"]]] },
    { name: "selectNext loads the name the plug-in gives",
      run: "window.__manager.selectNext()", result: true,
      display: "Mine", changed: ["Mine"], lists: 0, calls: [["selectNextPreset", []], ["loadPreset", ["Mine"]]] },
    { name: "selectPrevious loads the name the plug-in gives",
      run: "window.__manager.selectPrevious()", result: true,
      display: "Ensemble", changed: ["Ensemble"], lists: 0, calls: [["selectPreviousPreset", []], ["loadPreset", ["Ensemble"]]] },
    { name: "savePreset saves the trimmed name, refreshes and reports once",
      run: "window.__manager.savePreset('  My Sound  ')", result: true,
      display: "My Sound", changed: ["My Sound"], lists: 1,
      calls: [["savePreset", ["My Sound"]], ["getCurrentPreset", []], ["getPresetList", []]] },
    { name: "savePreset of white space only is refused before any call",
      run: "window.__manager.savePreset(' \\t ')", result: false, log: ["warning: [PresetManager] Empty preset name"],
      display: "Lush", changed: [], lists: 0, calls: [] },
    { name: "saveWithDialog shows the saved name, refreshes and reports once",
      before: "window.__plugin.dialogAnswers.push({ success: true, name: 'Evening' })",
      run: "window.__manager.saveWithDialog()", result: { success: true, name: "Evening" },
      display: "Evening", changed: ["Evening"], lists: 1,
      calls: [["savePresetWithDialog", []], ["getCurrentPreset", []], ["getPresetList", []]] },
    { name: "a cancelled save dialog changes nothing and logs nothing",
      before: "window.__plugin.dialogAnswers.push({ success: false, name: '' })",
      run: "window.__manager.saveWithDialog()", result: { success: false, name: "" },
      display: "Lush", changed: [], lists: 0, calls: [["savePresetWithDialog", []]] },
    { name: "loadFromFile of a file from elsewhere shows its name, though the list lacks it",
      before: "window.__plugin.dialogAnswers.push({ success: true, name: 'From Elsewhere' })",
      run: "window.__manager.loadFromFile()", result: { success: true, name: "From Elsewhere" },
      display: "From Elsewhere", changed: ["From Elsewhere"], lists: 1,
      calls: [["loadPresetFromFile", []], ["getCurrentPreset", []], ["getPresetList", []]] },
    { name: "a cancelled load dialog changes nothing",
      run: "window.__manager.loadFromFile()", result: { success: false, name: "" },
      display: "Lush", changed: [], lists: 0, calls: [["loadPresetFromFile", []]] },
    { name: "deletePreset of a factory name is refused before deletePreset is called",
      run: "window.__manager.deletePreset('Lush')", result: false, log: ["warning: [PresetManager] Cannot delete factory presets"],
      display: "Lush", changed: [], lists: 0, calls: [["isFactoryPreset", ["Lush"]]] },
    { name: "deletePreset of a user preset deletes and refreshes, without a change report",
      run: "window.__manager.deletePreset('Mine')", result: true,
      display: "Lush", changed: [], lists: 1,
      calls: [["isFactoryPreset", ["Mine"]], ["deletePreset", ["Mine"]], ["getCurrentPreset", []], ["getPresetList", []]] },
    { name: "isFactoryPreset passes the plug-in's answer on",
      run: "window.__manager.isFactoryPreset('Vibrato')", result: true,
      display: "Lush", changed: [], lists: 0, calls: [["isFactoryPreset", ["Vibrato"]]] },
  ];

  for (const { name, before: prepare, run, result, log = [], ...expected } of cases) {
    test(name, async () => {
      const { page, console, close } = await initialised({ presets: [...presets], current: "Lush" });
      if (prepare) await page.evaluate(prepare);
      assert.deepEqual(await page.evaluate(run), result);
      const state = await snapshot(page);
      assert.deepEqual({ display: state.display, changed: state.changed, lists: state.lists, calls: state.calls }, expected);
      assert.equal(state.current, expected.display);
      assert.deepEqual(logged(console), log);
      await close();
    });
  }

  test("deleting the current user preset shows the plug-in's new current name", async () => {
    const { page, close } = await initialised({ presets: [...presets], current: "Mine" });
    assert.equal(await page.evaluate(() => window.__manager.deletePreset("Mine")), true);
    const state = await snapshot(page);
    assert.equal(state.display, "Default");
    assert.deepEqual(state.changed, []);
    assert.equal(state.list.includes("Mine"), false);
    await close();
  });

  test("after a file from elsewhere, next starts again from the first name of the list", async () => {
    const { page, close } = await initialised({ presets: [...presets], current: "Lush" });
    await page.evaluate(() => window.__plugin.dialogAnswers.push({ success: true, name: "From Elsewhere" }));
    await page.evaluate(() => window.__manager.loadFromFile());
    assert.equal(await page.evaluate(() => window.__manager.selectNext()), true);
    assert.equal((await snapshot(page)).display, "Classic");
    await close();
  });

  test("two clicks on next before the plug-in answers load the same preset twice", async () => {
    const { page, close } = await initialised({ presets: [...presets], current: "Lush" });
    await page.evaluate(() => window.__plugin.hold());
    await page.click("#next");
    await page.click("#next");
    await page.waitForFunction(() => window.__plugin.pending.length === 2);
    await page.evaluate(() => window.__plugin.release());
    await page.waitForFunction(() => window.__events.changed.length === 2);
    const loads = await page.evaluate(() => window.__plugin.calls.filter(([name]) => name === "loadPreset"));
    assert.deepEqual(loads, [["loadPreset", ["Mine"]], ["loadPreset", ["Mine"]]]);
    await close();
  });
});

describe("failures", () => {
  // A native call that fails is logged with the operation's text and gives its fallback.
  const cases = [
    ["refresh", "getCurrentPreset", "window.__manager.refresh()", undefined, "[PresetManager] Refresh failed:"],
    ["refresh", "getPresetList", "window.__manager.refresh()", undefined, "[PresetManager] Refresh failed:"],
    ["loadPreset", "loadPreset", "window.__manager.loadPreset('Warm')", false, "[PresetManager] Load failed:"],
    ["selectNext", "selectNextPreset", "window.__manager.selectNext()", false, "[PresetManager] selectNext failed:"],
    ["selectPrevious", "selectPreviousPreset", "window.__manager.selectPrevious()", false, "[PresetManager] selectPrevious failed:"],
    ["savePreset", "savePreset", "window.__manager.savePreset('New')", false, "[PresetManager] Save failed:"],
    ["saveWithDialog", "savePresetWithDialog", "window.__manager.saveWithDialog()", { success: false, name: "" }, "[PresetManager] saveWithDialog failed:"],
    ["loadFromFile", "loadPresetFromFile", "window.__manager.loadFromFile()", { success: false, name: "" }, "[PresetManager] loadFromFile failed:"],
    ["deletePreset", "isFactoryPreset", "window.__manager.deletePreset('Mine')", false, "[PresetManager] Delete failed:"],
    ["deletePreset", "deletePreset", "window.__manager.deletePreset('Mine')", false, "[PresetManager] Delete failed:"],
    ["isFactoryPreset", "isFactoryPreset", "window.__manager.isFactoryPreset('Lush')", false, "[PresetManager] isFactoryPreset failed:"],
  ];

  for (const [operation, failing, run, fallback, text] of cases) {
    test(`${operation} with ${failing} failing logs "${text}" and changes nothing`, async () => {
      const { page, console, close } = await initialised({ presets: ["Lush", "Mine"], current: "Lush" });
      await page.evaluate((failing) => window.__plugin.failures.add(failing), failing);
      assert.deepEqual(await page.evaluate(run), fallback);
      const lines = logged(console);
      assert.equal(lines.length, 1, lines.join("\n"));
      assert.ok(lines[0].startsWith(`error: ${text} `), lines[0]);
      assert.ok(lines[0].includes(`${failing} failed in the fake plug-in`), lines[0]);
      const state = await snapshot(page);
      assert.deepEqual([state.display, state.current, state.changed, state.lists], ["Lush", "Lush", [], 0]);
      await close();
    });
  }

  test("operations before initialise fail the same way", async () => {
    const { page, console, close } = await modulePage();
    assert.equal(await page.evaluate(() => window.__make().loadPreset("Lush")), false);
    assert.ok(logged(console)[0].startsWith("error: [PresetManager] Load failed: "));
    await close();
  });
});

describe("confirmation and the ready-made bar", () => {
  for (const [answer, calls] of [["accept", ["isFactoryPreset", "deletePreset", "getCurrentPreset", "getPresetList"]], ["dismiss", []]]) {
    test(`promptDelete asks about the current preset; ${answer} decides`, async () => {
      const { page, close } = await initialised({ presets: ["Lush", "Mine"], current: "Mine" });
      const asked = [];
      page.on("dialog", (dialog) => { asked.push([dialog.type(), dialog.message()]); dialog[answer](); });
      await page.evaluate(() => window.__manager.promptDelete());
      await page.waitForTimeout(100);
      assert.deepEqual(asked, [["confirm", 'Delete preset "Mine"?']]);
      assert.deepEqual(await page.evaluate(() => window.__plugin.callNames()), calls);
      await close();
    });
  }

  test("createPresetBar with an unknown id logs it and gives null", async () => {
    const { page, console, close } = await modulePage();
    assert.equal(await page.evaluate(() => window.__module.createPresetBar("nowhere", {})), null);
    assert.deepEqual(logged(console), ["error: [PresetManager] Container not found: nowhere"]);
    await close();
  });

  test("createPresetBar builds the bar, binds it and starts initialising with the caller's options", async () => {
    const { page, close } = await modulePage({ current: "Warm" });
    await page.evaluate(() => {
      window.__bar = window.__module.createPresetBar("bar", { getNativeFunction: window.__plugin.nativeFunctionFactory() });
    });
    await page.waitForFunction(() => window.__bar.isInitialized);
    const bar = await page.evaluate(() => [...document.querySelectorAll("#bar > .preset-bar > *")]
      .map((element) => [element.tagName, element.className, element.textContent, element.title]));
    assert.deepEqual(bar, [
      ["BUTTON", "preset-prev", "<", "Previous preset"],
      ["SPAN", "preset-name", "Warm", ""],
      ["BUTTON", "preset-next", ">", "Next preset"],
      ["BUTTON", "preset-load", "Load", "Load preset from file"],
      ["BUTTON", "preset-save", "Save", "Save preset"],
    ]);
    await page.click(".preset-prev");
    await page.waitForFunction(() => document.querySelector(".preset-name").textContent === "Vibrato");
    await close();
  });

  test("the module also offers itself as window globals", async () => {
    const { page, close } = await modulePage();
    assert.deepEqual(await page.evaluate(() => [
      window.VelmaranPresetManager === window.__module.PresetManager,
      window.createPresetBar === window.__module.createPresetBar,
    ]), [true, true]);
    await close();
  });
});
