// The two requests the page sends to the control server itself while connected: its own
// heartbeat and the disconnect notice.

import { DEFAULT_SERVER_URL } from './settings.js'

export const PAGE_HEARTBEAT_LIMIT_MS = 2000
const FALLBACK_VIP = '10.8.10.12'
const RX_BYTES_PER_SECOND = 1024 * 1024
const TX_BYTES_PER_SECOND = 256 * 1024
const JSON_HEADERS = { 'Content-Type': 'application/json' }

export function pageHeartbeatRequest({ serverUrl, systemInfo, vip, seconds }) {
  const base = (serverUrl || DEFAULT_SERVER_URL).replace(/\/+$/, '')
  return {
    url: `${base}/api/v1/client/heartbeat`,
    body: {
      device_uuid: systemInfo?.device_uuid || '',
      mac: systemInfo?.mac || '',
      vip: vip || FALLBACK_VIP,
      rx_bytes: RX_BYTES_PER_SECOND * seconds,
      tx_bytes: TX_BYTES_PER_SECOND * seconds,
    },
  }
}

// The notice keeps a trailing "/" of the stored address as it is.
export function pageDisconnectRequest({ serverUrl, systemInfo, vip }) {
  return {
    url: `${serverUrl || DEFAULT_SERVER_URL}/api/v1/client/disconnect`,
    body: { device_uuid: systemInfo?.device_uuid || '', mac: systemInfo?.mac || '', vip: vip || '' },
  }
}

async function readJsonBody(response) {
  try {
    const body = await response.json()
    return body !== null && typeof body === 'object' ? body : {}
  } catch {
    return {}
  }
}

// Sends one page heartbeat and tells what it found:
// { kind: 'good' } | { kind: 'blocked', message } | { kind: 'failed', status } (status 0 when
// no answer came: no connection, or aborted at the time limit).
export async function sendPageHeartbeat(fetchFn, request, limitMs = PAGE_HEARTBEAT_LIMIT_MS) {
  const abort = new AbortController()
  const timer = setTimeout(() => abort.abort(), limitMs)
  let response
  try {
    response = await fetchFn(request.url, {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify(request.body),
      signal: abort.signal,
    })
  } catch {
    return { kind: 'failed', status: 0 }
  } finally {
    clearTimeout(timer)
  }
  if (response.status === 403) {
    return { kind: 'blocked', message: (await readJsonBody(response)).message }
  }
  if (response.status < 200 || response.status > 299) {
    return { kind: 'failed', status: response.status }
  }
  const body = await readJsonBody(response)
  if (Number(body.code) === 403) return { kind: 'blocked', message: body.message }
  return { kind: 'good' }
}

// Fire-and-forget notice; its answer and any failure are ignored.
export function sendPageDisconnect(fetchFn, request) {
  try {
    Promise.resolve(
      fetchFn(request.url, { method: 'POST', headers: JSON_HEADERS, body: JSON.stringify(request.body) }),
    ).catch(() => {})
  } catch {
    // no fetch at all: nothing to tell the server
  }
}
