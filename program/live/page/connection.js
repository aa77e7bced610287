// The page's end of the WebSocket at /ws: JSON control messages both ways and
// the vertex list as one binary message (see decodeList). Reconnects by
// itself; a list that arrives while an older one waits replaces it, so only
// the latest is handed on, once per animation frame.

const HEADER_BYTES = 20;
const EVERY_W_IS_ONE = 1;
const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// "TVL1", uint32 flags, uint64 execution, uint32 count, then float32 x,y,z
// (flag bit 0) or x,y,z,w per entry, all little-endian. Gives the entries'
// x,y,z as one Float32Array, a view of the message itself when it can be:
// no object per entry.
export function decodeList(buffer) {
  if (buffer.byteLength < HEADER_BYTES) throw new Error('list message too short');
  const bytes = new Uint8Array(buffer, 0, 4);
  if (String.fromCharCode(...bytes) !== 'TVL1') throw new Error('list message without TVL1');
  const data = new DataView(buffer);
  const flags = data.getUint32(4, true);
  const execution = Number(data.getBigUint64(8, true));
  const count = data.getUint32(16, true);
  const stride = flags & EVERY_W_IS_ONE ? 3 : 4;
  if (buffer.byteLength !== HEADER_BYTES + count * stride * 4)
    throw new Error(`list message of ${buffer.byteLength} bytes for ${count} entries`);

  let positions;
  if (stride === 3 && LITTLE_ENDIAN_HOST) {
    positions = new Float32Array(buffer, HEADER_BYTES, count * 3);
  } else {
    // w is dropped (the view draws points), or the bytes are swapped
    positions = new Float32Array(count * 3);
    for (let e = 0, at = HEADER_BYTES; e < count; ++e, at += stride * 4) {
      positions[3 * e] = data.getFloat32(at, true);
      positions[3 * e + 1] = data.getFloat32(at + 4, true);
      positions[3 * e + 2] = data.getFloat32(at + 8, true);
    }
  }
  return { execution, count, positions, everyWIsOne: stride === 3 };
}

// handlers: state, hook, executed, error (server messages by type), list
// (a decoded list), status (the connection's state as text).
export function connect(handlers) {
  const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`;
  let socket = null;
  let pendingList = null;
  let frameRequested = false;

  function deliverList() {
    frameRequested = false;
    const buffer = pendingList;
    pendingList = null;
    if (!buffer) return;
    try {
      handlers.list(decodeList(buffer));
    } catch (e) {
      handlers.error({ message: e.message });
    }
  }

  function onMessage(event) {
    if (event.data instanceof ArrayBuffer) {
      pendingList = event.data;
      if (!frameRequested) {
        frameRequested = true;
        requestAnimationFrame(deliverList);
      }
      return;
    }
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      handlers.error({ message: 'unreadable message from the server' });
      return;
    }
    const handler = handlers[message.type];
    if (typeof handler === 'function' && message.type !== 'list' && message.type !== 'status')
      handler(message);
  }

  function open() {
    handlers.status('connecting');
    socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => handlers.status('connected'));
    socket.addEventListener('message', onMessage);
    socket.addEventListener('close', (event) => {
      handlers.status(event.reason ? `closed: ${event.reason}` : 'closed, reconnecting');
      socket = null;
      setTimeout(open, 1000);
    });
  }
  open();

  return {
    // false when there is no open connection to send on
    send(message) {
      if (!socket || socket.readyState !== WebSocket.OPEN) return false;
      socket.send(JSON.stringify(message));
      return true;
    },
  };
}
