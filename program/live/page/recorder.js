// The session as a timeline in the program's own format: the server's
// history at connect, then every hook's and every execution's line as the
// server reports it, in order. `tarvelin play` of the text replays the
// session to the very same trace.

export class Recorder {
  constructor() {
    this.lines = [];
    this.dropped = 0;
  }

  // The server's history replaces what was recorded: it holds the session so
  // far, including what ran while this page was away, but for its first
  // `dropped` lines when it was too long to keep whole (the text then no
  // longer replays to the session's trace).
  restart(history, dropped = 0) {
    this.lines = history.split('\n').filter((line) => line.length > 0);
    this.dropped = dropped;
  }

  append(line) {
    this.lines.push(line);
  }

  get count() {
    return this.lines.length;
  }

  text() {
    return this.lines.length ? `${this.lines.join('\n')}\n` : '';
  }

  blob() {
    return new Blob([this.text()], { type: 'text/plain' });
  }
}
