// Transport for the WebView2 window: the web view's message channel both ways, as strings.
window.__quorlinTransport = {
  send(text) {
    window.chrome.webview.postMessage(text);
  },
};
window.chrome.webview.addEventListener('message', (event) => window.__quorlinReceive(event.data));
