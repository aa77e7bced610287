// The session as a timeline in the program's own format: the server's
// history at connect, then every hook's and every execution's line as the
// server reports it, in order. `tarvelin play` of the text replays the
// session to the very same trace.

export class Recorder {
  constructor() {
    this.lines = [];
  }

  // The server's history replaces what was recorded: it holds the whole
  // session so far, including what ran while this page was away.
  restart(history) {
    this.lines = history.split('\n').filter((line) => line.length > 0);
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
