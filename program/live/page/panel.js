// The controls and readouts (lil-gui). Port controls show what the server
// says the ports hold; the page changes a port only by asking the server,
// which answers every page with the new state.
import GUI from 'lil-gui';

// The node's ports by key, with their display names.
const BOOLEAN_PORTS = [
  { key: 'input_addLevel', name: 'addLevel' },
  { key: 'input_removeLevel', name: 'removeLevel' },
];
// Sliders for the usual range; the text field beside each takes any value the
// port's type holds (any double, nan and inf included; any unsigned 64-bit
// integer as a decimal string) and the server reads it.
const NUMBER_PORTS = [
  { key: 'input_aperture', name: 'aperture', min: -Math.PI, max: Math.PI, step: 0.001 },
  { key: 'input_delay', name: 'growDelay', min: 0, max: 10, step: 0.01 },
  { key: 'input_numDiv', name: 'numDiv', min: 0, max: 3, step: 1 },
];

// The server's text of a double ("%.17g", "nan", "inf", "-inf") or of an
// unsigned integer, as a JavaScript number.
export function readNumber(text) {
  if (typeof text === 'number') return text;
  const t = String(text).trim().toLowerCase();
  if (t === 'nan' || t === '-nan' || t === '+nan') return NaN;
  if (t === 'inf' || t === '+inf' || t === 'infinity') return Infinity;
  if (t === '-inf' || t === '-infinity') return -Infinity;
  return t === '' ? NaN : Number(t);
}

function tag(controller, id) {
  controller.domElement.dataset.control = id;
  return controller;
}

export class Panel {
  // actions: send(message), shading(code), fit(), resetView(),
  // downloadTimeline(), downloadPng(), download(path); the readouts go in a
  // panel of their own inside readoutsElement
  constructor(actions, shadings, readoutsElement) {
    this.actions = actions;
    this.gui = new GUI({ title: 'tarvelin live' });
    this.values = {};
    this.lastState = null;
    this.holdMs = 300; // until the server's state says
    this.controllers = {};
    this.readouts = {};
    this.buildPorts();
    this.buildRun();
    this.buildView(shadings);
    this.buildRecord();
    this.buildReadouts(readoutsElement);
  }

  send(message) {
    if (!this.actions.send(message)) this.showMessage('not connected');
  }

  setPort(key, value, extra = {}) {
    this.send({ type: 'set', port: key, value, ...extra });
  }

  buildPorts() {
    const folder = this.gui.addFolder('ports');
    for (const { key, name } of BOOLEAN_PORTS) {
      this.values[key] = false;
      // a toggle: stays as set
      this.controllers[key] = tag(
        folder.add(this.values, key).name(name).onChange((on) => this.setPort(key, on)),
        name,
      );
      // a button: true while held down
      const hold = tag(folder.add({ press() {} }, 'press').name(`hold ${name}`), `hold-${name}`);
      const button = hold.$button;
      // held by the pointer or by the space bar; each lets go its own way,
      // and the focus moving elsewhere lets go only the key's hold. The
      // server holds the port for holdMs after each message, which the page
      // sends three times in that while: a page too busy to send it (or to
      // see the release) lets the hold end there.
      let heldBy = null;
      let renewal = null;
      const holdOn = () => this.setPort(key, true, { hold: true });
      const press = (by) => {
        if (heldBy) return;
        heldBy = by;
        holdOn();
        renewal = setInterval(holdOn, this.holdMs / 3);
      };
      const release = (by) => {
        if (heldBy !== by) return;
        heldBy = null;
        clearInterval(renewal);
        this.setPort(key, false);
      };
      button.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        button.setPointerCapture(event.pointerId);
        press('pointer');
      });
      for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
        button.addEventListener(type, () => release('pointer'));
      button.addEventListener('keydown', (event) => {
        if (event.code !== 'Space' || event.repeat) return;
        event.preventDefault();
        press('key');
      });
      button.addEventListener('keyup', (event) => event.code === 'Space' && release('key'));
      button.addEventListener('blur', () => release('key'));
    }
    for (const { key, name, min, max, step } of NUMBER_PORTS) {
      this.values[key] = 0;
      this.controllers[key] = tag(
        folder
          .add(this.values, key, min, max, step)
          .name(name)
          .onChange((v) => this.setPort(key, v)),
        name,
      );
      const textKey = `${key}:text`;
      this.values[textKey] = '';
      this.controllers[textKey] = tag(
        folder
          .add(this.values, textKey)
          .name(`${name} =`)
          .onFinishChange((text) => this.setPort(key, String(text).trim())),
        `${name}-text`,
      );
    }
  }

  buildRun() {
    const folder = this.gui.addFolder('run');
    this.values.running = false;
    this.controllers.running = tag(
      folder
        .add(this.values, 'running')
        .onChange((on) => this.send({ type: 'run', state: on ? 'running' : 'paused' })),
      'running',
    );
    tag(folder.add({ step: () => this.send({ type: 'step' }) }, 'step'), 'step');
    this.values.rate = 30;
    this.controllers.rate = tag(
      folder
        .add(this.values, 'rate', 1, 240, 1)
        .name('rate (per s)')
        .onChange((v) => this.send({ type: 'rate', value: v })),
      'rate',
    );
    const hooks = this.gui.addFolder('hooks');
    for (const name of ['start', 'enable', 'disable', 'stop'])
      tag(hooks.add({ [name]: () => this.send({ type: 'hook', name }) }, name), `hook-${name}`);
  }

  buildView(shadings) {
    const folder = this.gui.addFolder('view');
    const names = Object.keys(shadings);
    this.values.shading = names[0];
    tag(
      folder.add(this.values, 'shading', names).onChange((n) => this.actions.shading(shadings[n])),
      'shading',
    );
    tag(folder.add({ fit: () => this.actions.fit() }, 'fit').name('fit view'), 'fit');
    tag(folder.add({ reset: () => this.actions.resetView() }, 'reset').name('reset view'), 'reset');
  }

  buildRecord() {
    const folder = this.gui.addFolder('record and export');
    const add = (id, label, fn) => tag(folder.add({ [id]: fn }, id).name(label), id);
    add('timeline', 'download timeline', () => this.actions.downloadTimeline());
    add('png', 'PNG of the view', () => this.actions.downloadPng());
    add('csv', 'CSV of the list', () => this.actions.download('export/list.csv'));
    add('obj', 'OBJ of the list', () => this.actions.download('export/list.obj'));
    this.readout(folder, 'recorded', 'lines recorded');
  }

  buildReadouts(element) {
    const folder = new GUI({ title: 'readouts', container: element });
    for (const [id, label] of [
      ['connection', 'connection'],
      ['engine', 'engine'],
      ['stopped', 'stopped'],
      ['executions', 'executions'],
      ['entries', 'entries'],
      ['levels', 'levels shown'],
      ['nodeMs', 'node ms'],
      ['hostMs', 'host form ms'],
      ['rateReached', 'rate reached'],
      ['regenerated', 'regenerated'],
      ['changed', 'list changed'],
      ['message', 'message'],
    ])
      this.readout(folder, id, label);
  }

  readout(folder, id, label) {
    const key = `readout:${id}`;
    this.values[key] = '';
    const c = tag(folder.add(this.values, key).name(label).disable(), `readout-${id}`);
    c.domElement.classList.add('readout');
    this.readouts[id] = c;
  }

  show(id, value) {
    this.values[`readout:${id}`] = String(value);
    this.readouts[id].updateDisplay();
  }

  // puts a value on a control without sending it back; a text field being
  // edited keeps what is typed
  display(key, value) {
    const c = this.controllers[key];
    if (c.$input && document.activeElement === c.$input) return;
    this.values[key] = value;
    c.updateDisplay();
  }

  showState(state) {
    this.lastState = {
      ports: { ...this.lastState?.ports, ...state.ports },
      run: state.run ?? this.lastState?.run,
      rate: state.rate ?? this.lastState?.rate,
    };
    this.showControls(this.lastState);
    if (typeof state.executions === 'number') this.show('executions', state.executions);
    if (state.engine) this.show('engine', state.engine);
    // the stop hook was the node's last call
    if (typeof state.stopped === 'boolean') this.show('stopped', state.stopped ? 'yes' : 'no');
    if (typeof state.holdMs === 'number') this.holdMs = state.holdMs;
    // a --play being replayed: its progress; requests wait for its end
    this.show('message', state.replay ? `replaying ${state.replay.done} of ${state.replay.of}` : '');
  }

  showControls({ ports, run, rate }) {
    for (const { key } of BOOLEAN_PORTS) if (key in ports) this.display(key, ports[key] === true);
    for (const { key, min, max } of NUMBER_PORTS) {
      if (!(key in ports)) continue;
      const n = readNumber(ports[key]);
      if (Number.isFinite(n)) this.display(key, Math.min(max, Math.max(min, n)));
      this.display(`${key}:text`, String(ports[key]));
    }
    if (run) this.display('running', run === 'running');
    if (typeof rate === 'number') this.display('rate', rate);
  }

  showExecuted(m) {
    this.show('executions', m.n);
    this.show('entries', m.entries);
    this.show('levels', m.levels ?? '—');
    this.show('nodeMs', Number(m.nodeMs).toFixed(3));
    // null: the engine has no host form to time apart from the node
    this.show('hostMs', typeof m.hostMs === 'number' ? m.hostMs.toFixed(3) : '—');
    this.show('rateReached', Number(m.rate).toFixed(1));
    this.show('regenerated', m.regenerated ? 'yes' : 'no');
    // a regeneration with the same values sends no list
    this.show('changed', m.changed ? 'yes' : 'no');
  }

  showStatus(text) {
    this.show('connection', text);
  }

  showMessage(text) {
    this.show('message', text);
  }

  // a refused change: the message, and the controls back to what the ports hold
  showError(text) {
    if (this.lastState) this.showControls(this.lastState);
    this.show('message', text);
  }

  // dropped: the session's first lines, which the server no longer kept when
  // this page joined
  showRecorded(count, dropped = 0) {
    this.show('recorded', dropped > 0 ? `${count}; the first ${dropped} of the session not kept` : count);
  }
}
