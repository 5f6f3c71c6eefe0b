import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { pageDisconnectRequest, pageHeartbeatRequest, sendPageHeartbeat } from './heartbeat.js'

const systemInfo = { device_uuid: 'UUID-1', mac: 'aa:bb' }

describe('page requests', () => {
  it('heartbeat drops trailing slashes, the notice keeps them', () => {
    const hb = pageHeartbeatRequest({ serverUrl: 'http://gw:8080//', systemInfo, vip: '', seconds: 2 })
    expect(hb.url).toBe('http://gw:8080/api/v1/client/heartbeat')
    expect(JSON.stringify(hb.body)).toBe(
      '{"device_uuid":"UUID-1","mac":"aa:bb","vip":"10.8.10.12","rx_bytes":2097152,"tx_bytes":524288}',
    )
    const notice = pageDisconnectRequest({ serverUrl: 'http://gw:8080/', systemInfo: {}, vip: '10.8.0.2' })
    expect(notice.url).toBe('http://gw:8080//api/v1/client/disconnect')
    expect(JSON.stringify(notice.body)).toBe('{"device_uuid":"","mac":"","vip":"10.8.0.2"}')
  })
  it('an empty server address uses the default', () => {
    expect(pageHeartbeatRequest({ serverUrl: '', seconds: 0 }).url).toBe('http://127.0.0.1:8080/api/v1/client/heartbeat')
  })
})

describe('sendPageHeartbeat', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())
  const request = { url: 'http://gw/api/v1/client/heartbeat', body: {} }
  const answer = (status, body) => () =>
    Promise.resolve({ status, json: () => (body instanceof Error ? Promise.reject(body) : Promise.resolve(body)) })

  it.each([
    ['good answer', answer(200, { code: 200 }), { kind: 'good' }],
    ['unreadable good body', answer(204, new Error('no body')), { kind: 'good' }],
    ['status 403', answer(403, { message: '已阻断' }), { kind: 'blocked', message: '已阻断' }],
    ['status 403 without a body', answer(403, new Error('x')), { kind: 'blocked', message: undefined }],
    ['body code 403', answer(200, { code: 403, message: 'm' }), { kind: 'blocked', message: 'm' }],
    ['status 500', answer(500, {}), { kind: 'failed', status: 500 }],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), { kind: 'failed', status: 0 }],
  ])('%s', async (_name, fetchFn, expected) => {
    expect(await sendPageHeartbeat(fetchFn, request)).toEqual(expected)
  })

  it('aborts after 2000 ms without an answer', async () => {
    const fetchFn = vi.fn((_url, init) => new Promise((_resolve, reject) => {
      init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
    }))
    const outcome = sendPageHeartbeat(fetchFn, request)
    await vi.advanceTimersByTimeAsync(1999)
    expect(fetchFn.mock.calls[0][1].signal.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toEqual({ kind: 'failed', status: 0 })
    expect(fetchFn.mock.calls[0][1]).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' } })
  })
})
