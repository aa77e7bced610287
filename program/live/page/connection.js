// The page's end of the node, by the transport (transport.js):
// - 'server': the connection to `tarvelin live`, two WebSockets, each in a
//   worker of its own: the text one (socket.js) hands over control messages
//   as they come and sends the page's at once; the lists' one (decoder.js)
//   hands them over decoded and measured;
// - 'page': the node itself, run in a worker (node.js) that posts what the
//   two sockets' workers post.
// A list is handed on as it comes, for the view to draw at the next frame,
// and its worker is told after that frame, so it gives the newest next: one
// list a frame at most, none held back to the frame after.

import { transport } from './transport.js';

// handlers: state, hook, executed, error (server messages by type), list
// (a decoded, measured list: see decoder.js), status (the connection's state
// as text).
export function connect(handlers) {
  const worker = (file) => new Worker(new URL(file, import.meta.url), { type: 'module' });
  const own = transport === 'page';
  const text = own ? worker('./node.js') : worker('./socket.js');
  const lists = own ? text : worker('./decoder.js');
  let connected = false;
  let calls = 0;
  const answers = new Map();

  // Taken at a frame, the list would be drawn at the frame after: the view
  // asks for its frame when given the list, and this one comes after it.
  lists.addEventListener('message', ({ data }) => {
    if (!data.list) return;
    handlers.list(data.list);
    requestAnimationFrame(() => lists.postMessage({ drawn: true }));
  });
  text.addEventListener('message', ({ data }) => {
    if (data.message) {
      const type = data.message.type;
      const handler = handlers[type];
      if (typeof handler === 'function' && type !== 'list' && type !== 'status') handler(data.message);
    } else if (typeof data.status === 'string') {
      connected = data.status === 'connected';
      handlers.status(data.status);
    } else if (data.reply !== undefined) {
      const answer = answers.get(data.reply);
      answers.delete(data.reply);
      if (typeof data.error === 'string') answer?.reject(new Error(data.error));
      else answer?.resolve(data.mesh ?? data.text);
    }
  });
  const workers = own ? [[text, "the node's worker"]] : [[text, "the connection's worker"], [lists, "the lists' worker"]];
  for (const [w, what] of workers) {
    w.addEventListener('message', ({ data }) => {
      if (typeof data.error === 'string' && data.reply === undefined) handlers.error({ message: data.error });
    });
    w.addEventListener('error', (event) => {
      handlers.status('no connection');
      handlers.error({ message: `${what} failed: ${event.message ?? 'not loaded'}` });
    });
  }

  // a call to the page's own node: a promise of its answer
  function call(message) {
    if (!own) return Promise.reject(new Error("the server's node takes no call"));
    const id = ++calls;
    return new Promise((resolve, reject) => {
      answers.set(id, { resolve, reject });
      text.postMessage({ call: id, ...message });
    });
  }

  return {
    // false when there is no open connection to send on
    send(message) {
      if (!connected) return false;
      text.postMessage({ send: JSON.stringify(message) });
      return true;
    },
    // an export of the current list (export/list.csv, export/list.obj): the
    // server's, or the page's node's through the same writers
    async download(path) {
      if (own) return new Blob([await call({ text: path.replace(/^.*\./, '') })], { type: 'text/plain' });
      const response = await fetch(path, { cache: 'no-store' });
      if (!response.ok) throw new Error(`${response.status} ${(await response.text()).trim()}`);
      return response.blob();
    },
    // the page's node only: a timeline's text (its first `steps` steps)
    // replayed as a new session, its number of steps; the session's trace
    play: (timeline, steps) => call({ play: String(timeline), steps }).then(Number),
    trace: () => call({ text: 'trace' }),
    // the list's finite segments, with 'tubes' their tube mesh (node.js)
    mesh: (kind) => call({ mesh: kind }),
  };
}
