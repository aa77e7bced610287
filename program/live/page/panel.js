// The controls and readouts (lil-gui). The port and hook controls are made
// from the description the server sends at connect (key, name, kind, start
// value, slider range); they show what the server says the ports hold, and
// the page changes a port only by asking the server, which answers every page
// with the new state. Without a connection every control that asks the
// server something is disabled.
import GUI from 'lil-gui';

// The server's text of a double (its shortest exact form, "nan", "inf", "-inf") or of an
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
  // downloadTimeline(), downloadPng(), download(path), and when the node is
  // the page's own openTimeline(), downloadTrace(), timelineStep(by),
  // downloadGlb('lines'|'tubes'); the readouts go in a
  // panel of their own inside readoutsElement
  constructor(actions, shadings, readoutsElement) {
    this.actions = actions;
    this.gui = new GUI({ title: 'tarvelin live' });
    this.values = {};
    this.lastState = null;
    this.drawNote = '';     // why the last list drew nothing, if it did not
    this.holdMs = 300; // until the server's state says
    this.controllers = {};
    this.readouts = {};
    this.ports = [];        // the description's ports
    this.described = '';    // the description they were made from, as text
    this.online = [];       // controllers that need the server
    this.portsFolder = this.gui.addFolder('ports');
    this.buildRun();
    this.buildView(shadings);
    this.buildRecord();
    this.buildReadouts(readoutsElement);
    this.setConnected(false);
  }

  send(message) {
    if (!this.actions.send(message)) this.showMessage('not connected');
  }

  setPort(key, value, extra = {}) {
    this.send({ type: 'set', port: key, value, ...extra });
  }

  // a controller that asks the server something: off without a connection
  needsServer(controller) {
    this.online.push(controller);
    return controller;
  }

  setConnected(on) {
    this.connected = on;
    for (const c of this.online) c.enable(on);
  }

  // Makes the port and hook controls the description names; the same
  // description again (a reconnect) keeps them.
  describe(description) {
    const text = JSON.stringify(description);
    if (text === this.described) return;
    this.described = text;
    for (const c of [...this.portsFolder.controllers, ...this.hooksFolder.controllers]) {
      this.online.splice(this.online.indexOf(c), 1);
      c.destroy();
    }
    this.ports = description.ports ?? [];
    for (const port of this.ports) {
      if (port.kind === 'boolean') this.addBooleanPort(port);
      else this.addNumberPort(port);
    }
    for (const name of description.hooks ?? [])
      this.needsServer(
        tag(this.hooksFolder.add({ [name]: () => this.send({ type: 'hook', name }) }, name), `hook-${name}`),
      );
    // the rates a rate request takes
    if (description.rate) this.controllers.rate.min(description.rate.min).max(description.rate.max);
    this.setConnected(this.connected);
  }

  addBooleanPort({ key, name, default: start }) {
    const folder = this.portsFolder;
    this.values[key] = start === true;
    // a toggle: stays as set
    this.controllers[key] = this.needsServer(
      tag(folder.add(this.values, key).name(name).onChange((on) => this.setPort(key, on)), name),
    );
    // a button: true while held down
    const hold = this.needsServer(tag(folder.add({ press() {} }, 'press').name(`hold ${name}`), `hold-${name}`));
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

  // A slider for the usual range; the text field below takes any value the
  // port's type holds (any double, nan and inf included; any unsigned 64-bit
  // integer as a decimal string) and the server reads it.
  addNumberPort({ key, name, default: start, min = 0, max = 1, step = 0.01 }) {
    const folder = this.portsFolder;
    const n = readNumber(start);
    this.values[key] = Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : min;
    this.controllers[key] = this.needsServer(
      tag(folder.add(this.values, key, min, max, step).name(name).onChange((v) => this.setPort(key, v)), name),
    );
    const textKey = `${key}:text`;
    this.values[textKey] = String(start ?? '');
    this.controllers[textKey] = this.needsServer(
      tag(
        folder
          .add(this.values, textKey)
          .name(`${name} =`)
          .onFinishChange((text) => this.setPort(key, String(text).trim())),
        `${name}-text`,
      ),
    );
  }

  buildRun() {
    const folder = this.gui.addFolder('run');
    this.values.running = false;
    this.controllers.running = this.needsServer(
      tag(
        folder
          .add(this.values, 'running')
          .onChange((on) => this.send({ type: 'run', state: on ? 'running' : 'paused' })),
        'running',
      ),
    );
    this.needsServer(tag(folder.add({ step: () => this.send({ type: 'step' }) }, 'step'), 'step'));
    // through a timeline opened in the page, a step at a time either way
    this.timelineButtons = [];
    if (this.actions.timelineStep)
      for (const [id, label, by] of [['back', 'timeline: step back', -1], ['forward', 'timeline: step forward', 1]]) {
        const button = tag(folder.add({ [id]: () => this.actions.timelineStep(by) }, id).name(label), `timeline-${id}`);
        this.timelineButtons.push([button, label]);
        this.needsServer(button);
      }
    this.needsServer(
      tag(folder.add({ regrow: () => this.send({ type: 'regrow' }) }, 'regrow').name('regrow'), 'regrow'),
    );
    this.values.rate = 30;
    this.controllers.rate = this.needsServer(
      tag(
        folder
          .add(this.values, 'rate')
          .step(1)
          .name('rate (per s)')
          .onChange((v) => this.send({ type: 'rate', value: v })),
        'rate',
      ),
    );
    this.hooksFolder = this.gui.addFolder('hooks');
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
    if (this.actions.openTimeline) this.needsServer(add('open', 'open timeline', () => this.actions.openTimeline()));
    add('timeline', 'download timeline', () => this.actions.downloadTimeline());
    if (this.actions.downloadTrace) add('trace', 'download trace', () => this.actions.downloadTrace());
    // the session of a server this page was connected to before, once there is one
    this.earlier = add('earlier', 'download earlier session', () => this.actions.downloadEarlier());
    this.earlier.hide();
    add('png', 'PNG of the view', () => this.actions.downloadPng());
    this.needsServer(add('csv', 'CSV of the list', () => this.actions.download('export/list.csv', 'csv')));
    this.needsServer(add('obj', 'OBJ of the list', () => this.actions.download('export/list.obj', 'obj')));
    if (this.actions.downloadGlb)
      for (const kind of ['lines', 'tubes'])
        this.needsServer(add(`glb-${kind}`, `GLB of the tree (${kind})`, () => this.actions.downloadGlb(kind)));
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
      // here, not under its download: the controls' panel is a row taller
      // once an earlier session is kept, and its last row would leave the window
      ['recorded', 'lines recorded'],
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
  // typed in keeps what is typed (a box or a button that has the focus
  // after a click shows the server's value like any other)
  display(key, value) {
    const c = this.controllers[key];
    if (!c) return;
    const input = c.$input;
    if (input && input.type !== 'checkbox' && document.activeElement === input) return;
    this.values[key] = value;
    c.updateDisplay();
  }

  // a value no slider position stands for (nan, inf, -inf): the slider's
  // number shows it as the server wrote it, its bar full for inf, empty else
  displayOffScale(key, value, text) {
    const c = this.controllers[key];
    if (!c || document.activeElement === c.$input) return;
    this.values[key] = value;
    c.updateDisplay();
    c.$input.value = text;
    if (c.$fill) c.$fill.style.width = value === Infinity ? '100%' : '0%';
  }

  // After each list drawn: a list with entries none of which is a finite
  // point (aperture = nan, say) draws nothing, and the message says why
  // until a list that draws comes.
  showDrawn({ count, box }) {
    const offScale = this.ports
      .filter(({ key, kind }) => kind !== 'boolean' && key in (this.lastState?.ports ?? {}))
      .filter(({ key }) => !Number.isFinite(readNumber(this.lastState.ports[key])))
      .map(({ key, name }) => `${name} = ${this.lastState.ports[key]}: `)
      .join('');
    this.drawNote = count > 0 && !box ? `${offScale}no finite point in the ${count} entries, nothing to draw` : '';
    this.show('message', this.drawNote);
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
    // a page that joins: the last execution's readouts, before any new one;
    // a whole session's state with none (one made anew) shows no other's
    if (state.last) this.showExecuted(state.last);
    else if (typeof state.history === 'string') this.showNoExecution();
    if (typeof state.holdMs === 'number') this.holdMs = state.holdMs;
    // a --play being replayed: its progress; requests wait for its end
    this.show('message', state.replay ? `replaying ${state.replay.done} of ${state.replay.of}` : this.drawNote);
  }

  showControls({ ports, run, rate }) {
    for (const { key, kind, min, max } of this.ports) {
      if (!(key in ports)) continue;
      if (kind === 'boolean') {
        this.display(key, ports[key] === true);
        continue;
      }
      const n = readNumber(ports[key]);
      if (Number.isFinite(n)) this.display(key, Math.min(max, Math.max(min, n)));
      else this.displayOffScale(key, n, String(ports[key]));
      this.display(`${key}:text`, String(ports[key]));
    }
    if (run) this.display('running', run === 'running');
    if (typeof rate === 'number') this.display('rate', rate);
  }

  showExecuted(m) {
    this.show('executions', m.n);
    this.show('entries', m.entries);
    // one level is the root alone: no segment, nothing drawn yet
    this.show('levels', m.levels === 1 && m.entries === 0 ? '1: the root alone' : m.levels ?? '—');
    this.show('nodeMs', Number(m.nodeMs).toFixed(3));
    // null: the engine has no host form to time apart from the node
    this.show('hostMs', typeof m.hostMs === 'number' ? m.hostMs.toFixed(3) : '—');
    this.show('rateReached', Number(m.rate).toFixed(1));
    this.show('regenerated', m.regenerated ? 'yes' : 'no');
    // a regeneration with the same values sends no list
    this.show('changed', m.changed ? 'yes' : 'no');
  }

  showNoExecution() {
    for (const id of ['entries', 'levels', 'nodeMs', 'hostMs', 'rateReached', 'regenerated', 'changed'])
      this.show(id, '—');
  }

  showStatus(text) {
    this.show('connection', text);
  }

  // where the timeline being stepped through stands: step `at` of `steps`
  showTimelineStep(at, steps) {
    for (const [button, label] of this.timelineButtons) button.name(`${label} (${at} of ${steps})`);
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

  // lines: of the earlier session kept, 0 for none
  showEarlier(lines) {
    this.earlier.name(`download earlier session (${lines} lines)`);
    this.earlier.show(lines > 0);
  }
}
