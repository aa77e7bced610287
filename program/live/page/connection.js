// The page's end of the connection to the server: two WebSockets, each in a
// worker of its own: the text one (socket.js) hands over control messages as
// they come and sends the page's at once; the lists' one (decoder.js) hands
// them over decoded and measured. A list is handed on once per animation
// frame, and the decoder is told when it was taken, so it gives the newest
// next.

// handlers: state, hook, executed, error (server messages by type), list
// (a decoded, measured list: see decoder.js), status (the connection's state
// as text).
export function connect(handlers) {
  const worker = new Worker(new URL('./socket.js', import.meta.url), { type: 'module' });
  const decoder = new Worker(new URL('./decoder.js', import.meta.url), { type: 'module' });
  let connected = false;
  let pendingList = null;
  let frameRequested = false;

  function deliverList() {
    frameRequested = false;
    const list = pendingList;
    pendingList = null;
    if (list) handlers.list(list);
    decoder.postMessage({ drawn: true });
  }

  decoder.addEventListener('message', ({ data }) => {
    if (data.list) {
      pendingList = data.list;
      if (!frameRequested) {
        frameRequested = true;
        requestAnimationFrame(deliverList);
      }
    } else if (typeof data.error === 'string') {
      handlers.error({ message: data.error });
    }
  });
  worker.addEventListener('message', ({ data }) => {
    if (data.message) {
      const type = data.message.type;
      const handler = handlers[type];
      if (typeof handler === 'function' && type !== 'list' && type !== 'status') handler(data.message);
    } else if (typeof data.status === 'string') {
      connected = data.status === 'connected';
      handlers.status(data.status);
    } else if (typeof data.error === 'string') {
      handlers.error({ message: data.error });
    }
  });
  for (const [w, what] of [[worker, "the connection's worker"], [decoder, "the lists' worker"]])
    w.addEventListener('error', (event) => {
      handlers.status('no connection');
      handlers.error({ message: `${what} failed: ${event.message ?? 'not loaded'}` });
    });

  return {
    // false when there is no open connection to send on
    send(message) {
      if (!connected) return false;
      worker.postMessage({ send: JSON.stringify(message) });
      return true;
    },
  };
}
