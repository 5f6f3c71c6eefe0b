import { describe, expect, it } from 'vitest'
import { channelBadge, figureForGateway, gatewayBadge } from './latency.js'

describe('gatewayBadge', () => {
  it.each([
    ['good', { latency_ms: 12, grade: 'good' }, '优 12ms', 'good'],
    ['fair', { latency_ms: 80, grade: 'fair' }, '良 80ms', 'fair'],
    ['poor', { latency_ms: 210, grade: 'poor' }, '差 210ms', 'poor'],
    ['could not be measured', { latency_ms: null, grade: 'unmeasured', text: '—' }, '—', 'unmeasured'],
    ['not listed by App', undefined, '—', 'unmeasured'],
    ['a grade the page does not know', { latency_ms: 5, grade: 'excellent' }, '—', 'unmeasured'],
  ])('%s', (_name, figure, text, grade) => {
    expect(gatewayBadge(figure)).toEqual({ text, grade })
  })
})

describe('channelBadge', () => {
  it('shows the smoothed figure and names the last sample', () => {
    expect(channelBadge({ smoothed_ms: 160, last_ms: 90, grade: 'poor' })).toEqual({
      text: '160 ms', grade: 'poor', detail: '数据通道往返时延: 平滑 160 ms · 最近 90 ms',
    })
  })
  it('shows "—" before the first pong', () => {
    expect(channelBadge(null).text).toBe('—')
    expect(channelBadge(null).grade).toBe('unmeasured')
  })
})

describe('figureForGateway', () => {
  const figures = {
    gateways: [
      { id: 1, public_ip: '127.0.0.1', latency_ms: 3 },
      { id: 2, public_ip: '127.0.0.2', latency_ms: 4 },
      { id: null, public_ip: '127.0.0.9', latency_ms: 9 },
    ],
  }
  it.each([
    ['by id', { id: 2, public_ip: 'elsewhere' }, 4],
    ['by address when the id is unknown', { id: 'x', public_ip: '127.0.0.9' }, 9],
    ['not listed', { id: 7, public_ip: '10.0.0.7' }, undefined],
  ])('%s', (_name, gateway, ms) => {
    expect(figureForGateway(figures, gateway)?.latency_ms).toBe(ms)
  })
})
