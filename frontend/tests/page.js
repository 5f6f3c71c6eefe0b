// Test helpers: a fake bound object with recorded calls, and the page mounted over it.
import { flushPromises, mount } from '@vue/test-utils'
import { vi } from 'vitest'
import App from '../src/App.vue'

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

export function useFakeClock() {
  // setImmediate stays real so that flushPromises works under the fake clock.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
}

export async function mountPage({ app, events } = {}) {
  window.quorlin = app || events ? { App: app, events } : undefined
  const wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

export async function advance(ms) {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

export function toast(wrapper) {
  const line = wrapper.find('.toast-line')
  return line.exists() ? line.text() : ''
}

export async function signIn(wrapper, username = 'alice', password = 'secret1') {
  await wrapper.find('input[name="username"]').setValue(username)
  await wrapper.find('input[name="password"]').setValue(password)
  await wrapper.find('.sign-in .submit').trigger('click')
  await flushPromises()
}

export { flushPromises }
