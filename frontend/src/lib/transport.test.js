import { describe, expect, it } from 'vitest'
import { PLAIN_LABEL, TLS_LABEL, dataChannelTransport } from './transport.js'

describe('dataChannelTransport', () => {
  it.each([
    ['https is TLS', 'https://gw.example.com', { secure: true, label: TLS_LABEL }],
    ['https with a port and path', 'https://10.0.0.1:8443/base/', { secure: true, label: TLS_LABEL }],
    ['http is plain and says so', 'http://127.0.0.1:8080', { secure: false, label: PLAIN_LABEL }],
    // App turns only the lower-case schemes into WebSocket ones; anything else dials nothing.
    ['an upper-case scheme opens no channel', 'HTTPS://gw.example.com', null],
    ['no scheme', 'gw.example.com:8080', null],
    ['empty', '', null],
    ['not a text', undefined, null],
  ])('%s', (_name, url, expected) => {
    expect(dataChannelTransport(url)).toEqual(expected)
  })

  it('the plain label carries the visible warning', () => {
    expect(PLAIN_LABEL).toBe('ws:// · 未加密')
    expect(TLS_LABEL).toBe('wss:// · TLS')
  })
})
