// Transport for the headless shell: one WebSocket at /bridge on the page's own host; messages
// sent before it opens wait in a queue.
(function () {
  const queue = [];
  const socket = new WebSocket(
    (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/bridge');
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
