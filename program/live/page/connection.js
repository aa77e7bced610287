// The page's end of the connection to the server: the WebSocket itself runs
// in a worker (socket.js), which hands over control messages as they come and
// lists decoded and measured. A list is handed on once per animation frame,
// and the worker is told when it was taken, so it gives the newest next.

// handlers: state, hook, executed, error (server messages by type), list
// (a decoded, measured list: see socket.js), status (the connection's state
// as text).
export function connect(handlers) {
  const worker = new Worker(new URL('./socket.js', import.meta.url), { type: 'module' });
  let connected = false;
  let pendingList = null;
  let frameRequested = false;

  function deliverList() {
    frameRequested = false;
    const list = pendingList;
    pendingList = null;
    if (list) handlers.list(list);
    worker.postMessage({ drawn: true });
  }

  worker.addEventListener('message', ({ data }) => {
    if (data.list) {
      pendingList = data.list;
      if (!frameRequested) {
        frameRequested = true;
        requestAnimationFrame(deliverList);
      }
    } else if (data.message) {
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
  worker.addEventListener('error', (event) => {
    handlers.status('no connection');
    handlers.error({ message: `the connection's worker failed: ${event.message ?? 'not loaded'}` });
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
