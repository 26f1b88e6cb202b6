// The preset bar's view of the plug-in's presets: the current name and the list,
// kept in step with the plug-in through its native functions.
import * as Juce from "../js/juce/index.js";

const call = (name, ...args) => Juce.getNativeFunction(name)(...args);

export class PresetManager {
  constructor() {
    this.currentPreset = "";
    this.presets = [];
    this.listeners = [];
  }

  onChange(listener) {
    this.listeners.push(listener);
  }

  notify() {
    for (const listener of this.listeners) listener(this);
  }

  async refresh() {
    try {
      this.presets = await call("getPresetList");
      this.currentPreset = await call("getCurrentPreset");
    } catch (error) {
      console.error("[PresetManager] Failed to refresh presets:", error);
    }
    this.notify();
  }

  async load(name) {
    if (await call("loadPreset", name)) this.currentPreset = name;
    this.notify();
  }

  async step(direction) {
    const name = await call(direction > 0 ? "selectNextPreset" : "selectPreviousPreset");
    await this.load(name);
  }
}

export function createPresetBar(container, manager) {
  const previous = document.createElement("button");
  const select = document.createElement("select");
  const next = document.createElement("button");
  previous.textContent = "\u25C0";
  next.textContent = "\u25B6";
  container.append(previous, select, next);

  previous.addEventListener("click", () => manager.step(-1));
  next.addEventListener("click", () => manager.step(1));
  select.addEventListener("change", () => manager.load(select.value));

  manager.onChange(() => {
    select.replaceChildren(...manager.presets.map((name) => new Option(name, name)));
    select.value = manager.currentPreset;
  });
}

window.PresetManager = PresetManager;
window.createPresetBar = createPresetBar;
