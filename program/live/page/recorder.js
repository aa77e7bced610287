// The session as a timeline in the program's own format: the server's
// history at connect, then every hook's and every execution's line as the
// server reports it, in order. `tarvelin play` of the text replays the
// session to the very same trace. A reconnect to a server whose history does
// not continue what was recorded (another server, or one that has forgotten
// the start) keeps the recording as the earlier session, the last one only.

export class Recorder {
  constructor() {
    this.lines = [];
    this.earlier = [];
    this.dropped = 0;
  }

  // The server's history replaces what was recorded when it continues it:
  // it holds the whole session so far, including what ran while this page
  // was away, but for its first `dropped` lines when it was too long to keep
  // whole (the text then no longer replays to the session's trace).
  // Otherwise what was recorded becomes the earlier session.
  restart(history, dropped = 0) {
    const lines = history.split('\n').filter((line) => line.length > 0);
    const continues = this.lines.length <= lines.length && this.lines.every((line, i) => line === lines[i]);
    if (!continues) this.earlier = this.lines;
    this.lines = lines;
    this.dropped = dropped;
  }

  append(line) {
    this.lines.push(line);
  }

  get count() {
    return this.lines.length;
  }

  get earlierCount() {
    return this.earlier.length;
  }

  text(lines = this.lines) {
    return lines.length ? `${lines.join('\n')}\n` : '';
  }

  blob() {
    return new Blob([this.text()], { type: 'text/plain' });
  }

  earlierBlob() {
    return new Blob([this.text(this.earlier)], { type: 'text/plain' });
  }
}
