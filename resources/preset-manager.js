// SPDX-License-Identifier: AGPL-3.0-or-later
// The preset bar's view of the plug-in's presets: the current name and the list.
// The plug-in is the authority; this module only asks it, through the native functions
// the page hands in, and refreshes its view after anything that changes the list.

const LOG_PREFIX = "[PresetManager]";
const DEFAULT_PRESET = "Default";
const POLL_INTERVAL_MS = 50;

// Handle field per native function, in the order they are obtained.
const NATIVE_FUNCTIONS = [
  ["savePreset", "nativeSavePreset"],
  ["savePresetWithDialog", "nativeSavePresetWithDialog"],
  ["loadPreset", "nativeLoadPreset"],
  ["loadPresetFromFile", "nativeLoadPresetFromFile"],
  ["getPresetList", "nativeGetPresetList"],
  ["getCurrentPreset", "nativeGetCurrentPreset"],
  ["selectNextPreset", "nativeSelectNextPreset"],
  ["selectPreviousPreset", "nativeSelectPreviousPreset"],
  ["deletePreset", "nativeDeletePreset"],
  ["isFactoryPreset", "nativeIsFactoryPreset"],
];

const failedDialog = () => ({ success: false, name: "" });
const doNothing = () => {};

function nativeIntegrationReady() {
  return typeof window !== "undefined" && window.__JUCE__ !== undefined && window.__JUCE__.backend !== undefined;
}

async function waitForNativeIntegration() {
  while (!nativeIntegrationReady())
    await new Promise((resolve) => setTimeout(resolve, POLL_INTERVAL_MS));
}

export class PresetManager {
  constructor(options = {}) {
    this.displayElement = options.displayElement ?? null;
    this.prevButton = options.prevButton ?? null;
    this.nextButton = options.nextButton ?? null;
    this.saveButton = options.saveButton ?? null;
    this.loadButton = options.loadButton ?? null;
    this.deleteButton = options.deleteButton ?? null;
    this.getNativeFunction = options.getNativeFunction ?? null;
    this.onPresetChanged = options.onPresetChanged ?? doNothing;
    this.onPresetListUpdated = options.onPresetListUpdated ?? doNothing;

    this.currentPreset = DEFAULT_PRESET;
    this.presetList = [];
    this.isInitialized = false;
    for (const [, field] of NATIVE_FUNCTIONS) this[field] = null;
  }

  async initialize() {
    if (this.isInitialized) return;

    await waitForNativeIntegration();

    if (!this.getNativeFunction) {
      console.error(`${LOG_PREFIX} getNativeFunction not provided - native functions unavailable`);
      return;
    }

    for (const [name, field] of NATIVE_FUNCTIONS) this[field] = this.getNativeFunction(name);

    this.bindClick(this.prevButton, () => this.selectPrevious());
    this.bindClick(this.nextButton, () => this.selectNext());
    this.bindClick(this.saveButton, () => this.saveWithDialog());
    this.bindClick(this.loadButton, () => this.loadFromFile());
    this.bindClick(this.deleteButton, () => this.promptDelete());

    await this.refresh();
    this.isInitialized = true;
  }

  bindClick(element, action) {
    if (element) element.addEventListener("click", action);
  }

  async refresh() {
    try {
      const current = await this.nativeGetCurrentPreset();
      this.currentPreset = current ? current : DEFAULT_PRESET;
      const list = await this.nativeGetPresetList();
      this.presetList = list ?? [];
      this.showCurrentPreset();
      this.onPresetListUpdated(this.presetList);
    } catch (error) {
      console.error(`${LOG_PREFIX} Refresh failed:`, error);
    }
  }

  async loadPreset(name) {
    try {
      const loaded = await this.nativeLoadPreset(name);
      if (loaded === true) {
        this.currentPreset = name;
        this.showCurrentPreset();
        this.onPresetChanged(name);
      }
      return loaded;
    } catch (error) {
      console.error(`${LOG_PREFIX} Load failed:`, error);
      return false;
    }
  }

  selectNext() {
    return this.step(() => this.nativeSelectNextPreset(), "selectNext");
  }

  selectPrevious() {
    return this.step(() => this.nativeSelectPreviousPreset(), "selectPrevious");
  }

  async step(askForName, operationName) {
    try {
      const name = await askForName();
      return name ? await this.loadPreset(name) : false;
    } catch (error) {
      console.error(`${LOG_PREFIX} ${operationName} failed:`, error);
      return false;
    }
  }

  async savePreset(name) {
    if (typeof name !== "string" || name.trim() === "") {
      console.warn(`${LOG_PREFIX} Empty preset name`);
      return false;
    }

    try {
      const trimmed = name.trim();
      const saved = await this.nativeSavePreset(trimmed);
      if (saved === true) {
        this.currentPreset = trimmed;
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
      }
      return saved;
    } catch (error) {
      console.error(`${LOG_PREFIX} Save failed:`, error);
      return false;
    }
  }

  saveWithDialog() {
    return this.runDialog(() => this.nativeSavePresetWithDialog(), (result) => result.name, "saveWithDialog");
  }

  loadFromFile() {
    return this.runDialog(() => this.nativeLoadPresetFromFile(), (result) => result.name || "Loaded Preset", "loadFromFile");
  }

  // The plug-in shows its dialog and answers when it closes; a cancelled dialog changes nothing.
  async runDialog(openDialog, nameFromResult, operationName) {
    try {
      const result = await openDialog();
      if (!result || result.success !== true) return failedDialog();

      this.currentPreset = nameFromResult(result);
      this.showCurrentPreset();
      await this.refresh();
      this.onPresetChanged(this.currentPreset);
      return result;
    } catch (error) {
      console.error(`${LOG_PREFIX} ${operationName} failed:`, error);
      return failedDialog();
    }
  }

  async deletePreset(name) {
    try {
      if ((await this.nativeIsFactoryPreset(name)) === true) {
        console.warn(`${LOG_PREFIX} Cannot delete factory presets`);
        return false;
      }

      const deleted = await this.nativeDeletePreset(name);
      if (deleted === true) await this.refresh();
      return deleted;
    } catch (error) {
      console.error(`${LOG_PREFIX} Delete failed:`, error);
      return false;
    }
  }

  async isFactoryPreset(name) {
    try {
      return await this.nativeIsFactoryPreset(name);
    } catch (error) {
      console.error(`${LOG_PREFIX} isFactoryPreset failed:`, error);
      return false;
    }
  }

  // The editor's web view answers no confirmation request, so there this declines.
  promptDelete() {
    const name = this.currentPreset;
    if (window.confirm(`Delete preset "${name}"?`)) this.deletePreset(name);
  }

  getCurrentPreset() {
    return this.currentPreset;
  }

  getPresetList() {
    return [...this.presetList];
  }

  showCurrentPreset() {
    if (this.displayElement) this.displayElement.textContent = this.currentPreset;
  }
}

function makeButton(className, label, tooltip) {
  const button = document.createElement("button");
  button.className = className;
  button.textContent = label;
  button.title = tooltip;
  return button;
}

export function createPresetBar(containerId, options = {}) {
  const container = document.getElementById(containerId);
  if (!container) {
    console.error(`${LOG_PREFIX} Container not found: ${containerId}`);
    return null;
  }

  const bar = document.createElement("div");
  bar.className = "preset-bar";
  bar.style.display = "flex";
  bar.style.alignItems = "center";
  bar.style.gap = "8px";

  const prevButton = makeButton("preset-prev", "<", "Previous preset");
  const displayElement = document.createElement("span");
  displayElement.className = "preset-name";
  displayElement.textContent = DEFAULT_PRESET;
  displayElement.style.minWidth = "120px";
  displayElement.style.textAlign = "center";
  const nextButton = makeButton("preset-next", ">", "Next preset");
  const loadButton = makeButton("preset-load", "Load", "Load preset from file");
  const saveButton = makeButton("preset-save", "Save", "Save preset");

  bar.append(prevButton, displayElement, nextButton, loadButton, saveButton);
  container.replaceChildren(bar);

  const manager = new PresetManager({ displayElement, prevButton, nextButton, loadButton, saveButton, ...options });
  manager.initialize();
  return manager;
}

if (typeof window !== "undefined") {
  window.VelmaranPresetManager = PresetManager;
  window.createPresetBar = createPresetBar;
}
