// One of the page's WebSockets (socket.js and decoder.js each hold one, in a
// worker of its own): opened at `path` on this page's server, opened again a
// second after it closes, for good.
//
// handlers: connecting(), opened(), closed(event), message(event).
export class Reconnecting {
  constructor(path, handlers) {
    this.url = new URL(path, self.location.href);
    this.url.protocol = this.url.protocol === 'https:' ? 'wss:' : 'ws:';
    this.handlers = handlers;
    this.socket = null;
    this.open();
  }

  open() {
    this.handlers.connecting?.();
    const socket = (this.socket = new WebSocket(this.url));
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => this.handlers.opened?.());
    socket.addEventListener('message', (event) => this.handlers.message(event));
    socket.addEventListener('close', (event) => {
      this.socket = null;
      this.handlers.closed?.(event);
      setTimeout(() => this.open(), 1000);
    });
  }

  // sent when open, else dropped
  send(text) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(text);
  }
}
