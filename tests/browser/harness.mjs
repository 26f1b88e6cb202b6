// SPDX-License-Identifier: AGPL-3.0-or-later
// Serves the page as the plug-in's resource provider does and opens it in Debian's
// Chromium, with the fake plug-in behind JUCE's bridge.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, "../..");
const resourcesDir = join(repoRoot, "resources");
const juceJavascriptDir = process.env.VCHORUS_JUCE_JAVASCRIPT_DIR
  ?? join(repoRoot, ".deps/JUCE/modules/juce_gui_extra/native/javascript");

// The same paths the plug-in serves, plus an empty page for testing the module alone.
const routes = {
  "/": [join(resourcesDir, "index.html"), "text/html"],
  "/index.html": [join(resourcesDir, "index.html"), "text/html"],
  "/js/juce/index.js": [join(juceJavascriptDir, "index.js"), "application/javascript"],
  "/js/juce/check_native_interop.js": [join(juceJavascriptDir, "check_native_interop.js"), "application/javascript"],
  "/img/paper1.jpg": [join(resourcesDir, "paper1.jpg"), "image/jpeg"],
  "/img/insects.png": [join(resourcesDir, "insects.png"), "image/png"],
  "/modules/preset-manager.js": [join(resourcesDir, "preset-manager.js"), "application/javascript"],
};

const emptyPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><div id=\"bar\"></div></body></html>";

export async function startServer() {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, "http://localhost").pathname;
    if (path === "/empty.html") {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(emptyPage);
      return;
    }
    const route = routes[path];
    if (!route) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("Resource not found");
      return;
    }
    response.writeHead(200, { "Content-Type": route[1] });
    response.end(await readFile(route[0]));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Chromium as this machine can run it: root, no GPU, no network beyond loopback.
// Playwright hides scroll bars in a headless browser; scrollBars: true shows them as a
// desktop Chromium does, for tests that drag one.
export function launchChromium({ scrollBars = false } = {}) {
  return chromium.launch({
    executablePath: process.env.VCHORUS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    ignoreDefaultArgs: scrollBars ? ["--hide-scrollbars"] : undefined,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--font-render-hinting=none"],
  });
}

/** One server and one browser for a test file: started before its first test and closed
    after its last. The returned object's fields are filled in once they run. */
export function useBrowser() {
  const session = { server: null, baseUrl: "", browser: null };
  before(async () => {
    const { server, url } = await startServer();
    Object.assign(session, { server, baseUrl: url, browser: await launchChromium() });
  });
  after(async () => {
    await session.browser?.close();
    session.server?.close();
  });
  return session;
}

const fakePluginScript = readFile(join(here, "fake-plugin.js"), "utf8");

/** The plug-in's parameter table, read from its header, so that the fake plug-in declares
    the parameters the plug-in does, in its order, with its ranges and defaults. */
async function readParameterTable() {
  const header = await readFile(join(repoRoot, "source/Parameters.h"), "utf8");
  const number = String.raw`\s*(-?[\d.]+)f\s*`;
  const row = new RegExp(String.raw`\{\s*"(\w+)",\s*"[^"]*",` + Array(5).fill(number).join(","), "g");
  const table = [...header.matchAll(row)].map(([, id, start, end, interval, skew, defaultValue]) =>
    ({ id, start: +start, end: +end, interval: +interval, skew: +skew, defaultValue: +defaultValue }));
  if (table.length === 0) throw new Error("no parameter rows found in source/Parameters.h");
  return table;
}
const parameterTable = readParameterTable();

/** A fresh page at 700 x 125 with the fake plug-in installed before the page's scripts.
    settings: presets, current, bridge (false: no window.__JUCE__ until the test installs it),
    path (default the editor's page), clock ("stopped": Playwright's clock, stopped before the
    page loads, so no frame or timer runs until the test moves it with runFor or fastForward),
    scale (the view's size as a multiple of 700 x 125, as a host that scales its windows gives),
    holdLibrary (true: the JUCE library is not served until the test calls releaseLibrary, so the
    page is seen as it stands before its script reaches the plug-in). */
export async function openPage(browser, baseUrl, settings = {}) {
  const { scale = 1 } = settings;
  const viewport = { width: Math.round(700 * scale), height: Math.round(125 * scale) };
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const console = [];
  page.on("console", (message) => console.push({ type: message.type(), text: message.text() }));
  page.on("pageerror", (error) => console.push({ type: "pageerror", text: String(error) }));

  const { path = "", clock = false, scale: _, holdLibrary = false, ...pluginSettings } = settings;
  let releaseLibrary = () => {};
  if (holdLibrary) {
    const released = new Promise((resolve) => { releaseLibrary = resolve; });
    await page.route("**/js/juce/index.js", async (route) => {
      await released;
      await route.continue().catch(() => {}); // the page may have closed meanwhile
    });
  }
  if (clock === "stopped") {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.addInitScript(`window.__fakePluginSettings = ${JSON.stringify(pluginSettings)};`);
  await page.addInitScript(`window.__parameterTable = ${JSON.stringify(await parameterTable)};`);
  await page.addInitScript(await fakePluginScript);
  // A held library holds back the load event too.
  await page.goto(baseUrl + path, holdLibrary ? { waitUntil: "commit" } : undefined);
  return { page, console, releaseLibrary, close: () => context.close() };
}

/** Waits until the page has run its set-up: every knob drawn from the plug-in's values
    and the preset bar refreshed. */
export async function waitForEditor(page) {
  await page.waitForFunction(() => window.__plugin.callNames().includes("getPresetList")
    && document.querySelectorAll(".preset-dropdown-item").length === window.__plugin.presets.length);
  await page.waitForFunction(() => document.querySelector('[data-value="width"]').textContent === `${Math.round(100 * window.__plugin.value("width"))}%`);
}

/** Gives the page window.__pngCanvas (base64 PNG -> a 2D canvas context holding it),
    drawn by the browser's own PNG decoder, for the image checks below. */
async function installPngDecoder(page) {
  await page.evaluate(() => {
    window.__pngCanvas ??= async (base64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      return context;
    };
  });
}

/** Mean absolute difference per channel (0..255) and the share of pixels off by more
    than 48 in any channel. */
export async function compareImages(page, actualPng, referencePng) {
  await installPngDecoder(page);
  return page.evaluate(async ([actual, reference]) => {
    const decode = async (base64) => {
      const context = await window.__pngCanvas(base64);
      return context.getImageData(0, 0, context.canvas.width, context.canvas.height);
    };
    const [a, b] = [await decode(actual), await decode(reference)];
    if (a.width !== b.width || a.height !== b.height)
      return { sameSize: false, meanDifference: 255, changedShare: 1 };
    let total = 0;
    let changed = 0;
    for (let i = 0; i < a.data.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(a.data[i + c] - b.data[i + c]);
        total += d;
        worst = Math.max(worst, d);
      }
      if (worst > 48) ++changed;
    }
    const pixels = a.width * a.height;
    return { sameSize: true, meanDifference: total / (3 * pixels), changedShare: changed / pixels };
  }, [actualPng.toString("base64"), referencePng.toString("base64")]);
}

/** For each box ({ x, y, width, height } in page pixels) of a screenshot taken at scale 1:
    the mean and the standard deviation (0..255) of red, green and blue over every pixel the
    box touches. */
export async function boxStatistics(page, png, boxes) {
  await installPngDecoder(page);
  return page.evaluate(async ([base64, boxes]) => {
    const context = await window.__pngCanvas(base64);
    return boxes.map(({ x, y, width, height }) => {
      const left = Math.floor(x);
      const top = Math.floor(y);
      const { data } = context.getImageData(left, top, Math.ceil(x + width) - left, Math.ceil(y + height) - top);
      const pixels = data.length / 4;
      const sum = [0, 0, 0];
      const squares = [0, 0, 0];
      for (let i = 0; i < data.length; i += 4) {
        for (let c = 0; c < 3; ++c) {
          sum[c] += data[i + c];
          squares[c] += data[i + c] * data[i + c];
        }
      }
      const mean = sum.map((s) => s / pixels);
      const deviation = squares.map((s, c) => Math.sqrt(Math.max(0, s / pixels - mean[c] * mean[c])));
      return { mean, deviation };
    });
  }, [png.toString("base64"), boxes]);
}
