// Transport for the headless shell and the loopback bridge: one WebSocket at /bridge on the
// page's own host; messages sent before it opens wait in a queue.
(function () {
  // The loopback bridge names this page's key once, in the fragment of the first address;
  // kept in the session storage of this origin (no other port's page can read it), it serves
  // reloads too. The headless shell names none and wants none.
  function pageKey() {
    const named = /^#quorlin-key=([0-9a-f]+)$/.exec(location.hash);
    if (named) history.replaceState(null, '', location.pathname + location.search);
    try {
      if (named) sessionStorage.setItem('quorlin-key', named[1]);
      return named ? named[1] : sessionStorage.getItem('quorlin-key');
    } catch (err) {
      return named ? named[1] : null;
    }
  }
  const key = pageKey();
  const queue = [];
  const socket = new WebSocket(
    (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/bridge',
    key ? ['quorlin-bridge', 'quorlin-key.' + key] : []);
  socket.addEventListener('open', () => {
    while (queue.length) socket.send(queue.shift());
  });
  socket.addEventListener('message', (event) => window.__quorlinReceive(event.data));
  window.__quorlinTransport = {
    send(text) {
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else if (socket.readyState === WebSocket.CONNECTING) queue.push(text);
      else throw new Error('bridge closed');
    },
  };
})();
