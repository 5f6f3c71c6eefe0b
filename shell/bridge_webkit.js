// Transport for the WebKitGTK window: a script message handler one way, script evaluation back.
window.__quorlinTransport = {
  send(text) {
    window.webkit.messageHandlers.quorlin.postMessage(text);
  },
};
