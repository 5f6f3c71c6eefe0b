// The shell places the bound App object and its event bridge on window.quorlin before the
// page's scripts run. Both are looked up at each use: a missing object means preview mode.

export function getBridge() {
  return typeof window === 'undefined' ? undefined : window.quorlin?.App
}

export function getEventBridge() {
  return typeof window === 'undefined' ? undefined : window.quorlin?.events
}

// True when the bound object exists and offers the named method.
export function hasMethod(app, name) {
  return !!app && typeof app[name] === 'function'
}

// Starts a bound call without waiting for it; its outcome, success or failure, is not read.
export function callWithoutWaiting(app, name, ...args) {
  if (!hasMethod(app, name)) return
  try {
    Promise.resolve(app[name](...args)).catch(() => {})
  } catch {
    // a bridge that throws synchronously is treated like a rejected call
  }
}
