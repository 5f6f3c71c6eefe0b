// A fake bound object with recorded calls, and a fake event bridge, for the page's tests and
// its composables' tests.
import { vi } from 'vitest'

// Each answer is a value, a function of the call's arguments, or { sequence: [...] } for
// answers in turn (the last one repeats). An Error value (or a function throwing) rejects.
export function fakeApp(answers = {}) {
  const defaults = {
    GetClientConfig: null,
    GetSystemInfo: null,
    GetGateways: [],
    GetAuthorizedResources: [],
    GetProfiles: null,
    SaveClientConfig: { success: true },
    DisconnectTunnel: { success: true },
    CopyToClipboard: true,
  }
  const all = { ...defaults, ...answers }
  const app = {}
  for (const [name, entry] of Object.entries(all)) {
    const queue = entry && Array.isArray(entry.sequence) ? entry.sequence.slice() : null
    app[name] = vi.fn(async (...args) => {
      let value = queue ? (queue.length > 1 ? queue.shift() : queue[0]) : entry
      if (typeof value === 'function') value = await value(...args)
      if (value instanceof Error) throw value
      return value === undefined ? undefined : structuredClone(value)
    })
  }
  return app
}

export function fakeEvents() {
  const handlers = {}
  return { handlers, on: vi.fn((name, handler) => (handlers[name] = handler)) }
}
