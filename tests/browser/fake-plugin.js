// SPDX-License-Identifier: AGPL-3.0-or-later
// A stand-in for the plug-in behind the page, injected before any page script runs.
//
// FakePlugin keeps a real preset list, a current name and the eight parameters, answers
// the page's ten preset functions the way the plug-in does, records every call, and can
// change its preset from the host's side and say so with the plug-in's presetChanged event.
// installJuceBridge() puts it behind window.__JUCE__ speaking JUCE's own bridge protocol
// (JSON messages through postMessage, answers through backend.emitByBackend), so the
// real JUCE front-end library runs against it unchanged.
(() => {
  const FACTORY = ["Classic", "Ensemble", "Lush", "Shimmer", "Vibrato", "Warm"];

  // start, end, skew, interval and the default (plain units) of each parameter, in host
  // order, from the plug-in's own table (see harness.mjs).
  const PARAMETERS = Object.fromEntries(window.__parameterTable.map((p) => [p.id, [p.start, p.end, p.skew, p.interval, p.defaultValue]]));

  const settings = window.__fakePluginSettings ?? {};

  class FakePlugin {
    constructor() {
      this.presets = settings.presets ?? [...FACTORY];
      this.current = settings.current ?? "Default";
      this.factory = new Set(FACTORY);
      this.calls = [];            // [name, args] of every native function call
      this.sliderEvents = [];     // [id, eventType, value] of every slider message
      this.failures = new Set();  // native functions that reject (only reachable without the JUCE bridge)
      this.dialogAnswers = [];    // what the next save/load dialogs answer
      this.pending = null;        // when set, answers wait until release()
      this.values = { ...Object.fromEntries(Object.entries(PARAMETERS).map(([id, p]) => [id, p[4]])), ...settings.values };
    }

    call(name, args) {
      this.calls.push([name, args]);
      if (this.failures.has(name)) return Promise.reject(new Error(`${name} failed in the fake plug-in`));
      const answer = this.answer(name, args);
      if (!this.pending) return Promise.resolve(answer);
      return new Promise((resolve) => this.pending.push(() => resolve(answer)));
    }

    hold() { this.pending = []; }

    release() {
      const waiting = this.pending ?? [];
      this.pending = null;
      for (const resolve of waiting) resolve();
    }

    callNames() { return this.calls.map(([name]) => name); }

    answer(name, args) {
      switch (name) {
        case "getCurrentPreset": return this.current;
        case "getPresetList": return [...this.presets];
        case "loadPreset": return this.load(args[0]);
        case "selectNextPreset": return this.neighbour(+1);
        case "selectPreviousPreset": return this.neighbour(-1);
        case "savePreset": return this.save(args[0]);
        case "savePresetWithDialog": return this.dialog((result) => this.save(result.name));
        case "loadPresetFromFile": return this.dialog((result) => { this.current = result.name; });
        case "deletePreset": return this.remove(args[0]);
        case "isFactoryPreset": return this.factory.has(args[0]);
        default: throw new Error(`unknown native function ${name}`);
      }
    }

    load(name) {
      if (!this.presets.includes(name)) return false;
      this.current = name;
      return true;
    }

    // From the plug-in's own current name; a name outside the list starts again at the first.
    neighbour(direction) {
      if (this.presets.length === 0) return "";
      const index = this.presets.indexOf(this.current);
      if (index < 0) return this.presets[0];
      return this.presets[(index + direction + this.presets.length) % this.presets.length];
    }

    save(name) {
      if (!this.presets.includes(name)) this.presets.push(name);
      this.current = name;
      return true;
    }

    dialog(onSuccess) {
      const result = this.dialogAnswers.shift() ?? { success: false, name: "" };
      if (result.success) onSuccess(result);
      return result;
    }

    remove(name) {
      if (this.factory.has(name) || !this.presets.includes(name)) return false;
      this.presets = this.presets.filter((preset) => preset !== name);
      if (this.current === name) this.current = "Default";
      return true;
    }

    nativeFunctionFactory() {
      return (name) => (...args) => this.call(name, args);
    }

    // Plain value of a parameter as a host would read it.
    value(id) { return this.values[id]; }

    normalised(id) {
      const [start, end, skew] = PARAMETERS[id];
      return Math.pow((this.values[id] - start) / (end - start), skew);
    }

    plainFromNormalised(id, n) {
      const [start, end, skew] = PARAMETERS[id];
      return start + (end - start) * Math.pow(n, 1 / skew);
    }

    // A parameter changed elsewhere (automation, a preset): the relay reports it to the page.
    setFromHost(id, plainValue) {
      this.values[id] = plainValue;
      this.emit(`__juce__slider${id}`, { eventType: "valueChanged", value: plainValue });
    }

    // The host restores a state or chooses a program: the plug-in's name and list change
    // without the page asking, and the page hears nothing until presetChangedByHost().
    changePresetsBehindPage({ current, presets }) {
      if (current !== undefined) this.current = current;
      if (presets !== undefined) this.presets = [...presets];
    }

    // What the plug-in then sends, as its native side evaluates it.
    presetChangedByHost() {
      window.__JUCE__.backend.emitByBackend("presetChanged", "{}");
    }

    emit(eventId, payload) {
      window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload));
    }

    receive(message) {
      const { eventId, payload } = JSON.parse(message);
      if (eventId === "__juce__invoke") {
        this.call(payload.name, payload.params).then((result) =>
          this.emit("__juce__complete", { promiseId: payload.resultId, result }));
        return;
      }
      if (eventId.startsWith("__juce__slider")) this.receiveSlider(eventId.slice("__juce__slider".length), payload);
    }

    // As the editor's relays do: properties and value on request, and every value the
    // page sends comes back as a value-changed report once the parameter holds it.
    receiveSlider(id, event) {
      this.sliderEvents.push([id, event.eventType, event.value]);
      const [start, end, skew, interval] = PARAMETERS[id];
      const reply = (payload) => queueMicrotask(() => this.emit(`__juce__slider${id}`, payload));
      if (event.eventType === "requestInitialUpdate") {
        reply({ eventType: "propertiesChanged", start, end, skew, name: id, label: "", numSteps: Math.round((end - start) / interval) + 1, interval, parameterIndex: Object.keys(PARAMETERS).indexOf(id) });
        reply({ eventType: "valueChanged", value: this.values[id] });
      } else if (event.eventType === "valueChanged") {
        this.values[id] = event.value;
        reply({ eventType: "valueChanged", value: event.value });
      }
    }
  }

  window.__FakePlugin = FakePlugin;
  window.__plugin = new FakePlugin();

  window.__installJuceBridge = () => {
    const plugin = window.__plugin;
    window.__JUCE__ = {
      initialisationData: {
        __juce__platform: ["linux"],
        __juce__functions: ["savePreset", "savePresetWithDialog", "loadPreset", "loadPresetFromFile", "getPresetList",
                            "getCurrentPreset", "selectNextPreset", "selectPreviousPreset", "deletePreset", "isFactoryPreset"],
        __juce__registeredGlobalEventIds: [],
        __juce__sliders: Object.keys(PARAMETERS),
        __juce__toggles: [],
        __juce__comboBoxes: [],
      },
      postMessage: (message) => plugin.receive(message),
    };
  };

  if (settings.bridge !== false) window.__installJuceBridge();
})();
