// Where the node runs: 'server', the `tarvelin live` that serves this page
// (two WebSockets: socket.js, decoder.js); the site writes its own copy of
// this file with 'page', the node run in the page (node.js).
export const transport = 'server';
