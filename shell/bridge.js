// The page bridge: window.quorlin.App has one function per bound method, each returning a
// promise; window.quorlin.events.on(name, handler) subscribes to events. Only the transport
// differs between shells: it is set up by the shell's prelude as window.__quorlinTransport
// with send(text), and the shell answers by calling window.__quorlinReceive(message).
(function () {
  'use strict';
  if (window.quorlin) return;
  const methods = /*QUORLIN_METHODS*/[];
  const transport = window.__quorlinTransport;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  function settle(message) {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.result);
    else call.reject(new Error(message.error || 'call refused'));
  }

  function deliver(message) {
    const list = handlers.get(message.event) || [];
    for (const handler of list.slice()) {
      try {
        handler(message.arg);
      } catch (err) {
        console.error(err);
      }
    }
  }

  window.__quorlinReceive = function (message) {
    const m = typeof message === 'string' ? JSON.parse(message) : message;
    if (m && typeof m.id === 'number') settle(m);
    else if (m && typeof m.event === 'string') deliver(m);
  };

  function call(method, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        transport.send(JSON.stringify({ id, method, args }));
      } catch (err) {
        pending.delete(id);
        reject(err);
      }
    });
  }

  const App = {};
  for (const name of methods) App[name] = (...args) => call(name, args);

  window.quorlin = Object.freeze({
    App: Object.freeze(App),
    events: Object.freeze({
      on(name, handler) {
        if (!handlers.has(name)) handlers.set(name, []);
        handlers.get(name).push(handler);
      },
    }),
  });
})();
