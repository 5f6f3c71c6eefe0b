import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { LATENCY_POLL_MS, useLatency } from './useLatency.js'
import { fakeApp } from '../../tests/fake-app.js'

const measured = {
  channel: { smoothed_ms: 14, last_ms: 20, text: '14 ms', grade: 'good' },
  gateways: [
    { id: 1, public_ip: '127.0.0.1', latency_ms: 3, grade: 'good', probed: true },
    { id: 2, public_ip: '127.0.0.1', latency_ms: null, grade: 'unmeasured', probed: true },
  ],
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  window.quorlin = undefined
})

function setUp(answer, on = false) {
  const app = fakeApp({ GetLatencyFigures: answer })
  window.quorlin = { App: app }
  const shown = ref(on)
  return { app, shown, latency: useLatency({ shown }) }
}

describe('useLatency', () => {
  it('asks App only while a view shows the figures, and again at each poll', async () => {
    const { app, shown, latency } = setUp(measured)
    expect(app.GetLatencyFigures).not.toHaveBeenCalled()
    shown.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(0)
    expect(app.GetLatencyFigures).toHaveBeenCalledTimes(1)
    expect(latency.badgeFor({ id: 1 })).toEqual({ text: '优 3ms', grade: 'good' })
    expect(latency.badgeFor({ id: 2 })).toEqual({ text: '—', grade: 'unmeasured' })
    expect(latency.channel.value.text).toBe('14 ms')
    await vi.advanceTimersByTimeAsync(LATENCY_POLL_MS * 2)
    expect(app.GetLatencyFigures).toHaveBeenCalledTimes(3)

    shown.value = false
    await nextTick()
    await vi.advanceTimersByTimeAsync(LATENCY_POLL_MS * 3)
    expect(app.GetLatencyFigures).toHaveBeenCalledTimes(3)
  })

  it('keeps the last figures when a call is refused, and shows "—" before any', async () => {
    const { latency } = setUp({ sequence: [measured, new Error('gone')] }, true)
    expect(latency.channel.value.text).toBe('—')
    await vi.advanceTimersByTimeAsync(0)
    await vi.advanceTimersByTimeAsync(LATENCY_POLL_MS)
    expect(latency.channel.value.text).toBe('14 ms')
    expect(latency.badgeFor({ id: 1 }).text).toBe('优 3ms')
    latency.stopPolling()
  })

  it('without App (preview) every figure is "—"', async () => {
    window.quorlin = undefined
    const latency = useLatency({ shown: ref(true) })
    await vi.advanceTimersByTimeAsync(LATENCY_POLL_MS)
    expect(latency.badgeFor({ id: 1 }).text).toBe('—')
    latency.stopPolling()
  })
})
