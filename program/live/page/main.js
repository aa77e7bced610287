// Wires the page: server messages to the view, the panel and the recorder;
// the panel's actions to the server and the view.
import { connect } from './connection.js';
import { View, SHADINGS } from './view.js';
import { Panel } from './panel.js';
import { Recorder } from './recorder.js';
import { transport } from './transport.js';

// the panels are about 250 pixels wide, one at each side
const view = new View(document.getElementById('view'), 250);
const recorder = new Recorder();
const notice = document.getElementById('notice');
const offline = document.getElementById('offline');

function saveBlob(blob, filename) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function stamp() {
  return new Date().toISOString().replace(/[:.]/g, '-');
}

let connection = null;
const own = transport === 'page';
const showRecorded = () => panel.showRecorded(recorder.count, recorder.dropped);
const panel = new Panel(
  {
    send: (message) => connection.send(message),
    shading: (code) => view.setShading(code),
    fit: () => view.fit(),
    resetView: () => view.resetView(),
    downloadTimeline: () => saveBlob(recorder.blob(), `tarvelin-${stamp()}.tl`),
    downloadEarlier: () => saveBlob(recorder.earlierBlob(), `tarvelin-earlier-${stamp()}.tl`),
    downloadPng: async () => saveBlob(await view.toPngBlob(), `tarvelin-${stamp()}.png`),
    // an export the node's writers make, named like the page's own downloads
    // (the server's own name, list.csv, would win over a link's)
    download: async (path, extension) => {
      let blob;
      try {
        blob = await connection.download(path);
      } catch (e) {
        panel.showMessage(`${path}: ${e.message}`);
        return;
      }
      saveBlob(blob, `tarvelin-${stamp()}.${extension}`);
    },
    ...(own && {
      openTimeline: () => chooser.click(),
      timelineStep: (by) => timelineStep(by),
      downloadTrace: async () =>
        saveBlob(new Blob([await connection.trace()], { type: 'text/plain' }), `tarvelin-${stamp()}.trace`),
      downloadGlb: async (kind) => {
        try {
          const { treeGlb } = await import('./glb.js');
          const glb = await treeGlb(await connection.mesh(kind), picture?.nearWood);
          saveBlob(new Blob([glb], { type: 'model/gltf-binary' }), `tarvelin-${stamp()}-${kind}.glb`);
        } catch (e) {
          panel.showMessage(`GLB: ${e.message}`);
        }
      },
    }),
  },
  SHADINGS,
  document.getElementById('readouts'),
);

// what the test (and a curious artist) can read: the last list drawn, the
// last execution reported
window.tarvelinLive = { view, recorder, listsDrawn: 0, lastExecution: 0, executed: null };

connection = connect({
  state(m) {
    // the server took a change: an older refusal no longer stands
    notice.textContent = '';
    if (typeof m.history === 'string') {
      // the state at connect: the controls the server describes, and the
      // session; a recording the server's history does not continue is kept
      if (m.description) {
        panel.describe(m.description);
        describePicture(m.description.picture);
      }
      recorder.restart(m.history, m.historyDropped ?? 0);
      panel.showEarlier(recorder.earlierCount);
      setOnline(true);
    }
    panel.showState(m);
    showRecorded();
  },
  hook(m) {
    recorder.append(m.line);
    showRecorded();
  },
  executed(m) {
    window.tarvelinLive.executed = { n: m.n, line: m.line };
    recorder.append(m.line);
    panel.showExecuted(m);
    showRecorded();
  },
  error(m) {
    panel.showError(m.message);
    notice.textContent = m.message;
  },
  list(list) {
    view.setList(list);
    panel.showDrawn(list);
    window.tarvelinLive.listsDrawn += 1;
    window.tarvelinLive.lastExecution = list.execution;
  },
  status(text) {
    panel.showStatus(text);
    if (text === 'connected') notice.textContent = '';
    // online again only with the server's state, so no control shows a stale value
    else setOnline(false);
  },
});

// the view and the page around it in the PNG's colours
let picture = null;
function describePicture(described) {
  if (!described) return;
  picture = described;
  view.describe(picture);
  const [r, g, b] = picture.background.map((v) => Math.round(v * 255));
  document.body.style.background = `rgb(${r}, ${g}, ${b})`;
}

function setOnline(on) {
  panel.setConnected(on);
  document.body.classList.toggle('offline', !on);
  offline.hidden = on;
}

// The scripting interface of a page whose node is its own (the site):
// play(text) replays a timeline as a new session, the node made anew, and
// resolves when it has (rejects with "LINE: reason" for a text that is no
// timeline); trace() gives the session's trace, the lines `tarvelin play
// --trace` writes for it.
if (own) {
  window.tarvelin = {
    play: (text) => replayed(text, () => connection.play(text)).then(() => undefined),
    trace: () => connection.trace(),
  };
  const shared = new URLSearchParams(location.search).get('timeline');
  if (shared !== null) openShared(shared);
}

// a timeline file opened in the page, replayed as a new session
const chooser = Object.assign(document.createElement('input'), { type: 'file', accept: '.tl,text/plain', hidden: true });
document.body.appendChild(chooser);
chooser.addEventListener('change', async () => {
  const file = chooser.files[0];
  chooser.value = '';
  if (file) await replay(file.name, () => file.text());
});

// The timeline last played in the page, and the step it was replayed to:
// stepping through it replays it from its start to the step before or after.
let opened = null;
async function replayed(text, play) {
  const steps = await play();
  opened = { text, steps, at: steps };
  panel.showTimelineStep(steps, steps);
  return steps;
}

async function timelineStep(by) {
  if (!opened) return panel.showMessage('no timeline opened to step through');
  const at = Math.min(Math.max(opened.at + by, 0), opened.steps);
  await connection.play(opened.text, at);
  opened.at = at;
  panel.showTimelineStep(at, opened.steps);
}

async function replay(name, text) {
  try {
    const timeline = await text();
    await replayed(timeline, () => connection.play(timeline));
  } catch (e) {
    const message = `${name}: ${e.message}`;
    panel.showMessage(message);
    notice.textContent = message;
  }
}

// ?timeline=RELATIVE-URL: a session shared as a timeline on this site; one
// of another origin is refused, not fetched
function openShared(relative) {
  const url = new URL(relative, location.href);
  if (url.origin !== location.origin) {
    notice.textContent = `timeline=${relative}: not of this site, not opened`;
    return;
  }
  replay(relative, async () => {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return response.text();
  });
}
