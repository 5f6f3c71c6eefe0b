// Test helpers: the page mounted over a fake bound object (fake-app.js).
import { flushPromises, mount } from '@vue/test-utils'
import { vi } from 'vitest'
import App from '../src/App.vue'

export { fakeApp, fakeEvents } from './fake-app.js'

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
